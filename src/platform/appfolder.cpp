#include "platform/appfolder.h"

#include "platform/environment.h"

#include <QDir>
#include <QFile>
#include <climits>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {

QString applicationFolder(const QString &executableFolder)
{
    QString folder = QDir::fromNativeSeparators(executableFolder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QByteArray executableFolderBytes()
{
    QByteArray path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    if (length <= 0 || length >= path.size())
        return QByteArray();
    path.truncate(length);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray();
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

std::optional<QString> folderName(const QByteArray &folderBytes)
{
    if (!folderBytes.startsWith('/'))
        return std::nullopt;
    const QString name = QFile::decodeName(folderBytes);
    if (QFile::encodeName(name) != folderBytes)
        return std::nullopt;
    return name;
}

QString unusableFolderMessage()
{
    return u"Velmora "
           u"が置かれているフォルダーの名前に使えない文字が含まれているため、起動できません。"
           u"Velmora "
           u"のフォルダーを、名前が半角英数字だけのフォルダー（たとえばホームフォルダーの中）に"
           u"移してから起動してください。"_s;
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
