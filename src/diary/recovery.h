#pragma once

#include "storage/stamp.h"
#include "storage/fileerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <condition_variable>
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
    QString filePath;               // the current file path of the window (may be empty)
    storage::FileStamp shownStamp; // what the show read of that file
    QString text;                   // the editor's whole text, CR LF breaks
    int caret = 0;
    // "今月の日記を表示", "日記を上書き保存", "日記を書く", "日記を保存", "編集"
    std::array<bool, 5> menus{};

    friend bool operator==(const UnsavedText &, const UnsavedText &) = default;
};

// A name no month file ("yyyymm.ntd") or temporary of one can ever have.
QString recoveryFilePath(const QString &applicationFolder);

// The copy's bytes: a few header lines, then the text in UTF-8, whatever the code page can
// store. The header records the text's length, so a cut copy is never taken for whole.
QByteArray encodeUnsavedText(const UnsavedText &unsaved);
std::optional<UnsavedText> decodeUnsavedText(QByteArrayView bytes);

// Durable and atomic, readable by the owner alone.
std::optional<storage::FileError> writeUnsavedText(const QString &path,
                                                    const UnsavedText &unsaved);

// Writes copies off the user-interface thread, one at a time; when copies are asked for
// faster than they are written, only the latest is written.
class RecoveryWriter
{
public:
    explicit RecoveryWriter(QString path);
    ~RecoveryWriter(); // finishes the write in progress and any waiting one
    RecoveryWriter(const RecoveryWriter &) = delete;
    RecoveryWriter &operator=(const RecoveryWriter &) = delete;

    const QString &path() const { return m_path; }

    // Returns at once; the copy is written in the background.
    void write(UnsavedText unsaved);
    // Returns once the copy is on disk.
    std::optional<storage::FileError> writeNow(const UnsavedText &unsaved);
    // Drops a waiting copy, lets a running write end, and removes the copy from disk.
    void remove();
    // Returns once nothing is being written.
    void finish();

private:
    void run();

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::optional<UnsavedText> m_pending;
    bool m_busy = false;
    std::thread m_thread;
};

} // namespace diary
