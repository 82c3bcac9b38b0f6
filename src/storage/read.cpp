/*
 * Reads a whole file into memory and can also fill the FileStamp that later guarded writes compare
 * against. The stamp starts Unreadable and becomes Missing only on ENOENT, or Read with size,
 * time, inode and content hash once every byte is in. Any other outcome, a refused file kind
 * included, leaves it Unreadable, so a guarded write against it is refused. An allocation failure
 * while reading or hashing is caught and reported as ENOMEM.
 */
#include "storage/read.h"

#include "storage/io.h"

#include <QFile>
#include <fcntl.h>
#include <new>

namespace storage {

std::optional<QByteArray> readFile(const QString &path, FileError *error, FileStamp *stamp)
{
    if (stamp)
        *stamp = FileStamp{FileStamp::State::Unreadable};
    const auto fail = [&](int code) -> std::optional<QByteArray> {
        if (error)
            *error = io::failure(path, code, Access::Read);
        if (stamp && code == ENOENT)
            stamp->state = FileStamp::State::Missing;
        return std::nullopt;
    };
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe must not hang; it is refused below anyway.
    io::Descriptor fd(io::openRetrying(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode) || io::isPseudoFile(fd.get())) {
        // A device such as /dev/zero would never end.
        if (error)
            *error = io::notRegularFile(path, st);
        return std::nullopt;
    }

    QByteArray bytes;
    try {
        if (const int code = io::readAllFrom(fd.get(), st, bytes))
            return fail(code);
        if (stamp) {
            guard::fillStamp(*stamp, st);
            stamp->hash = contentHash(bytes);
            stamp->state = FileStamp::State::Read;
        }
    } catch (const std::bad_alloc &) {
        return fail(ENOMEM);
    }
    return bytes;
}

} // namespace storage
