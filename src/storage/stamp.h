#pragma once

#include "storage/fileerror.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <sys/stat.h>

namespace storage {

// What a read saw of a file: enough to tell later whether it still holds those bytes.
// Missing: it did not exist; Unreadable: it existed but could not be read. Device, inode and
// time are kept for callers that report them; the guard compares size and content only.
struct FileStamp
{
    enum class State
    {
        Missing,
        Unreadable,
        Read
    } state = State::Missing;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 hash = 0; // of the bytes read

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// The hash a stamp keeps: the same for the same bytes on every run, CPU and computer, so that
// a stamp written to disk still compares after a restart (XXH64 over 1 MiB blocks, each
// seeded with the hash so far).
quint64 contentHash(QByteArrayView bytes);

namespace guard {
// Internal to the storage library.
constexpr qsizetype kHashBlock = 1 << 20;
quint64 hashStep(quint64 hash, QByteArrayView block);
// contentHash() of what fd holds from its start, read block by block; 0 or the errno.
int hashFrom(int fd, quint64 &hash);
void fillStamp(FileStamp &stamp, const struct stat &st);
// The guard of guarded writes: `current` is null when the file is missing; fd is
// open on it otherwise.
std::optional<FileError> compareWithStamp(const QString &path, const FileStamp &stamp,
                                          const struct stat *current, int fd);
} // namespace guard

} // namespace storage
