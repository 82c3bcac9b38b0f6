#include "password/frmStart.h"

#include "password/passwordbox.h"
#include "password/passwordfile.h"
#include "platform/appfolder.h"
#include "platform/designer.h"
#include "platform/fonts.h"
#include "platform/geometry.h"

#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// The box's paragraph break stands for the notice's CR LF.
const QString kNotice =
    u"注意\nもし、日本語入力モードになっていると正しい文字が入力されていない結果"
    u"になります。右下画面のペンのアイコンを確認してください。"_s;

QString damageDetail(const password::StoredPassword &stored)
{
    switch (stored.damage) {
    case password::Damage::None:
        return u"パスワードが記録されていません"_s;
    case password::Damage::Unreadable:
        return stored.error.reason;
    case password::Damage::NotANumber:
        return u"%1 行目が数字ではありません"_s.arg(stored.line);
    case password::Damage::UnevenValue:
    case password::Damage::NoCharacter:
        return u"%1 行目の値が正しくありません"_s.arg(stored.line);
    }
    return {};
}

} // namespace

frmStart::frmStart(platform::WindowRuntime &runtime) : Form(runtime)
{
    namespace design = platform::design;
    using design::font;
    setWindowFlag(Qt::Dialog);
    design::window(this, u"Start"_s);
    setFixedSize(platform::twipsSize(5805, 3570, this));
    platform::useFaceAlone(this);

    Frame1 = design::frame(this, {u"Frame1"_s, {120, 120, 5535, 1932}, u"パスワードの入力"_s});
    Label1 = design::label(Frame1,
                           {u"Label1"_s, {480, 480, 2928, 240}, {}, font(platform::kGothic, 12)});
    Text1 = password::passwordBox(
        Frame1, {u"Text1"_s, {240, 1080, 3612, 492}, {}, font(platform::kGothic, 13.5)});
    // Children of the window, made after Frame1 so that cmdOk lies over the frame.
    cmdOk = design::button(this, {u"cmdOk"_s, {4440, 1200, 852, 492}, u"OK"_s});
    cmdCancel = design::button(this, {u"cmdCancel"_s, {4560, 2880, 972, 495}, u"キャンセル"_s});
    // In the window's own font, ＭＳ Ｐゴシック 9 pt.
    Text2 = password::noticeBox(this, {u"Text2"_s,
                                       {720, 2400, 3492, 972},
                                       {},
                                       {.family = platform::kGothic,
                                        .points = 9,
                                        .background = QColor(255, 255, 192)}}); // &H00C0FFFF
    design::tabOrder({Text1, cmdOk, cmdCancel, Text2});
    // Named once: the label later shows what went wrong, which the reader hears from it.
    Label1->setBuddy(Text1);
    Text1->setAccessibleName(u"パスワードを入力してください"_s);
    Text2->setAccessibleName(u"注意"_s);
    Text1->setFocus();

    platform::allowFallbackFonts(Label1); // may show the password file's path
    setLabel1(u"パスワードを入力してください"_s);
    Text2->setUndoRedoEnabled(false);

    connect(cmdOk, &QPushButton::clicked, this, &frmStart::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmStart::cmdCancel_Click);
    connect(Text2, &QPlainTextEdit::textChanged, this, &frmStart::Text2_Change);
    Text1->installEventFilter(this);
}

void frmStart::Form_Load()
{
    Text2_Change();
}

void frmStart::Text2_Change()
{
    // Only when it differs: setting the text changes it again, and that must end here.
    if (Text2->toPlainText() != kNotice)
        Text2->setPlainText(kNotice);
}

bool frmStart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        if (Text1_KeyPress(password::keyAscii(static_cast<QKeyEvent *>(event))))
            return true;
    }
    return Form::eventFilter(watched, event);
}

bool frmStart::Text1_KeyPress(int keyAscii)
{
    if (keyAscii != 13)
        return false;
    cmdOk_Click();
    return true;
}

void frmStart::cmdOk_Click()
{
    QString typed = Text1->text();
    password::StoredPassword stored = password::ReadPasswordFile(platform::MyPath(env()));
    // The window is only shown while a password is stored; a file that now holds none has
    // changed under it and opens nothing.
    const bool usable = stored.ok() && !stored.password.isEmpty();
    const bool right = usable && typed == stored.password;
    password::wipe(typed);
    password::wipe(stored.password);
    if (right) {
        m_passed = true;
        close();
        return;
    }
    if (!usable) {
        const QString path =
            QDir::toNativeSeparators(password::passwordFilePath(platform::MyPath(env())));
        const QString detail = damageDetail(stored);
        const QString caption = stored.damage == password::Damage::Unreadable
                                    ? u"パスワードファイルを読めません"_s
                                    : u"パスワードファイルが壊れています"_s;
        // The whole path rarely fits: its middle gives way, the tooltip keeps it whole.
        const int room = Frame1->width() - Label1->x() - platform::twipsToPixels(120, this);
        const QString shownPath =
            QFontMetrics(Label1->font()).elidedText(path, Qt::ElideMiddle, room);
        refuse(caption + u'\n' + shownPath, path + u'\n' + detail);
        return;
    }
    refuse(u"パスワードが違います、再入力してください"_s);
}

void frmStart::cmdCancel_Click()
{
    m_ending = true;
    runtime().endProgram();
}

void frmStart::queryUnload(QCloseEvent *)
{
    if (m_passed || m_ending)
        return;
    m_ending = true;
    runtime().endProgram();
}

void frmStart::setLabel1(const QString &caption, const QString &detail)
{
    Label1->setText(caption);
    Label1->setToolTip(detail);
    Label1->adjustSize(); // the label sizes itself to its caption
}

void frmStart::refuse(const QString &message, const QString &detail)
{
    setLabel1(message, detail);
    Text1->clear();
    Text1->setFocus();
}
