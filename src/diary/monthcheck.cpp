/*
 * Sizes a month file's memory cost, writes sizes for people to read, and tells text left mostly
 * NUL by an unfinished write.
 */
#include "diary/monthcheck.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace diary {

qint64 memoryToShow(qint64 fileBytes)
{
    constexpr qint64 kTimesFile = 10;
    // Saturates at the maximum instead of overflowing the multiplication.
    if (fileBytes > std::numeric_limits<qint64>::max() / kTimesFile)
        return std::numeric_limits<qint64>::max();
    return fileBytes * kTimesFile;
}

QString readableSize(qint64 bytes)
{
    // The C locale always writes "." as the decimal point, whatever the user's locale.
    const QLocale c = QLocale::c();
    if (bytes >= 1024LL * 1024 * 1024)
        return c.toString(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1) + u" GB"_s;
    if (bytes >= 1024LL * 1024)
        return c.toString(double(bytes) / (1024.0 * 1024), 'f', 0) + u" MB"_s;
    if (bytes >= 1024)
        return c.toString(double(bytes) / 1024.0, 'f', 0) + u" kB"_s;
    return c.toString(bytes) + u" バイト"_s;
}

bool mostlyNul(QStringView text)
{
    if (text.isEmpty())
        return false;
    const qsizetype nul = text.count(QChar(u'\0'));
    // Integer halving: five characters need three NULs (3 > 2).
    return nul > text.size() / 2;
}

} // namespace diary
