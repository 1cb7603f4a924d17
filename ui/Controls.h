#pragma once
// The window's small controls on Qt Widgets.
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

namespace tilora::ui {

// A caption; its mnemonic moves the focus to its FocusControl (buddy).
// Presses on it go nowhere: not to the panel's drag, not to the window.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(const QString& caption, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A push button whose mnemonic clicks it at once without moving the focus;
// while disabled it ignores clicks and its mnemonic.
class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString& caption, QWidget* parent);

protected:
    bool event(QEvent* event) override;
};

// A panel with a raised outer and a lowered inner bevel. A left press on
// its own surface (not on one of its controls) starts the automatic drag:
// the no-drop cursor shows until the release, and nothing else changes,
// since nothing accepts the panel. No press on the panel or its controls
// reaches the window behind it.
class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);
    bool Dragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void EndDrag();
    bool dragging_ = false;
};

// A titled group of radio buttons, one column; exactly one is selected.
// Its mnemonic moves the focus to the selected item; Tab reaches only the
// selected item, arrow keys move the selection.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const { return buttons_.value(index); }
    int Count() const { return int(buttons_.size()); }

    // Where the items may lie: inside the frame the style draws.
    QRect ItemRoom() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateTabStops();
    void LayOutItems();
    QList<QRadioButton*> buttons_;
};

// A scrolled area whose content widget always reaches exactly the largest
// right and bottom edge of its visible children: scroll bars appear when
// they reach past the visible part and go when everything fits.
class TScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TScrollBox(QWidget* parent);
    QWidget* Content() const { return widget(); }

    // Call for each child placed on Content().
    void Watch(QWidget* child);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateExtent();
};

}  // namespace tilora::ui
