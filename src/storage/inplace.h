#pragma once

// Rewriting a file with several names (hard links) in place, with a copy of its old content
// beside it until the new content is on disk. Internal to the storage library.

#include "storage/fileerror.h"
#include "storage/kept.h"
#include "storage/stamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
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
void settleBackupsOf(const QByteArray &path, KeptSideFiles *kept = nullptr);

// restoreInterruptedOverwrites() over names already listed from the folder.
KeptSideFiles settleBackupsIn(const QString &folder, const QStringList &names);

} // namespace storage::inplace

namespace storage {

// Settles the copies that in-place overwrites (of hard-linked files) left in the folder when
// they were cut short: where the file is a mix of its old and new content, the old content
// is put back; where it holds either whole, the copy is only removed; a file in any other
// state (changed since, gone) is left as it is, and its copy kept and returned.
KeptSideFiles restoreInterruptedOverwrites(const QString &folder);

} // namespace storage
