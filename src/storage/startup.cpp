#include "storage/startup.h"

#include "storage/append.h"
#include "storage/inplace.h"
#include "storage/io.h"
#include "storage/stamp.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

namespace {

void removeTemporariesIn(const QString &folder, const QStringList &names)
{
    // Only names whose 16 hex digits are the hash of what the file holds: Velmora named it
    // so when its content was whole. A look-alike of the user's is never touched.
    static const QRegularExpression own(
        u"^\\..+"_s + QRegularExpression::escape(QLatin1StringView(io::kTemporaryInfix)) +
        u"([0-9a-f]{16})$"_s);
    const QDir dir(folder);
    bool removed = false;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = own.match(name);
        if (!match.hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        io::Descriptor fd(io::openRetrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        quint64 hash = 0;
        if (guard::hashFrom(fd.get(), hash) != 0 ||
            hash != match.captured(1).toULongLong(nullptr, 16))
            continue;
        removed = ::unlink(path.constData()) == 0 || removed;
    }
    if (removed)
        io::syncFolder(QFile::encodeName(folder));
}

} // namespace

void removeLeftoverTemporaries(const QString &folder)
{
    removeTemporariesIn(folder, QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System));
}

KeptSideFiles repairFolder(const QString &given)
{
    const QString folder = QDir::cleanPath(given); // names shown to the user read plainly
    // One listing serves every step: start-up waits for it, and a folder of many months
    // (or a slow network share) makes each listing count.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    KeptSideFiles kept = inplace::settleBackupsIn(folder, names);
    kept += repairInterruptedAppends(folder);
    removeTemporariesIn(folder, names);
    return kept;
}

} // namespace storage
