#include "storage/inplace.h"

#include "storage/io.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

namespace inplace {

namespace {

// The copy an in-place rewrite keeps beside its file: "." + the file's name + this + six
// characters. It appears under that name only once whole and on disk (written unnamed,
// O_TMPFILE, then linked), and holds a fixed header, the old bytes and the new bytes:
//   "velmora-backup 2 i\n"
//   "old <length, 20 digits> <XXH64, 16 hex digits>\n"
//   "new <length, 20 digits> <XXH64, 16 hex digits>\n"
//   "check <XXH64 of the lines above, 16 hex digits>\n"
// With both contents at hand, start-up can prove what the file is: the old content, the new
// one, or a mix of the two that only the interrupted rewrite can have left (each byte the old
// or the new one at its place, or zero where a power cut lost a block). Only then does it act; any
// other file is the user's doing, and both it and the copy are kept.
constexpr char kBackupInfix[] = ".velmora-backup.";
constexpr char kMagic[] = "velmora-backup 2 i\n";
constexpr qsizetype kHeaderLength = 19 + 42 + 42 + 23;
constexpr qint64 kBlock = 1 << 20;

struct Header
{
    qint64 oldLength = 0;
    quint64 oldHash = 0;
    qint64 newLength = 0;
    quint64 newHash = 0;
};

QByteArray hex(quint64 value)
{
    return QByteArray::number(value, 16).rightJustified(16, '0');
}

QByteArray encodeHeader(const Header &h)
{
    QByteArray text = kMagic;
    text += "old " + QByteArray::number(h.oldLength).rightJustified(20, '0') + ' ' +
            hex(h.oldHash) + '\n';
    text += "new " + QByteArray::number(h.newLength).rightJustified(20, '0') + ' ' +
            hex(h.newHash) + '\n';
    text += "check " + hex(contentHash(text)) + '\n';
    return text;
}

std::optional<Header> decodeHeader(QByteArrayView text)
{
    if (text.size() != kHeaderLength || !text.startsWith(kMagic))
        return std::nullopt;
    const QByteArrayView body = text.first(kHeaderLength - 23);
    if (text.sliced(kHeaderLength - 23, 6) != "check " ||
        text.sliced(kHeaderLength - 17, 16).toULongLong(nullptr, 16) != contentHash(body))
        return std::nullopt;
    Header h;
    bool ok[4] = {};
    h.oldLength = text.sliced(23, 20).toLongLong(&ok[0]);
    h.oldHash = text.sliced(44, 16).toULongLong(&ok[1], 16);
    h.newLength = text.sliced(65, 20).toLongLong(&ok[2]);
    h.newHash = text.sliced(86, 16).toULongLong(&ok[3], 16);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || h.oldLength < 0 || h.newLength < 0)
        return std::nullopt;
    return h;
}

// XXH64 of `length` bytes of fd from `at`, read block by block; nullopt on a read error.
std::optional<quint64> hashRange(int fd, off_t at, qint64 length)
{
    // The same blocks as contentHash(), so that both agree.
    QByteArray block;
    quint64 hash = 0;
    qint64 done = 0;
    do {
        block.resize(qMin<qint64>(guard::kHashBlock, length - done));
        if (io::preadAll(fd, block, at + done) != 0)
            return std::nullopt;
        hash = guard::hashStep(hash, block);
        done += block.size();
    } while (done < length);
    return hash;
}

// Copies `length` bytes of `from`, starting at `fromAt`, over the start of `to`, then cuts
// `to` to that length and syncs it; 0 or the errno. Writing over the old bytes before cutting
// needs no more room on the disk than the longer of the two contents.
int copyOver(int from, off_t fromAt, qint64 length, int to)
{
    QByteArray block;
    for (qint64 done = 0; done < length; done += block.size()) {
        block.resize(qMin<qint64>(kBlock, length - done));
        if (const int code = io::preadAll(from, block, fromAt + done))
            return code;
        if (const int code = io::pwriteAll(to, block, off_t(done)))
            return code;
    }
    if (::ftruncate(to, off_t(length)) != 0)
        return errno;
    return ::fsync(to) == 0 ? 0 : errno;
}

// Writes `bytes` over the start of fd and cuts it there, then syncs; 0 or the errno.
int writeOver(int fd, QByteArrayView bytes)
{
    if (const int code = io::pwriteAll(fd, bytes, 0))
        return code;
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return errno;
    return ::fsync(fd) == 0 ? 0 : errno;
}

enum class FileState
{
    Old,
    New,
    Mixed,   // torn by the rewrite: every byte the old or the new one at its place
    Foreign, // changed by someone else
    Unknown, // could not be read
};

FileState stateOf(int file, qint64 size, int backup, const Header &h)
{
    if (size == h.oldLength || size == h.newLength) {
        const std::optional<quint64> hash = hashRange(file, 0, size);
        if (!hash)
            return FileState::Unknown;
        if (size == h.newLength && *hash == h.newHash)
            return FileState::New;
        if (size == h.oldLength && *hash == h.oldHash)
            return FileState::Old;
    }
    if (size < qMin(h.oldLength, h.newLength) || size > qMax(h.oldLength, h.newLength))
        return FileState::Foreign;
    QByteArray mine, before, after;
    for (qint64 at = 0; at < size; at += mine.size()) {
        mine.resize(qMin<qint64>(kBlock, size - at));
        before.resize(qBound<qint64>(0, h.oldLength - at, mine.size()));
        after.resize(qBound<qint64>(0, h.newLength - at, mine.size()));
        if (io::preadAll(file, mine, at) != 0 ||
            io::preadAll(backup, before, kHeaderLength + at) != 0 ||
            io::preadAll(backup, after, kHeaderLength + h.oldLength + at) != 0)
            return FileState::Unknown;
        for (qsizetype i = 0; i < mine.size(); ++i) {
            const bool wasOld = i < before.size() && mine[i] == before[i];
            const bool isNew = i < after.size() && mine[i] == after[i];
            // Zeros: a block whose new bytes a power cut lost after the length was kept.
            if (!wasOld && !isNew && mine[i] != '\0')
                return FileState::Foreign;
        }
    }
    return FileState::Mixed;
}

void removeBackup(const QByteArray &backupPath)
{
    ::unlink(backupPath.constData());
    io::syncFolder(io::folderOf(backupPath));
}

// Settles a leftover copy by what its file holds: the new content or the old one, the copy
// goes; a mix, the old content is put back; anything else, the file stays as it is and the
// copy is kept under a name of its own and reported. A file whose rewrite still runs (its
// lock is held) is left to its writer. A copy without a valid header is not Velmora's.
void settleBackup(const QByteArray &backupPath, const QByteArray &filePath, KeptSideFiles *kept)
{
    io::Descriptor backup(
        io::openRetrying(backupPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (backup.get() < 0)
        return;
    struct stat own;
    if (::fstat(backup.get(), &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid())
        return;
    QByteArray text(kHeaderLength, Qt::Uninitialized);
    if (io::preadAll(backup.get(), text, 0) != 0)
        return;
    const std::optional<Header> h = decodeHeader(text);
    if (!h)
        return;
    io::Descriptor file;
    struct stat st;
    const int locked = io::openLocked(filePath, O_RDWR, file, st);
    if (locked == EAGAIN)
        return; // its writer is still at work
    // Read only now: the writer that held the lock may have finished and removed it.
    if (::fstat(backup.get(), &own) != 0 || own.st_nlink == 0)
        return;
    const auto keep = [&] {
        const QString filePathText = QFile::decodeName(filePath);
        const QString keptAs = keptNameFor(filePathText, u"backup"_s);
        if (keptAs.isEmpty() ||
            ::rename(backupPath.constData(), QFile::encodeName(keptAs).constData()) != 0)
            return;
        io::syncFolder(io::folderOf(backupPath));
        if (kept)
            kept->append({filePathText, keptAs});
    };
    if (own.st_size != kHeaderLength + h->oldLength + h->newLength ||
        hashRange(backup.get(), kHeaderLength, h->oldLength) != h->oldHash) {
        // Not whole on disk: the rewrite only begins once the copy is, so the file was never
        // touched.
        return removeBackup(backupPath);
    }
    if (locked != 0)
        return keep(); // the file is gone or is not a regular file now
    switch (stateOf(file.get(), st.st_size, backup.get(), *h)) {
    case FileState::Old:
    case FileState::New:
        return removeBackup(backupPath);
    case FileState::Mixed:
        if (copyOver(backup.get(), kHeaderLength, h->oldLength, file.get()) == 0)
            removeBackup(backupPath);
        return; // a failed copy is tried again next time
    case FileState::Foreign:
        return keep();
    case FileState::Unknown:
        return;
    }
}

// Links the unnamed copy in fd into the folder; returns its path, or empty with errno set.
QByteArray linkBackup(int fd, const QByteArray &prefix)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int code = io::linkUnnamed(fd, name);
        if (code == 0)
            return name;
        if (code != EEXIST) {
            errno = code;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

} // namespace

void settleBackupsOf(const QByteArray &path, KeptSideFiles *kept)
{
    const QByteArray folder = io::folderOf(path);
    const QByteArray prefix = '.' + io::nameOf(path) + kBackupInfix;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> found;
    while (const struct dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name.size() == prefix.size() + 6 && name.startsWith(prefix))
            found.append(name.toByteArray());
    }
    ::closedir(dir);
    for (const QByteArray &name : found)
        settleBackup(folder + '/' + name, path, kept);
}

std::optional<FileError> overwrite(const QString &path, const QByteArray &target,
                                   const struct stat &old, QByteArrayView bytes,
                                   FileStamp *writtenStamp)
{
    const auto fail = [&](int code) { return io::failure(path, code, Access::Write); };
    // The lock may be held through a descriptor that cannot both read and write; the lock
    // still covers this one, since no other Velmora writes without taking it first.
    io::Descriptor fd(io::openRetrying(target, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!io::sameFile(st, old))
        return fail(EBUSY); // replaced since it was locked

    const QByteArray folder = io::folderOf(target);
    const QByteArray prefix = folder + "/." + io::nameOf(target) + kBackupInfix;
    QByteArray backupPath;
    io::Descriptor backup(io::openRetrying(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    const bool unnamed = backup.get() >= 0;
    if (!unnamed) {
        backupPath = prefix + "XXXXXX";
        backup.reset(::mkostemp(backupPath.data(), O_CLOEXEC));
        if (backup.get() < 0)
            return fail(errno);
    }
    const auto discard = [&](int code) {
        backup.reset();
        if (!backupPath.isEmpty())
            ::unlink(backupPath.constData());
        return fail(code);
    };
    // mkostemp makes it 0600; a chmod makes sure of it whatever created the folder's defaults.
    if (::fchmod(backup.get(), 0600) != 0)
        return discard(errno);
    Header h;
    h.oldLength = st.st_size;
    h.newLength = bytes.size();
    h.newHash = contentHash(bytes);
    {
        // The old bytes after the header, hashed on the way.
        if (const int code = io::pwriteAll(backup.get(), QByteArray(kHeaderLength, ' '), 0))
            return discard(code);
        QByteArray block;
        quint64 hash = 0;
        qint64 at = 0;
        do {
            block.resize(qMin<qint64>(guard::kHashBlock, st.st_size - at));
            if (const int code = io::preadAll(fd.get(), block, at))
                return discard(code == EIO ? EBUSY : code); // shorter: changed under the lock
            hash = guard::hashStep(hash, block);
            if (const int code = io::pwriteAll(backup.get(), block, kHeaderLength + at))
                return discard(code);
            at += block.size();
        } while (at < st.st_size);
        h.oldHash = hash;
    }
    if (const int code = io::pwriteAll(backup.get(), bytes, kHeaderLength + h.oldLength))
        return discard(code);
    if (const int code = io::pwriteAll(backup.get(), encodeHeader(h), 0))
        return discard(code);
    if (::fsync(backup.get()) != 0)
        return discard(errno);
    if (unnamed) {
        backupPath = linkBackup(backup.get(), prefix);
        if (backupPath.isEmpty())
            return discard(errno);
    }
    if (const int code = io::syncFolder(folder))
        return discard(code);

    if (const int code = writeOver(fd.get(), bytes)) {
        FileError error = fail(code);
        if (copyOver(backup.get(), kHeaderLength, st.st_size, fd.get()) == 0) {
            backup.reset();
            removeBackup(backupPath);
        } else {
            // The copy stays: the next start puts it back.
            error.reason +=
                u"\nファイルを元に戻せませんでした。元の内容は次に起動したときに戻します。"_s;
        }
        return error;
    }
    if (writtenStamp) {
        FileStamp written{FileStamp::State::Read};
        struct stat now;
        if (::fstat(fd.get(), &now) == 0) {
            guard::fillStamp(written, now);
            written.hash = h.newHash;
            *writtenStamp = written;
        }
    }
    // The new content is on disk: should the copy outlive this, start-up finds the file
    // holding the new content and only removes it.
    backup.reset();
    if (::unlink(backupPath.constData()) != 0)
        return std::nullopt;
    if (const int code = io::syncFolder(folder))
        return fail(code);
    return std::nullopt;
}

} // namespace inplace

KeptSideFiles restoreInterruptedOverwrites(const QString &folder)
{
    return inplace::settleBackupsIn(
        folder, QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System));
}

KeptSideFiles inplace::settleBackupsIn(const QString &folder, const QStringList &names)
{
    KeptSideFiles kept;
    static const QRegularExpression own(u"^\\.(.+)\\.velmora-backup\\.[A-Za-z0-9]{6}$"_s);
    const QDir dir(folder);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = own.match(name);
        if (match.hasMatch())
            inplace::settleBackup(QFile::encodeName(dir.filePath(name)),
                                  QFile::encodeName(dir.filePath(match.captured(1))), &kept);
    }
    return kept;
}

} // namespace storage
