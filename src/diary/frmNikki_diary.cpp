#include "diary/frmNikki.h"
#include "diary/monthcheck.h"
#include "diary/monthfile.h"
#include "diary/recovery.h"
#include "diary/session.h"
#include "platform/appfolder.h"
#include "platform/commondialog.h"
#include "platform/environment.h"
#include "platform/richtextbox.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <cerrno>
#include <limits>
#include <new>

using namespace Qt::StringLiterals;

namespace {

const QString kSaved = u"** ファイルに 保存されました。 **"_s;

// The wait cursor while a month file is read or written; a month may run to many megabytes.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// A save that did not happen must not look like one: no beep and no confirmation, but the
// reason, and the caller leaves the menus as they were so that the user can fix the cause
// and save again.
bool announceSave(platform::Environment &env, const std::optional<diary::SaveFailure> &failure)
{
    if (failure) {
        env.message(failure->message());
        return false;
    }
    env.beep();
    env.message(kSaved);
    return true;
}

// Past any text's end; the editor clamps it to the end without building the text to measure it.
constexpr int kEndOfText = std::numeric_limits<int>::max();

enum class Switch
{
    Same,
    On,
    Off,
};

struct MenuRow
{
    Switch open;     // 今月の日記を表示
    Switch reSave;   // 日記を上書き保存
    Switch daialy;   // 日記を書く
    Switch failSave; // 日記を保存
    bool edit;       // 編集: only ever switched on
};

constexpr Switch on = Switch::On;
constexpr Switch off = Switch::Off;
constexpr Switch same = Switch::Same;

void apply(QAction *item, Switch to)
{
    if (to != Switch::Same)
        item->setEnabled(to == Switch::On);
}

} // namespace

void frmNikki::applyMenus(After after)
{
    // clang-format off
    //                                      今月の日記 上書き保存 日記を書く 日記を保存 編集
    static constexpr MenuRow kStartUp         {on,      off,      off,      on,       false};
    static constexpr MenuRow kWrite           {same,    off,      off,      on,       true};
    static constexpr MenuRow kSave            {on,      off,      on,       off,      false};
    static constexpr MenuRow kThisMonthShown  {off,     on,       on,       off,      true};
    static constexpr MenuRow kThisMonthAbsent {same,    on,       same,     off,      true};
    static constexpr MenuRow kOtherShown      {on,      on,       same,     off,      true};
    static constexpr MenuRow kOverwrite       {on,      off,      on,       off,      false};
    static constexpr MenuRow kRestart         {on,      off,      off,      on,       false};
    // clang-format on
    static constexpr MenuRow kRows[] = {kStartUp,         kWrite,      kSave,      kThisMonthShown,
                                        kThisMonthAbsent, kOtherShown, kOverwrite, kRestart};
    const MenuRow &row = kRows[static_cast<int>(after)];
    apply(mnuOpen, row.open);
    apply(mnuReSave, row.reSave);
    apply(mnuDaialy, row.daialy);
    apply(mnuFailSave, row.failSave);
    if (row.edit)
        mnuEdit->menuAction()->setEnabled(true);
}

void frmNikki::mnuDaialy_Click()
{
    m_reader->cancel();
    m_textBuffer = platform::dateHeading(env().today()) + u"\r\n"_s;
    {
        const diary::Session::CommandEdit byCommand(*m_session);
        RichTextBox1->setText(m_textBuffer, kEndOfText);
    }
    m_session->startEntry(m_textBuffer); // whatever was there is dropped on purpose
    m_textBuffer.clear();

    applyMenus(After::Write);
}

void frmNikki::mnuFailSave_Click()
{
    m_reader->cancel();
    const QString path = diary::monthFilePath(platform::MyPath(env()), env().today());
    std::optional<diary::SaveFailure> failure;
    {
        BusyCursor busy;
        const QString text = RichTextBox1->text();
        failure = m_session->append(path, text, [&] { return snapshotOf(text); });
    }
    if (!announceSave(env(), failure))
        return;

    applyMenus(After::Save);
}

void frmNikki::mnuOpen_Click()
{
    const QString path = diary::monthFilePath(platform::MyPath(env()), env().today());
    // Nothing saved yet this month: the editor stays as it is, silently, and an overwrite
    // then creates the month's file. Any other failure has been told and changes nothing.
    const Shown shown = showFile(path, kEndOfText);
    if (shown == Shown::Failed)
        return;
    if (shown == Shown::Missing) {
        m_session->boundMissing(path);
        applyMenus(After::ThisMonthAbsent);
        return;
    }
    applyMenus(After::ThisMonthShown);
}

