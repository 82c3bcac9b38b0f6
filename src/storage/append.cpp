#include "storage/append.h"

#include "storage/io.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

namespace {

// The note an append leaves beside its file while it runs: "." + the file's name + this.
constexpr char kAppendNoteSuffix[] = ".velmora-append";

QByteArray appendNoteOf(const QByteArray &path)
{
    return io::folderOf(path) + "/." + io::nameOf(path) + kAppendNoteSuffix;
}

// Cuts back an append that was cut short, from the note it left; fd is open on the file at
// path and locked. Leaves the note where the repair fails, for the next attempt.
void repairFromNote(int fd, const QByteArray &path)
{
    const QByteArray notePath = appendNoteOf(path);
    io::Descriptor note(io::openRetrying(notePath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (note.get() < 0)
        return;
    char text[128];
    const ssize_t got = ::read(note.get(), text, sizeof text - 1);
    note.reset();
    unsigned long long device = 0, inode = 0;
    long long oldLength = 0, newLength = 0;
    struct stat st;
    if (got > 0 && ::fstat(fd, &st) == 0) {
        text[got] = '\0';
        if (std::sscanf(text, "%llu %llu %lld %lld", &device, &inode, &oldLength, &newLength) ==
                4 &&
            device == st.st_dev && inode == st.st_ino && st.st_size > oldLength &&
            st.st_size < newLength) {
            // Only a torn tail is cut: an append that wrote all its bytes stays whole.
            if (::ftruncate(fd, oldLength) != 0 || ::fsync(fd) != 0)
                return;
        }
    }
    ::unlink(notePath.constData());
}

} // namespace

std::optional<FileError> appendToFile(const QString &path, QByteArrayView bytes)
{
    const auto fail = [&](int code) { return io::failure(path, code, Access::Write); };
    const QByteArray name = QFile::encodeName(path);

    // O_EXCL first, so that a new file is known to be new: it gets owner-only permissions
    // whatever the umask, and its folder is synced.
    bool created = true;
    io::Descriptor fd;
    struct stat st;
    {
        const int raw =
            io::openRetrying(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
            int code = io::openLocked(name, O_RDWR | O_APPEND, fd, st);
            if (code == EACCES)
                code = io::openLocked(name, O_WRONLY | O_APPEND, fd, st);
            if (code == -1)
                return io::notRegularFile(path, st);
            if (code != 0) {
                // A named pipe without a reader refuses a non-blocking open (ENXIO), and a
                // kernel file one that may not write it (EACCES): name what it is.
                struct stat seen;
                if (::stat(name.constData(), &seen) == 0 &&
                    (!S_ISREG(seen.st_mode) || io::isPseudoPath(name)))
                    return io::notRegularFile(path, seen);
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

    // The note lives only while this append runs; it needs no sync of its own, since the
    // file system commits its creation no later than the appended length.
    const QByteArray notePath = appendNoteOf(name);
    bool noted = false;
    {
        io::Descriptor note(io::openRetrying(
            notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (note.get() >= 0) {
            const QByteArray text = QByteArray::number(quint64(st.st_dev)) + ' ' +
                                    QByteArray::number(quint64(st.st_ino)) + ' ' +
                                    QByteArray::number(qint64(oldLength)) + ' ' +
                                    QByteArray::number(qint64(oldLength) + bytes.size()) + '\n';
            noted = io::writeAll(note.get(), text) == 0 && io::closeChecked(note) == 0;
        }
        if (!noted)
            ::unlink(notePath.constData());
    }

    qsizetype written = 0;
    int code = io::writeAll(fd.get(), bytes, &written);
    if (code == 0 && ::fdatasync(fd.get()) != 0)
        code = errno;
    if (code == 0 && created)
        code = io::syncFolder(io::folderOf(name));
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
        io::Descriptor fd;
        struct stat st;
        const int code = io::openLocked(name, O_WRONLY, fd, st);
        if (code == 0)
            repairFromNote(fd.get(), name);
        else if (code == ENOENT)
            ::unlink(appendNoteOf(name).constData());
    }
}

} // namespace storage
