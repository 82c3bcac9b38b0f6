/*
 * Wraps the POSIX calls that the storage readers and writers share. These are loops that retry
 * EINTR and finish partial reads and writes, fsync of files and their folders, path splitting and
 * symlink resolution, and an flock-based lock. Each helper reports 0 or an errno rather than
 * throwing, and failure() turns such a code into a FileError with a readable reason. openLocked
 * builds on openRetrying, isPseudoFile and lockExclusive, and writeNewFile chains writeAll, fsync,
 * closeChecked and syncFolder, stopping at the first failing step.
 */
#include "storage/io.h"

#include "storage/errnoreason.h"

#include <QString>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage::io {

FileError failure(const QString &path, int code, Access access)
{
    return FileError{path, code, reasonForErrno(code, access)};
}

namespace {
const QString kNotRegular = u"通常のファイルではありません。ファイルを指定してください。"_s;

// Compares the file system's type number against a fixed set of kernel pseudo file systems; any
// other type, including one not listed, counts as ordinary.
bool isPseudoFileSystem(const struct statfs &fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0UL:     // proc
    case 0x62656572UL: // sysfs
    case 0x64626720UL: // debugfs
    case 0x73636673UL: // securityfs
    case 0x74726163UL: // tracefs
    case 0x27e0ebUL:   // cgroup
    case 0x63677270UL: // cgroup2
    case 0xcafe4a11UL: // bpf
        return true;
    default:
        return false;
    }
}
} // namespace

// A folder gets EISDIR with the write-access reason; every other non-regular kind (device, pipe,
// socket) falls back to the generic message with code 0.
FileError notRegularFile(const QString &path, const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return FileError{path, EISDIR, reasonForErrno(EISDIR, Access::Write)};
    return notRegularFile(path);
}

FileError notRegularFile(const QString &path)
{
    return FileError{path, 0, kNotRegular};
}

// A failing fstatfs counts as not pseudo, so the caller's other checks decide.
bool isPseudoFile(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && isPseudoFileSystem(fs);
}

bool isPseudoPath(const QByteArray &path)
{
    struct statfs fs;
    return ::statfs(path.constData(), &fs) == 0 && isPseudoFileSystem(fs);
}

