/*
 * Tests the calendar's month arithmetic without any window: which day each grid cell holds for a
 * month, the opening and step titles, and stepping a year-month by a number of months. Each test
 * is data-driven: its _data slot adds named rows, QFETCH reads one row's columns, and a failed
 * QCOMPARE prints both values through the QTest::toString specialisations below. The rows cover
 * the years 100 through 9999 and check that input outside them gives an empty grid or no month.
 */
#include "calendar/calendargrid.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Cells = std::array<int, calendar::kCells>;
// QTest::addColumn and QFETCH can only carry registered metatypes, so the cell array, YearMonth
// and its optional are declared here.
Q_DECLARE_METATYPE(Cells)
Q_DECLARE_METATYPE(calendar::YearMonth)
Q_DECLARE_METATYPE(std::optional<calendar::YearMonth>)

namespace {

// The days 1 … lastDay written from firstCell on, every other cell empty.
Cells filled(int firstCell, int lastDay)
{
    // Value-initialised, so every cell outside the month stays 0, which the grid uses for an empty
    // cell. For example, filled(4, 31) puts 1 in cell 4 and 31 in cell 34.
    Cells cells{};
    for (int day = 1; day <= lastDay; ++day)
        cells[std::size_t(firstCell + day - 1)] = day;
    return cells;
}

} // namespace

namespace QTest {
// QTest calls this to print a Cells value when a QCOMPARE fails, and frees the qstrdup copy
// itself. Days are separated by spaces, with 0 for an empty cell.
template <> char *toString(const Cells &cells)
{
    QByteArray text;
    for (int day : cells)
        text += QByteArray::number(day) + ' ';
    return qstrdup(text.constData());
}
// A missing month prints as nullopt, a present one as year/month, for example 2001/3.
template <> char *toString(const std::optional<calendar::YearMonth> &ym)
{
    if (!ym)
        return qstrdup("nullopt");
    return qstrdup(
        (QByteArray::number(ym->year) + '/' + QByteArray::number(ym->month)).constData());
}
} // namespace QTest

// The calendar's month grid, titles and steps, without a window.
class tst_CalendarGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void monthCells_data();
    void monthCells();
    void titles_data();
    void titles();
    void step_data();
    void step();
};

void tst_CalendarGrid::monthCells_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<Cells>("expected");

    // A month's first cell is its starting weekday counted from Sunday as 0, so a Thursday start
    // means cell 4. The last day then falls at firstCell + lastDay - 1.
    QTest::newRow("nominal: March 2001 begins on a Thursday") << 2001 << 3 << filled(4, 31);
    QTest::newRow("edge: February 2015, 28 days from Sunday") << 2015 << 2 << filled(0, 28);
    QTest::newRow("edge: February 2004, leap day in cell 28") << 2004 << 2 << filled(0, 29);
    // A Saturday start with 31 days fills cells 6 to 36, the last cell of the grid.
    QTest::newRow("edge: August 2020 reaches the last cell") << 2020 << 8 << filled(6, 31);
    QTest::newRow("edge: September 2018, 30 days from Saturday") << 2018 << 9 << filled(6, 30);
    // 1900 is divisible by 100 but not by 400, so its February has 28 days. 2000 is divisible by
    // 400, so its February has 29.
    QTest::newRow("edge: February 1900 is not a leap month") << 1900 << 2 << filled(4, 28);
    QTest::newRow("edge: February 2000 is a leap month") << 2000 << 2 << filled(2, 29);
    QTest::newRow("edge: first month of year 100") << 100 << 1 << filled(5, 31);
    QTest::newRow("edge: last month of year 9999") << 9999 << 12 << filled(3, 31);
    // Invalid input gives an all-empty grid rather than a failure.
    QTest::newRow("robustness: month 13") << 2001 << 13 << Cells{};
    QTest::newRow("robustness: month 0") << 2001 << 0 << Cells{};
    QTest::newRow("robustness: year 0") << 0 << 1 << Cells{};
}

void tst_CalendarGrid::monthCells()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(Cells, expected);
    QCOMPARE(calendar::monthCells(year, month), expected);
}

void tst_CalendarGrid::titles_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");

    // The opening title carries the day, while a title after a step does not. Numbers are not
    // zero-padded, and a space goes before the year, month and day.
    QTest::newRow("nominal: opening title with today's day")
        << calendar::openingTitle(QDate(2001, 3, 4)) << u" 2001年 3月 4日"_s;
    QTest::newRow("edge: opening title with two-digit month and day")
        << calendar::openingTitle(QDate(2001, 12, 31)) << u" 2001年 12月 31日"_s;
    QTest::newRow("nominal: title after a step has no day")
        << calendar::stepTitle(2001, 2) << u" 2001年 2月"_s;
    QTest::newRow("edge: step title of December")
        << calendar::stepTitle(2000, 12) << u" 2000年 12月"_s;
    QTest::newRow("edge: three-digit year without padding")
        << calendar::stepTitle(100, 1) << u" 100年 1月"_s;
}

void tst_CalendarGrid::titles()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void tst_CalendarGrid::step_data()
{
    using calendar::YearMonth;
    QTest::addColumn<YearMonth>("from");
    QTest::addColumn<int>("months");
    QTest::addColumn<std::optional<YearMonth>>("expected");

    QTest::newRow("nominal: back within a year")
        << YearMonth{2001, 3} << -1 << std::optional(YearMonth{2001, 2});
    QTest::newRow("edge: back from January")
        << YearMonth{2001, 1} << -1 << std::optional(YearMonth{2000, 12});
    QTest::newRow("edge: forward from December")
        << YearMonth{2000, 12} << +1 << std::optional(YearMonth{2001, 1});
    QTest::newRow("edge: forward into the last month")
        << YearMonth{9999, 11} << +1 << std::optional(YearMonth{9999, 12});
    QTest::newRow("edge: back into the first month")
        << YearMonth{100, 2} << -1 << std::optional(YearMonth{100, 1});
    // Outside January 100 to December 9999 a step gives no month at all, not a clamped one.
    QTest::newRow("robustness: past December 9999")
        << YearMonth{9999, 12} << +1 << std::optional<YearMonth>();
    QTest::newRow("robustness: before January 100")
        << YearMonth{100, 1} << -1 << std::optional<YearMonth>();
    // Two billion months lands far beyond year 9999, so it must also give no month.
    QTest::newRow("robustness: a huge jump")
        << YearMonth{2001, 3} << 2'000'000'000 << std::optional<YearMonth>();
}

void tst_CalendarGrid::step()
{
    using calendar::YearMonth;
    QFETCH(YearMonth, from);
    QFETCH(int, months);
    QFETCH(std::optional<YearMonth>, expected);
    QCOMPARE(calendar::step(from, months), expected);
}

QTEST_GUILESS_MAIN(tst_CalendarGrid)
#include "tst_calendargrid.moc"
