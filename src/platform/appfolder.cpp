#include "platform/appfolder.h"

#include "platform/environment.h"

#include <QDir>

namespace platform {

QString applicationFolder(const QString &executableFolder)
{
    QString folder = QDir::fromNativeSeparators(executableFolder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString MyPath(const platform::Environment &env)
{
    return applicationFolder(env.executableFolder());
}

QString dateHeading(QDate date)
{
    return QStringLiteral("%1年%2月%3日")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month())
        .arg(date.day());
}

} // namespace platform
