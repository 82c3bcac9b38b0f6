#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <optional>

// The month calendar without its window: which cell holds which day, the title texts and the
// month steps.
namespace calendar {

// Five full weeks and the first two days of a sixth: enough for a 31-day month that begins
// on a Saturday.
inline constexpr int kCells = 37;
inline constexpr int kFirstYear = 100;
inline constexpr int kLastYear = 9999;

struct YearMonth
{
    int year = 0;
    int month = 0; // 1 … 12
    friend bool operator==(const YearMonth &, const YearMonth &) = default;
};

// Day numbers by cell, Sunday to Saturday row after row; 0 marks an empty cell. A month that
// does not exist (month 13, year 0) gives an empty grid.
std::array<int, kCells> monthCells(int year, int month);

// " 2001年 3月 4日": the title the window opens with.
QString openingTitle(QDate today);
// " 2001年 2月": the title after a step, without a day.
QString stepTitle(int year, int month);

// What a screen reader says for the cell of `day` ("2001年3月4日 日曜日"); empty for an empty
// cell (day 0) and for a day the month does not have.
QString cellName(int year, int month, int day);
// The full name of a weekday column, 0 for Sunday … 6 for Saturday ("日曜日").
QString weekdayName(int column);

// The month `months` away from `from`, or nullopt when it falls outside the years
// kFirstYear … kLastYear.
std::optional<YearMonth> step(YearMonth from, int months);

} // namespace calendar
