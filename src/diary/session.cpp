#include "diary/session.h"

#include "diary/monthcheck.h"
#include "diary/monthfile.h"
#include "storage/append.h"
#include "storage/errnoreason.h"
#include "storage/read.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <new>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace diary {

Session::Session(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)),
      m_writer(std::make_unique<RecoveryWriter>(
          recoveryFilePath(m_folder), m_folder,
          [this](quint64 ticket, std::optional<storage::FileError> failure) {
              // From the writer's thread: handled where the state lives.
              QMetaObject::invokeMethod(
                  this, [this, ticket, failure] { written(ticket, failure); },
                  Qt::QueuedConnection);
          }))
{
    m_pause.setSingleShot(true);
    m_maxDelay.setSingleShot(true);
    m_maxDelay.setInterval(3000);
    connect(&m_pause, &QTimer::timeout, this, [this] { due(false); });
    connect(&m_maxDelay, &QTimer::timeout, this, [this] {
        // Typing that never pauses: the copy follows at this pace all the same.
        ++m_overdue;
        if (m_state == State::Behind)
            m_maxDelay.start();
        due(m_overdue >= 2);
    });
}

// The writer finishes first: its last word about a write then finds this session whole.
Session::~Session()
{
    m_writer.reset();
}

void Session::setDelays(int pauseMs, int maxDelayMs, int retryMs)
{
    m_pauseMs = pauseMs;
    m_maxDelay.setInterval(maxDelayMs);
    m_retryMs = retryMs;
}

QString Session::copyPath() const
{
    return recoveryFilePath(m_folder);
}

Session::Baseline Session::baselineOf(const QString &text)
{
    return Baseline{text.size(), qHash(QStringView(text), size_t(0))};
}

bool Session::isBaseline(const QString &text) const
{
    // The length first: most edits change it, and then no hash is needed.
    return m_baseline && text.size() == m_baseline->length &&
           baselineOf(text).hash == m_baseline->hash;
}

void Session::endCopyTurn()
{
    m_pause.stop();
    m_maxDelay.stop();
    m_overdue = 0;
    ++m_ticket; // what a write still running says no longer concerns this text
}

bool Session::dropIfBaseline(const QString &text)
{
    if (!isBaseline(text))
        return false;
    // Typed and taken back: nothing to keep, and no stale copy either.
    m_writer->remove();
    m_state = State::Clean;
    return true;
}

void Session::settle(const QString &text, bool dropCopy)
{
    endCopyTurn();
    m_baseline = baselineOf(text);
    if (m_state == State::Withheld)
        return;
    if (dropCopy)
        m_writer->remove();
    m_state = State::Clean;
}

void Session::begin(const QString &text)
{
    m_kind = Kind::NewEntry;
    settle(text, false);
}

void Session::startEntry(const QString &text)
{
    m_kind = Kind::NewEntry;
    settle(text, true);
}

std::optional<SaveFailure> Session::append(const QString &path, const QString &text,
                                           const ReadEditor &read)
{
    m_path = path;
    flushCopy(read);
    if (std::optional<SaveFailure> failure = appendMonthFile(path, text))
        return failure;
    // The entry is durable in the folder's note; the month's own sync follows once the save
    // has answered.
    QTimer::singleShot(0, this, [] { storage::finishAppends(); });
    m_kind = Kind::NewEntry;
    m_stamp = storage::FileStamp{};
    settle(text, true);
    return std::nullopt;
}

std::optional<SaveFailure> Session::overwrite(const QString &text, const ReadEditor &read)
{
    flushCopy(read);
    storage::FileStamp written;
    m_keptForeignBytes = 0;
    if (std::optional<SaveFailure> failure =
            overwriteMonthFile(m_path, text, &m_stamp, &written, &m_keptForeignBytes))
        return failure;
    m_stamp = written;
    settle(text, true);
    return std::nullopt;
}

Session::Read Session::read(const QString &path, const ReadEditor &editor)
{
    // Should reading or loading a large file end the program, the text typed so far is on
    // disk already.
    flushCopy(editor);
    Read result;
    try {
        result.text = readMonthFile(path, &result.error, &result.stamp);
    } catch (const std::bad_alloc &) {
        result.text.reset();
        result.error = storage::FileError{path, ENOMEM, u"メモリーが足りません。"_s};
    }
    return result;
}

void Session::shown(const QString &path, const storage::FileStamp &stamp, const QString &text)
{
    m_kind = Kind::ShownFile;
    m_path = path;
    m_stamp = stamp;
    // A copy of text dropped by showing stays until the next edit replaces it.
    settle(text, false);
}

void Session::boundMissing(const QString &path)
{
    m_kind = Kind::ShownFile;
    m_path = path;
    m_stamp = storage::FileStamp{}; // missing: an overwrite creates it
    // A copy on disk names the old binding; the next one names this.
    if (m_state == State::Copied) {
        m_state = State::Behind;
        m_pause.start(m_pauseMs);
    }
}

