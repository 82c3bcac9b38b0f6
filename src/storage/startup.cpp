#include "storage/startup.h"

#include "storage/inplace.h"
#include "storage/startup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

void removeLeftoverTemporaries(const QString &folder)
{
    restoreInterruptedOverwrites(folder);
    // Today's pattern, and the one earlier versions left for month and password files.
    static const QRegularExpression own(
        u"^(\\..+\\.velmora-tmp\\.|\\.\\d{6}\\.ntd\\.|\\.Psword\\.psw\\.)[A-Za-z0-9]{6}$"_s);
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!own.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st;
        // Never a link, folder or another user's file that happens to look alike.
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

} // namespace storage
