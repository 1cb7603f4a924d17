#pragma once
// General helpers for file names and file-dialog filter strings.
// Positions are 1-based; none of these functions fails.
#include <cstdint>
#include <string>
#include <vector>

namespace tilora {

// The host's directory separators: "/" here; "\", "/" and ":" on Windows.
bool IsPathSeparator(char c);

// The extension of the file-name part of a path, dot included, or "".
std::string ExtractFileExt(const std::string& name);

// Replaces (or, with "", strips) the extension of the file-name part; ext
// may be given with or without its dot. A dot in a folder name never counts.
std::string ReplaceExt(const std::string& name, const std::string& ext);

// The mask fields of a filter string, in order, each whole.
void ParseFilterMasks(const std::string& filter, std::vector<std::string>& masks);

// The 1-based entry whose mask field equals "*" + ext (letter case
// ignored), or 1 when none does.
int32_t FilterIndexOf(const std::string& ext, const std::string& filter);

// Position of the last c in s, or 0.
int32_t LastCharPos(char c, const std::string& s);

// Equal once ASCII letters are taken as capitals.
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace tilora
