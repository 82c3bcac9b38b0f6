#pragma once

#include "storage/fileerror.h"
#include "storage/kept.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace storage {

// Appends to the end of the file, creating it (owner-only) when missing, all or nothing:
// the file is locked for the whole call, the bytes are durable when it returns, and on
// failure exactly the bytes this call wrote are cut off again, as long as they are still the
// file's last bytes; no path is ever removed. A note beside the file records the append
// first: a small append is durable once its note is synced (the file's own sync follows in
// finishAppends, and an append cut short is completed from the note), a large one once the
// file is synced (and one cut short is cut back). Only the new bytes are written, however
// long the file. A path that is not a regular file is refused.
std::optional<FileError> appendToFile(const QString &path, QByteArrayView bytes);

// Cuts back appends that were cut short in the folder's files, as the next append would.
// Called at start-up once the folder's lock is held.
KeptSideFiles repairInterruptedAppends(const QString &folder);

// Syncs the file of the last small append, which answered once its note held its bytes, and
// clears its record. Cheap when there is none; Velmora calls it once the save has answered,
// and every write of a file and the next append call it first.
void finishAppends();

} // namespace storage