frmNikki::Shown frmNikki::showFile(const QString &path, int caret)
{
    const auto cannotShow = [&](const QString &reason) {
        env().message(u"日記ファイルを読み込めませんでした。\n\n"_s + path + u'\n' + reason +
                      u"\n\n画面の日記はそのまま残っています。"_s);
        return Shown::Failed;
    };
    // Size first: a file far beyond any month is loaded only when the user wants it, and
    // one that memory cannot hold is refused before anything is read.
    const QFileInfo info(path);
    if (info.isFile()) {
        const qint64 size = info.size();
        const std::optional<qint64> memory = env().availableMemory();
        if (memory && diary::memoryToShow(size) > *memory)
            return cannotShow(u"このファイルは %1 あり、表示するにはメモリーが足りません。"_s.arg(
                diary::readableSize(size)));
        if (size > largeMonthBytes &&
            !env().question(
                u"このファイルは %1 あり、1 か月分の日記としてはとても大きなファイルです。"
                u"\n%2\n\n読み込みには時間がかかります。読み込みますか？"_s.arg(
                    diary::readableSize(size), path)))
            return Shown::Failed;
    }

    // The session puts the copy of the editor's text on disk before it reads.
    m_reader->cancel();
    diary::Session::Read read;
    {
        BusyCursor busy;
        read = m_session->read(path, readEditor());
    }
    if (!read.text) {
        if (read.error.missing())
            return Shown::Missing;
        return cannotShow(read.error.reason);
    }

    // The editor's text stays at hand until the file's has taken its place.
    QString before;
    const int caretBefore = RichTextBox1->caretPosition();
    try {
        before = RichTextBox1->text();
    } catch (const std::bad_alloc &) {
        return cannotShow(u"メモリーが足りません。"_s);
    }
    const bool damaged = diary::mostlyNul(*read.text);
    {
        const diary::Session::CommandEdit byCommand(*m_session);
        m_textBuffer = std::move(*read.text);
        if (!RichTextBox1->setText(m_textBuffer, caret)) {
            m_textBuffer.clear();
            RichTextBox1->setText(before, caretBefore);
            return cannotShow(u"メモリーが足りないため、表示できませんでした。"_s);
        }
    }
    // Only now that its text is in the editor is the file the one an overwrite writes.
    m_session->shown(path, read.stamp, m_textBuffer);
    m_textBuffer.clear();
    if (damaged)
        env().message(u"このファイルは中身のほとんどが空のデータで、"
                      u"壊れているおそれがあります。\n"_s +
                      path + u"\n\n内容はそのまま表示しています。"_s);
    return Shown::Yes;
}

void frmNikki::mnuOtheropen_Click()
{
    CommonDialog1->initialFolder = platform::MyPath(env());
    CommonDialog1->filter = u"日記ファイル(*.ntd)"_s;
    if (!CommonDialog1->showOpen())
        return;

    // Replacing the text leaves the caret at the start, where the month's first entry is.
    if (showFile(CommonDialog1->fileName, 0) != Shown::Yes)
        return;
    applyMenus(After::OtherShown);
}

void frmNikki::mnuReSave_Click()
{
    m_reader->cancel();
    std::optional<diary::SaveFailure> failure;
    {
        BusyCursor busy;
        const QString text = RichTextBox1->text();
        failure = m_session->overwrite(text, [&] { return snapshotOf(text); });
    }
    if (!announceSave(env(), failure))
        return;
    if (m_session->keptForeignBytes() > 0)
        env().message(u"上書きしている間にほかのプログラムがこのファイルに書き足した内容を、"
                      u"ファイルの最後に残しました。"_s);

    applyMenus(After::Overwrite);
}

void frmNikki::mnuClose_Click()
{
    m_reader->cancel();
    // The status bar keeps the start-up date; only the editor moves on to today.
    const QString heading = platform::dateHeading(env().today());
    {
        const diary::Session::CommandEdit byCommand(*m_session);
        RichTextBox1->setText(QString());
        m_dateHeading = heading;
        RichTextBox1->setText(m_dateHeading + u"\r\n"_s, kEndOfText);
    }
    m_session->startEntry(m_dateHeading + u"\r\n"_s); // the user chose to drop what was there

    applyMenus(After::Restart);
}

