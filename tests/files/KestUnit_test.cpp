#include "files/KestUnit.h"
#include "files/TiloraUnit.h"

#include <gtest/gtest.h>

namespace tilora {
namespace {

struct ReplaceCase {
    const char* name;
    const char* ext;
    const char* result;
};

TEST(ReplaceExt, ReplacesStripsOrAppendsTheFileNamesExtension) {
    const ReplaceCase cases[] = {
        {"/pics/cat.jpg", "", "/pics/cat"},
        {"/pics/cat", "jpg", "/pics/cat.jpg"},
        {"cat.jpg", ".bmp", "cat.bmp"},
        {"cat.", "bmp", "cat.bmp"},
        {"a.b.c", "", "a.b"},
        {"", "bmp", ".bmp"},
        {".bmp", "", ""},
        {"dog.png", "jpg", "dog.jpg"},
        // A dot in a folder name is not the extension's dot.
        {"dir.x/cat", "bmp", "dir.x/cat.bmp"},
        {"/my.pics/dog", "jpg", "/my.pics/dog.jpg"},
        {"dir.x/", "bmp", "dir.x/.bmp"},
        {"dir.x/cat.jpeg", "", "dir.x/cat"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceExt(c.name, c.ext), c.result) << c.name << " + " << c.ext;
}

TEST(ExtractFileExt, TakesTheExtensionOfTheFileNamePartOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"cat.jpg", ".jpg"}, {"a.b.c", ".c"},         {"cat", ""}, {"cat.", "."},
        {"dir.x/cat", ""},   {"dir/cat.BMP", ".BMP"}, {"", ""},    {".bmp", ".bmp"},
    };
    for (const auto& [name, ext] : cases) EXPECT_EQ(ExtractFileExt(name), ext) << name;
}

#ifdef _WIN32
TEST(ExtractFileExt, WindowsSeparatorsEndTheFileNamePart) {
    EXPECT_EQ(ExtractFileExt("C:\\my.pics\\cat"), "");
    EXPECT_EQ(ExtractFileExt("C:my.x"), ".x");
    EXPECT_EQ(ReplaceExt("C:\\my.pics\\cat", "bmp"), "C:\\my.pics\\cat.bmp");
}
#else
TEST(ExtractFileExt, BackslashAndColonAreOrdinaryCharactersHere) {
    EXPECT_EQ(ExtractFileExt("my.pics\\cat"), ".pics\\cat");
    EXPECT_EQ(ReplaceExt("a.b:c", "bmp"), "a.bmp");
}
#endif

TEST(LastCharPos, GivesTheOneBasedLastPositionOrZero) {
    EXPECT_EQ(LastCharPos('.', "a.b.c"), 4);
    EXPECT_EQ(LastCharPos('.', "abc"), 0);
    EXPECT_EQ(LastCharPos('.', ""), 0);
    EXPECT_EQ(LastCharPos('a', "abc"), 1);
}

TEST(ParseFilterMasks, KeepsEveryMaskFieldWholeAndInOrder) {
    using V = std::vector<std::string>;
    const std::pair<const char*, V> cases[] = {
        {"All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg",
         V{"*.bmp;*.jpg;*.jpeg", "*.bmp", "*.jpg;*.jpeg"}},
        {"Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg", V{"*.bmp", "*.jpg"}},
        {"no bars", V{}},
        {"", V{}},
        {"A|", V{""}},
        {"A|*.a|", V{"*.a"}},
        {"A|*.a|B|", V{"*.a", ""}},
        {"A| *.a ;*.b|B", V{" *.a ;*.b"}},
        {"||x|", V{"", ""}},
    };
    std::vector<std::string> masks{"stale"};
    for (const auto& [filter, expected] : cases) {
        ParseFilterMasks(filter, masks);
        EXPECT_EQ(masks, expected) << filter;
    }
}

TEST(FilterIndexOf, FindsTheFirstWholeMaskFieldIgnoringCaseElseOne) {
    const char* twoTypes = "Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg";
    const char* threeEntries = "All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg";
    const std::tuple<const char*, const char*, int32_t> cases[] = {
        {".bmp", twoTypes, 1},          {".BMP", twoTypes, 1},     {".jpg", twoTypes, 2},
        {".JPG", twoTypes, 2},          {".jpeg", twoTypes, 1},    {"", twoTypes, 1},
        {".bmp", threeEntries, 2},      {".jpg", threeEntries, 1}, {".jpg", "", 1},
        {".x", "A|*.a|B|*.x|C|*.x", 2},
    };
    for (const auto& [ext, filter, index] : cases)
        EXPECT_EQ(FilterIndexOf(ext, filter), index) << ext << " in " << filter;
}

TEST(EqualNoCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(EqualNoCase(".BMP", ".bmp"));
    EXPECT_TRUE(EqualNoCase("", ""));
    EXPECT_FALSE(EqualNoCase(".bmp", ".bmp "));
    EXPECT_FALSE(EqualNoCase("\xE9", "\xC9"));  // accented letters are not folded
    EXPECT_FALSE(EqualNoCase("[", "{"));        // nor are neighbours of the letters
    EXPECT_FALSE(EqualNoCase("@", "`"));
}

TEST(PictureTypes, AreDecidedByTheExtensionAlone) {
    const std::tuple<const char*, bool, bool> cases[] = {
        // name, IsPictureFile, IsBitmapFile
        {"x.JPeG", true, false}, {"x.jpg", true, false},   {"x.BMP", true, true},       {"Cat.Bmp", true, true},
        {"x.jpe", false, false}, {"x.jfif", false, false}, {"x.bmp.txt", false, false}, {"dir/a.bmp/x", false, false},
        {"x", false, false},     {"", false, false},       {"x.bmp ", false, false},
    };
    for (const auto& [name, picture, bitmap] : cases) {
        EXPECT_EQ(IsPictureFile(name), picture) << name;
        EXPECT_EQ(IsBitmapFile(name), bitmap) << name;
    }
}

}  // namespace
}  // namespace tilora
