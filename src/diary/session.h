#pragma once

#include "diary/monthfile.h"
#include "diary/recovery.h"
#include "storage/stamp.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

// The diary document's life-cycle, apart from any window: which file the editor's text belongs
// to and what was read of it, whether the text is unsaved, and the recovery copy that keeps
// unsaved text through a crash, a kill or a logout. The main window holds the editor, the
// menus and the messages; it tells the session what happened and asks it for each save, show
// and discard.
namespace diary {

// What the editor holds at one moment, as the recovery copy records it.
struct EditorSnapshot
{
    QString text;
    int caret = 0;
    // "今月の日記を表示", "日記を上書き保存", "日記を書く", "日記を保存", "編集"
    std::array<bool, 5> menus{};
};

class Session : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Clean,    // the editor holds what the last command put there, or what a save wrote
        Behind,   // edited since, and the copy on disk does not hold the text yet
        Copied,   // edited since (or restored), and the copy on disk holds the text
        Withheld, // a copy that could not be restored sits at the copy's name: none goes over it
    };
    using Kind = UnsavedText::Context;
    // Reads the editor; called only when the copy needs its text.
    using ReadEditor = std::function<EditorSnapshot()>;

    // `folder` is the application folder, with its separator.
    explicit Session(QString folder, QObject *parent = nullptr);
    ~Session() override;

    // How long typing must pause before a copy is written; how far the copy may fall behind
    // typing that never pauses; how soon a failed copy is tried again.
    void setDelays(int pauseMs, int maxDelayMs, int retryMs);

    State state() const { return m_state; }
    Kind kind() const { return m_kind; }
    // The current file path: the month file a command named last.
    const QString &filePath() const { return m_path; }
    const storage::FileStamp &stamp() const { return m_stamp; }
    QString copyPath() const;

    // Start-up's heading is in the editor: a copy left by the last run stays for restoring.
    void begin(const QString &text);
    // 日記を書く, 初期画面に戻る: a new entry replaces the text, which is dropped on purpose.
    void startEntry(const QString &text);

    // 日記を保存: the copy is on disk before the append begins, so that a save killed half-way
    // loses nothing; it goes once the append is done.
    std::optional<SaveFailure> append(const QString &path, const QString &text,
                                      const ReadEditor &read);
    // 日記を上書き保存 over the current file, refused when it changed since it was shown.
    std::optional<SaveFailure> overwrite(const QString &text, const ReadEditor &read);
    // Bytes another program appended while the last overwrite ran: kept after the new content,
    // so the file is no longer what the editor holds and the next overwrite is refused.
    qint64 keptForeignBytes() const { return m_keptForeignBytes; }

    // A show: the copy is on disk first, then the file is read. The editor's text becomes the
    // file's only once the window has put it there and called shown().
    struct Read
    {
        std::optional<QString> text;
        storage::FileError error;
        storage::FileStamp stamp;
    };
    Read read(const QString &path, const ReadEditor &editor);
    void shown(const QString &path, const storage::FileStamp &stamp, const QString &text);
    // 今月の日記を表示 with no file yet: the editor keeps its text, bound to that month.
    void boundMissing(const QString &path);

    // The user changed the text.
    void edited();
    // The text asked for by copyDue(), read when it came.
    void storeCopy(EditorSnapshot snapshot);
    // Writes the copy now if it is behind, and returns once it is on disk.
    void flushCopy(const ReadEditor &read);

    // Changes of the editor's text made by a command, not by the user, while one lives.
    class CommandEdit
    {
    public:
        explicit CommandEdit(Session &session) : m_session(session) { ++m_session.m_commandEdits; }
        ~CommandEdit() { --m_session.m_commandEdits; }
        CommandEdit(const CommandEdit &) = delete;
        CommandEdit &operator=(const CommandEdit &) = delete;

    private:
        Session &m_session;
    };

    // The copy left by the last run, at start-up.
    struct Found
    {
        enum class Outcome
        {
            None,       // no copy
            Restorable, // `unsaved` holds it
            Unreadable, // `error` says why; it stays where it is
            Damaged,    // kept aside as `aside`, or `error` says why it could not be
            TooLarge,   // more than memory holds: kept aside as `aside`, or left in place
        } outcome = Outcome::None;
        std::optional<UnsavedText> unsaved;
        storage::FileError error;
        QString aside;
    };
    // `entryMonth`: the month a new entry is saved to today, where a save cut short may have
    // put it after all.
    Found findCopy(std::optional<qint64> availableMemory, const QString &entryMonth = {});
    // The editor took the found text: it is unsaved, and the copy holds it.
    void restored(const UnsavedText &unsaved);
    // The editor could not take the found text: the copy is kept aside, untouched, and no
    // copy is written over it. Returns the name it is kept under; nullopt (with `error`) when
    // it stays where it was, and then no copy is written for the rest of the run.
    std::optional<QString> refuseCopy(storage::FileError *error);

Q_SIGNALS:
    // The copy is due; the window reads the editor (`urgent`: at once, even a long text, as
    // typing has kept a slower read from ending) and hands the text to storeCopy().
    void copyDue(bool urgent);
    // Writing the copy failed; said once until a copy is written again. It is tried again.
    void copyFailed(const storage::FileError &error);

private:
    // The text is what a command put there or a save wrote: no copy is needed while it is.
    struct Baseline
    {
        qsizetype length = 0;
        size_t hash = 0;
    };
    static Baseline baselineOf(const QString &text);
    bool isBaseline(const QString &text) const;
    // A copy is taken or no longer due: its timers stop, and a write still running no longer
    // concerns the text.
    void endCopyTurn();
    // Removes the copy when the text is back where it began; whether it was.
    bool dropIfBaseline(const QString &text);

    void settle(const QString &text, bool dropCopy);
    void due(bool urgent);
    UnsavedText unsavedOf(EditorSnapshot snapshot) const;
    void written(quint64 ticket, const std::optional<storage::FileError> &failure);
    void failed(const storage::FileError &error);

    const QString m_folder;
    State m_state = State::Clean;
    qint64 m_keptForeignBytes = 0;
    Kind m_kind = Kind::NewEntry;
    QString m_path;
    storage::FileStamp m_stamp;
    std::optional<Baseline> m_baseline; // none for a restored text, which is unsaved as it is
    int m_commandEdits = 0;
    int m_overdue = 0;      // max-delay periods passed without a copy
    quint64 m_ticket = 0;   // the latest copy handed to the writer
    bool m_failing = false; // the last write failed and the user has been told
    QTimer m_pause;
    QTimer m_maxDelay;
    int m_pauseMs = 1500;
    int m_retryMs = 5000;
    std::unique_ptr<RecoveryWriter> m_writer;
};

} // namespace diary
