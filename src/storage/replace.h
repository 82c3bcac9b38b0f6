#pragma once

#include "storage/fileerror.h"
#include "storage/stamp.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>
#include <optional>

namespace storage {

struct WriteOptions
{
    // For a file that does not exist yet; an existing file keeps its own permissions.
    QFileDevice::Permissions newFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // When set, the write is refused (nothing written) unless the file is still what this
    // stamp saw; a file that was missing then must still be missing, and is created.
    const FileStamp *unchangedSince = nullptr;
    // The name at the path is replaced by the new file whatever it is linked to: a symbolic
    // link is replaced itself and whatever it named is never written, and other names of a
    // hard-linked file keep the old content. Otherwise a symbolic link stays a link and the
    // file it names gets the new content, and so do all names of a file with several.
    bool replaceLinks = false;
    // When set, receives the stamp of the file as written, as a read of it would give: a
    // caller can go on guarding later writes without reading the file again.
    FileStamp *writtenStamp = nullptr;
    // When set, receives the number of bytes another program appended to the old file while
    // it was being replaced; they are kept after the new content (0 when there were none).
    qint64 *keptForeignBytes = nullptr;
};

// Replaces the file's whole content, all or nothing: the bytes go to a temporary file in the
// same folder, which is flushed to disk and renamed over the old file, and the folder is
// synced. On failure the old file is left exactly as it was and no temporary file remains.
// An existing file keeps its permissions (and, where allowed, its owner). A path that exists
// and is not a regular file is refused, and so is a file the caller may not write (renaming
// would otherwise replace a read-only file). A file with a second name (a hard link), which a
// rename would split from the new content, is rewritten in place instead, every name keeping
// it: its old content is first copied durably beside it (".<name>.velmora-backup.XXXXXX",
// owner-only) and put back should the rewrite fail; the copy goes once the new content is on
// disk (see restoreInterruptedOverwrites). The file is locked against Velmora's own appends
// meanwhile. Should only the final folder sync fail, the new content is already in place and
// the failure is still reported; writing again is harmless.
std::optional<FileError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                             const WriteOptions &options = {});

} // namespace storage
