#pragma once

#include <QList>
#include <QString>

namespace storage {

// A side file that start-up found but could not prove matches the file it belongs to: the file
// is left exactly as it is and the side file is kept under a name of its own, for the user to
// look at.
struct KeptSideFile
{
    QString file;   // the file the side file was about
    QString keptAs; // where the side file now is
};

using KeptSideFiles = QList<KeptSideFile>;

// A name beside `path` for a kept side file that no file has yet: "<path>.<label>-<n>".
// Empty when none could be found.
QString keptNameFor(const QString &path, const QString &label);

} // namespace storage
