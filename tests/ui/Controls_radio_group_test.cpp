// The mode group draws its items inside its frame, whole. Run at the
// platform's scale factors too (tests/ui/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QFont>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include "ui/Controls.h"

namespace tilora::ui {
namespace {

TEST(RadioGroup, ItemsLieWholeInsideTheFrameTheStyleDraws) {
    // The window's group: 89 x 97 at 8,144 in a panel, its 11-pixel font.
    QWidget panel;
    QFont font = panel.font();
    font.setPixelSize(11);
    panel.setFont(font);
    TRadioGroup group(QStringLiteral("&Left Click"),
                      {QStringLiteral("Drags"), QStringLiteral("Flip Horz"), QStringLiteral("Flip Vert"),
                       QStringLiteral("Rotate 90"), QStringLiteral("Rotate -90")},
                      &panel);
    group.setGeometry(8, 144, 89, 97);
    panel.resize(105, 249);
    panel.show();

    // The frame as the style draws it, less its line.
    QStyleOptionGroupBox option;
    option.initFrom(&group);
    option.text = group.title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect frame = group.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, &group);
    const int line = group.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &group);
    const QRect inside = frame.adjusted(line, line, -line, -line);
    ASSERT_FALSE(inside.isEmpty());

    int previousBottom = inside.top();
    for (int i = 0; i < group.Count(); ++i) {
        const QRadioButton* item = group.Item(i);
        const QRect where = item->geometry();
        EXPECT_TRUE(inside.contains(where))
            << item->text().toStdString() << " at " << where.x() << "," << where.y() << " " << where.width() << "x"
            << where.height() << ", frame inside " << inside.x() << "," << inside.y() << " " << inside.width() << "x"
            << inside.height();
        // Whole: neither the text nor the indicator is cut.
        EXPECT_GE(where.width(), item->sizeHint().width()) << item->text().toStdString();
        const int indicator = item->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, item);
        EXPECT_GE(where.height(), qMax(indicator, item->fontMetrics().height())) << item->text().toStdString();
        // In order, one under the other.
        EXPECT_GE(where.top(), previousBottom) << item->text().toStdString();
        previousBottom = where.bottom() + 1;
    }
}

}  // namespace
}  // namespace tilora::ui
