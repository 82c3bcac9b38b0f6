#include "storage/inplace.h"

#include "storage/io.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

namespace inplace {

namespace {

// The old content an in-place overwrite keeps beside its file: "." + the file's name + this
// + six random characters. It starts with a header line, "velmora-backup <device> <inode>
// <length> <state>", and the old bytes follow. The state is one letter at a fixed place:
// 'w' while the copy is written (the file is untouched), 'i' while the file is rewritten
// (it may be torn: the copy must go back), 'd' once the new content is on disk.
constexpr char kBackupInfix[] = ".velmora-backup.";

enum BackupState : char
{
    CopyingOld = 'w',
    InPlace = 'i',
    Done = 'd'
};

QByteArray backupHeader(const struct stat &st, char state)
{
    // Fixed width, so that the state letter sits at the same place whatever the numbers.
    return QByteArray("velmora-backup ") +
           QByteArray::number(quint64(st.st_dev)).rightJustified(20, '0') + ' ' +
           QByteArray::number(quint64(st.st_ino)).rightJustified(20, '0') + ' ' +
           QByteArray::number(qint64(st.st_size)).rightJustified(20, '0') + ' ' + state + '\n';
}

// "velmora-backup ", three numbers of 20 digits each with a space, the state, the line end.
constexpr qsizetype kBackupHeaderLength = 15 + 21 * 3 + 2;
constexpr off_t kBackupStateAt = kBackupHeaderLength - 2;

int setBackupState(int fd, char state)
{
    ssize_t done;
    do
        done = ::pwrite(fd, &state, 1, kBackupStateAt);
    while (done < 0 && errno == EINTR);
    if (done != 1)
        return done < 0 ? errno : EIO;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

// Copies `length` bytes of `from`, starting at `fromAt`, over the start of `to`, then cuts
// `to` to that length and syncs it; 0 or the errno. Writing over the old bytes before cutting
// needs no more room on the disk than the longer of the two contents.
int copyOver(int from, off_t fromAt, qint64 length, int to)
{
    QByteArray block(qMin<qint64>(guard::kHashBlock, qMax<qint64>(length, 1)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(
            from, block.data(), size_t(qMin<qint64>(block.size(), length - done)), fromAt + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO; // shorter than it should be
        qsizetype put = 0;
        while (put < got) {
            const ssize_t wrote =
                ::pwrite(to, block.data() + put, size_t(got - put), off_t(done + put));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (wrote == 0)
                return EIO;
            put += wrote;
        }
        done += got;
    }
    if (::ftruncate(to, off_t(length)) != 0)
        return errno;
    return ::fsync(to) == 0 ? 0 : errno;
}

// Writes `bytes` over the start of fd and cuts it there, then syncs; 0 or the errno.
int writeOver(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (wrote == 0)
            return EIO;
        done += wrote;
    }
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        return errno;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Puts a leftover backup's old content back over its file, or removes the backup where the
// file was never touched or already holds the new content. A backup whose file is gone or is
// another file now stays: it is the only copy of that content. The file's lock is taken
// first, so that a backup whose overwrite is still running (a Velmora of another folder
// writing the same file) is left to it.
void settleBackup(const QByteArray &backupPath, const QByteArray &filePath)
{
    io::Descriptor backup(
        io::openRetrying(backupPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (backup.get() < 0)
        return;
    struct stat own;
    if (::fstat(backup.get(), &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid())
        return;
    io::Descriptor file;
    struct stat st;
    const int locked = io::openLocked(filePath, O_WRONLY, file, st);
    if (locked == EAGAIN)
        return; // its writer is still at work
    // Read only now: the writer that held the lock may have finished and removed it.
    if (::fstat(backup.get(), &own) != 0 || own.st_nlink == 0)
        return;
    char header[kBackupHeaderLength + 1] = {};
    ssize_t got;
    do
        got = ::pread(backup.get(), header, kBackupHeaderLength, 0);
    while (got < 0 && errno == EINTR);
    unsigned long long device = 0, inode = 0;
    long long length = -1;
    char state = 0;
    const bool parsed = got == kBackupHeaderLength && header[kBackupHeaderLength - 1] == '\n' &&
                        std::sscanf(header, "velmora-backup %llu %llu %lld %c", &device, &inode,
                                    &length, &state) == 4;
    if (!parsed || state == CopyingOld || state == Done) {
        // Cut short before the file was touched, or after it was wholly written. A header
        // that never reached the disk means the same as 'w'.
        ::unlink(backupPath.constData());
        io::syncFolder(io::folderOf(backupPath));
        return;
    }
    if (state != InPlace || own.st_size != kBackupHeaderLength + length)
        return; // not a state Velmora writes: leave it to the user
    if (locked != 0 || st.st_dev != device || st.st_ino != inode)
        return;
    if (copyOver(backup.get(), kBackupHeaderLength, length, file.get()) != 0)
        return; // the next start tries again
    ::unlink(backupPath.constData());
    io::syncFolder(io::folderOf(backupPath));
}

} // namespace

void settleBackupsOf(const QByteArray &path)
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
        settleBackup(folder + '/' + name, path);
}

// Rewrites the file at target in place, so that every name of it sees the new content, with
// a copy of the old content beside it until the new one is on disk. The caller holds the
// file's lock; `old` is the locked file's state.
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
    QByteArray backupPath = folder + "/." + io::nameOf(target) + kBackupInfix + "XXXXXX";
    io::Descriptor backup(::mkostemp(backupPath.data(), O_CLOEXEC));
    if (backup.get() < 0)
        return fail(errno);
    const auto discard = [&](int code) {
        backup.reset();
        ::unlink(backupPath.constData());
        return fail(code);
    };
    // mkostemp makes it 0600; a chmod makes sure of it whatever created the folder's defaults.
    if (::fchmod(backup.get(), 0600) != 0)
        return discard(errno);
    if (const int code = io::writeAll(backup.get(), backupHeader(st, CopyingOld)))
        return discard(code);
    {
        // Copy the old bytes after the header.
        QByteArray block(guard::kHashBlock, Qt::Uninitialized);
        qint64 at = 0;
        for (;;) {
            const ssize_t got = ::pread(fd.get(), block.data(), size_t(block.size()), at);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return discard(errno);
            }
            if (got == 0)
                break;
            if (const int code = io::writeAll(backup.get(), QByteArrayView(block).first(got)))
                return discard(code);
            at += got;
        }
        if (at != st.st_size)
            return discard(EIO); // the file changed under the lock
    }
    if (::fsync(backup.get()) != 0)
        return discard(errno);
    if (const int code = setBackupState(backup.get(), InPlace))
        return discard(code);
    if (const int code = io::syncFolder(folder))
        return discard(code);

    if (const int code = writeOver(fd.get(), bytes)) {
        FileError error = fail(code);
        if (copyOver(backup.get(), kBackupHeaderLength, st.st_size, fd.get()) == 0) {
            backup.reset();
            ::unlink(backupPath.constData());
            io::syncFolder(folder);
        } else {
            // The copy stays: the next start puts it back.
            error.reason +=
                u"\nファイルを元に戻せませんでした。元の内容は次に起動したときに戻します。"_s;
        }
        return error;
    }
    FileStamp written{FileStamp::State::Read};
    if (writtenStamp) {
        struct stat now;
        if (::fstat(fd.get(), &now) == 0) {
            guard::fillStamp(written, now);
            written.hash = contentHash(bytes);
            *writtenStamp = written;
        }
    }
    // The new content is on disk: the copy has done its work, whatever happens next.
    setBackupState(backup.get(), Done);
    backup.reset();
    ::unlink(backupPath.constData());
    if (const int code = io::syncFolder(folder))
        return fail(code);
    return std::nullopt;
}

} // namespace inplace

void restoreInterruptedOverwrites(const QString &folder)
{
    static const QRegularExpression own(u"^\\.(.+)\\.velmora-backup\\.[A-Za-z0-9]{6}$"_s);
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = own.match(name);
        if (match.hasMatch())
            inplace::settleBackup(QFile::encodeName(dir.filePath(name)),
                                  QFile::encodeName(dir.filePath(match.captured(1))));
    }
}

} // namespace storage
