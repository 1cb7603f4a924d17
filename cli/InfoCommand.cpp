// tilora-cli info: what a picture is, from its headers.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "files/PictureFiles.h"

namespace tilora::cli {

namespace {

// What info tells of a file: from its headers alone for a named file; from
// the picture itself for standard input, which has to be read whole anyway.
TPictureInfo Describe(const std::string& name, const TInvocation& call) {
    TPictureInfo info;
    if (name == kStandardStream) {
        const TBitmap picture = Open(name, call, &info.Type);
        info.Size = picture.Size();
        info.Format = picture.Format();
        return info;
    }
    if (auto failure = ReadPictureInfo(name, call.DisplayDepth, info, {}, TPictureNames::WithPng))
        throw TFailure{failure->Message, name, failure->Reason};
    return info;
}

const char* TypeName(TPictureType type) {
    switch (type) {
    case TPictureType::Bitmap: return "bmp";
    case TPictureType::Jpeg: return "jpeg";
    case TPictureType::Png: return "png";
    }
    return "?";
}

// One picture's description as the text line, or as a JSON object: the
// type first, then what opening it gives, then what only its type has (a
// bitmap's masks and header form, a PNG's alpha).
std::string DescriptionText(const TPictureInfo& info, const std::string& name, bool json) {
    const TPixelFormat& format = info.Format;
    char masks[32] = "none";
    if (!format.Masks.IsNone())
        std::snprintf(masks, sizeof masks, "%08" PRIx32 ",%08" PRIx32 ",%08" PRIx32, format.Masks.Red,
                      format.Masks.Green, format.Masks.Blue);
    const char* header = format.Os2Header ? "os2" : "windows";
    const bool alpha = format.Alpha;
    // A palette chosen from the pixels is known only once they are decoded.
    const bool paletteToCome = format.HasPalette() && format.Palette.empty();
    const std::string palette = paletteToCome ? "<=236" : std::to_string(format.Palette.size());
    char text[160];
    if (!json) {
        std::snprintf(text, sizeof text, "%s %" PRId32 "x%" PRId32 " %dbpp palette=%s", TypeName(info.Type),
                      info.Size.Width, info.Size.Height, format.BitsPerPixel, palette.c_str());
        std::string line = text;
        if (info.Type == TPictureType::Bitmap) line += std::string(" masks=") + masks + " header=" + header;
        if (info.Type == TPictureType::Png) line += alpha ? " alpha=yes" : " alpha=no";
        return line;
    }
    std::string out = "{\"file\":";
    // A name that is not UTF-8 cannot be a JSON string as it is: its exact
    // bytes follow in hexadecimal.
    if (!AppendJsonString(out, name)) out += ",\"fileBytes\":\"" + HexBytes(name) + '"';
    std::snprintf(text, sizeof text,
                  ",\"type\":\"%s\",\"width\":%" PRId32 ",\"height\":%" PRId32 ",\"bitsPerPixel\":%d,\"palette\":%s",
                  TypeName(info.Type), info.Size.Width, info.Size.Height, format.BitsPerPixel,
                  paletteToCome ? "null" : palette.c_str());
    out += text;
    if (info.Type == TPictureType::Bitmap) {
        if (format.Masks.IsNone()) {
            out += ",\"masks\":null";
        } else {
            std::snprintf(text, sizeof text, ",\"masks\":[\"%08" PRIx32 "\",\"%08" PRIx32 "\",\"%08" PRIx32 "\"]",
                          format.Masks.Red, format.Masks.Green, format.Masks.Blue);
            out += text;
        }
        out += ",\"header\":\"";
        out += header;
        out += '"';
    }
    if (info.Type == TPictureType::Png) out += alpha ? ",\"alpha\":true" : ",\"alpha\":false";
    out += '}';
    return out;
}

}  // namespace

int RunInfo(const TInvocation& call) {
    const bool named = call.Inputs.size() > 1;
    bool failed = false;
    std::string json;
    for (const std::string& name : call.Inputs) {
        try {
            const std::string line = DescriptionText(Describe(name, call), DisplayName(name), call.Json);
            if (call.Json) {
                json += json.empty() ? "[\n  " : ",\n  ";
                json += line;
            } else {
                std::printf("%s%s%s\n", named ? DisplayName(name).c_str() : "", named ? ": " : "", line.c_str());
            }
        } catch (const TFailure& failure) {
            // As identify does: the others are still described.
            FlushStandardOutput();
            PrintFailure(failure);
            failed = true;
        }
        // What a save of it killed midway left (the file itself may be what
        // failed above), as the next save would tell.
        if (name != kStandardStream) {
            FlushStandardOutput();
            for (const std::string& note : InterruptedSaveNotes(name)) std::fprintf(stderr, "%s\n", note.c_str());
        }
    }
    if (call.Json) std::printf("%s\n", json.empty() ? "[]" : (json + "\n]").c_str());
    return failed ? 1 : 0;
}

}  // namespace tilora::cli
