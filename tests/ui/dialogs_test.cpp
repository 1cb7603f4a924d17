// The file dialogs' filter strings in Qt's form.
#include <gtest/gtest.h>

#include "ui/QtDialogs.h"

namespace tilora::ui {
namespace {

TEST(QtNameFilters, EachEntryKeepsItsDescriptionAndListsItsMasks) {
    EXPECT_EQ(ToQtNameFilters("All (bmp;jpg;jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (bmp)|*.bmp|Jpeg (jpg;jpeg)|*.jpg;*.jpeg"),
              QStringList({"All (bmp;jpg;jpeg) (*.bmp *.jpg *.jpeg)", "Bitmaps (bmp) (*.bmp)",
                           "Jpeg (jpg;jpeg) (*.jpg *.jpeg)"}));
    EXPECT_EQ(ToQtNameFilters("Bitmaps (bmp)|*.bmp|Jpeg (jpg)|*.jpg"),
              QStringList({"Bitmaps (bmp) (*.bmp)", "Jpeg (jpg) (*.jpg)"}));
    EXPECT_EQ(ToQtNameFilters("no masks"), QStringList());
}

} // namespace
} // namespace tilora::ui
