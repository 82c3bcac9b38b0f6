/*
 * Drives the calendar window frmCarender through a fake environment. Each test sets the fake's
 * date, opens the window modelessly through the runtime, then clicks or inspects its children by
 * object name. Layout is checked against twip measures converted for that window, and colours and
 * fonts against fixed values. Day labels are compared with calendar::monthCells, so the grid
 * arithmetic tested in the grid test is reused here. Image1 steps back a month and Image2 forward;
 * the tests show which clicks change the shown month, which are ignored, and that closing the
 * window drops the month it showed.
 */
#include "calendar/calendargrid.h"
#include "calendar/frmCarender.h"
#include "fakeenvironment.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "windowtestcase.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The calendar window as the user sees it: layout, opening month, steps and closing.
class tst_CalendarWindow : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test; init and cleanup then give every test a fresh set of
    // windows.
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void colorsAndFonts();
    void onlySundaysNameIsRed();
    void onlyTheButtonTakesFocus();
    void opensOnTodaysMonth();
    void steps_data();
    void steps();
    void stepToShorterMonthEmptiesCells();
    void stepsBeyondTheYearBoundsAreIgnored_data();
    void stepsBeyondTheYearBoundsAreIgnored();
    void clickingLabelsDoesNothing();
    void secondOpeningKeepsTheShownMonth();
    void closingAndReopeningStartsFromToday_data();
    void closingAndReopeningStartsFromToday();

private:
    // Sets the fake date before showing the window, because the window takes today's month and
    // title from it when it opens.
    frmCarender *open(QDate today);
    // Each cell's text, "" for an empty one.
    static QStringList cellTexts(const frmCarender *w);
    // Gives each cell as the window should show it for that month: empty text for 0, the day
    // number otherwise.
    static QStringList expectedTexts(int year, int month);
};

void tst_CalendarWindow::initTestCase()
{
    platform::installFontSubstitutions();
}

void tst_CalendarWindow::init()
{
    setUpWindows();
}

void tst_CalendarWindow::cleanup()
{
    tearDownWindows();
}

frmCarender *tst_CalendarWindow::open(QDate today)
{
    m_env->date = today;
    return m_runtime->showModeless<frmCarender>();
}

QStringList tst_CalendarWindow::cellTexts(const frmCarender *w)
{
    QStringList texts;
    // Reads lblDay(0) to lblDay(36). A missing label reads <missing>, so a lost cell fails the
    // comparison instead of dereferencing null.
    for (int k = 0; k < 37; ++k) {
        const auto *label = w->findChild<QLabel *>(u"lblDay(%1)"_s.arg(k));
        texts << (label ? label->text() : u"<missing>"_s);
    }
    return texts;
}

QStringList tst_CalendarWindow::expectedTexts(int year, int month)
{
    QStringList texts;
    for (int day : calendar::monthCells(year, month))
        texts << (day == 0 ? QString() : QString::number(day));
    return texts;
}

