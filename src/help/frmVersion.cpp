/*
 * Builds the static about window: coloured labels and a picture sit on a frame, and one button on
 * the window itself unloads it. Nothing is read or kept; the button's handler is the only
 * behaviour.
 */
#include "help/frmVersion.h"

#include "platform/designer.h"
#include "platform/fonts.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

const QColor kBackground(192, 192, 255); // &H00FFC0C0
const QColor kYellow(255, 255, 192);     // &H00C0FFFF
const QColor kPink(255, 192, 192);       // &H00C0C0FF

} // namespace

frmVersion::frmVersion(platform::WindowRuntime &runtime) : Form(runtime)
{
    namespace design = platform::design;
    using platform::kGothic;
    using platform::kMincho;
    // The window and the frame share one background, so any strip of the window the frame leaves
    // uncovered looks the same.
    design::window(this, u"Version"_s, {.background = kBackground});

    Frame1 =
        design::panel(this, {u"Frame1"_s, {0, 0, 5655, 3735}, {}, {.background = kBackground}});
    Label1 = design::label(Frame1, {u"Label1"_s,
                                    {600, 240, 4095, 615},
                                    u"ひ び き  帳 "_s,
                                    {.family = kMincho,
                                     .points = 29.25,
                                     .bold = true,
                                     .background = kYellow,
                                     .text = QColor(192, 0, 0)}});
    Label5 = design::label(Frame1, {u"Label5"_s,
                                    {3840, 960, 975, 255},
                                    u"  Ｖeｒ 3.0"_s,
                                    {.family = kGothic, .points = 11.25, .background = kYellow}});
    // The picture is loaded from a Qt resource path, so it must be compiled into the program's
    // resources.
    Image1 =
        design::image(Frame1, {u"Image1"_s, {1200, 1080, 2190, 1305}}, u":/pictures/maple.png"_s);
    Label3 = design::label(Frame1, {u"Label3"_s,
                                    {1080, 2640, 3255, 375},
                                    u"制作    Velmora"_s,
                                    {.family = kMincho, .points = 19.5, .background = kPink}});
    Label4 = design::label(Frame1, {u"Label4"_s,
                                    {1080, 3120, 1335, 375},
                                    u"1998年2月"_s,
                                    {.family = kGothic, .points = 13.5, .background = kPink}});
    // On the window itself, in front of the frame's lower right corner.
    cmdVerNext = design::button(this, {u"cmdVerNext"_s, {4440, 3240, 852, 372}, u"戻る"_s});
    // The button overlaps the frame's rectangle; raising it keeps the frame from hiding it.
    cmdVerNext->raise();
    // The focus starts on the button, so the keyboard can close the window at once.
    cmdVerNext->setFocus();

    connect(cmdVerNext, &QPushButton::clicked, this, &frmVersion::cmdVerNext_Click);
    design::resizeInner(this, 5685, 3690);
}

void frmVersion::cmdVerNext_Click()
{
    platform::WindowRuntime::unload(this);
}
