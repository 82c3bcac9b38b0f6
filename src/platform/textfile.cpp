#include "platform/textfile.h"

#include "platform/codepage.h"

#include <QFile>

namespace platform {

QString FileError::message() const
{
    return path + u'\n' + reason;
}

std::optional<QByteArray> readFile(const QString &path, FileError *)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString normalizeLineBreaks(QStringView text)
{
    return text.toString();
}

std::optional<QString> readTextFile(const QString &path, FileError *error)
{
    const std::optional<QByteArray> bytes = readFile(path, error);
    if (!bytes)
        return std::nullopt;
    return normalizeLineBreaks(cp932::decode(*bytes));
}

std::optional<FileError> writeFileAtomically(const QString &, QByteArrayView,
                                             std::optional<QFileDevice::Permissions>)
{
    return FileError{};
}

std::optional<FileError> appendToFile(const QString &, QByteArrayView)
{
    return FileError{};
}

} // namespace platform