void tst_CalendarWindow::layout()
{
    frmCarender *w = open(QDate(2001, 3, 4));
    QCOMPARE(w->objectName(), u"frmCarender"_s);
    QCOMPARE(w->windowTitle(), u"カレンダー"_s);
    // Every size and position is given in twips and compared with what the platform conversion
    // gives for w.
    QCOMPARE(w->size(), platform::twipsSize(5805, 5385, w));
    for (const int side : {16, 32}) // the icons are built in
        QVERIFY(w->windowIcon().availableSizes().contains(QSize(side, side)));

    const QStringList names = {u"日"_s, u"月"_s, u"火"_s, u"水"_s, u"木"_s, u"金"_s, u"土"_s};
    // Weekday names start with Sunday in column 0 and sit 720 twips apart on the row at 480. Each
    // array member must be the same object that findChild returns by name.
    for (int i = 0; i < 7; ++i) {
        const auto *week = w->findChild<QLabel *>(u"lblWeek(%1)"_s.arg(i));
        QVERIFY(week);
        QCOMPARE(week, w->lblWeek[std::size_t(i)]);
        QCOMPARE(week->text(), names[i]);
        QCOMPARE(week->geometry(), platform::twipsRect(600 + 720 * i, 480, 492, 492, w));
    }

    // Day cell k sits in column k % 7 and row k / 7, starting at 600, 1200 and spaced 720 across
    // and 600 down. For cell 36 that is column 1, row 5, so x = 1320 and y = 4200.
    const auto dayAt = [w](int k) { return w->findChild<QLabel *>(u"lblDay(%1)"_s.arg(k)); };
    QCOMPARE(dayAt(0)->geometry(), platform::twipsRect(600, 1200, 492, 492, w));
    QCOMPARE(dayAt(6)->geometry(), platform::twipsRect(600 + 720 * 6, 1200, 492, 492, w));
    QCOMPARE(dayAt(7)->geometry(), platform::twipsRect(600, 1800, 492, 492, w));
    QCOMPARE(dayAt(36)->geometry(), platform::twipsRect(600 + 720, 1200 + 600 * 5, 492, 492, w));
    // The grid ends at 37 cells, so no lblDay(37) may exist.
    QVERIFY(!dayAt(37));
    for (int k = 0; k < 37; ++k)
        QCOMPARE(dayAt(k), w->lblDay[std::size_t(k)]);

    QCOMPARE(w->findChild<QLabel *>(u"Image1"_s)->geometry(),
             platform::twipsRect(3000, 4920, 480, 480, w));
    QCOMPARE(w->findChild<QLabel *>(u"Image2"_s)->geometry(),
             platform::twipsRect(3480, 4920, 480, 480, w));
    const auto *button = w->findChild<QPushButton *>(u"Command1"_s);
    QCOMPARE(button->text(), u"戻る"_s);
    QCOMPARE(button->geometry(), platform::twipsRect(4920, 4920, 852, 372, w));

    // The title sits at 240, 120 and is exactly as large as its text.
    const auto *title = w->findChild<QLabel *>(u"lblTitle"_s);
    // Only the title's position is fixed; its size has to follow its text, so the day-less title
    // after a step still fits exactly.
    QCOMPARE(title->pos(), platform::twipsRect(240, 120, 0, 0, w).topLeft());
    QCOMPARE(title->size(), title->sizeHint());
}

