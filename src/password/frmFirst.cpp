#include "password/frmFirst.h"

#include "password/passwordbox.h"
#include "password/passwordfile.h"
#include "platform/appfolder.h"
#include "platform/fonts.h"
#include "platform/geometry.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace {

constexpr int kReinputLeft = 360;
constexpr int kReinputTop = 2640;
constexpr int kReinputWidth = 3492;
constexpr int kReinputHeight = 372;

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLineEdit *makePasswordBox(QWidget *parent, const QString &name)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    password::makePasswordBox(box);
    return box;
}

} // namespace

frmFirst::frmFirst(platform::WindowRuntime &runtime) : Form(runtime)
{
    setWindowFlag(Qt::Dialog);
    setWindowTitle(u"First"_s);
    setFixedSize(platform::twipsSize(7305, 3345, this));
    platform::useFaceAlone(this);

    Frame1 = new QGroupBox(u"Pass Word"_s, this);
    Frame1->setObjectName(u"Frame1"_s);
    Frame1->setGeometry(platform::twipsRect(0, 0, 5172, 3255, this));

    lblPas1 = makeLabel(Frame1, u"lblPas1"_s, u"パスワードを入力してください"_s);
    lblPas1->setGeometry(platform::twipsRect(360, 360, 3132, 372, this));
    platform::setFontPointSize(lblPas1, platform::kGothic, 10.5);

    Text1 = makePasswordBox(Frame1, u"Text1"_s);
    Text1->setGeometry(platform::twipsRect(360, 840, 3372, 372, this));
    password::setPasswordBoxFont(Text1, 12);

    cmdOk1 = password::makeButton(Frame1, u"cmdOk1"_s, u"OK"_s);
    cmdOk1->setGeometry(platform::twipsRect(4200, 840, 735, 372, this));

    lblPas2 = makeLabel(Frame1, u"lblPas2"_s, u"確認のため、もう一度、入力してください"_s);
    lblPas2->setGeometry(platform::twipsRect(360, 1560, 4092, 252, this));
    platform::setFontPointSize(lblPas2, platform::kGothic, 10.5);

    Text2 = makePasswordBox(Frame1, u"Text2"_s);
    Text2->setGeometry(platform::twipsRect(360, 2040, 3372, 372, this));
    password::setPasswordBoxFont(Text2, 12);

    cmdOk2 = password::makeButton(Frame1, u"cmdOk2"_s, u"OK"_s);
    cmdOk2->setGeometry(platform::twipsRect(4200, 2040, 735, 372, this));

    lblReinput = makeLabel(Frame1, u"lblReinput"_s, QString());
    lblReinput->setWordWrap(true);
    platform::allowFallbackFonts(lblReinput); // may quote the system's reason for a failure
    lblReinput->setGeometry(
        platform::twipsRect(kReinputLeft, kReinputTop, kReinputWidth, kReinputHeight, this));

    cmdEnd = password::makeButton(Frame1, u"cmdEnd"_s, u"キャンセル"_s);
    cmdEnd->setGeometry(platform::twipsRect(4080, 2640, 972, 495, this));

    Frame2 = new QGroupBox(u"注意"_s, this);
    Frame2->setObjectName(u"Frame2"_s);
    Frame2->setGeometry(platform::twipsRect(5280, 0, 1932, 3255, this));
    // Only the caption is red (&H000000FF); the notice inside keeps its own colours.
    password::makeRedCaption(Frame2);

    Text3 = new QPlainTextEdit(Frame2);
    Text3->setObjectName(u"Text3"_s);
    Text3->setGeometry(platform::twipsRect(0, 240, 1932, 3015, this));
    password::makeNoticeBox(Text3);
    platform::setFontPointSize(Text3, platform::kMincho, 9);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, cmdOk1);
    setTabOrder(cmdOk1, cmdOk2);
    setTabOrder(cmdOk2, cmdEnd);
    setTabOrder(cmdEnd, Text3);
    Text1->setFocus();

    connect(cmdOk1, &QPushButton::clicked, this, &frmFirst::cmdOk1_Click);
    connect(cmdOk2, &QPushButton::clicked, this, &frmFirst::cmdOk2_Click);
    connect(cmdEnd, &QPushButton::clicked, this, &frmFirst::cmdEnd_Click);
    // Enter is taken here rather than from returnPressed, so that each handler runs once.
    Text1->installEventFilter(this);
    Text2->installEventFilter(this);
}

