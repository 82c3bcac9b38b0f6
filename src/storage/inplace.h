#pragma once

// Rewriting a file with several names (hard links) in place, with a copy of its old content
// beside it until the new content is on disk. Internal to the storage library.

#include "storage/fileerror.h"
#include "storage/stamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <sys/stat.h>

namespace storage::inplace {

// Rewrites the file at target in place, so that every name of it sees the new content. The
// caller holds the file's lock; `old` is the locked file's state.
std::optional<FileError> overwrite(const QString &path, const QByteArray &target,
                                   const struct stat &old, QByteArrayView bytes,
                                   FileStamp *writtenStamp);

// Settles what a cut-short in-place overwrite of this file left beside it: the start-up
// clean-up sees the application folder only, and a shown file may lie anywhere.
void settleBackupsOf(const QByteArray &path);

} // namespace storage::inplace

namespace storage {

// Settles the copies that in-place overwrites (of hard-linked files) left in the folder when
// they were cut short: where the file may be torn, the old content is put back over it, and
// the copy removed; where the file was not yet touched or already holds all of the new
// content, the copy is only removed. A copy whose file is gone or was replaced stays.
void restoreInterruptedOverwrites(const QString &folder);

} // namespace storage
