#pragma once

#include "storage/fileerror.h"
#include "storage/stamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The recovery copy: what the editor holds while no save has written it, kept in the
// application folder so that an end without saving, a crash or a power cut loses nothing.
namespace diary {

// The editor's text and where it belongs.
struct UnsavedText
{
    enum class Context
    {
        NewEntry,  // a new entry, for this month's file
        ShownFile, // a shown file, to be written back over filePath
    };
    Context context = Context::NewEntry;
    QString filePath;              // the current file path of the window (may be empty)
    storage::FileStamp shownStamp; // what the show read of that file; no device or inode
    QString text;                  // the editor's whole text, CR LF breaks
    int caret = 0;
    // "今月の日記を表示", "日記を上書き保存", "日記を書く", "日記を保存", "編集"
    std::array<bool, 5> menus{};

    friend bool operator==(const UnsavedText &, const UnsavedText &) = default;
};

// A name no month file ("yyyymm.ntd") or temporary of one can ever have.
QString recoveryFilePath(const QString &applicationFolder);

// The copy's bytes: a few header lines, then the text in UTF-8, whatever the code page can
// store. The header records the text's length, so a cut copy is never taken for whole.
// A file in `folder` (the copy's own folder, with its separator) is named by its name alone,
// so that a copied diary folder restores into its own months. The stamp keeps no device or
// inode number (older copies' are dropped): those change with a reboot or another computer.
QByteArray encodeUnsavedText(const UnsavedText &unsaved, const QString &folder = {});
std::optional<UnsavedText> decodeUnsavedText(QByteArrayView bytes, const QString &folder = {});

// Moves the file at `path` to "<path>.<kind>", or "<path>.<kind>2", "<path>.<kind>3" and so on
// when that name is taken: an earlier file kept aside is never replaced. Returns the new name,
// or the reason it could not be moved (the file then stays where it was).
std::optional<QString> keepAside(const QString &path, const QString &kind,
                                 storage::FileError *error);

// Writes copies, durable and atomic and readable by the owner alone, off the user-interface
// thread, one at a time; when copies are asked for
// faster than they are written, only the latest is written.
class RecoveryWriter
{
public:
    // Told, on the writer's own thread, how each background write ended: the ticket given
    // to write() and the failure, if any.
    using Written = std::function<void(quint64 ticket, std::optional<storage::FileError>)>;

    explicit RecoveryWriter(QString path, QString folder = {}, Written written = {});
    ~RecoveryWriter(); // finishes the write in progress and any waiting one
    RecoveryWriter(const RecoveryWriter &) = delete;
    RecoveryWriter &operator=(const RecoveryWriter &) = delete;

    const QString &path() const { return m_path; }

    // Returns at once; the copy is written in the background.
    void write(UnsavedText unsaved, quint64 ticket = 0);
    // Returns once the copy is on disk.
    std::optional<storage::FileError> writeNow(const UnsavedText &unsaved);
    // Drops a waiting copy, lets a running write end, and removes the copy from disk.
    void remove();
    // Returns once nothing is being written.
    void finish();

private:
    void run();
    std::optional<storage::FileError> writeCopy(const UnsavedText &unsaved) const;

    const QString m_path;
    const QString m_folder;
    const Written m_written;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::optional<UnsavedText> m_pending;
    quint64 m_pendingTicket = 0;
    bool m_busy = false;
    bool m_mayExist = true; // a copy may be on disk: unknown at first, or written since

    std::thread m_thread;
};

} // namespace diary
