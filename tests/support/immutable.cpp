/*
 * Sets or clears one file's immutable attribute through the Linux file-flag ioctls: it reads the
 * current flags, changes a single bit and writes them back, returning the failing step as text.
 */
#include "immutable.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemError("open");
    int flags = 0;
    QString error;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = systemError("FS_IOC_GETFLAGS");
    } else {
        // Only FS_IMMUTABLE_FL changes; any other flags read back are written unchanged.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            error = systemError("FS_IOC_SETFLAGS");
    }
    ::close(fd);
    // Empty when both ioctls succeeded.
    return error;
}
