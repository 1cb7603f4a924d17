// The help text, made from the command and option tables, so that a
// command or option added there shows here (and the manual page is checked
// against the same tables).
#include <algorithm>
#include <string>

#include "cli/Commands.h"

namespace tilora::cli {

namespace {

constexpr const char* kFiles =
    "\n"
    "IN is read as its name says: a BMP file when the name ends in .bmp, a JPEG\n"
    "file when it ends in .jpg or .jpeg, a PNG file when it ends in .png (letter\n"
    "case ignored). OUT is written the same way, under exactly that name,\n"
    "through a temporary file beside it that takes its place only once complete.\n"
    "\n"
    "'-' as IN reads standard input, taken as a BMP, JPEG or PNG file as its\n"
    "first bytes say. '-' as OUT writes standard output, as the type --format\n"
    "names. A picture written to standard output cannot be written atomically:\n"
    "when writing fails part-way, what went out stays out.\n";

constexpr const char* kRules =
    "\n"
    "info prints for each picture its type and what opening it gives:\n"
    "bmp|jpeg|png WIDTHxHEIGHT BITSbpp palette=N, then for a BMP\n"
    "masks=RED,GREEN,BLUE|none header=windows|os2 and for a PNG alpha=yes|no;\n"
    "with several files each line starts with the file's name, and a file that\n"
    "fails does not stop the rest.\n"
    "\n"
    "convert decodes IN and encodes it as OUT's type: BMP and PNG keep every\n"
    "pixel; a JPEG is encoded anew at --quality (90), a JPEG IN too.\n"
    "\n"
    "A PNG opens in the nearest bitmap format that keeps every pixel (16-bit\n"
    "samples rounded to 8 bits); its alpha goes in a 32-bit picture's fourth\n"
    "byte, which a PNG OUT writes as alpha again and BMP and JPEG leave out of\n"
    "the colours. OUT keeps the picture's form: palette, grey, RGB or RGBA.\n"
    "\n"
    "solve puts a mixed picture back without its seed, from the pixels alone;\n"
    "the remainder strips stay where they are. A count not given is found\n"
    "from the seams the mix left and said ('grid R x C') on standard error\n"
    "(the tiles of a mix cropped or cut elsewhere may leave wider strips,\n"
    "which stay as they are too); a picture that shows no grid is written\n"
    "unchanged, with a note. A JPEG IN is read from its blocks, tile by tile,\n"
    "to judge the seams, and its decoded tiles are moved. Every solve\n"
    "then says how sure it is ('confidence P %': the share of tiles it expects\n"
    "right; a tile under 50 % is doubted). It is doubtful, says why and exits\n"
    "with status 3, OUT written all the same, when the confidence is under\n"
    "70 % or the grid's borders show no seams of a mix one way (a wrong count).\n"
    "On a terminal, a solve that runs longer than a second draws a progress\n"
    "bar on standard error.\n"
    "\n"
    "mix, unmix and edit of a JPEG into a JPEG move the file's own blocks when\n"
    "every tile is a whole number of them (8 x 8 pixels, 16 where colour is\n"
    "subsampled), and say 'lossless: blocks moved': nothing is decoded or lost,\n"
    "and unmix gives the file's coefficients back. Otherwise, or with\n"
    "--reencode, --quality or a --display-depth of 8 or less, the picture is\n"
    "decoded and encoded again, as the window saves it.\n"
    "\n"
    "edit operations, applied in order as left presses at picture coordinates:\n"
    "  swap:X1,Y1:X2,Y2     drag the tile under X1,Y1 onto the tile under X2,Y2\n"
    "  fliph:X,Y            mirror the tile under X,Y left to right\n"
    "  flipv:X,Y            mirror it top to bottom\n"
    "  rot90:X,Y            turn it a quarter turn counter-clockwise\n"
    "  rot-90:X,Y           turn it a quarter turn clockwise\n"
    "\n"
    "exit status: 0 done, 1 a file could not be opened or saved or an edit\n"
    "failed (the window's message, then the file and the reason), 2 a wrong\n"
    "command line, 3 solve doubts its answer.\n";

// The column where an option's help starts, and the width it is wrapped to.
constexpr size_t kHelpColumn = 23;
constexpr size_t kWidth = 79;

std::string OptionLines() {
    std::string text = "\noptions:\n";
    for (const TOption& option : Options()) {
        std::string line = "  ";
        if (!option.Short.empty()) line.append(option.Short).append(", ");
        line.append(option.Name);
        if (!option.Value.empty()) line.append(" ").append(option.Value);
        if (line.size() + 1 > kHelpColumn) {
            text += line + "\n";
            line.clear();
        }
        line.resize(kHelpColumn, ' ');
        // The help's words, wrapped at kWidth under its column.
        const std::string_view help = option.Help;
        bool first = true;
        for (size_t start = 0; start < help.size();) {
            size_t end = help.find(' ', start);
            if (end == std::string_view::npos) end = help.size();
            const std::string_view word = help.substr(start, end - start);
            if (!first && line.size() + 1 + word.size() > kWidth) {
                text += line + "\n";
                line.assign(kHelpColumn, ' ');
                first = true;
            }
            if (!first) line += ' ';
            line.append(word);
            first = false;
            start = end + 1;
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

std::string HelpText() {
    std::string text;
    for (const TCommand& command : Commands()) {
        text += text.empty() ? "usage: " : "       ";
        text.append("tilora-cli ").append(command.Name).append(" ").append(command.Synopsis).append("\n");
    }
    text += "       tilora-cli -h | --help | --version\n";
    return text + kFiles + OptionLines() + kRules;
}

}  // namespace tilora::cli
