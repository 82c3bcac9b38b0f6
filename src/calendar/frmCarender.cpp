/*
 * Builds the calendar window from fixed geometry, fills the day labels from calendargrid in
 * Form_Load, and moves a month at a time when either arrow picture is clicked. The arrows are
 * plain labels, so their clicks come through eventFilter. showStep updates m_year and m_month,
 * sets the title and refills the grid, and Command1 unloads the window. Before Form_Load, m_year
 * and m_month are 0, so step finds no valid month and the arrows do nothing.
 */
#include "calendar/frmCarender.h"

#include "calendar/calendargrid.h"
#include "platform/designer.h"
#include "platform/fonts.h"
#include "platform/geometry.h"

#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Cells are placed 720 apart across and 600 apart down, so this size leaves a gap between
// neighbours in both directions.
constexpr int kCellSize = 492;

const QColor kWeekend(255, 192, 192);
const QColor kWeekday(192, 192, 255);

// Gives names such as "lblDay(12)".
QString indexedName(const char *array, std::size_t index)
{
    return QString::fromLatin1(array) + u'(' + QString::number(index) + u')';
}

// A cell of the grid: opaque, in its column's colour, Mincho 18 pt.
platform::design::Look cellLook(std::size_t column)
{
    return {.family = platform::kMincho,
            .points = 18,
            .background = column == 0 || column == 6 ? kWeekend : kWeekday};
}

} // namespace

frmCarender::frmCarender(platform::WindowRuntime &runtime) : Form(runtime)
{
    namespace design = platform::design;
    // The button face of the system's colours, whatever the theme.
    design::window(this, u"カレンダー"_s);
    // The window is filled with the palette's button colour instead of its usual window colour.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    QIcon icon;
    icon.addFile(u":/icons/calendar-16.png"_s);
    icon.addFile(u":/icons/calendar-32.png"_s);
    setWindowIcon(icon);

    lblTitle = design::label(
        this, {u"lblTitle"_s,
               {240, 120, 0, 0},
               {},
               {.family = platform::kGothic, .points = 12, .text = QColor(0, 0, 255)}});
    // The label was placed with zero size, so it takes the size of its font and (as yet empty)
    // text.
    lblTitle->adjustSize();

    const QStringList weekdays = {u"日"_s, u"月"_s, u"火"_s, u"水"_s, u"木"_s, u"金"_s, u"土"_s};
    for (std::size_t i = 0; i < lblWeek.size(); ++i) {
        // A plain single line sets the names apart from the day numbers below them; only the
        // name of Sunday is red.
        design::Look look = cellLook(i);
        look.border = true;
        if (i == 0)
            look.text = QColor(255, 0, 0);
        // Weekday labels form one row at y 480, starting at x 600 and 720 apart.
        lblWeek[i] = design::label(this, {indexedName("lblWeek", i),
                                          {600 + 720 * int(i), 480, kCellSize, kCellSize},
                                          weekdays[qsizetype(i)],
                                          look});
        // 「日」 alone is read as a word of its own; the full name is what the column means.
        lblWeek[i]->setAccessibleName(calendar::weekdayName(int(i)));
    }
    // Cell k sits in column k % 7 and row k / 7, so the last cell, 36, is the Monday of the sixth
    // row.
    for (std::size_t k = 0; k < lblDay.size(); ++k) {
        const int column = int(k % 7);
        const int row = int(k / 7);
        lblDay[k] =
            design::label(this, {indexedName("lblDay", k),
                                 {600 + 720 * column, 1200 + 600 * row, kCellSize, kCellSize},
                                 {},
                                 cellLook(std::size_t(column))});
    }

    Image1 =
        design::image(this, {u"Image1"_s, {3000, 4920, 480, 480}}, u":/pictures/arrow-left.png"_s);
    Image2 =
        design::image(this, {u"Image2"_s, {3480, 4920, 480, 480}}, u":/pictures/arrow-right.png"_s);
    Command1 = design::button(this, {u"Command1"_s, {4920, 4920, 852, 372}, u"戻る"_s});
    // The button starts with keyboard focus, so Enter or Space closes the window.
    Command1->setFocus();
    Image1->setAccessibleName(u"前の月"_s);
    Image2->setAccessibleName(u"次の月"_s);

    // QLabel has no clicked signal; the filter turns a release on either picture into a call to
    // its Image*_Click.
    Image1->installEventFilter(this);
    Image2->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &frmCarender::Command1_Click);
    design::resizeInner(this, 5805, 5385);
}

bool frmCarender::eventFilter(QObject *watched, QEvent *event)
{
    // A click is a left-button release over the picture it was pressed on.
    if ((watched == Image1 || watched == Image2) && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *image = static_cast<QWidget *>(watched);
        if (mouse->button() == Qt::LeftButton &&
            image->rect().contains(mouse->position().toPoint())) {
            if (watched == Image1)
                Image1_Click();
            else
                Image2_Click();
            // Returning true consumes the release; other events go on to the base class.
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void frmCarender::Form_Load()
{
    // The date comes from the runtime's environment.
    const QDate today = env().today();
    m_year = today.year();
    m_month = today.month();
    m_today = today.day();
    setTitle(calendar::openingTitle(today));
    fillGrid();
}

void frmCarender::Image1_Click()
{
    showStep(-1);
}

void frmCarender::Image2_Click()
{
    showStep(+1);
}

void frmCarender::Command1_Click()
{
    platform::WindowRuntime::unload(this);
}

void frmCarender::showStep(int months)
{
    // Beyond the years 100 … 9999 there is no date to show: the step is not taken.
    const std::optional<calendar::YearMonth> next = calendar::step({m_year, m_month}, months);
    if (!next)
        return;
    m_year = next->year;
    m_month = next->month;
    setTitle(calendar::stepTitle(m_year, m_month));
    fillGrid();
}

void frmCarender::fillGrid()
{
    const std::array<int, calendar::kCells> cells = calendar::monthCells(m_year, m_month);
    for (std::size_t k = 0; k < lblDay.size(); ++k) {
        // An empty cell gets both an empty text and an empty accessible name.
        lblDay[k]->setText(cells[k] == 0 ? QString() : QString::number(cells[k]));
        lblDay[k]->setAccessibleName(calendar::cellName(m_year, m_month, cells[k]));
    }
}

void frmCarender::setTitle(const QString &title)
{
    lblTitle->setText(title);
    // Refits the label, because the opening title (with a day) and the step title differ in
    // length.
    lblTitle->adjustSize();
}
