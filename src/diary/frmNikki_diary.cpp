#include "diary/documentreader.h"
#include "diary/frmNikki.h"
#include "diary/monthcheck.h"
#include "diary/monthfile.h"
#include "diary/recovery.h"
#include "platform/appfolder.h"
#include "platform/commondialog.h"
#include "platform/environment.h"
#include "platform/richtextbox.h"
#include "storage/stamp.h"
#include "storage/read.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QTextDocument>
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
    m_settingText = true;
    m_textBuffer = platform::dateHeading(env().today()) + u"\r\n"_s;
    RichTextBox1->setText(m_textBuffer);
    m_textBuffer.clear();
    RichTextBox1->setCaretPosition(kEndOfText);
    m_showsFile = false;
    textSettled(true); // whatever was there is dropped on purpose

    applyMenus(After::Write);
}

void frmNikki::mnuFailSave_Click()
{
    m_currentFilePath = diary::monthFilePath(platform::MyPath(env()), env().today());
    std::optional<diary::SaveFailure> failure;
    {
        BusyCursor busy;
        failure = diary::appendMonthFile(m_currentFilePath, RichTextBox1->text());
    }
    if (!announceSave(env(), failure))
        return;
    m_showsFile = false;
    textSettled(true);

    applyMenus(After::Save);
}

void frmNikki::mnuOpen_Click()
{
    const QString path = diary::monthFilePath(platform::MyPath(env()), env().today());
    // Nothing saved yet this month: the editor stays as it is, silently, and an overwrite
    // then creates the month's file. Any other failure has been told and changes nothing.
    const Shown shown = showFile(path);
    if (shown == Shown::Failed)
        return;
    if (shown == Shown::Missing) {
        m_currentFilePath = path;
        m_shownStamp = storage::FileStamp{}; // missing: an overwrite creates it
        m_showsFile = true;
        applyMenus(After::ThisMonthAbsent);
        return;
    }
    RichTextBox1->setCaretPosition(kEndOfText);
    applyMenus(After::ThisMonthShown);
}

frmNikki::Shown frmNikki::showFile(const QString &path)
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
                u"このファイルは %1 あります。日記の 1 か月分としては非常に大きな"
                u"ファイルです。\n%2\n\n読み込みますか? 読み込みには時間がかかります。"_s.arg(
                    diary::readableSize(size), path)))
            return Shown::Failed;
    }

    // Should reading or loading a large file end the program, the text typed so far is on
    // disk already.
    flushRecoveryCopy();

    storage::FileError error;
    storage::FileStamp stamp;
    std::optional<QString> text;
    {
        BusyCursor busy;
        try {
            text = diary::readMonthFile(path, &error, &stamp);
        } catch (const std::bad_alloc &) {
            error = storage::FileError{path, ENOMEM, u"メモリーが足りません。"_s};
        }
    }
    if (!text) {
        if (error.missing())
            return Shown::Missing;
        return cannotShow(error.reason);
    }

    // The editor's text stays at hand until the file's has taken its place.
    QString before;
    const int caretBefore = RichTextBox1->caretPosition();
    try {
        before = RichTextBox1->text();
    } catch (const std::bad_alloc &) {
        return cannotShow(u"メモリーが足りません。"_s);
    }
    const bool damaged = diary::mostlyNul(*text);
    m_settingText = true;
    m_textBuffer = std::move(*text);
    const bool loaded = RichTextBox1->setText(m_textBuffer);
    m_textBuffer.clear();
    if (!loaded) {
        RichTextBox1->setText(before);
        RichTextBox1->setCaretPosition(caretBefore);
        m_settingText = false;
        return cannotShow(u"メモリーが足りないため、表示できませんでした。"_s);
    }
    // Only now that its text is in the editor is the file the one an overwrite writes.
    m_currentFilePath = path;
    m_shownStamp = stamp;
    if (damaged)
        env().message(u"このファイルは大部分が NUL 文字(値が 0 のバイト)でできていて、"
                      u"壊れている可能性があります。\n"_s +
                      path + u"\n\n内容はそのまま表示しています。"_s);
    m_showsFile = true;
    // A copy of text dropped by showing stays until the next edit replaces it.
    textSettled(false);
    return Shown::Yes;
}

void frmNikki::mnuOtheropen_Click()
{
    CommonDialog1->initialFolder = platform::MyPath(env());
    CommonDialog1->filter = u"日記ファイル(*.ntd)"_s;
    if (!CommonDialog1->showOpen())
        return;

    // Replacing the text leaves the caret at the start, where the month's first entry is.
    if (showFile(CommonDialog1->fileName) != Shown::Yes)
        return;
    applyMenus(After::OtherShown);
}