void tst_CalendarWindow::colorsAndFonts()
{
    frmCarender *w = open(QDate(2001, 3, 4));
    const QColor pink(255, 192, 192);
    const QColor blue(192, 192, 255);
    // The text colour of a fresh label, used to check labels that must not be coloured.
    const QColor defaultText = QLabel().palette().color(QPalette::WindowText);

    // The 7 weekday names come first, then the 37 days, so an index below 7 is a name.
    QList<QLabel *> labels(w->lblWeek.begin(), w->lblWeek.end());
    labels.append(QList<QLabel *>(w->lblDay.begin(), w->lblDay.end()));
    for (int i = 0; i < labels.size(); ++i) {
        const QLabel *label = labels[i];
        // Day labels sit in column (i - 7) % 7. Columns 0 and 6 (Sunday and Saturday) are pink and
        // the rest blue, for names and days alike.
        const int column = i < 7 ? i : (i - 7) % 7;
        QVERIFY2(label->autoFillBackground(), qPrintable(label->objectName()));
        QCOMPARE(label->palette().color(QPalette::Window),
                 column == 0 || column == 6 ? pink : blue);
        // Only the name of Sunday is red; Sunday's numbers are not. The design's pure red
        // reads poorly on pink, so it is a darker red.
        const QColor text = label->palette().color(QPalette::WindowText);
        // Index 0 is Sunday's name. It alone must be a dark red with no green or blue in it.
        if (i == 0)
            QVERIFY2(text.red() > 100 && text.green() == 0 && text.blue() == 0,
                     qPrintable(text.name()));
        else
            QCOMPARE(text, defaultText);
        QCOMPARE(label->font().family(), platform::kMincho);
        QCOMPARE(label->font().pointSizeF(), 18.0);
        QCOMPARE(label->font().weight(), QFont::Normal);
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        // The weekday names have a single-line border, the days none.
        QCOMPARE(label->frameShape(), i < 7 ? QFrame::Box : QFrame::NoFrame);
    }

    QCOMPARE(w->lblTitle->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(w->lblTitle->font().family(), platform::kGothic);
    QCOMPARE(w->lblTitle->font().pointSizeF(), 12.0);
    // The window background takes its palette's button colour.
    QCOMPARE(w->palette().color(QPalette::Window), w->palette().color(QPalette::Button));
}

void tst_CalendarWindow::onlySundaysNameIsRed()
{
    frmCarender *w = open(QDate(2001, 3, 4));
    // grab() captures only what has been drawn, so the window must be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A pixel counts as red when its red is above 100 and more than three times its green and
    // blue. The pink background (255, 192, 192) fails this test, so only text pixels count.
    const auto isRed = [](QRgb p) {
        return qRed(p) > 100 && qRed(p) > 3 * qGreen(p) && qRed(p) > 3 * qBlue(p);
    };
    const auto isBlack = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
    for (int i = 0; i < 7; ++i) {
        const QImage cell = w->lblWeek[std::size_t(i)]->grab().toImage();
        const int middle = cell.height() / 2;
        // The border, on all four sides, is black in every name's cell.
        for (const QPoint edge : {QPoint(0, middle), QPoint(cell.width() - 1, middle),
                                  QPoint(middle, 0), QPoint(middle, cell.height() - 1)})
            QVERIFY2(isBlack(cell.pixel(edge)), qPrintable(u"lblWeek(%1)"_s.arg(i)));
        // Only pixels inside the one-pixel border are counted. Sunday's name must give more than
        // 10 red pixels, and every other name none.
        int red = 0;
        for (int y = 1; y < cell.height() - 1; ++y)
            for (int x = 1; x < cell.width() - 1; ++x)
                red += isRed(cell.pixel(x, y)) ? 1 : 0;
        QVERIFY2(i == 0 ? red > 10 : red == 0, qPrintable(u"lblWeek(%1)"_s.arg(i)));
    }
}

void tst_CalendarWindow::onlyTheButtonTakesFocus()
{
    frmCarender *w = open(QDate(2001, 3, 4));
    for (const QWidget *child : w->findChildren<QWidget *>()) {
        // Only Command1 may be reached with Tab. Every other child, the arrows and labels
        // included, must take no focus at all.
        if (child == w->Command1)
            QVERIFY(child->focusPolicy() & Qt::TabFocus);
        else
            QCOMPARE(child->focusPolicy(), Qt::NoFocus);
    }
}

void tst_CalendarWindow::opensOnTodaysMonth()
{
    frmCarender *w = open(QDate(2001, 3, 4));
    // March 2001 starts on a Thursday, so cell 4 holds 1 and cell 34 holds 31, while cells 3 and
    // 35 stay empty.
    QCOMPARE(w->lblTitle->text(), u" 2001年 3月 4日"_s);
    QCOMPARE(cellTexts(w), expectedTexts(2001, 3));
    QCOMPARE(w->lblDay[4]->text(), u"1"_s);
    QCOMPARE(w->lblDay[34]->text(), u"31"_s);
    QCOMPARE(w->lblDay[3]->text(), QString());
    QCOMPARE(w->lblDay[35]->text(), QString());
}

void tst_CalendarWindow::steps_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");

    // Image1 steps one month back and Image2 one month forward. Twelve forward clicks from March
    // 2001 land on March 2002, crossing the year on the way.
    QTest::newRow("nominal: one back")
        << QDate(2001, 3, 4) << u"Image1"_s << 1 << u" 2001年 2月"_s << 2001 << 2;
    QTest::newRow("nominal: one forward")
        << QDate(2001, 3, 4) << u"Image2"_s << 1 << u" 2001年 4月"_s << 2001 << 4;
    QTest::newRow("edge: back from January 2001")
        << QDate(2001, 1, 15) << u"Image1"_s << 1 << u" 2000年 12月"_s << 2000 << 12;
    QTest::newRow("edge: forward from December 2000")
        << QDate(2000, 12, 31) << u"Image2"_s << 1 << u" 2001年 1月"_s << 2001 << 1;
    QTest::newRow("nominal: a year forward")
        << QDate(2001, 3, 4) << u"Image2"_s << 12 << u" 2002年 3月"_s << 2002 << 3;
}