diary::EditorSnapshot frmNikki::snapshotOf(QString text) const
{
    return diary::EditorSnapshot{std::move(text),
                                 RichTextBox1->caretPosition(),
                                 {mnuOpen->isEnabled(), mnuReSave->isEnabled(),
                                  mnuDaialy->isEnabled(), mnuFailSave->isEnabled(),
                                  mnuEdit->menuAction()->isEnabled()}};
}

diary::Session::ReadEditor frmNikki::readEditor() const
{
    return [this] { return snapshotOf(RichTextBox1->text()); };
}

void frmNikki::writeRecoveryCopy(bool urgent)
{
    // A short text is read at once; a long one in slices, so that the window never waits,
    // unless typing has kept the slices from ever ending.
    constexpr int kReadAtOnce = 1 << 20;
    if (urgent || RichTextBox1->textLength() < kReadAtOnce) {
        m_reader->cancel();
        m_session->storeCopy(snapshotOf(RichTextBox1->text()));
    } else if (!m_reader->running()) {
        m_reader->start();
    }
}

void frmNikki::tellCopyFailed(const storage::FileError &error)
{
    // Said once the command or the typing that found it is done.
    QTimer::singleShot(0, this, [this, error] {
        if (!runtime().ending())
            env().message(u"入力中の日記の控えを書き込めませんでした。\n\n"_s + error.message() +
                          u"\n\n控えは書き込めるまで繰り返し試みます。"
                          u"その間に異常終了すると、保存していない日記は失われます。"_s);
    });
}

void frmNikki::flushRecoveryCopy()
{
    m_reader->cancel();
    m_session->flushCopy(readEditor());
}

void frmNikki::restoreUnsavedText()
{
    // Said over the window that shows the text, once start-up has shown it.
    const auto tell = [this](const QString &text) {
        QTimer::singleShot(0, this, [this, text] {
            if (!runtime().ending())
                env().message(text);
        });
    };
    const QString noMoreCopies =
        u"控えはそのままにしてあり、この起動の間は新しい控えを作りません。"_s;
    const auto keptAs = [&](const diary::Session::Found &found) {
        return found.aside.isEmpty() ? u"控えを別の名前に移せませんでした。\n"_s +
                                           found.error.message() + u'\n' + noMoreCopies
                                     : u"控えは次の名前で残してあります。\n"_s + found.aside;
    };
    diary::Session::Found found = m_session->findCopy(
        env().availableMemory(), diary::monthFilePath(platform::MyPath(env()), env().today()));
    using Outcome = diary::Session::Found::Outcome;
    switch (found.outcome) {
    case Outcome::None:
        return;
    case Outcome::Unreadable:
        tell(u"前回保存されなかった日記の控えを読み込めませんでした。\n\n"_s +
             found.error.message() + u"\n\n"_s + noMoreCopies);
        return;
    case Outcome::Damaged:
        tell(u"前回保存されなかった日記の控えが壊れていたため、元に戻せませんでした。\n"_s +
             keptAs(found));
        return;
    case Outcome::TooLarge:
        tell(u"前回保存されなかった日記の控えは大きすぎて、メモリーに読み込めませんでした。\n"_s +
             keptAs(found));
        return;
    case Outcome::Restorable:
        break;
    }

    const diary::UnsavedText &unsaved = *found.unsaved;
    {
        const diary::Session::CommandEdit byCommand(*m_session);
        if (!RichTextBox1->setText(unsaved.text, unsaved.caret)) {
            // The editor may be left empty: the fresh heading goes back, and the copy stays.
            RichTextBox1->setText(m_dateHeading + u"\r\n"_s, kEndOfText);
            found.aside.clear();
            if (const std::optional<QString> aside = m_session->refuseCopy(&found.error))
                found.aside = *aside;
            tell(
                u"前回保存されなかった日記の控えは大きすぎて、メモリーに読み込めませんでした。\n"_s +
                keptAs(found));
            return;
        }
    }
    QAction *const items[] = {mnuOpen, mnuReSave, mnuDaialy, mnuFailSave, mnuEdit->menuAction()};
    for (std::size_t i = 0; i < unsaved.menus.size(); ++i)
        items[i]->setEnabled(unsaved.menus[i]);
    // Still unsaved, and the copy on disk already holds it.
    m_session->restored(unsaved);

    tell(unsaved.context == diary::UnsavedText::Context::ShownFile
             ? u"前回保存されなかった変更を元に戻しました。\n"
               u"「日記を上書き保存」で次のファイルに保存できます。\n"_s +
                   unsaved.filePath
             : u"前回保存されなかった日記を元に戻しました。\n"
               u"「日記を保存」で保存できます。"_s);
}