void frmNikki::mnuReSave_Click()
{
    std::optional<diary::SaveFailure> failure;
    {
        BusyCursor busy;
        failure = diary::overwriteMonthFile(m_currentFilePath, RichTextBox1->text(), &m_shownStamp);
    }
    if (!announceSave(env(), failure))
        return;
    textSettled(true);

    applyMenus(After::Overwrite);
}

void frmNikki::mnuClose_Click()
{
    m_settingText = true;
    RichTextBox1->setText(QString());
    // The status bar keeps the start-up date; only the editor moves on to today.
    m_dateHeading = platform::dateHeading(env().today());
    RichTextBox1->setText(m_dateHeading + u"\r\n"_s);
    RichTextBox1->setCaretPosition(kEndOfText);
    m_showsFile = false;
    textSettled(true); // the user chose to drop what was there

    applyMenus(After::Restart);
}

void frmNikki::textEdited()
{
    if (m_settingText)
        return;
    m_unsaved = true;
    m_copyBehind = true;
    m_recoveryTimer.start(recoveryPauseMs);
}

void frmNikki::textSettled(bool removeCopy)
{
    m_settingText = false;
    m_unsaved = false;
    m_copyBehind = false;
    m_recoveryTimer.stop();
    m_reader->cancel();
    if (removeCopy && m_recovery)
        m_recovery->remove();
}

void frmNikki::writeRecoveryCopy()
{
    if (!m_recovery || !m_unsaved)
        return;
    // A short text is read at once; a long one in slices, so that the window never waits.
    constexpr int kReadAtOnce = 1 << 20;
    if (RichTextBox1->document()->characterCount() < kReadAtOnce) {
        m_recovery->write(unsavedText(RichTextBox1->text()));
        m_copyBehind = false;
    } else {
        m_reader->start();
    }
}

diary::UnsavedText frmNikki::unsavedText(QString text) const
{
    diary::UnsavedText unsaved;
    unsaved.context = m_showsFile ? diary::UnsavedText::Context::ShownFile
                                  : diary::UnsavedText::Context::NewEntry;
    unsaved.filePath = m_currentFilePath;
    unsaved.shownStamp = m_shownStamp;
    unsaved.text = std::move(text);
    unsaved.caret = RichTextBox1->caretPosition();
    unsaved.menus = {mnuOpen->isEnabled(), mnuReSave->isEnabled(), mnuDaialy->isEnabled(),
                     mnuFailSave->isEnabled(), mnuEdit->menuAction()->isEnabled()};
    return unsaved;
}

void frmNikki::flushRecoveryCopy()
{
    if (!m_recovery)
        return;
    m_recoveryTimer.stop();
    m_reader->cancel();
    if (m_unsaved && m_copyBehind) {
        m_recovery->writeNow(unsavedText(RichTextBox1->text()));
        m_copyBehind = false;
    } else {
        m_recovery->finish();
    }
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
    const QString path = diary::recoveryFilePath(platform::MyPath(env()));
    storage::FileError error;
    const std::optional<QByteArray> bytes = storage::readFile(path, &error);
    if (!bytes) {
        if (error.code != ENOENT)
            tell(u"前回保存されなかった日記の控えを読み込めませんでした。\n\n"_s + error.message());
        return;
    }
    const std::optional<diary::UnsavedText> unsaved = diary::decodeUnsavedText(*bytes);
    if (!unsaved) {
        // Kept aside, so that typing does not write over what may still be read by hand.
        const QString aside = path + u".damaged"_s;
        QFile::remove(aside);
        QFile::rename(path, aside);
        tell(u"前回保存されなかった日記の控えが壊れていたため、元に戻せませんでした。\n"
             u"控えは次の名前で残してあります:\n"_s +
             aside);
        return;
    }

    m_settingText = true;
    RichTextBox1->setText(unsaved->text);
    RichTextBox1->setCaretPosition(unsaved->caret);
    m_currentFilePath = unsaved->filePath;
    m_shownStamp = unsaved->shownStamp;
    m_showsFile = unsaved->context == diary::UnsavedText::Context::ShownFile;
    QAction *const items[] = {mnuOpen, mnuReSave, mnuDaialy, mnuFailSave, mnuEdit->menuAction()};
    for (std::size_t i = 0; i < unsaved->menus.size(); ++i)
        items[i]->setEnabled(unsaved->menus[i]);
    textSettled(false);
    // Still unsaved, and the copy on disk already holds it.
    m_unsaved = true;

    tell(m_showsFile ? u"前回保存されなかった変更を元に戻しました。\n"
                       u"「日記を上書き保存」で次のファイルに保存できます:\n"_s +
                           m_currentFilePath
                     : u"前回保存されなかった日記を元に戻しました。\n"
                       u"「日記を保存」で保存できます。"_s);
}
