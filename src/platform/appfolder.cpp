/*
 * Finds the folder holding the running executable through /proc/self/exe and accepts its name only
 * if it decodes and re-encodes to the same bytes. It then builds the slash-ended folder path that
 * diary files are appended to, the message for a folder it refuses, and the diary's date heading.
 */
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
    // With the slash added, a file name can be appended directly, so "/opt/v" becomes "/opt/v/".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QByteArray executableFolderBytes()
{
    QByteArray path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    // readlink adds no terminator, and a result that fills the whole buffer may be cut short, so
    // both cases give no folder.
    if (length <= 0 || length >= path.size())
        return QByteArray();
    path.truncate(length);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray();
    // An executable directly under the root, such as "/v", has its slash at index 0 and gives "/".
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

std::optional<QString> folderName(const QByteArray &folderBytes)
{
    if (!folderBytes.startsWith('/'))
        return std::nullopt;
    const QString name = QFile::decodeName(folderBytes);
    // A name that encodes to different bytes would address another path.
    if (QFile::encodeName(name) != folderBytes)
        return std::nullopt;
    return name;
}

QString unusableFolderMessage(const QByteArray &folderBytes)
{
    // Shown as a file manager shows a name it cannot read: a mark for each byte it cannot.
    return u"Velmora のフォルダー「%1」の名前が文字化けしているため、起動できません。\n"
           u"使えないのは、名前の文字を読み取れないフォルダーだけです（Windows "
           u"で作った圧縮ファイルを展開すると、よく起こります）。日本語の名前のフォルダーは"
           u"使えます。\nフォルダーの名前を付け直すか、Velmora "
           u"をほかのフォルダーに移してから起動してください。"_s.arg(
               QString::fromUtf8(folderBytes));
}

QString MyPath(const platform::Environment &env)
{
    return applicationFolder(env.executableFolder());
}

QString dateHeading(QDate date)
{
    // Only the year is zero-padded, so year 812, month 3, day 5 gives "0812年3月5日".
    return QStringLiteral("%1年%2月%3日")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month())
        .arg(date.day());
}

} // namespace platform
