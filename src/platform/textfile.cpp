#include "platform/textfile.h"

#include "platform/codepage.h"
#include "platform/errnoreason.h"

#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <cstdio> // renameat2
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// Velmora's own temporary files: "." + the file's name + this + six random characters.
constexpr char kTemporaryInfix[] = ".velmora-tmp.";
// The note an append leaves beside its file while it runs: "." + the file's name + this.
constexpr char kAppendNoteSuffix[] = ".velmora-append";
// The old content an in-place overwrite keeps beside its file: "." + the file's name + this
// + six random characters. It starts with a header line, "velmora-backup <device> <inode>
// <length> <state>", and the old bytes follow. The state is one letter at a fixed place:
// 'w' while the copy is written (the file is untouched), 'i' while the file is rewritten
// (it may be torn: the copy must go back), 'd' once the new content is on disk.
constexpr char kBackupInfix[] = ".velmora-backup.";

FileError failure(const QString &path, int code, Access access)
{
    return FileError{path, code, reasonForErrno(code, access)};
}

const QString kNotRegular = u"通常のファイルではありません。ファイルを指定してください。"_s;

FileError notRegularFile(const QString &path, const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return FileError{path, EISDIR, reasonForErrno(EISDIR, Access::Write)};
    return FileError{path, 0, kNotRegular};
}

// The kernel's pseudo files (/proc/self/environ...) call themselves regular, but they are
// generated, cannot be replaced, and their folders take no new files.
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

// Closes on scope exit unless released; close errors that matter are checked explicitly.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

