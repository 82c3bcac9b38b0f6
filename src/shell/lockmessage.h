#pragma once

#include "storage/folderlock.h"

#include <QString>

namespace shell {

// What the user is told about a lock file that cannot serve; empty for Problem::None.
QString lockProblemMessage(storage::FolderLock::Problem problem);

} // namespace shell
