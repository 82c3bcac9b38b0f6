#pragma once

#include "storage/fileerror.h"
#include "storage/stamp.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace storage {

// Reads the whole file; no size limit. Folders, devices, named pipes and the kernel's own
// pseudo files are refused. Running out of memory is reported (ENOMEM), never fatal.
std::optional<QByteArray> readFile(const QString &path, FileError *error = nullptr,
                                   FileStamp *stamp = nullptr);

} // namespace storage