int openRetrying(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes everything, across partial writes and interrupted calls; 0 or the errno. `written`
// counts what reached the file, also when it fails part way.
int writeAll(int fd, QByteArrayView bytes, qsizetype *written = nullptr)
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

int closeChecked(Descriptor &fd)
{
    // Linux releases the descriptor even when close fails; never retry it.
    return ::close(fd.release()) == 0 ? 0 : errno;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray appendNoteOf(const QByteArray &path)
{
    return folderOf(path) + "/." + nameOf(path) + kAppendNoteSuffix;
}

// A new name in a folder only lasts a power cut once the folder itself is on disk.
int syncFolder(const QByteArray &folder)
{
    Descriptor fd(openRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL) // EINVAL: syncing folders is not supported
        return errno;
    return 0;
}

// Follows symbolic links, so that a link to the file keeps being a link and the file it
// names gets the new content. A missing file (or a link to one) names a file to create.
std::optional<int> resolveLinks(QByteArray &path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? std::nullopt : std::optional<int>(errno);
        if (!S_ISLNK(st.st_mode))
            return std::nullopt;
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

qint64 modifiedNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The bytes are hashed in blocks of this size, each seeded with the hash so far, so that the
// guard can hash a file block by block without holding all of it.
constexpr qsizetype kHashBlock = 1 << 20;

quint64 hashStep(quint64 hash, QByteArrayView block)
{
    return qHashBits(block.data(), size_t(block.size()), size_t(hash));
}

quint64 hashOf(QByteArrayView bytes)
{
    // Fixed seed: a stamp must compare equal whenever the bytes are equal.
    quint64 hash = 0x5eed5eedU;
    for (qsizetype at = 0; at < bytes.size(); at += kHashBlock)
        hash = hashStep(hash, bytes.sliced(at, qMin(kHashBlock, bytes.size() - at)));
    return hash;
}

// hashOf() of what fd holds from its start, read block by block; 0 or the errno.
int hashFrom(int fd, quint64 &hash)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    QByteArray block(kHashBlock, Qt::Uninitialized);
    hash = 0x5eed5eedU;
    for (;;) {
        qsizetype filled = 0;
        while (filled < kHashBlock) {
            const ssize_t got =
                ::read(fd, block.data() + filled, static_cast<size_t>(kHashBlock - filled));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (got == 0)
                break;
            filled += got;
        }
        if (filled > 0)
            hash = hashStep(hash, QByteArrayView(block).first(filled));
        if (filled < kHashBlock)
            return 0;
    }
}

void fillStamp(FileStamp &stamp, const struct stat &st)
{
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = modifiedNs(st);
}

// Locks the open file against Velmora's other writers. Another program holding the lock for
// long must not freeze the window: give up after a few seconds.
int lockExclusive(int fd)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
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

// Reads what fd holds from its start; 0 or the errno. May throw std::bad_alloc.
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

const QString kNothingWritten = u"ファイルには何も書き込んでいません。"_s;

FileError changedSinceShown(const QString &path, const QString &what)
{
    return FileError{path, 0, what + kNothingWritten};
}

// The guard of writeFileAtomically and checkUnchanged: `current` is null when the file is
// missing; fd is open on it otherwise.
std::optional<FileError> compareWithStamp(const QString &path, const FileStamp &stamp,
                                          const struct stat *current, int fd)
{
    switch (stamp.state) {
    case FileStamp::State::Unreadable:
        return changedSinceShown(path,
                                 u"表示したときにこのファイルを読み取れなかったため、上書きすると"
                                 u"読めなかった内容が失われるおそれがあります。"_s);
    case FileStamp::State::Missing:
        if (!current)
            return std::nullopt;
        return changedSinceShown(path, u"表示した後に、このファイルが作られました。"
                                       u"上書きするとその内容が失われます。"_s);
    case FileStamp::State::Read:
        break;
    }
    if (!current)
        return changedSinceShown(
            path, u"表示した後に、このファイルが削除されたか名前が変えられました。"_s);
    const QString changed = u"表示した後に、このファイルの内容がほかで変更されました。"
                            u"上書きするとその変更が失われます。"_s;
    if (current->st_dev != stamp.device || current->st_ino != stamp.inode)
        return changedSinceShown(path, u"表示した後に、このファイルが別のファイルに"
                                       u"置き換えられました。上書きするとその内容が失われます。"_s);
    if (current->st_size != stamp.size || modifiedNs(*current) != stamp.modifiedNs)
        return changedSinceShown(path, changed);
    // Same size and time: a change within the clock's resolution still shows in the bytes.
    quint64 hash = 0;
    int code;
    try {
        code = hashFrom(fd, hash);
    } catch (const std::bad_alloc &) {
        code = ENOMEM;
    }
    if (code != 0) {
        FileError error = failure(path, code, Access::Read);
        error.reason += u"\n表示したときと同じ内容か確かめられないため、"_s + kNothingWritten;
        return error;
    }
    if (hash != stamp.hash)
        return changedSinceShown(path, changed);
    return std::nullopt;
}

// FNV-1a, 64 bits: the same on every run and every computer, unlike qHash.
constexpr quint64 kTailSumStart = 0xcbf29ce484222325ULL;

quint64 tailSum(quint64 sum, QByteArrayView bytes)
{
    for (const char byte : bytes) {
        sum ^= quint64(uchar(byte));
        sum *= 0x100000001b3ULL;
    }
    return sum;
}

// Whether the bytes from `from` to `to` of the file at path (which must still be the file
// `st` describes) are those whose sum the append note holds. A file system that orders
// nothing may keep an append's full length without its bytes.
bool tailMatches(const QByteArray &path, const struct stat &st, qint64 from, qint64 to,
                 quint64 expected)
{
    Descriptor fd(openRetrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat now;
    if (fd.get() < 0 || ::fstat(fd.get(), &now) != 0 || !sameFile(now, st))
        return true; // unproven: leave the file as it is
    QByteArray block(qMin<qint64>(kHashBlock, qMax<qint64>(to - from, 1)), Qt::Uninitialized);
    quint64 sum = kTailSumStart;
    for (qint64 at = from; at < to;) {
        const ssize_t got =
            ::pread(fd.get(), block.data(), size_t(qMin<qint64>(block.size(), to - at)), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        sum = tailSum(sum, QByteArrayView(block).first(got));
        at += got;
    }
    return sum == expected;
}

// Cuts back an append that was cut short, from the note it left; fd is open on the file at
// path and locked. Leaves the note where the repair fails, for the next attempt.
void repairFromNote(int fd, const QByteArray &path)
{
    const QByteArray notePath = appendNoteOf(path);
    Descriptor note(openRetrying(notePath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (note.get() < 0)
        return;
    char text[128];
    const ssize_t got = ::read(note.get(), text, sizeof text - 1);
    note.reset();
    unsigned long long device = 0, inode = 0, sum = 0;
    long long oldLength = 0, newLength = 0;
    struct stat st;
    if (got > 0 && ::fstat(fd, &st) == 0) {
        text[got] = '\0';
        const int fields = std::sscanf(text, "%llu %llu %lld %lld %llx", &device, &inode,
                                       &oldLength, &newLength, &sum);
        if (fields >= 4 && device == st.st_dev && inode == st.st_ino && st.st_size > oldLength &&
            (st.st_size < newLength || (st.st_size == newLength && fields == 5 &&
                                        !tailMatches(path, st, oldLength, newLength, sum)))) {
            // Only a torn tail is cut: an append that wrote all its bytes stays whole.
            if (::ftruncate(fd, oldLength) != 0 || ::fsync(fd) != 0)
                return;
        }
    }
    ::unlink(notePath.constData());
}

// Opens the regular file at name for writing and locks it, making sure the locked file is
// still the one the name gives (an overwrite may rename a new file over it meanwhile).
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
    QByteArray block(qMin<qint64>(kHashBlock, qMax<qint64>(length, 1)), Qt::Uninitialized);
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
    Descriptor backup(openRetrying(backupPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (backup.get() < 0)
        return;
    struct stat own;
    if (::fstat(backup.get(), &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid())
        return;
    Descriptor file;
    struct stat st;
    const int locked = openLocked(filePath, O_WRONLY, file, st);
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
        syncFolder(folderOf(backupPath));
        return;
    }
    if (state != InPlace || own.st_size != kBackupHeaderLength + length)
        return; // not a state Velmora writes: leave it to the user
    if (locked != 0 || st.st_dev != device || st.st_ino != inode)
        return;
    if (copyOver(backup.get(), kBackupHeaderLength, length, file.get()) != 0)
        return; // the next start tries again
    ::unlink(backupPath.constData());
    syncFolder(folderOf(backupPath));
}

// Settles what a cut-short in-place overwrite of this file left beside it: the start-up
// clean-up sees the application folder only, and a shown file may lie anywhere.
void settleBackupsOf(const QByteArray &path)
{
    const QByteArray folder = folderOf(path);
    const QByteArray prefix = '.' + nameOf(path) + kBackupInfix;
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
std::optional<FileError> overwriteInPlace(const QString &path, const QByteArray &target,
                                          const struct stat &old, QByteArrayView bytes,
                                          FileStamp *writtenStamp)
{
    const auto fail = [&](int code) { return failure(path, code, Access::Write); };
    // The lock may be held through a descriptor that cannot both read and write; the lock
    // still covers this one, since no other Velmora writes without taking it first.
    Descriptor fd(openRetrying(target, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!sameFile(st, old))
        return fail(EBUSY); // replaced since it was locked

    const QByteArray folder = folderOf(target);
    QByteArray backupPath = folder + "/." + nameOf(target) + kBackupInfix + "XXXXXX";
    Descriptor backup(::mkostemp(backupPath.data(), O_CLOEXEC));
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
    if (const int code = writeAll(backup.get(), backupHeader(st, CopyingOld)))
        return discard(code);
    {
        // Copy the old bytes after the header.
        QByteArray block(kHashBlock, Qt::Uninitialized);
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
            if (const int code = writeAll(backup.get(), QByteArrayView(block).first(got)))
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
    if (const int code = syncFolder(folder))
        return discard(code);

    if (const int code = writeOver(fd.get(), bytes)) {
        FileError error = fail(code);
        if (copyOver(backup.get(), kBackupHeaderLength, st.st_size, fd.get()) == 0) {
            backup.reset();
            ::unlink(backupPath.constData());
            syncFolder(folder);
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
            fillStamp(written, now);
            written.hash = hashOf(bytes);
            *writtenStamp = written;
        }
    }
    // The new content is on disk: the copy has done its work, whatever happens next.
    setBackupState(backup.get(), Done);
    backup.reset();
    ::unlink(backupPath.constData());
    if (const int code = syncFolder(folder))
        return fail(code);
    return std::nullopt;
}
} // namespace

QString FileError::message() const
{
    return path + u'\n' + reason;
}

std::optional<QByteArray> readFile(const QString &path, FileError *error, FileStamp *stamp)
{
    if (stamp)
        *stamp = FileStamp{FileStamp::State::Unreadable};
    const auto fail = [&](int code) -> std::optional<QByteArray> {
        if (error)
            *error = failure(path, code, Access::Read);
        if (stamp && code == ENOENT)
            stamp->state = FileStamp::State::Missing;
        return std::nullopt;
    };
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe must not hang; it is refused below anyway.
    Descriptor fd(openRetrying(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode) || isPseudoFile(fd.get())) {
        // A device such as /dev/zero would never end.
        if (error)
            *error = notRegularFile(path, st);
        return std::nullopt;
    }

    QByteArray bytes;
    try {
        if (const int code = readAllFrom(fd.get(), st, bytes))
            return fail(code);
        if (stamp) {
            fillStamp(*stamp, st);
            stamp->hash = hashOf(bytes);
            stamp->state = FileStamp::State::Read;
        }
    } catch (const std::bad_alloc &) {
        return fail(ENOMEM);
    }
    return bytes;
}

QString normalizeLineBreaks(QStringView text)
{
    QString lines;
    if (text.isEmpty())
        return lines;
    // Usually every line already ends in CR LF and only a missing last break adds to it.
    lines.reserve(text.size() + 2);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype cr = text.indexOf(u'\r', start);
        const qsizetype end = cr < 0 ? text.size() : cr;
        lines.append(text.sliced(start, end - start));
        lines.append(u"\r\n");
        if (cr < 0)
            break;
        start = cr + 1;
        if (start < text.size() && text[start] == u'\n')
            ++start;
    }
    return lines;
}

std::optional<QString> readTextFile(const QString &path, FileError *error, FileStamp *stamp)
{
    std::optional<QByteArray> bytes = readFile(path, error, stamp);
    if (!bytes)
        return std::nullopt;
    try {
        // CP932 trail bytes are never CR or LF, so breaks are found after decoding the whole.
        QString decoded = cp932::decode(*bytes);
        bytes.reset();
        return normalizeLineBreaks(decoded);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = failure(path, ENOMEM, Access::Read);
        if (stamp)
            *stamp = FileStamp{FileStamp::State::Unreadable};
        return std::nullopt;
    }
}

std::optional<FileError> checkUnchanged(const QString &path, const FileStamp &stamp)
{
    const QByteArray name = QFile::encodeName(path);
    Descriptor fd(openRetrying(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return compareWithStamp(path, stamp, nullptr, -1);
        return failure(path, errno, Access::Read);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return failure(path, errno, Access::Read);
    if (!S_ISREG(st.st_mode))
        return notRegularFile(path, st);
    return compareWithStamp(path, stamp, &st, fd.get());
}

std::optional<FileError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                             const WriteOptions &options)
{
    const auto fail = [&](int code) { return failure(path, code, Access::Write); };

    QByteArray target = QFile::encodeName(path);
    if (!options.replaceLinks) {
        if (const std::optional<int> code = resolveLinks(target))
            return fail(*code);
    }

    // Lock the file that is there, so that no append of Velmora's lands in it between the
    // check below and the rename, to vanish with it.
    struct stat old;
    bool exists = false;
    Descriptor locked;
    {
        struct stat seen;
        if (::lstat(target.constData(), &seen) != 0) {
            if (errno != ENOENT)
                return fail(errno);
        } else if (S_ISLNK(seen.st_mode)) {
            // Only with replaceLinks: the link goes, whatever it names stays as it is.
        } else if (!S_ISREG(seen.st_mode)) {
            return notRegularFile(path, seen);
        } else {
            // Only a file with several names is ever rewritten in place.
            if (seen.st_nlink > 1 && !options.replaceLinks)
                settleBackupsOf(target);
            int code = openLocked(target, O_RDONLY, locked, old);
            if (code == EACCES)
                code = openLocked(target, O_WRONLY, locked, old);
            if (code == -1)
                return FileError{path, 0, kNotRegular};
            if (code != 0 && code != ENOENT)
                return fail(code);
            exists = code == 0;
        }
    }
    // Renaming would replace a file the user made read-only; refuse as opening it would.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return fail(errno);
    if (options.unchangedSince) {
        if (std::optional<FileError> changed = compareWithStamp(
                path, *options.unchangedSince, exists ? &old : nullptr, locked.get()))
            return changed;
    }
    // A rename would leave the file's other names (hard links) with the old content.
    if (exists && old.st_nlink > 1 && !options.replaceLinks)
        return overwriteInPlace(path, target, old, bytes, options.writtenStamp);

    const QByteArray folder = folderOf(target);
    QByteArray temporary = folder + "/." + nameOf(target) + kTemporaryInfix + "XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errno);

    const auto discard = [&](int code) {
        fd.reset();
        ::unlink(temporary.constData());
        return fail(code);
    };

    if (const int code = writeAll(fd.get(), bytes))
        return discard(code);
    const mode_t mode = exists ? (old.st_mode & 07777) : modeBits(options.newFilePermissions);
    if (::fchmod(fd.get(), mode) != 0)
        return discard(errno);
    // Keep the owner when root (or a group member) rewrites another's file; where this is
    // not permitted the file simply belongs to the writer, as a new file would.
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) == 0)
            ::fchmod(fd.get(), mode); // chown clears set-id bits
    }
    // fsync rather than fdatasync: the permissions must reach the disk with the data.
    if (::fsync(fd.get()) != 0)
        return discard(errno);
    // Neither the rename nor the close changes what the stamp compares.
    FileStamp written{FileStamp::State::Read};
    if (options.writtenStamp) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return discard(errno);
        fillStamp(written, st);
        written.hash = hashOf(bytes);
    }
    if (const int code = closeChecked(fd))
        return discard(code);
    // A file that was missing when shown must not be replaced should it appear meanwhile.
    const bool mustBeNew =
        options.unchangedSince && options.unchangedSince->state == FileStamp::State::Missing;
    int renamed = mustBeNew ? ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD,
                                          target.constData(), RENAME_NOREPLACE)
                            : ::rename(temporary.constData(), target.constData());
    if (renamed != 0 && mustBeNew && errno == EINVAL) // not supported by this file system
        renamed = ::rename(temporary.constData(), target.constData());
    if (renamed != 0) {
        if (mustBeNew && errno == EEXIST) {
            ::unlink(temporary.constData());
            const FileStamp missing; // the file appeared: nothing else is compared
            struct stat appeared = {};
            return compareWithStamp(path, missing, &appeared, -1).value_or(fail(EEXIST));
        }
        return discard(errno);
    }
    if (options.writtenStamp)
        *options.writtenStamp = written;
    // The new content is in place; only its surviving a power cut is still open. A failure
    // is reported all the same, and writing again is harmless.
    if (const int code = syncFolder(folder))
        return fail(code);
    return std::nullopt;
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
    const QByteArray folder = folderOf(name);
    Descriptor fd(openRetrying(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::nullopt;
    const auto fail = [&](int code) {
        return std::optional<FileError>(failure(path, code, Access::Write));
    };
    // fsync rather than fdatasync: the permissions must reach the disk with the data.
    if (::fchmod(fd.get(), 0600) != 0)
        return fail(errno);
    if (const int code = writeAll(fd.get(), bytes))
        return fail(code);
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST || errno == ENOENT) // made meanwhile, or no /proc: append as usual
            return std::nullopt;
        return fail(errno);
    }
    // The new name lasts a power cut only once the folder is on disk.
    if (const int code = syncFolder(folder))
        return fail(code);
    return std::optional<FileError>();
}

std::optional<FileError> appendToFile(const QString &path, QByteArrayView bytes)
{
    const auto fail = [&](int code) { return failure(path, code, Access::Write); };
    const QByteArray name = QFile::encodeName(path);

    if (std::optional<std::optional<FileError>> made = createWhole(path, name, bytes))
        return *made;

    // O_EXCL first, so that a new file is known to be new: it gets owner-only permissions
    // whatever the umask, and its folder is synced.
    bool created = true;
    Descriptor fd;
    struct stat st;
    {
        const int raw = openRetrying(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (raw >= 0) {
            fd.reset(raw);
            if (::fchmod(fd.get(), 0600) != 0 || ::flock(fd.get(), LOCK_EX) != 0 ||
                ::fstat(fd.get(), &st) != 0) {
                // Nothing is written yet; an empty file is a month without entries.
                return fail(errno);
            }
        } else if (errno == EEXIST) {
            created = false;
            // Read access lets a failed append check that its bytes are the ones it cuts.
            int code = openLocked(name, O_RDWR | O_APPEND, fd, st);
            if (code == EACCES)
                code = openLocked(name, O_WRONLY | O_APPEND, fd, st);
            if (code == -1)
                return notRegularFile(path, st);
            if (code != 0) {
                // A named pipe without a reader refuses a non-blocking open (ENXIO), and a
                // kernel file one that may not write it (EACCES): name what it is.
                struct stat seen;
                if (::stat(name.constData(), &seen) == 0 &&
                    (!S_ISREG(seen.st_mode) || isPseudoPath(name)))
                    return notRegularFile(path, seen);
                return fail(code);
            }
        } else {
            return fail(errno);
        }
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);

    if (!created) {
        repairFromNote(fd.get(), name);
        if (::fstat(fd.get(), &st) != 0)
            return fail(errno);
    }
    const off_t oldLength = st.st_size;

    // The note lives only while this append runs. It is synced before the first appended
    // byte: ext4 may write the grown length back before the note's own bytes, and a power
    // cut would then leave a torn month beside an empty note.
    const QByteArray notePath = appendNoteOf(name);
    bool noted = false;
    {
        Descriptor note(openRetrying(
            notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (note.get() >= 0) {
            const QByteArray text = QByteArray::number(quint64(st.st_dev)) + ' ' +
                                    QByteArray::number(quint64(st.st_ino)) + ' ' +
                                    QByteArray::number(qint64(oldLength)) + ' ' +
                                    QByteArray::number(qint64(oldLength) + bytes.size()) + ' ' +
                                    QByteArray::number(tailSum(kTailSumStart, bytes), 16) + '\n';
            // The folder too: a file system that orders nothing could keep the grown month
            // and lose the note's name.
            noted = writeAll(note.get(), text) == 0 && ::fdatasync(note.get()) == 0 &&
                    closeChecked(note) == 0 && syncFolder(folderOf(name)) == 0;
        }
        if (!noted)
            ::unlink(notePath.constData());
    }

    qsizetype written = 0;
    int code = writeAll(fd.get(), bytes, &written);
    if (code == 0 && ::fdatasync(fd.get()) != 0)
        code = errno;
    if (code == 0 && created)
        code = syncFolder(folderOf(name));
    if (code == 0) {
        if (noted)
            ::unlink(notePath.constData());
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
    if (restored) {
        if (noted)
            ::unlink(notePath.constData());
    } else {
        error.reason += u"\nファイルを元に戻せませんでした。"_s;
    }
    return error;
}

void repairInterruptedAppends(const QString &folder)
{
    const QStringList notes = QDir(folder).entryList(
        {u".*"_s + QLatin1StringView(kAppendNoteSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString &note : notes) {
        const QString file =
            note.sliced(1, note.size() - 1 - qsizetype(sizeof kAppendNoteSuffix - 1));
        const QByteArray name = QFile::encodeName(QDir(folder).filePath(file));
        Descriptor fd;
        struct stat st;
        const int code = openLocked(name, O_WRONLY, fd, st);
        if (code == 0)
            repairFromNote(fd.get(), name);
        else if (code == ENOENT)
            ::unlink(appendNoteOf(name).constData());
    }
}

void restoreInterruptedOverwrites(const QString &folder)
{
    static const QRegularExpression own(u"^\\.(.+)\\.velmora-backup\\.[A-Za-z0-9]{6}$"_s);
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = own.match(name);
        if (match.hasMatch())
            settleBackup(QFile::encodeName(dir.filePath(name)),
                         QFile::encodeName(dir.filePath(match.captured(1))));
    }
}

void removeLeftoverTemporaries(const QString &folder)
{
    restoreInterruptedOverwrites(folder);
    // Today's pattern, and the one earlier versions left for month and password files.
    static const QRegularExpression own(
        u"^(\\..+\\.velmora-tmp\\.|\\.\\d{6}\\.ntd\\.|\\.Psword\\.psw\\.)[A-Za-z0-9]{6}$"_s);
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!own.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st;
        // Never a link, folder or another user's file that happens to look alike.
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

} // namespace platform
