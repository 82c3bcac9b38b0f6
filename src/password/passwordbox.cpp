#include "password/passwordbox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>

namespace password {

namespace {

// A small proxy over the application's own style rather than a style sheet: a style sheet
// puts the style-sheet machinery, rule matching on every paint included, under the control.
class MaskStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*'; // Qt's own mask is a bullet
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One for the whole run, over whatever style the application uses; the application object
// owns it.
QStyle *maskStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new MaskStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

} // namespace

QLineEdit *passwordBox(QWidget *container, const platform::design::Row &row)
{
    platform::design::Row withoutFont = row;
    withoutFont.look.family.clear();
    QLineEdit *box = platform::design::textBox(container, withoutFont);
    // Set before the echo mode so that "*" is in force from the first character.
    box->setStyle(maskStyle());
    box->setEchoMode(QLineEdit::Password);
    // setEchoMode() turns the input method back on; it has to be switched off after it.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // Strategy, face and size in one go: a box lays its text out as soon as its font changes.
    QFont font(row.look.family);
    font.setPointSizeF(row.look.points);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferDefault);
    box->setFont(font);
    return box;
}

QPlainTextEdit *noticeBox(QWidget *container, const platform::design::Row &row)
{
    QPlainTextEdit *box = platform::design::multiLineTextBox(container, row);
    box->setTabChangesFocus(true);
    // Qt's usual 4 pixel margin around the text would cost the small notice its last line.
    box->document()->setDocumentMargin(1);
    // The notice fits its box whole. A scroll bar, once up (as it comes up from a guess
    // before the text is first laid out), would narrow the lines so that they no longer do.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return box;
}

int keyAscii(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return 13;
    const QString text = event->text();
    return text.isEmpty() ? 0 : text.front().unicode();
}

} // namespace password
