/*
 * Probes "<path>.<label>-1" upward to 999 with lstat and returns the first name whose lstat fails
 * with ENOENT. A dangling link therefore blocks its name, and any other lstat error skips that
 * number as well.
 */
#include "storage/kept.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace storage {

QString keptNameFor(const QString &path, const QString &label)
{
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = path + u'.' + label + u'-' + QString::number(n);
        struct stat st;
        if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0 && errno == ENOENT)
            return candidate;
    }
    return {};
}

} // namespace storage
