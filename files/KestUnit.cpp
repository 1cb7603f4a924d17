#include "files/KestUnit.h"

namespace tilora {

bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

namespace {

// Index just past the last separator: where the file-name part begins.
size_t FileNameStart(const std::string& name) {
    for (size_t i = name.size(); i > 0; --i)
        if (IsPathSeparator(name[i - 1])) return i;
    return 0;
}

// Index of the extension's dot within the file-name part, or npos.
size_t ExtensionDot(const std::string& name) {
    const size_t start = FileNameStart(name);
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot >= start ? dot : std::string::npos;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

std::string ExtractFileExt(const std::string& name) {
    const size_t dot = ExtensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ReplaceExt(const std::string& name, const std::string& ext) {
    // Only a dot in the file-name part counts: a dotted folder name must not
    // make the result land in another folder.
    const size_t dot = ExtensionDot(name);
    std::string result = dot == std::string::npos ? name : name.substr(0, dot);
    if (!ext.empty() && ext.front() != '.') result += '.';
    result += ext;
    return result;
}

void ParseFilterMasks(const std::string& filter, std::vector<std::string>& masks) {
    masks.clear();
    bool inMask = false;
    std::string pending;
    for (const char c : filter) {
        if (c == '|') {
            if (inMask) {
                masks.push_back(pending);
                pending.clear();
            }
            inMask = !inMask;
        } else if (inMask) {
            pending += c;
        }
    }
    if (inMask) masks.push_back(pending);
}

int32_t FilterIndexOf(const std::string& ext, const std::string& filter) {
    std::vector<std::string> masks;
    ParseFilterMasks(filter, masks);
    const std::string wanted = "*" + ext;
    for (size_t i = 0; i < masks.size(); ++i)
        if (EqualNoCase(masks[i], wanted)) return int32_t(i) + 1;
    return 1;
}

int32_t LastCharPos(char c, const std::string& s) {
    const size_t pos = s.rfind(c);
    return pos == std::string::npos ? 0 : int32_t(pos) + 1;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

}  // namespace tilora
