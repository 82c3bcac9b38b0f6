#include "password/frmFirst.h"

#include "password/passwordbox.h"
#include "password/passwordfile.h"
#include "platform/appfolder.h"
#include "platform/designer.h"
#include "platform/fonts.h"
#include "platform/geometry.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

const QRect kReinput(360, 2640, 3492, 372);
const QColor kRed(255, 0, 0);        // &H000000FF
const QColor kYellow(255, 255, 192); // &H00C0FFFF

// Whether the folder holds no password: no file at all, or one that stores the empty one.
bool noPasswordStored(const QString &folder)
{
    const QFileInfo file(password::passwordFilePath(folder));
    if (!file.exists() && !file.isSymLink())
        return true;
    const password::StoredPassword stored = password::ReadPasswordFile(folder);
    return stored.ok() && stored.password.isEmpty();
}

} // namespace

frmFirst::frmFirst(platform::WindowRuntime &runtime) : Form(runtime)
{
    namespace design = platform::design;
    using design::font;
    setWindowFlag(Qt::Dialog);
    design::window(this, u"First"_s);
    setFixedSize(platform::twipsSize(7305, 3345, this));
    platform::useFaceAlone(this);

    Frame1 = design::frame(this, {u"Frame1"_s, {0, 0, 5172, 3255}, u"Pass Word"_s});
    lblPas1 = design::label(Frame1, {u"lblPas1"_s,
                                     {360, 360, 3132, 372},
                                     u"パスワードを入力してください"_s,
                                     font(platform::kGothic, 10.5)});
    Text1 = password::passwordBox(
        Frame1, {u"Text1"_s, {360, 840, 3372, 372}, {}, font(platform::kGothic, 12)});
    cmdOk1 = design::button(Frame1, {u"cmdOk1"_s, {4200, 840, 735, 372}, u"OK"_s});
    lblPas2 = design::label(Frame1, {u"lblPas2"_s,
                                     {360, 1560, 4092, 252},
                                     u"確認のため、もう一度、入力してください"_s,
                                     font(platform::kGothic, 10.5)});
    Text2 = password::passwordBox(
        Frame1, {u"Text2"_s, {360, 2040, 3372, 372}, {}, font(platform::kGothic, 12)});
    cmdOk2 = design::button(Frame1, {u"cmdOk2"_s, {4200, 2040, 735, 372}, u"OK"_s});
    lblReinput = design::label(Frame1, {u"lblReinput"_s, kReinput});
    cmdEnd = design::button(Frame1, {u"cmdEnd"_s, {4080, 2640, 972, 495}, u"キャンセル"_s});
    Frame2 = design::frame(this, {u"Frame2"_s, {5280, 0, 1932, 3255}, u"注意"_s, {.text = kRed}});
    Text3 = password::noticeBox(
        Frame2, {u"Text3"_s,
                 {0, 240, 1932, 3015},
                 {},
                 {.family = platform::kMincho, .points = 9, .background = kYellow}});
    design::tabOrder({Text1, Text2, cmdOk1, cmdOk2, cmdEnd, Text3});
    // A screen reader names each box by the label above it, not by the frame around both.
    lblPas1->setBuddy(Text1);
    lblPas2->setBuddy(Text2);
    Text1->setAccessibleName(lblPas1->text());
    Text2->setAccessibleName(lblPas2->text());
    cmdOk1->setAccessibleDescription(lblPas1->text());
    cmdOk2->setAccessibleDescription(lblPas2->text());
    Text3->setAccessibleName(Frame2->title());
    Text1->setFocus();

    lblReinput->setWordWrap(true);
    platform::allowFallbackFonts(lblReinput); // may quote the system's reason for a failure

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
    const bool noPassword = first.isEmpty();
    const std::optional<storage::FileError> failure =
        password::WritePasswordFile(platform::MyPath(env()), first);
    password::wipe(first);
    // With no password chosen and none stored, the file would only say what its absence says:
    // a folder that cannot be written (a backup disk, a CD) still opens the diary.
    if (failure && !(noPassword && noPasswordStored(platform::MyPath(env())))) {
        // Both entries stay, so OK can be tried again once the folder is writable.
        showReinput(u"パスワードを保存できませんでした。"_s + failure->reason, failure->message());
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
        platform::twipsRect(kReinput.x(), kReinput.y(), kReinput.width(), kReinput.height(), this);
    const int height = qBound(laidOut.height(), lblReinput->heightForWidth(laidOut.width()),
                              qMax(laidOut.height(), Frame1->height() - laidOut.top()));
    lblReinput->setGeometry(laidOut.x(), laidOut.y(), laidOut.width(), height);
}
