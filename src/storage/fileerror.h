#pragma once

#include "storage/errnoreason.h"

#include <QString>
#include <cerrno>

namespace storage {

// Why a file operation failed, with a reason a Japanese user can act on.
struct FileError
{
    QString path;
    int code = 0; // errno, or 0 when no system call failed
    QString reason;

    // "<path>\n<reason>", for a message box.
    QString message() const;
    // The one failure a show command passes over silently: there is no such file.
    bool missing() const { return code == ENOENT; }
};

} // namespace storage
