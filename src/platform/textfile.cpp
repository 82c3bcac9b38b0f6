#include "platform/textfile.h"

#include "platform/codepage.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

enum class Access
{
    Read,
    Write
};

QString reasonFor(int code, Access access)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return u"ディスクの空き容量が足りません。"_s;
    case EROFS:
        return u"読み取り専用の場所のため書き込めません。"_s;
    case EACCES:
    case EPERM:
        return access == Access::Write ? u"書き込みが許可されていません。"_s
                                       : u"読み取りが許可されていません。"_s;
    case ENOENT:
        return access == Access::Write ? u"フォルダーが見つかりません。"_s
                                       : u"ファイルが見つかりません。"_s;
    case ENOTDIR:
        return u"フォルダーが見つかりません。"_s;
    case EISDIR:
        return u"フォルダーです。ファイルを指定してください。"_s;
    case ENAMETOOLONG:
        return u"ファイル名が長すぎます。"_s;
    default: {
        char buffer[256];
        // GNU strerror_r: returns the text, in buffer or in a static string.
        return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
    }
    }
}

FileError failure(const QString &path, int code, Access access)
{
    return FileError{path, code, reasonFor(code, access)};
}

FileError notRegularFile(const QString &path, const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return FileError{path, EISDIR, reasonFor(EISDIR, Access::Write)};
    return FileError{path, 0, u"通常のファイルではありません。ファイルを指定してください。"_s};
}

// Closes on scope exit unless released; close errors that matter are checked explicitly.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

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

// Writes everything, across partial writes and interrupted calls; 0 or the errno.
int writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        left -= written;
    }
    return 0;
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

mode_t defaultNewFileMode()
{
    // umask can only be read by setting it; files are written on the one UI thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

QString FileError::message() const
{
    return path + u'\n' + reason;
}

std::optional<QByteArray> readFile(const QString &path, FileError *error)
{
    const auto fail = [&](int code) -> std::optional<QByteArray> {
        if (error)
            *error = failure(path, code, Access::Read);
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
    if (!S_ISREG(st.st_mode)) {
        // A device such as /dev/zero would never end.
        if (error)
            *error = notRegularFile(path, st);
        return std::nullopt;
    }

    // The size is a hint only: the file may grow or shrink while it is read.
    QByteArray bytes(qMax<qsizetype>(st.st_size, 0) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got =
            ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno); // never repeat a failed read
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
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

std::optional<QString> readTextFile(const QString &path, FileError *error)
{
    const std::optional<QByteArray> bytes = readFile(path, error);
    if (!bytes)
        return std::nullopt;
    // CP932 trail bytes are never CR or LF, so breaks are found after decoding the whole.
    return normalizeLineBreaks(cp932::decode(*bytes));
}

std::optional<FileError>
writeFileAtomically(const QString &path, QByteArrayView bytes,
                    std::optional<QFileDevice::Permissions> newFilePermissions)
{
    const auto fail = [&](int code) { return failure(path, code, Access::Write); };

    QByteArray target = QFile::encodeName(path);
    if (const std::optional<int> code = resolveLinks(target))
        return fail(*code);

    struct stat old;
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return fail(errno);
    if (exists && !S_ISREG(old.st_mode))
        return notRegularFile(path, old);
    // Renaming would replace a file the user made read-only; refuse as opening it would.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return fail(errno);

    const QByteArray folder = folderOf(target);
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    QByteArray temporary = folder + "/." + name + ".XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errno);

    const auto discard = [&](int code) {
        if (fd.get() >= 0)
            ::close(fd.release());
        ::unlink(temporary.constData());
        return fail(code);
    };

    if (const int code = writeAll(fd.get(), bytes))
        return discard(code);
    const mode_t mode =
        exists ? (old.st_mode & 07777)
               : (newFilePermissions ? modeBits(*newFilePermissions) : defaultNewFileMode());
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
    if (const int code = closeChecked(fd))
        return discard(code);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return discard(errno);
    // The new content is in place; only its surviving a power cut is still open. A failure
    // is reported all the same, and writing again is harmless.
    if (const int code = syncFolder(folder))
        return fail(code);
    return std::nullopt;
}

std::optional<FileError> appendToFile(const QString &path, QByteArrayView bytes)
{
    const auto fail = [&](int code) { return failure(path, code, Access::Write); };
    const QByteArray name = QFile::encodeName(path);

    // O_EXCL first, so that a failure knows whether this call made the file (and removes
    // it) or must cut it back to its old length. O_NONBLOCK: opening a named pipe must not
    // hang; it is refused below anyway.
    bool created = true;
    int raw = openRetrying(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno == EEXIST) {
        created = false;
        raw = openRetrying(name, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    }
    if (raw < 0) {
        // A named pipe without a reader refuses a non-blocking open (ENXIO): name what it is.
        const int code = errno;
        struct stat st;
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return notRegularFile(path, st);
        return fail(code);
    }
    Descriptor fd(raw);

    off_t oldLength = 0;
    if (!created) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return fail(errno);
        if (!S_ISREG(st.st_mode))
            return notRegularFile(path, st);
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail(errno);
        oldLength = st.st_size;
    }

    int code = writeAll(fd.get(), bytes);
    if (code == 0 && ::fdatasync(fd.get()) != 0)
        code = errno;
    if (created) {
        if (code == 0)
            code = closeChecked(fd);
        if (code == 0)
            code = syncFolder(folderOf(name));
        if (code == 0)
            return std::nullopt;
        if (fd.get() >= 0)
            ::close(fd.release());
        ::unlink(name.constData());
        return fail(code);
    }
    if (code == 0)
        return std::nullopt;
    // Cut off whatever part of the new bytes reached the file.
    FileError error = fail(code);
    if (::ftruncate(fd.get(), oldLength) != 0 || ::fsync(fd.get()) != 0)
        error.reason += u"\nファイルを元に戻せませんでした。"_s;
    return error;
}

} // namespace platform
