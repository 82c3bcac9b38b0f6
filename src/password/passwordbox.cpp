#include "password/passwordbox.h"

#include "platform/fonts.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionGroupBox>

namespace password {

namespace {

// Small proxies over the application's own style rather than style sheets: a style sheet
// puts the style-sheet machinery, rule matching on every paint included, under the control
// and under every child of it.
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

class RedCaptionStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override
    {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || !box) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // Styles take the caption's colour either from textColor or from WindowText; only
        // the caption is drawn in either.
        QStyleOptionGroupBox red(*box);
        red.textColor = QColor(255, 0, 0);
        red.palette.setColor(QPalette::WindowText, red.textColor);
        QProxyStyle::drawComplexControl(control, &red, painter, widget);
    }
};

// One of each for the whole run, over whatever style the application uses; the application
// object owns them.
template <class S> QStyle *sharedStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new S(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

} // namespace

void makePasswordBox(QLineEdit *box)
{
    // Set before the echo mode so that "*" is in force from the first character.
    box->setStyle(sharedStyle<MaskStyle>());
    box->setEchoMode(QLineEdit::Password);
    // setEchoMode() turns the input method back on; it has to be switched off after it.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

void setPasswordBoxFont(QLineEdit *box, qreal points)
{
    // Strategy, face and size in one go: a box lays its text out as soon as its font changes.
    QFont font(platform::kGothic);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferDefault);
    box->setFont(font);
}

void makeRedCaption(QGroupBox *frame)
{
    frame->setStyle(sharedStyle<RedCaptionStyle>());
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

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

int keyAscii(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return 13;
    const QString text = event->text();
    return text.isEmpty() ? 0 : text.front().unicode();
}

} // namespace password