void tst_CalendarWindow::steps()
{
    QFETCH(QDate, today);
    QFETCH(QString, arrow);
    QFETCH(int, clicks);
    QFETCH(QString, title);
    QFETCH(int, year);
    QFETCH(int, month);

    frmCarender *w = open(today);
    auto *image = w->findChild<QLabel *>(arrow);
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(image, Qt::LeftButton);
    QCOMPARE(w->lblTitle->text(), title);
    // After a step the title label is resized to fit its new, shorter text.
    QCOMPARE(w->lblTitle->size(), w->lblTitle->sizeHint());
    QCOMPARE(cellTexts(w), expectedTexts(year, month));

    // Back to today's month the title keeps its day-less form.
    auto *other = w->findChild<QLabel *>(arrow == u"Image1"_s ? u"Image2"_s : u"Image1"_s);
    // The same number of clicks the other way comes back to today's month. The title keeps the
    // day-less step form, because only opening shows the day.
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(other, Qt::LeftButton);
    QCOMPARE(w->lblTitle->text(), calendar::stepTitle(today.year(), today.month()));
    QCOMPARE(cellTexts(w), expectedTexts(today.year(), today.month()));
}

void tst_CalendarWindow::stepToShorterMonthEmptiesCells()
{
    // August 2020 fills cells 6 … 36; September 2020 only 2 … 31.
    frmCarender *w = open(QDate(2020, 8, 10));
    QCOMPARE(w->lblDay[36]->text(), u"31"_s);
    QTest::mouseClick(w->Image2, Qt::LeftButton);
    // September 2020 starts on a Tuesday, so day d lands in cell d + 1. Cells 32 to 36, filled
    // while August was shown, must now be empty.
    QStringList expected(37, QString());
    for (int day = 1; day <= 30; ++day)
        expected[day + 1] = QString::number(day);
    QCOMPARE(cellTexts(w), expected);

    // A right-button click is no click.
    QTest::mouseClick(w->Image1, Qt::RightButton);
    // A click on Image1 would step back to August, so September staying shows that the
    // right-button click was ignored.
    QCOMPARE(w->lblTitle->text(), u" 2020年 9月"_s);
}

void tst_CalendarWindow::stepsBeyondTheYearBoundsAreIgnored_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("outward");
    QTest::addColumn<QString>("inwardTitle");

    // No month exists forward from December 9999 or back from January 100, so the window must stay
    // as it opened.
    QTest::newRow("robustness: past December 9999")
        << QDate(9999, 12, 15) << u"Image2"_s << u" 9999年 11月"_s;
    QTest::newRow("robustness: before January 100")
        << QDate(100, 1, 5) << u"Image1"_s << u" 100年 2月"_s;
}

