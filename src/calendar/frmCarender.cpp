#include "calendar/frmCarender.h"

#include "calendar/calendargrid.h"
#include "platform/fonts.h"
#include "platform/geometry.h"

#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int kInnerWidth = 5805;
constexpr int kInnerHeight = 5385;
constexpr int kCellSize = 492;

const QColor kWeekend(255, 192, 192);
const QColor kWeekday(192, 192, 255);

QString indexedName(const char *array, std::size_t index)
{
    return QString::fromLatin1(array) + u'(' + QString::number(index) + u')';
}

// A label of the grid: opaque, in the column's colour, Mincho 18 pt, text at its top left.
QLabel *gridLabel(QWidget *parent, const QString &name, std::size_t column, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, column == 0 || column == 6 ? kWeekend : kWeekday);
    label->setPalette(palette);
    QFont font(platform::kMincho);
    font.setPointSizeF(18);
    font.setWeight(QFont::Normal);
    label->setFont(font);
    return label;
}

QLabel *arrowImage(QWidget *parent, const char *name, const QString &picture, int left)
{
    auto *image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setGeometry(platform::twipsRect(left, 4920, 480, 480, parent));
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setPixmap(QPixmap(picture));
    return image;
}

} // namespace

frmCarender::frmCarender(platform::WindowRuntime &runtime) : Form(runtime)
{
    setWindowTitle(u"カレンダー"_s);
    QIcon icon;
    icon.addFile(u":/icons/calendar-16.png"_s);
    icon.addFile(u":/icons/calendar-32.png"_s);
    setWindowIcon(icon);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(u"lblTitle"_s);
    lblTitle->move(platform::twipsToPixels(240, this), platform::twipsToPixels(120, this));
    QPalette titlePalette = lblTitle->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblTitle->setPalette(titlePalette);
    QFont titleFont(platform::kGothic);
    titleFont.setPointSizeF(12);
    titleFont.setWeight(QFont::Normal);
    lblTitle->setFont(titleFont);
    lblTitle->adjustSize();

    const QStringList weekdays = {u"日"_s, u"月"_s, u"火"_s, u"水"_s, u"木"_s, u"金"_s, u"土"_s};
    for (std::size_t i = 0; i < lblWeek.size(); ++i) {
        const int left = 600 + 720 * int(i);
        lblWeek[i] = gridLabel(this, indexedName("lblWeek", i), i,
                               platform::twipsRect(left, 480, kCellSize, kCellSize, this));
        lblWeek[i]->setText(weekdays[qsizetype(i)]);
        // A plain single line sets the names apart from the day numbers below them.
        lblWeek[i]->setFrameStyle(QFrame::Box | QFrame::Plain);
        lblWeek[i]->setLineWidth(1);
    }
    QPalette sundayPalette = lblWeek[0]->palette();
    sundayPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblWeek[0]->setPalette(sundayPalette);

    for (std::size_t k = 0; k < lblDay.size(); ++k) {
        const int column = int(k % 7);
        const int row = int(k / 7);
        lblDay[k] = gridLabel(
            this, indexedName("lblDay", k), std::size_t(column),
            platform::twipsRect(600 + 720 * column, 1200 + 600 * row, kCellSize, kCellSize, this));
    }

    Image1 = arrowImage(this, "Image1", u":/pictures/arrow-left.png"_s, 3000);
    Image2 = arrowImage(this, "Image2", u":/pictures/arrow-right.png"_s, 3480);
    Image1->installEventFilter(this);
    Image2->installEventFilter(this);

    Command1 = new QPushButton(u"戻る"_s, this);
    Command1->setObjectName(u"Command1"_s);
    Command1->setGeometry(platform::twipsRect(4920, 4920, 852, 372, this));
    Command1->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &frmCarender::Command1_Click);
    Command1->setFocus();

    resize(platform::twipsSize(kInnerWidth, kInnerHeight, this));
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
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void frmCarender::Form_Load()
{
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
    for (std::size_t k = 0; k < lblDay.size(); ++k)
        lblDay[k]->setText(cells[k] == 0 ? QString() : QString::number(cells[k]));
}

void frmCarender::setTitle(const QString &title)
{
    lblTitle->setText(title);
    lblTitle->adjustSize();
}
