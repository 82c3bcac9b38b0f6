#include "calendar/calendargrid.h"

using namespace Qt::StringLiterals;

namespace calendar {

std::array<int, kCells> monthCells(int year, int month)
{
    std::array<int, kCells> cells{};
    const QDate first(year, month, 1);
    if (!first.isValid())
        return cells;
    // Qt counts Monday as 1 and Sunday as 7; the grid starts on Sunday.
    const int firstCell = first.dayOfWeek() % 7;
    const int days = first.daysInMonth();
    for (int day = 1; day <= days && firstCell + day - 1 < kCells; ++day)
        cells[std::size_t(firstCell + day - 1)] = day;
    return cells;
}

QString openingTitle(QDate today)
{
    return stepTitle(today.year(), today.month()) + u' ' + QString::number(today.day()) + u"日"_s;
}

QString stepTitle(int year, int month)
{
    return u' ' + QString::number(year) + u"年 "_s + QString::number(month) + u"月"_s;
}

std::optional<YearMonth> step(YearMonth from, int months)
{
    // Counted in months since year 0 so that both directions wrap the year alike.
    const long long index = (long long)from.year * 12 + (from.month - 1) + months;
    if (index < (long long)kFirstYear * 12 || index > (long long)kLastYear * 12 + 11)
        return std::nullopt;
    return YearMonth{int(index / 12), int(index % 12) + 1};
}

} // namespace calendar
