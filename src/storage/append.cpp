#include "storage/append.h"

#include "storage/io.h"
#include "storage/stamp.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace storage {

namespace {

// One note per folder, ".velmora-append", opened once and rewritten in place, so that
// recording an append costs one small synced write and no new name. The record proves the
// state an interrupted append left: the name, the old and the intended length, and the
// appended bytes themselves (small appends) or the hash of each of their pieces between 4 KiB
// boundaries of the file (large appends, which the kernel tears only at such boundaries).
//
// A small append is committed by its note: once the record (state "c", with the hash of the
// file's last bytes before it) is synced, the bytes are appended and the call answers; the
// file's own sync follows when finishAppends settles the record (the caller's next idle
// moment, the next append or write of a file, the end of the program), and then the state
// turns to idle, unsynced. An interrupted one is completed from the note. One sync waits on
// the save instead of two, and the one it waits on rewrites a block in place.
// A large append (state "a") is synced to the file before it answers, its note synced before
// its first byte, and an interrupted one is cut back.
constexpr char kNoteName[] = ".velmora-append";
constexpr char kNoteMagic[] = "velmora-append-note 1\nstate ";
constexpr qsizetype kStateAt = sizeof kNoteMagic - 1;
constexpr char kAppending = 'a';
constexpr char kCommitted = 'c';
constexpr char kIdle = 'i';
constexpr qsizetype kInlineLimit = 64 * 1024;
constexpr qint64 kPiece = 4096;
constexpr qsizetype kNoteBlock = 4096;

// The folder whose note holds a committed append not yet synced to its file.
struct Pending
{
    std::mutex mutex;
    QByteArray folder;
};

Pending &pending()
{
    static Pending state;
    return state;
}

void setPending(const QByteArray &folder)
{
    Pending &state = pending();
    const std::lock_guard lock(state.mutex);
    state.folder = folder;
}

QByteArray takePending()
{
    Pending &state = pending();
    const std::lock_guard lock(state.mutex);
    return std::exchange(state.folder, {});
}

struct NoteRecord
{
    QByteArray name; // of the file, in the note's folder
    qint64 oldLength = 0;
    qint64 newLength = 0;
    QByteArray bytes;              // the appended bytes, when inline
    QList<quint64> pieceHashes;    // otherwise
    std::optional<quint64> before; // hash of the file's last bytes before oldLength
    char state = kIdle;
};

QByteArray hex(quint64 value)
{
    return QByteArray::number(value, 16).rightJustified(16, '0');
}

// The pieces of an append between oldLength and newLength, cut at the file's 4 KiB
// boundaries.
template <typename F> void forEachPiece(qint64 oldLength, qint64 newLength, F f)
{
    qint64 start = oldLength;
    while (start < newLength) {
        const qint64 end = qMin(newLength, (start / kPiece + 1) * kPiece);
        f(start, end);
        start = end;
    }
}

// The bytes whose hash a committed record keeps: what lies just before the append.
constexpr qint64 kBeforeSpan = 4096;

std::optional<quint64> hashBefore(int fd, qint64 oldLength)
{
    QByteArray last(qMin(oldLength, kBeforeSpan), Qt::Uninitialized);
    if (io::preadAll(fd, last, oldLength - last.size()) != 0)
        return std::nullopt;
    return contentHash(last);
}

// `before` makes a committed record (small appends only); without it the record is the
// cut-back kind.
QByteArray encodeRecord(const QByteArray &name, qint64 oldLength, QByteArrayView bytes,
                        std::optional<quint64> before)
{
    QByteArray text = kNoteMagic;
    text += kAppending;
    text += "\nfile " + name.toHex() + "\nold " + QByteArray::number(oldLength) + "\nnew " +
            QByteArray::number(oldLength + bytes.size()) + '\n';
    if (before)
        text += "before " + hex(*before) + '\n';
    if (bytes.size() <= kInlineLimit) {
        text += "bytes " + QByteArray::number(bytes.size()) + '\n';
        text += bytes;
        text += '\n';
    } else {
        QByteArray hashes;
        qsizetype count = 0;
        forEachPiece(oldLength, oldLength + bytes.size(), [&](qint64 start, qint64 end) {
            hashes += hex(contentHash(bytes.sliced(start - oldLength, end - start))) + '\n';
            ++count;
        });
        text += "pieces " + QByteArray::number(count) + '\n' + hashes;
    }
    text += "check " + hex(contentHash(text)) + '\n';
    if (before)
        text[kStateAt] = kCommitted; // the hash is always taken with the state "a"
    return text;
}

// nullopt for anything but a whole record of Velmora's own: a note torn while it was
// written never had its append begun.
std::optional<NoteRecord> decodeRecord(QByteArrayView note)
{
    if (!note.startsWith(kNoteMagic) || note.size() <= kStateAt)
        return std::nullopt;
    NoteRecord record;
    record.state = note[kStateAt];
    if (record.state != kAppending && record.state != kCommitted && record.state != kIdle)
        return std::nullopt;
    QByteArray text = note.toByteArray();
    text[kStateAt] = kAppending; // the hash was taken before the state turned
    qsizetype at = kStateAt + 1;
    const auto line = [&](const char *key) -> std::optional<QByteArray> {
        const QByteArray prefix = QByteArray("\n") + key + ' ';
        if (!QByteArrayView(text).sliced(at).startsWith(prefix))
            return std::nullopt;
        const qsizetype end = text.indexOf('\n', at + prefix.size());
        if (end < 0)
            return std::nullopt;
        QByteArray value = text.mid(at + prefix.size(), end - at - prefix.size());
        at = end;
        return value;
    };
    const auto number = [](const std::optional<QByteArray> &value, qint64 &out) {
        bool ok = false;
        if (value)
            out = value->toLongLong(&ok);
        return ok && out >= 0;
    };
    const std::optional<QByteArray> name = line("file");
    if (!name || !number(line("old"), record.oldLength) || !number(line("new"), record.newLength) ||
        record.newLength < record.oldLength)
        return std::nullopt;
    record.name = QByteArray::fromHex(*name);
    if (const std::optional<QByteArray> before = line("before")) {
        bool ok = false;
        record.before = before->toULongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
    }
    qint64 count = 0;
    if (number(line("bytes"), count)) {
        if (count != record.newLength - record.oldLength || text.size() < at + 1 + count + 1)
            return std::nullopt;
        record.bytes = text.mid(at + 1, count);
        at += 1 + count;
        if (text[at] != '\n')
            return std::nullopt;
    } else if (number(line("pieces"), count)) {
        for (qint64 i = 0; i < count; ++i) {
            if (text.size() < at + 18 || text[at] != '\n')
                return std::nullopt;
            bool ok = false;
            record.pieceHashes.append(text.mid(at + 1, 16).toULongLong(&ok, 16));
            if (!ok)
                return std::nullopt;
            at += 17;
        }
    } else {
        return std::nullopt;
    }
    const qsizetype checkAt = at + 1;
    const std::optional<QByteArray> check = line("check");
    bool ok = false;
    if (!check || check->toULongLong(&ok, 16) != contentHash(QByteArrayView(text).first(checkAt)) ||
        !ok)
        return std::nullopt;
    // Only a record that holds its bytes and what preceded them can complete an append.
    if (record.state == kCommitted && (!record.before || !record.pieceHashes.isEmpty()))
        return std::nullopt;
    return record;
}

// Whether the file holds all of the append's bytes after its old length.
bool isWhole(int fd, const NoteRecord &record)
{
    QByteArray tail(record.newLength - record.oldLength, Qt::Uninitialized);
    if (io::preadAll(fd, tail, record.oldLength) != 0)
        return false;
    if (record.pieceHashes.isEmpty())
        return tail == record.bytes;
    bool whole = true;
    qsizetype piece = 0;
    forEachPiece(record.oldLength, record.newLength, [&](qint64 start, qint64 end) {
        const quint64 expected = piece < record.pieceHashes.size() ? record.pieceHashes[piece] : 0;
        ++piece;
        whole = whole && contentHash(QByteArrayView(tail).sliced(start - record.oldLength,
                                                                 end - start)) == expected;
    });
    return whole;
}

bool isZeros(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// Whether the file's bytes beyond the record's old length are what only the interrupted
// append can have left: a prefix of its bytes, where a kill stops it, or, up to the intended
// length, its bytes with some blocks still zeros, where a power cut kept the length before
// the data. Cutting back such a tail restores what was there.
bool isTornTail(int fd, const NoteRecord &record, qint64 size)
{
    if (size <= record.oldLength || size > record.newLength)
        return false;
    QByteArray tail(size - record.oldLength, Qt::Uninitialized);
    if (io::preadAll(fd, tail, record.oldLength) != 0)
        return false;
    if (record.pieceHashes.isEmpty()) {
        const QByteArrayView bytes = QByteArrayView(record.bytes).first(tail.size());
        for (qsizetype i = 0; i < tail.size(); ++i) {
            if (tail[i] != bytes[i] && tail[i] != '\0')
                return false;
        }
        return tail != QByteArrayView(record.bytes); // whole: nothing torn
    }
    bool torn = size < record.newLength;
    bool foreign = false;
    qsizetype piece = 0;
    forEachPiece(record.oldLength, record.newLength, [&](qint64 start, qint64 end) {
        if (foreign || start >= size)
            return;
        const QByteArrayView mine =
            QByteArrayView(tail).sliced(start - record.oldLength, qMin(end, size) - start);
        const quint64 expected = piece < record.pieceHashes.size() ? record.pieceHashes[piece] : 0;
        ++piece;
        if (end <= size && contentHash(mine) == expected)
            return;
        // A piece the kernel never wrote, or one a kill cut short, cannot be proven ours
        // unless it holds nothing.
        if (isZeros(mine))
            torn = true;
        else
            foreign = true;
    });
    return torn && !foreign;
}

// Velmora's own note: a record, or the blank block it starts as (zeros where a power cut
// lost it). Anything else at its name is the user's and is never written over.
bool isOwnNote(QByteArrayView text)
{
    // A record written over the blank block may be torn anywhere by a power cut; the blank
    // start still tells the note from a file of the user's.
    return text.isEmpty() || text.startsWith(kNoteMagic) || text.front() == '\n' ||
           text.front() == '\0';
}

QByteArray noteText(int note)
{
    struct stat st;
    if (::fstat(note, &st) != 0 || st.st_size > 64 * 1024 * 1024)
        return {};
    QByteArray text(st.st_size, Qt::Uninitialized);
    if (io::preadAll(note, text, 0) != 0)
        return {};
    return text;
}

// Opens the folder's note (a regular file of this user's, never a link), creating it and
// making its name durable the first time.
int openNote(const QByteArray &folder, io::Descriptor &note, bool create, KeptSideFiles *kept,
             QByteArray &text)
{
    const QByteArray path = folder + '/' + kNoteName;
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    note.reset(io::openRetrying(path, flags));
    if (note.get() < 0 && errno == ENOENT && create) {
        note.reset(io::openRetrying(path, flags | O_CREAT | O_EXCL, 0600));
        if (note.get() >= 0) {
            const QByteArray blank(kNoteBlock, '\n');
            if (io::pwriteAll(note.get(), blank, 0) != 0 || ::fsync(note.get()) != 0 ||
                io::syncFolder(folder) != 0) {
                const int code = errno;
                note.reset();
                ::unlink(path.constData());
                return code ? code : EIO;
            }
        }
    }
    if (note.get() < 0)
        return errno;
    struct stat st;
    if (::fstat(note.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        note.reset();
        return EPERM;
    }
    if (const int code = io::lockExclusive(note.get()))
        return code;
    text = noteText(note.get());
    if (!isOwnNote(text)) {
        // Someone else's file at the note's name: moved aside, never written over.
        note.reset();
        const QString keptAs = keptNameFor(QFile::decodeName(path), u"not-velmora"_s);
        if (keptAs.isEmpty() ||
            ::rename(path.constData(), QFile::encodeName(keptAs).constData()) != 0)
            return EEXIST;
        if (kept)
            kept->append({QFile::decodeName(path), keptAs});
        return openNote(folder, note, create, kept, text);
    }
    return 0;
}

void markIdle(int note)
{
    const char idle = kIdle;
    ssize_t done;
    do
        done = ::pwrite(note, &idle, 1, kStateAt);
    while (done < 0 && errno == EINTR);
}

// Writes bytes at `at` whether or not fd appends: a descriptor opened to append ignores
// pwrite's offset.
int writeAt(int fd, QByteArrayView bytes, qint64 at)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    if (!(flags & O_APPEND))
        return io::pwriteAll(fd, bytes, at);
    if (::ftruncate(fd, at) != 0)
        return errno;
    return io::writeAll(fd, bytes);
}

// Whether a committed append can be completed: the file still ends, at the old length, with
// what it ended with then, and what follows is the beginning of the append's bytes (zeros
// where a power cut kept a length before its data).
bool isIncomplete(int fd, const NoteRecord &record, qint64 size)
{
    if (size < record.oldLength || size > record.newLength ||
        hashBefore(fd, record.oldLength) != record.before)
        return false;
    QByteArray tail(size - record.oldLength, Qt::Uninitialized);
    if (io::preadAll(fd, tail, record.oldLength) != 0)
        return false;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (tail[i] != record.bytes[i] && tail[i] != '\0')
            return false;
    }
    return true;
}

// Settles the record the note holds, if an append was under way: a committed one is
// completed and synced, a torn tail of the other kind is cut back; a file in any other state
// is left exactly as it is, and the note is kept aside and reported. `text` is what the note
// held when it was opened and locked; `locked` is the file already open and locked by the
// caller, when the record names it. Returns whether the note is left without an append under
// way.
bool settleRecord(const QByteArray &folder, int note, const QByteArray &text, KeptSideFiles *kept,
                  const QByteArray &lockedName = {}, int locked = -1)
{
    // An idle note has nothing to settle, whatever else it holds.
    if (text.size() > kStateAt && text[kStateAt] == kIdle)
        return true;
    const std::optional<NoteRecord> record = decodeRecord(text);
    if (!record || (record->state != kAppending && record->state != kCommitted))
        return true;
    const QByteArray name = folder + '/' + record->name;
    io::Descriptor own;
    int fd = locked;
    if (record->name.isEmpty() || record->name.contains('/'))
        fd = -1;
    else if (name != lockedName) {
        struct stat st;
        const int code = io::openLocked(name, O_RDWR, own, st);
        if (code == EAGAIN)
            return false; // its writer is still at work
        fd = code == 0 ? own.get() : -1;
    }
    struct stat st;
    const bool present = fd >= 0 && ::fstat(fd, &st) == 0;
    if (record->state == kCommitted) {
        if (present && st.st_size >= record->newLength && isWhole(fd, *record)) {
            if (::fdatasync(fd) != 0)
                return false; // tried again next time
            markIdle(note);
            return true;
        }
        if (present && isIncomplete(fd, *record, st.st_size)) {
            const QByteArrayView rest = QByteArrayView(record->bytes);
            if (writeAt(fd, rest, record->oldLength) != 0 || ::fdatasync(fd) != 0)
                return false;
            markIdle(note);
            return true;
        }
    } else {
        if (present && (st.st_size <= record->oldLength || st.st_size > record->newLength)) {
            markIdle(note); // never begun, or followed by more: nothing of it to cut
            return true;
        }
        if (present && st.st_size == record->newLength && isWhole(fd, *record)) {
            markIdle(note);
            return true;
        }
        if (present && isTornTail(fd, *record, st.st_size)) {
            if (::ftruncate(fd, record->oldLength) != 0 || ::fsync(fd) != 0)
                return false; // tried again next time
            markIdle(note);
            return true;
        }
    }
    // Not the state the record describes: someone else has been at the file since.
    const QString file = QFile::decodeName(name);
    const QString keptAs = keptNameFor(file, u"append-note"_s);
    if (keptAs.isEmpty() || io::writeNewFile(QFile::encodeName(keptAs), text) != 0)
        return false;
    markIdle(note);
    if (kept)
        kept->append({file, keptAs});
    return true;
}

// Makes the missing file at name with exactly these bytes, whole or not at all: they go to a
// file without a name, synced, then linked in. A power cut can thus never leave an empty or
// torn file where there was none. nullopt when the file exists, or the file system makes no
// files without names, and the caller appends as usual.
std::optional<std::optional<FileError>> createWhole(const QString &path, const QByteArray &name,
                                                    QByteArrayView bytes)
{
    struct stat seen;
    if (::lstat(name.constData(), &seen) == 0 || errno != ENOENT)
        return std::nullopt;
    const QByteArray folder = io::folderOf(name);
    io::Descriptor fd(io::openRetrying(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::nullopt;
    const auto fail = [&](int code) {
        return std::optional<FileError>(io::failure(path, code, Access::Write));
    };
    // fsync rather than fdatasync: the permissions must reach the disk with the data.
    if (::fchmod(fd.get(), 0600) != 0)
        return fail(errno);
    if (const int code = io::writeAll(fd.get(), bytes))
        return fail(code);
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (const int code = io::linkUnnamed(fd.get(), name)) {
        if (code == EEXIST || code == ENOENT) // made meanwhile, or no /proc: append as usual
            return std::nullopt;
        return fail(code);
    }
    // The new name lasts a power cut only once the folder is on disk.
    if (const int code = io::syncFolder(folder))
        return fail(code);
    return std::optional<FileError>();
}

// Syncs the file of the folder's committed append and marks its record idle. A failure
// leaves the record for the next append or start-up.
void settlePending(const QByteArray &folder)
{
    io::Descriptor note;
    QByteArray text;
    if (openNote(folder, note, false, nullptr, text) == 0)
        settleRecord(folder, note.get(), text, nullptr);
}

} // namespace

std::optional<FileError> appendToFile(const QString &path, QByteArrayView bytes)
{
    const auto fail = [&](int code) { return io::failure(path, code, Access::Write); };
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = io::folderOf(name);
    // A record of this folder is settled below, under the file's lock; another's first.
    if (const QByteArray other = takePending(); !other.isEmpty() && other != folder)
        settlePending(other);

    bool created = false;
    io::Descriptor fd;
    struct stat st;
    // Read access lets a failed append check that its bytes are the ones it cuts.
    const auto openExisting = [&] {
        const int code = io::openLocked(name, O_RDWR | O_APPEND, fd, st);
        return code == EACCES ? io::openLocked(name, O_WRONLY | O_APPEND, fd, st) : code;
    };
    // Most appends find their month: it is opened first.
    int code = openExisting();
    if (code == ENOENT) {
        if (std::optional<std::optional<FileError>> made = createWhole(path, name, bytes))
            return *made;
        // O_EXCL, so that a new file is known to be new: it gets owner-only permissions
        // whatever the umask, and its folder is synced.
        const int raw = io::openRetrying(
            name, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0600);
        if (raw >= 0) {
            created = true;
            fd.reset(raw);
            if (::fchmod(fd.get(), 0600) != 0 || ::fstat(fd.get(), &st) != 0)
                return fail(errno); // nothing is written yet; an empty file is a month
            code = io::lockExclusive(fd.get());
            if (code != 0)
                return fail(code);
        } else {
            code = errno == EEXIST ? openExisting() : errno;
        }
    }
    if (code == -1)
        return io::notRegularFile(path, st);
    if (code != 0) {
        // A named pipe without a reader refuses a non-blocking open (ENXIO), and a kernel
        // file one that may not write it (EACCES): name what it is.
        struct stat seen;
        if (::stat(name.constData(), &seen) == 0 &&
            (!S_ISREG(seen.st_mode) || io::isPseudoPath(name)))
            return io::notRegularFile(path, seen);
        return fail(code);
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);

    // Without its note an append that a crash tears could not be told from the user's own
    // bytes, so no note, no append; nor may a record not yet settled be written over.
    io::Descriptor note;
    QByteArray noteBytes;
    if (const int code = openNote(folder, note, true, nullptr, noteBytes))
        return fail(code);
    if (!settleRecord(folder, note.get(), noteBytes, nullptr, name, fd.get()))
        return fail(errno ? errno : EIO);
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    const off_t oldLength = st.st_size;
    // A new file's name needs its folder synced before the append may answer, and a file it
    // may not read cannot prove later what preceded the append: both take the slower kind.
    const std::optional<quint64> before =
        !created && bytes.size() <= kInlineLimit ? hashBefore(fd.get(), oldLength) : std::nullopt;
    {
        const QByteArray record = encodeRecord(io::nameOf(name), oldLength, bytes, before);
        // Padded to whole blocks, so that the note's size rarely changes and the sync writes
        // data only.
        struct stat noteStat;
        if (::fstat(note.get(), &noteStat) != 0)
            return fail(errno);
        QByteArray padded = record;
        const qsizetype size =
            qMax<qsizetype>(noteStat.st_size, (record.size() / kNoteBlock + 1) * kNoteBlock);
        padded.append(size - record.size(), '\n');
        if (const int code = io::pwriteAll(note.get(), padded, 0))
            return fail(code);
        if (::fdatasync(note.get()) != 0)
            return fail(errno);
    }

    qsizetype written = 0;
    code = io::writeAll(fd.get(), bytes, &written);
    if (code == 0 && before) {
        // Committed: the file's own sync follows when the record is settled.
        setPending(folder);
        return std::nullopt;
    }
    if (code == 0 && ::fdatasync(fd.get()) != 0)
        code = errno;
    if (code == 0 && created)
        code = io::syncFolder(folder);
    if (code == 0) {
        markIdle(note.get());
        return std::nullopt;
    }

    // Cut off what this append wrote, but only while it is still the file's end: anything
    // behind it belongs to someone else.
    FileError error = fail(code);
    bool restored = written == 0;
    struct stat now;
    if (!restored && ::fstat(fd.get(), &now) == 0 && now.st_size == oldLength + written) {
        QByteArray tail(written, Qt::Uninitialized);
        const ssize_t got = ::pread(fd.get(), tail.data(), size_t(written), oldLength);
        const bool ours = got < 0 && errno == EBADF // a file it may only write to
                              ? true
                              : got == written && QByteArrayView(tail) == bytes.first(written);
        if (ours)
            restored = ::ftruncate(fd.get(), oldLength) == 0 && ::fsync(fd.get()) == 0;
    }
    // A committed record of an append that was not made must not be completed later: its
    // idle mark has to last.
    if (restored)
        markIdle(note.get());
    if (!restored || (before && ::fdatasync(note.get()) != 0))
        error.reason += u"\nファイルを元に戻せませんでした。"_s;
    return error;
}

KeptSideFiles repairInterruptedAppends(const QString &folder)
{
    KeptSideFiles kept;
    const QByteArray name = QFile::encodeName(folder);
    io::Descriptor note;
    QByteArray text;
    if (openNote(name, note, false, &kept, text) != 0)
        return kept;
    // No side file outlives a start: the next append makes the note again.
    if (settleRecord(name, note.get(), text, &kept)) {
        ::unlink(QByteArray(name + '/' + kNoteName).constData());
        io::syncFolder(name);
    }
    return kept;
}

void finishAppends()
{
    if (const QByteArray folder = takePending(); !folder.isEmpty())
        settlePending(folder);
}

} // namespace storage
