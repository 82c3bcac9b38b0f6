#pragma once

#include <QString>

namespace storage {

// Removes leftover temporary files of Velmora's own atomic writes (its exact naming
// pattern, for month files, the password file and any file written atomically) in the
// folder, after restoreInterruptedOverwrites(); touches nothing else. Called at start-up
// once the folder's lock is held.
void removeLeftoverTemporaries(const QString &folder);

} // namespace storage