void Session::edited()
{
    if (m_commandEdits > 0 || m_state == State::Withheld)
        return;
    m_state = State::Behind;
    m_pause.start(m_pauseMs);
    if (!m_maxDelay.isActive())
        m_maxDelay.start();
}

void Session::due(bool urgent)
{
    if (m_state != State::Behind)
        return;
    if (m_commandEdits > 0) {
        m_pause.start(m_pauseMs); // a command is replacing the text: not now
        return;
    }
    Q_EMIT copyDue(urgent);
}

UnsavedText Session::unsavedOf(EditorSnapshot snapshot) const
{
    UnsavedText unsaved;
    unsaved.context = m_kind;
    unsaved.filePath = m_path;
    unsaved.shownStamp = m_stamp;
    unsaved.text = std::move(snapshot.text);
    unsaved.caret = snapshot.caret;
    unsaved.menus = snapshot.menus;
    return unsaved;
}

void Session::storeCopy(EditorSnapshot snapshot)
{
    if (m_state != State::Behind)
        return;
    endCopyTurn();
    if (dropIfBaseline(snapshot.text))
        return;
    m_writer->write(unsavedOf(std::move(snapshot)), m_ticket);
    m_state = State::Copied;
}

void Session::flushCopy(const ReadEditor &read)
{
    if (m_state == State::Copied) {
        m_writer->finish();
        return;
    }
    if (m_state != State::Behind)
        return;
    EditorSnapshot snapshot = read();
    endCopyTurn();
    if (dropIfBaseline(snapshot.text))
        return;
    if (const std::optional<storage::FileError> failure =
            m_writer->writeNow(unsavedOf(std::move(snapshot)))) {
        m_pause.start(m_retryMs);
        failed(*failure);
        return;
    }
    m_failing = false;
    m_state = State::Copied;
}

void Session::written(quint64 ticket, const std::optional<storage::FileError> &failure)
{
    if (!failure) {
        m_failing = false;
        return;
    }
    if (ticket == m_ticket && m_state == State::Copied) {
        m_state = State::Behind;
        m_pause.start(m_retryMs);
    }
    failed(*failure);
}

void Session::failed(const storage::FileError &error)
{
    if (m_failing)
        return;
    m_failing = true;
    Q_EMIT copyFailed(error);
}

Session::Found Session::findCopy(std::optional<qint64> availableMemory, const QString &entryMonth)
{
    Found found;
    const QString path = copyPath();
    const auto tooLarge = [&] {
        found.outcome = Found::Outcome::TooLarge;
        if (const std::optional<QString> aside = refuseCopy(&found.error))
            found.aside = *aside;
        return found;
    };
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
        availableMemory && memoryToShow(st.st_size) > *availableMemory)
        return tooLarge();

    std::optional<QByteArray> bytes;
    try {
        bytes = storage::readFile(path, &found.error);
    } catch (const std::bad_alloc &) {
        return tooLarge();
    }
    if (!bytes) {
        if (found.error.code == ENOENT)
            return found;
        if (found.error.code == ENOMEM)
            return tooLarge();
        // What cannot be read may still be the user's text: nothing is written over it.
        found.outcome = Found::Outcome::Unreadable;
        m_state = State::Withheld;
        return found;
    }
    try {
        found.unsaved = decodeUnsavedText(*bytes, m_folder);
    } catch (const std::bad_alloc &) {
        bytes.reset();
        return tooLarge();
    }
    if (!found.unsaved) {
        // Kept aside, so that typing does not write over what may still be read by hand.
        found.outcome = Found::Outcome::Damaged;
        if (const std::optional<QString> aside = keepAside(path, u"damaged"_s, &found.error))
            found.aside = *aside;
        else
            m_state = State::Withheld;
        return found;
    }
    // A save cut short after its entry reached the month (completed at start-up from its
    // note, or killed before it could drop the copy) left a copy of what is saved: restoring
    // it would have the same entry saved twice.
    const auto saved = [&](const QString &month) {
        return !month.isEmpty() && monthEndsWithEntry(month, found.unsaved->text);
    };
    if (found.unsaved->context == Kind::NewEntry &&
        (saved(found.unsaved->filePath) ||
         (entryMonth != found.unsaved->filePath && saved(entryMonth)))) {
        m_writer->remove();
        return Found{};
    }
    found.outcome = Found::Outcome::Restorable;
    return found;
}

void Session::restored(const UnsavedText &unsaved)
{
    m_pause.stop();
    m_maxDelay.stop();
    m_overdue = 0;
    m_kind = unsaved.context;
    m_path = unsaved.filePath;
    // The copy kept the file's size and content hash, which the overwrite's guard compares;
    // device and inode, which differ after a reboot or on another computer, it never kept.
    m_stamp = unsaved.shownStamp;
    // Unsaved as it is: taking a typed character back leaves it unsaved all the same.
    m_baseline.reset();
    m_state = State::Copied;
}

std::optional<QString> Session::refuseCopy(storage::FileError *error)
{
    std::optional<QString> aside = keepAside(copyPath(), u"unrestored"_s, error);
    if (!aside)
        m_state = State::Withheld;
    return aside;
}

} // namespace diary
