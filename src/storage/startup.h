#pragma once

#include "storage/kept.h"

#include <QString>

namespace storage {

// Everything start-up does to the folder's side files, once the folder's lock is held: puts
// back in-place rewrites and cuts back appends that a crash interrupted, where the side file
// proves the state of its file, and removes the temporaries that prove themselves Velmora's.
// Side files that prove nothing are kept under names of their own and returned, so that the
// user can be told once which files to look at.
KeptSideFiles repairFolder(const QString &folder);

// Removes leftover temporaries of atomic replaces in the folder: only those whose name
// carries the hash of their content. Touches nothing else.
void removeLeftoverTemporaries(const QString &folder);

} // namespace storage
