#include "password/passwordbox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace password {

void makePasswordBox(QLineEdit *box)
{
    // Qt's own mask is a bullet; 42 is "*". Set before the echo mode so it is in force
    // from the first character.
    box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    box->setEchoMode(QLineEdit::Password);
    // setEchoMode() turns the input method back on; it has to be switched off after it.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

void makeNoticeBox(QPlainTextEdit *box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, QColor(255, 255, 192)); // &H00C0FFFF
    box->setPalette(palette);
    box->setAutoFillBackground(true);
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int keyAscii(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return 13;
    const QString text = event->text();
    return text.isEmpty() ? 0 : text.front().unicode();
}

} // namespace password
