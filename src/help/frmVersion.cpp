#include "help/frmVersion.h"

#include "platform/fonts.h"
#include "platform/geometry.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int kInnerWidth = 5685;
constexpr int kInnerHeight = 3690;

const QColor kBackground(192, 192, 255);
const QColor kYellow(255, 255, 192);
const QColor kPink(255, 192, 192);

void setColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// An opaque label that keeps its size, its text at the top left.
QLabel *fixedLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                   const QColor &background, const QString &family, qreal points, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    setColor(label, QPalette::Window, background);
    QFont font(family);
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    label->setFont(font);
    return label;
}

} // namespace

frmVersion::frmVersion(platform::WindowRuntime &runtime) : Form(runtime)
{
    setWindowTitle(u"Version"_s);
    setAutoFillBackground(true);
    setColor(this, QPalette::Window, kBackground);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(u"Frame1"_s);
    Frame1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Frame1->setGeometry(platform::twipsRect(0, 0, 5655, 3735, this));
    Frame1->setAutoFillBackground(true);
    setColor(Frame1, QPalette::Window, kBackground);

    Label1 = fixedLabel(Frame1, "Label1", u"ひ び き  帳 "_s,
                        platform::twipsRect(600, 240, 4095, 615, this), kYellow, platform::kMincho,
                        29.25, true);
    setColor(Label1, QPalette::WindowText, QColor(192, 0, 0));
    Label5 = fixedLabel(Frame1, "Label5", u"  Ｖeｒ 3.0"_s,
                        platform::twipsRect(3840, 960, 975, 255, this), kYellow, platform::kGothic,
                        11.25);

    Image1 = new QLabel(Frame1);
    Image1->setObjectName(u"Image1"_s);
    Image1->setGeometry(platform::twipsRect(1200, 1080, 2190, 1305, this));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap(u":/pictures/maple.png"_s));

    Label3 = fixedLabel(Frame1, "Label3", u"制作    Velmora"_s,
                        platform::twipsRect(1080, 2640, 3255, 375, this), kPink, platform::kMincho,
                        19.5);
    Label4 = fixedLabel(Frame1, "Label4", u"1998年2月"_s,
                        platform::twipsRect(1080, 3120, 1335, 375, this), kPink, platform::kGothic,
                        13.5);

    // On the window itself, in front of the frame's lower right corner.
    cmdVerNext = new QPushButton(u"戻る"_s, this);
    cmdVerNext->setObjectName(u"cmdVerNext"_s);
    cmdVerNext->setGeometry(platform::twipsRect(4440, 3240, 852, 372, this));
    cmdVerNext->setAutoDefault(false);
    cmdVerNext->raise();
    connect(cmdVerNext, &QPushButton::clicked, this, &frmVersion::cmdVerNext_Click);
    cmdVerNext->setFocus();

    resize(platform::twipsSize(kInnerWidth, kInnerHeight, this));
}

void frmVersion::cmdVerNext_Click()
{
    platform::WindowRuntime::unload(this);
}