void frmFirst::Form_Load()
{
    cmdOk1->setEnabled(true);
    cmdOk2->setEnabled(false);
    // The box's paragraph break stands for the notice's CR LF.
    Text3->setPlainText(
        u"はじめに パスワードを 1文字以上８文字位までアルファベットと数字を使って入力"
        u"してください。パスワードを使いたくない時は OK ボタンのみを押してください。"
        u"\r\n"
        u"一度入力したパスワードは忘れずにメモをしておいてください。"_s);
    // Until the box is shown its scroll range is a guess from the paragraph count, which would
    // bring the scroll bar up for a moment and lay the notice out at two widths. Showing the
    // box works the range out from the real layout.
    Text3->verticalScrollBar()->setRange(0, 0);
}

bool frmFirst::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == Text1 || watched == Text2)) {
        const int code = password::keyAscii(static_cast<QKeyEvent *>(event));
        if (watched == Text1 ? Text1_KeyPress(code) : Text2_KeyPress(code))
            return true;
    }
    return Form::eventFilter(watched, event);
}

bool frmFirst::Text1_KeyPress(int keyAscii)
{
    if (keyAscii == 13)
        cmdOk1_Click();
    return false;
}

bool frmFirst::Text2_KeyPress(int keyAscii)
{
    // Runs the confirmation even while cmdOk2 is still disabled.
    if (keyAscii == 13)
        cmdOk2_Click();
    return false;
}

void frmFirst::cmdOk1_Click()
{
    cmdOk2->setEnabled(true);
    cmdOk1->setEnabled(false);
    showReinput(QString());
    Text2->setFocus();
}

void frmFirst::cmdOk2_Click()
{
    QString first = Text1->text();
    QString second = Text2->text();
    const bool same = first == second;
    password::wipe(second);
    if (!same) {
        password::wipe(first);
        backToFirstStage(u"もう一度、やりなおして下さい"_s);
        return;
    }
    // Refused before the file is touched, so an old file is never left half written.
    if (!password::canStore(first)) {
        password::wipe(first);
        backToFirstStage(u"使えない文字があります。半角の英数字で入力してください"_s);
        return;
    }
    const std::optional<platform::FileError> failure =
        password::WritePasswordFile(platform::MyPath(env()), first);
    password::wipe(first);
    if (failure) {
        // Both entries stay, so OK can be tried again once the folder is writable.
        showReinput(u"パスワードを保存できませんでした: "_s + failure->reason, failure->message());
        return;
    }
    close();
}

void frmFirst::cmdEnd_Click()
{
    runtime().endProgram();
}

void frmFirst::backToFirstStage(const QString &message)
{
    showReinput(message);
    Text1->clear();
    Text2->clear();
    cmdOk1->setEnabled(true);
    cmdOk2->setEnabled(false);
    Text1->setFocus();
}

void frmFirst::showReinput(const QString &message, const QString &detail)
{
    lblReinput->setText(message);
    lblReinput->setToolTip(detail);
    // A longer message wraps downwards, as far as the frame allows.
    const QRect laidOut =
        platform::twipsRect(kReinputLeft, kReinputTop, kReinputWidth, kReinputHeight, this);
    const int height = qBound(laidOut.height(), lblReinput->heightForWidth(laidOut.width()),
                              qMax(laidOut.height(), Frame1->height() - laidOut.top()));
    lblReinput->setGeometry(laidOut.x(), laidOut.y(), laidOut.width(), height);
}
