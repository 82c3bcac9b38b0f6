/*
 * Date arithmetic behind the calendar window, with no widgets. monthCells lays a month onto the
 * Sunday-first grid, the title and cell-name functions build Japanese date texts, and step moves
 * by whole months, limited to the years kFirstYear to kLastYear.
 */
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
    // The bound on kCells keeps every write inside the array, even for a 31-day month beginning on
    // Saturday.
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

QString weekdayName(int column)
{
    static const QString names[] = {u"日曜日"_s, u"月曜日"_s, u"火曜日"_s, u"水曜日"_s,
                                    u"木曜日"_s, u"金曜日"_s, u"土曜日"_s};
    return column >= 0 && column < 7 ? names[column] : QString();
}

QString cellName(int year, int month, int day)
{
    const QDate date(year, month, day);
    // Day 0 marks an empty cell; QDate would also find it invalid.
    if (day == 0 || !date.isValid())
        return {};
    return u"%1年%2月%3日 "_s.arg(year).arg(month).arg(day) + weekdayName(date.dayOfWeek() % 7);
}

std::optional<YearMonth> step(YearMonth from, int months)
{
    // Counted in months since year 0 so that both directions wrap the year alike.
    const long long index = (long long)from.year * 12 + (from.month - 1) + months;
    // From January 2001 by -1: the index is 2001 × 12 + 0 − 1 = 24011, which gives year 2000 and
    // month 11 + 1 = 12. An index outside 1200 to 119999 has no step.
    if (index < (long long)kFirstYear * 12 || index > (long long)kLastYear * 12 + 11)
        return std::nullopt;
    return YearMonth{int(index / 12), int(index % 12) + 1};
}

} // namespace calendar
