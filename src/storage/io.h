#pragma once

// The system calls every storage mechanism shares: descriptors that close themselves, whole
// writes and reads, folder syncs, and the lock Velmora's writers take on a file. Internal to
// the storage library.

#include "storage/fileerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace storage::io {

// The infix of the names atomic replaces give their new content before the rename.
constexpr char kTemporaryInfix[] = ".velmora-tmp.";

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

int openRetrying(const QByteArray &path, int flags, mode_t mode = 0);

// Writes everything, across partial writes and interrupted calls; 0 or the errno. `written`
// counts what reached the file, also when it fails part way.
int writeAll(int fd, QByteArrayView bytes, qsizetype *written = nullptr);
// Writes everything at an offset, across partial writes; 0 or the errno.
int pwriteAll(int fd, QByteArrayView bytes, off_t at);
int closeChecked(Descriptor &fd);
// Fills `bytes` from fd at an offset; 0, the errno, or EIO when the file is shorter.
int preadAll(int fd, QByteArray &bytes, off_t at);
// Gives the file without a name open at fd (O_TMPFILE) the name path; 0 or the errno
// (EEXIST: the name is taken).
int linkUnnamed(int fd, const QByteArray &path);
// Creates path (owner-only, never over an existing name) holding bytes, durably; 0 or the errno.
int writeNewFile(const QByteArray &path, QByteArrayView bytes);
// Reads what fd holds from its start; 0 or the errno. May throw std::bad_alloc.
int readAllFrom(int fd, const struct stat &st, QByteArray &bytes);

QByteArray folderOf(const QByteArray &path);
QByteArray nameOf(const QByteArray &path);
// A new name in a folder only lasts a power cut once the folder itself is on disk.
int syncFolder(const QByteArray &folder);
// Follows symbolic links, so that a link to the file keeps being a link and the file it
// names gets the new content. A missing file (or a link to one) names a file to create.
std::optional<int> resolveLinks(QByteArray &path);
mode_t modeBits(QFileDevice::Permissions permissions);
qint64 modifiedNs(const struct stat &st);
bool sameFile(const struct stat &a, const struct stat &b);

// The kernel's pseudo files (/proc/self/environ...) call themselves regular, but they are
// generated, cannot be replaced, and their folders take no new files.
bool isPseudoFile(int fd);
bool isPseudoPath(const QByteArray &path);

FileError failure(const QString &path, int code, Access access);
FileError notRegularFile(const QString &path, const struct stat &st);
FileError notRegularFile(const QString &path);

// Locks the open file against Velmora's other writers. Another program holding the lock for
// long must not freeze the window: give up after a second (EAGAIN).
int lockExclusive(int fd);
// Opens the regular file at name for writing and locks it, making sure the locked file is
// still the one the name gives (an overwrite may rename a new file over it meanwhile).
// Returns -1 for a path that is not a regular file.
int openLocked(const QByteArray &name, int flags, Descriptor &fd, struct stat &st);

} // namespace storage::io
