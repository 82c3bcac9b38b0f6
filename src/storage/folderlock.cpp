#include "storage/folderlock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

namespace {

enum class Take
{
    Held,
    Busy,   // another open file holds it
    Failed, // no lock of this kind here (a network file system without it, say)
};

Take flockWhole(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Take::Held;
    return errno == EWOULDBLOCK ? Take::Busy : Take::Failed;
}

// An open-file-description lock rather than a classic fcntl() lock: a classic one is dropped
// when any descriptor of the same file is closed anywhere in the process.
Take ofdLockWhole(int fd)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
        return Take::Held;
    if (errno == EAGAIN || errno == EACCES)
        return Take::Busy;
    if (errno == EINVAL) // a kernel without them
        return flockWhole(fd);
    return Take::Failed;
}

int openRetrying(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

FolderLock::Problem problemOfType(mode_t mode)
{
    if (S_ISDIR(mode))
        return FolderLock::Problem::Directory;
    if (S_ISLNK(mode))
        return FolderLock::Problem::Link;
    return FolderLock::Problem::NotAFile;
}

} // namespace

QString folderLockPath(const QString &applicationFolder)
{
    return applicationFolder + u".Velmora.lock"_s;
}

FolderLock::FolderLock(const QString &applicationFolder)
{
    Take local = Take::Failed;
    m_folderFd = openRetrying(QFile::encodeName(applicationFolder).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd >= 0) {
        local = flockWhole(m_folderFd);
        if (local == Take::Busy) {
            m_state = State::HeldByOther;
            release();
            return;
        }
    }

    // The lock file is looked at before it is opened: opening a device or a pipe can have
    // effects of its own, and a link may lead out of the folder.
    Take shared = Take::Failed;
    const QByteArray path = QFile::encodeName(folderLockPath(applicationFolder));
    struct stat seen = {};
    const bool exists = ::lstat(path.constData(), &seen) == 0;
    if (exists && !S_ISREG(seen.st_mode)) {
        m_problem = problemOfType(seen.st_mode);
    } else {
        const int fd =
            openRetrying(path.constData(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        struct stat opened = {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
            m_fileFd = fd;
            shared = ofdLockWhole(m_fileFd);
        } else if (fd >= 0) {
            m_problem = problemOfType(opened.st_mode); // replaced since it was looked at
            ::close(fd);
        } else if (errno == ELOOP) {
            m_problem = Problem::Link;
        } else if (errno == EISDIR) {
            m_problem = Problem::Directory;
        } else if (exists && (errno == EACCES || errno == EPERM)) {
            m_problem = Problem::NoAccess;
        }
        // Otherwise no file can be made here (a read-only folder): nothing is wrong with it.
    }

    if (shared == Take::Busy) {
        m_state = State::HeldByOther;
        release(); // this run ends; the folder's lock is not kept from the one that runs
    } else if (local == Take::Held || shared == Take::Held) {
        m_state = State::Held;
    } else {
        m_state = State::Unavailable;
    }
}

FolderLock::~FolderLock()
{
    release();
}

void FolderLock::release()
{
    if (m_fileFd >= 0)
        ::close(m_fileFd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_fileFd = -1;
    m_folderFd = -1;
}

} // namespace storage