// Repeats only on EINTR; any other failure returns -1 and leaves errno for the caller to read.
int openRetrying(const QByteArray &path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(path.constData(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Each successful write advances by what the kernel took, and a zero-byte write becomes EIO so the
// loop cannot spin. For example, 10 bytes written as 6 and then failing with ENOSPC leave *written
// at 6 and return ENOSPC.
int writeAll(int fd, QByteArrayView bytes, qsizetype *written)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    int code = 0;
    while (left > 0) {
        const ssize_t done = ::write(fd, data, static_cast<size_t>(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        if (done == 0) {
            code = EIO;
            break;
        }
        data += done;
        left -= done;
    }
    if (written)
        *written = bytes.size() - left;
    return code;
}

// pread leaves the descriptor's position unchanged; reaching end of file before the buffer is full
// gives EIO.
int preadAll(int fd, QByteArray &bytes, off_t at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), at + off_t(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO;
        done += got;
    }
    return 0;
}

int linkUnnamed(int fd, const QByteArray &path)
{
    // Through /proc: linkat's AT_EMPTY_PATH would need a capability the user lacks.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

// O_EXCL with O_NOFOLLOW makes creation fail on any existing name, link or not, and in that case
// nothing is unlinked. Each later step runs only if the previous one succeeded, and any failure
// after the open unlinks the new name.
int writeNewFile(const QByteArray &path, QByteArrayView bytes)
{
    Descriptor fd(openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return errno;
    int code = writeAll(fd.get(), bytes);
    if (code == 0 && ::fsync(fd.get()) != 0)
        code = errno;
    if (code == 0)
        code = closeChecked(fd);
    if (code == 0)
        code = syncFolder(folderOf(path));
    if (code != 0)
        ::unlink(path.constData());
    return code;
}

// release() comes first so that the Descriptor's destructor will not close the same number a
// second time.
int closeChecked(Descriptor &fd)
{
    // Linux releases the descriptor even when close fails; never retry it.
    return ::close(fd.release()) == 0 ? 0 : errno;
}

int pwriteAll(int fd, QByteArrayView bytes, off_t at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), at + off_t(done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (wrote == 0)
            return EIO;
        done += wrote;
    }
    return 0;
}

// The buffer starts one byte past the stated size so that end of file shows up without regrowing:
// a 100-byte file gets 101 bytes, read returns 100 and then 0, and the buffer is cut to 100. A
// file that grew doubles the buffer, and the quarter-of-maximum check keeps that doubling far from
// overflow.
int readAllFrom(int fd, const struct stat &st, QByteArray &bytes)
{
    // The size is a hint only: the file may grow or shrink while it is read.
    bytes = QByteArray(qMax<qsizetype>(st.st_size, 0) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > std::numeric_limits<qsizetype>::max() / 4)
                return ENOMEM;
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got =
            ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno; // never repeat a failed read
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return 0;
}

// Gives the text before the last slash: "a/b/c" gives "a/b", "c" gives "." and "/c" gives "/".
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// Gives everything after the last slash, or the whole path when there is none, since lastIndexOf's
// -1 plus one is 0.
QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

int syncFolder(const QByteArray &folder)
{
    Descriptor fd(openRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL) // EINVAL: syncing folders is not supported
        return errno;
    return 0;
}

// Rewrites path in place, one link per round and at most 40 rounds, stopping at the first entry
// that is not a link or does not exist. A relative target is joined to the folder of the link
// holding it, so link "/d/a" holding "b" continues at "/d/b". nullopt means success, a missing
// final file included.
std::optional<int> resolveLinks(QByteArray &path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? std::nullopt : std::optional<int>(errno);
        if (!S_ISLNK(st.st_mode))
            return std::nullopt;
        // st_size is the length of the link text, and one byte more lets a reread that came back
        // longer be noticed; when st_size is 0, PATH_MAX is used.
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
        if (length < 0)
            return errno;
        if (length >= target.size())
            return ENAMETOOLONG; // the link changed while it was read
        target.truncate(length);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    return ELOOP;
}

// Qt's Owner and User flags both map to the owner bits; the group and other flags map one to one.
mode_t modeBits(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser))
        mode |= S_IRUSR;
    if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser))
        mode |= S_IWUSR;
    if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser))
        mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup)
        mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup)
        mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup)
        mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther)
        mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther)
        mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther)
        mode |= S_IXOTH;
    return mode;
}

// Seconds and nanoseconds are folded into one number so that two times compare with a single !=;
// for example, 2 s and 5 ns give 2000000005.
qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Tries a non-blocking flock up to 100 times with 10 ms pauses, about a second in all, instead of
// blocking. ENOLCK and EOPNOTSUPP mean the file system offers no locks, and the caller then
// proceeds unlocked with 0.
int lockExclusive(int fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return errno == ENOLCK || errno == EOPNOTSUPP ? 0 : errno; // no locks here
        const struct timespec pause = {0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return EAGAIN;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Loops because between the open and the lock another writer may rename a new file over the name,
// leaving the lock on a stale inode. The next round's reset closes that descriptor, and after 100
// rounds the result is EBUSY. O_NONBLOCK keeps a named pipe from hanging the open. Once the name
// is confirmed, st is read again so that it reflects the file as it is under the lock.
int openLocked(const QByteArray &name, int flags, Descriptor &fd, struct stat &st)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd.reset(openRetrying(name, flags | O_CLOEXEC | O_NONBLOCK, 0600));
        if (fd.get() < 0)
            return errno;
        if (::fstat(fd.get(), &st) != 0)
            return errno;
        if (!S_ISREG(st.st_mode) || isPseudoFile(fd.get()))
            return -1;
        if (const int code = lockExclusive(fd.get()))
            return code;
        struct stat now;
        if (::stat(name.constData(), &now) == 0 && sameFile(now, st)) {
            if (::fstat(fd.get(), &st) != 0)
                return errno;
            return 0;
        }
    }
    return EBUSY;
}

} // namespace storage::io
