#include "app/HelpUnit.h"

#include <QFont>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "ui/Controls.h"
#include "ui/Dialogs.h"

#ifndef TILORA_CONTACT_EMAIL
#define TILORA_CONTACT_EMAIL "contact@example.org"
#endif
#ifndef TILORA_WEB_PAGE
#define TILORA_WEB_PAGE "https://example.org/tilora"
#endif

namespace tilora {

QStringList HelpText() {
    // Blanks at the ends of lines are part of the text.
    return {
        QStringLiteral("Tilora"),
        QStringLiteral("Picture mixing tool"),
        QString(),
        QStringLiteral("- Installing -"),
        QStringLiteral("Obviously, you've figured this out already. "),
        QStringLiteral("Note that no system changes have been made, "),
        QStringLiteral(" so to get rid of Tilora, just delete it "),
        QStringLiteral("and Windows won't have any problem with "),
        QStringLiteral("that."),
        QString(),
        QStringLiteral("- Using Tilora -"),
        QStringLiteral("First, open a Bitmap or JPEG, then mix the "),
        QStringLiteral("image up to your heart's content, and "),
        QStringLiteral("finally save it if you want to."),
        QStringLiteral(" "),
        QStringLiteral("- Features -"),
        QStringLiteral("Right-click to make the control box appear "),
        QStringLiteral("and disappear."),
        QString(),
        QStringLiteral("- About -"),
        QStringLiteral(TILORA_CONTACT_EMAIL),
        QStringLiteral(TILORA_WEB_PAGE),
    };
}

THelpForm::THelpForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tilora Help"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(370, 265);

    Memo = new QPlainTextEdit(this);
    Memo->setGeometry(0, 0, 369, 217);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(13);
    Memo->setFont(courier);
    Memo->setReadOnly(true);
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setPlainText(HelpText().join(QLatin1Char('\n')));

    OKBtn = new ui::TButton(QStringLiteral("&OK"), this);
    OKBtn->setGeometry(280, 232, 81, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(ui::mrOk); });

    setTabOrder(Memo, OKBtn);
    Memo->setFocus();
}

// Esc works the OK button, as its cancel button: the result is OK. The
// close box still gives Cancel.
void THelpForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        OKBtn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tilora

namespace tilora {
void THelpForm::reject() { done(ui::mrCancel); }

// Each showing starts with the focus in the text, first in tab order.
void THelpForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Memo->setFocus(Qt::TabFocusReason);
}
}  // namespace tilora
