/*
 * Formats a FileError for display: the path on one line, its reason beneath.
 */
#include "storage/fileerror.h"

namespace storage {

QString FileError::message() const
{
    return path + u'\n' + reason;
}

} // namespace storage