void tst_CalendarWindow::stepsBeyondTheYearBoundsAreIgnored()
{
    QFETCH(QDate, today);
    QFETCH(QString, outward);
    QFETCH(QString, inwardTitle);

    frmCarender *w = open(today);
    const QString opening = calendar::openingTitle(today);
    QCOMPARE(w->lblTitle->text(), opening);
    const QStringList cells = cellTexts(w);
    QCOMPARE(cells, expectedTexts(today.year(), today.month()));

    auto *out = w->findChild<QLabel *>(outward);
    // The second click checks that a repeated refused step is ignored too, and the runtime must
    // still hold the same open window.
    QTest::mouseClick(out, Qt::LeftButton);
    QTest::mouseClick(out, Qt::LeftButton);
    QCOMPARE(w->lblTitle->text(), opening);
    QCOMPARE(cellTexts(w), cells);
    QCOMPARE(m_runtime->find<frmCarender>(), w);

    // The other way still works.
    QTest::mouseClick(w->findChild<QLabel *>(outward == u"Image1"_s ? u"Image2"_s : u"Image1"_s),
                      Qt::LeftButton);
    // One step inward must still work, reaching November 9999 or February 100.
    QCOMPARE(w->lblTitle->text(), inwardTitle);
}

void tst_CalendarWindow::clickingLabelsDoesNothing()
{
    frmCarender *w = open(QDate(2001, 3, 4));
    const QStringList cells = cellTexts(w);
    // A filled day, an empty day, a weekday name and the title: none of them reacts to a single or
    // double click.
    const QList<QLabel *> labels = {w->lblDay[4], w->lblDay[0], w->lblWeek[0], w->lblTitle};
    for (QLabel *label : labels) {
        QTest::mouseClick(label, Qt::LeftButton);
        QTest::mouseDClick(label, Qt::LeftButton);
    }
    QCOMPARE(w->lblTitle->text(), u" 2001年 3月 4日"_s);
    QCOMPARE(cellTexts(w), cells);
    QCOMPARE(m_runtime->find<frmCarender>(), w);
}

void tst_CalendarWindow::secondOpeningKeepsTheShownMonth()
{
    frmCarender *w = open(QDate(2001, 3, 4));
    QTest::mouseClick(w->Image2, Qt::LeftButton);
    // Opening again while the window is shown returns that same window. It keeps the month it was
    // stepped to and builds no second title label.
    QCOMPARE(open(QDate(2001, 3, 4)), w);
    QCOMPARE(w->lblTitle->text(), u" 2001年 4月"_s);
    QCOMPARE(w->findChildren<QLabel *>(u"lblTitle"_s).size(), 1);
}

void tst_CalendarWindow::closingAndReopeningStartsFromToday_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("nominal: 戻る") << true;
    QTest::newRow("nominal: the close box") << false;
}

void tst_CalendarWindow::closingAndReopeningStartsFromToday()
{
    QFETCH(bool, byButton);
    // QPointer clears itself when the window is deleted, so the test can wait for that without
    // keeping a dangling pointer.
    QPointer<frmCarender> w = open(QDate(2001, 3, 4));
    QTest::mouseClick(w->Image1, Qt::LeftButton);
    QTest::mouseClick(w->Image1, Qt::LeftButton);
    QCOMPARE(w->lblTitle->text(), u" 2001年 1月"_s);

    if (byButton)
        QTest::mouseClick(w->Command1, Qt::LeftButton);
    else
        w->close();
    // The runtime forgets the window at once, but its deletion can come later from the event loop.
    // QTRY_VERIFY keeps processing events until the pointer is null.
    QVERIFY(!m_runtime->find<frmCarender>());
    QTRY_VERIFY(w.isNull());

    // A day later, the window opens on the new today.
    frmCarender *again = open(QDate(2001, 3, 5));
    // A new window opened on the next day shows that day in its title and the March grid, not the
    // January it was left on.
    QCOMPARE(again->lblTitle->text(), u" 2001年 3月 5日"_s);
    QCOMPARE(cellTexts(again), expectedTexts(2001, 3));
}

QTEST_MAIN(tst_CalendarWindow)
#include "tst_calendarwindow.moc"
