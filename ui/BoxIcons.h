#pragma once
// The message boxes' icons, drawn from shapes at the size and pixel ratio
// they are shown at, so they stay sharp at every scale: the style's own are
// small bitmaps that a high-resolution screen blows up.
#include <QIcon>
#include <QMessageBox>

namespace tilora::ui {

// The icon of a box of the given kind; a null icon for NoIcon.
QIcon BoxIcon(QMessageBox::Icon kind);

// The size, in the screen's logical pixels, at which a box shows its icon.
inline constexpr int kBoxIconSize = 32;

}  // namespace tilora::ui
