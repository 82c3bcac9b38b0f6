/*
 * Checks the designed windows against their design: twip sizes turn into the expected pixels at 96
 * dpi, controls sit at hand-worked geometries, fixed-colour texts keep their colours and a WCAG
 * contrast of at least 4.5 under a dark palette and as actually drawn, system-coloured controls
 * take the dark palette, and Return or Enter clicks only the focused button. Each data-driven slot
 * names a window by string, and open() maps that name to a form shown modeless through m_runtime.
 * init and cleanup wrap every row in setUpWindows and tearDownWindows. Rows that change the
 * application palette hold a PaletteGuard, so each row starts from the palette saved before it.
 */
#include "calendar/frmCarender.h"
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fonts/frmFont.h"
#include "help/frmHelp.h"
#include "help/frmVersion.h"
#include "password/frmFirst.h"
#include "password/frmStart.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "platform/richtextbox.h"
#include "windowtestcase.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>

using namespace Qt::StringLiterals;

// What every designed window shares: its size in pixels, colours a theme cannot spoil, and
// buttons that answer the keyboard.
class tst_DesignedWindows : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any row opens a window, so every window is laid out with the same font
    // substitutions.
    void initTestCase();
    void init();
    void cleanup();

    void twipsAtStandardDpi_data();
    void twipsAtStandardDpi();
    void controlsAtDesignPixels_data();
    void controlsAtDesignPixels();

    void fixedBackgroundsReadableUnderDarkTheme_data();
    void fixedBackgroundsReadableUnderDarkTheme();
    void fixedColourTextReadableAsDrawn_data();
    void fixedColourTextReadableAsDrawn();
    void systemColoursFollowDarkTheme_data();
    void systemColoursFollowDarkTheme();

    void enterClicksFocusedButton_data();
    void enterClicksFocusedButton();

private:
    // Unknown names give nullptr, which the QVERIFY(w) in each test turns into a failed row rather
    // than a crash.
    QWidget *open(const QString &window);
};

namespace {

// WCAG's relative luminance and contrast ratio.
qreal luminance(const QColor &color)
{
    // Turns an sRGB channel in 0..1 into linear light: a straight division at or below 0.03928, a
    // 2.4 power above it. A full channel of 1 stays 1, so white has luminance 1 and black 0.
    const auto channel = [](qreal c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so luminance stays in 0..1.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

qreal contrast(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The lighter colour always goes on top, so argument order does not matter and the ratio runs
    // from 1 (equal colours) to 21 (black on white: 1.05 / 0.05).
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QPalette darkPalette()
{
    QPalette dark;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 30);
    const QColor text(235, 235, 235);
    // Only the Active and Inactive groups are set; Disabled keeps its default colours. Light text
    // (235) on dark fills (45 or 30) is what the tests compare fixed and system colours against.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ButtonText, text);
    }
    return dark;
}

// Where a control's text is drawn, in its own coordinates: inside its frame, or a frame's
// caption alone.
QRect textArea(const QWidget *widget)
{
    // For a group box the style is asked for the label sub-control of an option filled from the
    // box, so the result covers the caption alone and not the frame or children.
    if (const auto *box = qobject_cast<const QGroupBox *>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                            box);
    }
    // Other frames give their contents rect, which leaves out the border so its pixels do not
    // count toward the drawn colours.
    if (const auto *frame = qobject_cast<const QFrame *>(widget))
        return frame->contentsRect();
    return widget->rect();
}

// Restores the application's palette when a test ends, whichever way it ends.
struct PaletteGuard
{
    // The palette is saved when the guard is built, so the guard must be declared before the
    // test's setPalette; the destructor runs even when a QVERIFY returns early.
    QPalette saved = QApplication::palette();
    ~PaletteGuard() { QApplication::setPalette(saved); }
};

} // namespace

void tst_DesignedWindows::initTestCase()
{
    platform::installFontSubstitutions();
}

void tst_DesignedWindows::init()
{
    setUpWindows();
}

void tst_DesignedWindows::cleanup()
{
    tearDownWindows();
}

QWidget *tst_DesignedWindows::open(const QString &window)
{
    // A plain chain of string comparisons; each name matches the form class it opens.
    if (window == u"frmFirst"_s)
        return m_runtime->showModeless<frmFirst>();
    if (window == u"frmStart"_s)
        return m_runtime->showModeless<frmStart>();
    if (window == u"frmCarender"_s)
        return m_runtime->showModeless<frmCarender>();
    if (window == u"frmFont"_s)
        return m_runtime->showModeless<frmFont>();
    if (window == u"frmHelp"_s)
        return m_runtime->showModeless<frmHelp>();
    if (window == u"frmVersion"_s)
        return m_runtime->showModeless<frmVersion>();
    if (window == u"frmNikki"_s)
        return m_runtime->showModeless<frmNikki>();
    return nullptr;
}

void tst_DesignedWindows::twipsAtStandardDpi_data()
{
    QTest::addColumn<QSize>("twips");
    QTest::addColumn<QSize>("pixels");

    // At 96 dpi there are 15 twips to the pixel: 8970 / 15 = 598 and 7125 / 15 = 475.
    QTest::newRow("nominal: the main window") << QSize(8970, 7125) << QSize(598, 475);
    QTest::newRow("nominal: one inch") << QSize(1440, 1440) << QSize(96, 96);
    QTest::newRow("nominal: one pixel") << QSize(15, 15) << QSize(1, 1);
    // 7 / 15 = 0.47 rounds down to 0 and 8 / 15 = 0.53 rounds up to 1, so the conversion rounds to
    // the nearest pixel rather than truncating.
    QTest::newRow("edge: to the nearest pixel") << QSize(7, 8) << QSize(0, 1);
    QTest::newRow("edge: nothing") << QSize(0, 0) << QSize(0, 0);
}

void tst_DesignedWindows::twipsAtStandardDpi()
{
    QFETCH(QSize, twips);
    QFETCH(QSize, pixels);
    // The expected pixels only hold at 96 logical dpi, so the row fails on that first instead of
    // comparing sizes made at another scale.
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), 96.0);
    QCOMPARE(platform::twipsSize(twips.width(), twips.height()), pixels);
}

void tst_DesignedWindows::controlsAtDesignPixels_data()
{
    // Pixels worked out by hand at 96 dpi (15 twips to the pixel); an empty name is the
    // window's inner area.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("pixels");

    QTest::newRow("frmFirst") << u"frmFirst"_s << QString() << QRect(0, 0, 487, 223);
    QTest::newRow("frmFirst Text1") << u"frmFirst"_s << u"Text1"_s << QRect(24, 56, 225, 25);
    QTest::newRow("frmFirst cmdEnd") << u"frmFirst"_s << u"cmdEnd"_s << QRect(272, 176, 65, 33);
    QTest::newRow("frmFirst Text3") << u"frmFirst"_s << u"Text3"_s << QRect(0, 16, 129, 201);
    QTest::newRow("frmStart") << u"frmStart"_s << QString() << QRect(0, 0, 387, 238);
    QTest::newRow("frmStart cmdOk") << u"frmStart"_s << u"cmdOk"_s << QRect(296, 80, 57, 33);
    QTest::newRow("frmStart Text2") << u"frmStart"_s << u"Text2"_s << QRect(48, 160, 233, 65);
    QTest::newRow("frmCarender") << u"frmCarender"_s << QString() << QRect(0, 0, 387, 359);
    QTest::newRow("frmCarender lblWeek(6)")
        << u"frmCarender"_s << u"lblWeek(6)"_s << QRect(328, 32, 33, 33);
    QTest::newRow("frmCarender lblDay(36)")
        << u"frmCarender"_s << u"lblDay(36)"_s << QRect(88, 280, 33, 33);
    QTest::newRow("frmCarender Command1")
        << u"frmCarender"_s << u"Command1"_s << QRect(328, 328, 57, 25);
    QTest::newRow("frmFont List1") << u"frmFont"_s << u"List1"_s << QRect(16, 40, 153, 340);
    QTest::newRow("frmFont Command1") << u"frmFont"_s << u"Command1"_s << QRect(328, 216, 57, 33);
    // The help text box fills the whole 650 by 433 inner area, from its origin.
    QTest::newRow("frmHelp inner area") << u"frmHelp"_s << u"Text1"_s << QRect(0, 0, 650, 433);
    QTest::newRow("frmVersion") << u"frmVersion"_s << QString() << QRect(0, 0, 379, 246);
    QTest::newRow("frmVersion Label1") << u"frmVersion"_s << u"Label1"_s << QRect(40, 16, 273, 41);
    QTest::newRow("frmVersion cmdVerNext")
        << u"frmVersion"_s << u"cmdVerNext"_s << QRect(296, 216, 57, 25);
    // The main window's controls follow its inner area once it is laid out; the area's
    // place below the menu bar is not checked.
    QTest::newRow("frmNikki inner area")
        << u"frmNikki"_s << u"innerArea"_s << QRect(0, 0, 598, 475);
    // The editor's 455 rows plus a 3-pixel gap put the 17-pixel status bar at 458, ending at 475,
    // the inner area's height.
    QTest::newRow("frmNikki RichTextBox1")
        << u"frmNikki"_s << u"RichTextBox1"_s << QRect(0, 0, 598, 455);
    QTest::newRow("frmNikki StatusBar1")
        << u"frmNikki"_s << u"StatusBar1"_s << QRect(0, 458, 598, 17);
}

void tst_DesignedWindows::controlsAtDesignPixels()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, pixels);

    QWidget *w = open(window);
    QVERIFY(w);
    // Waiting for exposure lets the window be shown and laid out before any size is read.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // An empty control name checks the window's own size; its position on the screen is not
    // compared.
    if (control.isEmpty()) {
        QCOMPARE(w->size(), pixels.size());
        return;
    }
    // findChild searches all descendants by object name, so names such as "lblWeek(6)" are matched
    // exactly as written.
    const auto *widget = w->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    // The main window's inner area starts below a menu bar whose height the font decides.
    const auto *main = qobject_cast<QMainWindow *>(w);
    // Only the size of the main window's central widget is compared, since its top edge moves with
    // the menu bar's height.
    if (main && main->centralWidget() == widget)
        QCOMPARE(widget->size(), pixels.size());
    else
        QCOMPARE(widget->geometry(), pixels);
}

void tst_DesignedWindows::fixedBackgroundsReadableUnderDarkTheme_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");

    // Light tints and black; the data rows expect these exact colours to survive the dark palette.
    const QColor black(0, 0, 0);
    const QColor yellow(255, 255, 192);
    const QColor pink(255, 192, 192);
    const QColor blue(192, 192, 255);

    QTest::newRow("frmFirst notice") << u"frmFirst"_s << u"Text3"_s << yellow << black;
    QTest::newRow("frmStart notice") << u"frmStart"_s << u"Text2"_s << yellow << black;
    QTest::newRow("calendar weekday name") << u"frmCarender"_s << u"lblWeek(3)"_s << blue << black;
    QTest::newRow("calendar Saturday name") << u"frmCarender"_s << u"lblWeek(6)"_s << pink << black;
    QTest::newRow("calendar Sunday number") << u"frmCarender"_s << u"lblDay(0)"_s << pink << black;
    QTest::newRow("calendar weekday number") << u"frmCarender"_s << u"lblDay(9)"_s << blue << black;
    // The version title is the one row with dark red text on its light background.
    QTest::newRow("version title") << u"frmVersion"_s << u"Label1"_s << yellow << QColor(192, 0, 0);
    QTest::newRow("version number") << u"frmVersion"_s << u"Label5"_s << yellow << black;
    QTest::newRow("version credit") << u"frmVersion"_s << u"Label3"_s << pink << black;
    QTest::newRow("version date") << u"frmVersion"_s << u"Label4"_s << pink << black;
    QTest::newRow("help text") << u"frmHelp"_s << u"Text1"_s << QColor(224, 224, 224) << black;
}

void tst_DesignedWindows::fixedBackgroundsReadableUnderDarkTheme()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QColor, background);
    QFETCH(QColor, text);

    // The guard goes first so the dark palette is undone however the row ends.
    PaletteGuard guard;
    QApplication::setPalette(darkPalette());
    QWidget *w = open(window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const auto *widget = w->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));

    // A text box draws on Base in Text, a label on Window in WindowText.
    // The diary editor draws with the text box inside it.
    const auto *edit = qobject_cast<const QPlainTextEdit *>(widget)
                           ? static_cast<const QPlainTextEdit *>(widget)
                           : widget->findChild<const QPlainTextEdit *>();
    const bool box = edit;
    // A text box's colours come from its viewport, which is the widget that paints the text area.
    const QPalette palette = box ? edit->viewport()->palette() : widget->palette();
    const QColor shownBackground = palette.color(box ? QPalette::Base : QPalette::Window);
    const QColor shownText = palette.color(box ? QPalette::Text : QPalette::WindowText);
    // Exact colours are compared before contrast, so a fixed colour replaced by the dark palette
    // fails even if the result happens to be readable.
    QCOMPARE(shownBackground, background);
    QCOMPARE(shownText, text);
    // Black on (255, 255, 192) gives about (0.966 + 0.05) / 0.05, roughly 20, well above 4.5.
    QVERIFY2(contrast(shownText, shownBackground) >= 4.5,
             qPrintable(u"contrast %1"_s.arg(contrast(shownText, shownBackground))));
}

void tst_DesignedWindows::fixedColourTextReadableAsDrawn_data()
{
    // Every text the layout colours, or puts on a colour of its own, under a light and a dark
    // theme. Today is Sunday 4 March 2001: cell 7 holds a Sunday, cell 9 a Tuesday.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    const QList<std::pair<const char *, const char *>> texts = {
        {"frmCarender", "lblTitle"},   {"frmCarender", "lblWeek(0)"}, {"frmCarender", "lblWeek(3)"},
        {"frmCarender", "lblWeek(6)"}, {"frmCarender", "lblDay(7)"},  {"frmCarender", "lblDay(9)"},
        {"frmFirst", "Frame2"},        {"frmFirst", "Text3"},         {"frmStart", "Text2"},
        {"frmVersion", "Label1"},      {"frmVersion", "Label5"},      {"frmVersion", "Label3"},
        {"frmVersion", "Label4"},      {"frmHelp", "Text1"},
    };
    // 14 window and control pairs times two themes make 28 rows, named like "dark frmCarender
    // lblTitle".
    for (const bool dark : {false, true}) {
        for (const auto &[window, control] : texts)
            QTest::addRow("%s %s %s", dark ? "dark" : "light", window, control)
                << dark << QString::fromLatin1(window) << QString::fromLatin1(control);
    }
}

void tst_DesignedWindows::fixedColourTextReadableAsDrawn()
{
    QFETCH(bool, dark);
    QFETCH(QString, window);
    QFETCH(QString, control);

    PaletteGuard guard;
    // The light run uses the style's standard palette, so the result does not depend on the
    // desktop's own colours.
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    // The program's own fonts: a face that lacks the text draws boxes, whose colour says
    // nothing of the text's.
    const QFont savedFont = QApplication::font();
    // The scope guard is built before the application fonts are installed, so the font is restored
    // on every exit from the row.
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(savedFont); });
    platform::installApplicationFonts();
    QWidget *w = open(window);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *widget = w->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    // A plain text edit draws its text in the viewport, so that widget is the one grabbed.
    if (auto *box = qobject_cast<QPlainTextEdit *>(widget))
        widget = box->viewport();

    // The pixels as drawn: the background is the colour most of them have, the text the
    // pixel that stands out from it most.
    const QImage shot = widget->grab(textArea(widget)).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    QVERIFY(!counts.isEmpty());
    // The strict comparison keeps the earlier key on a tie, and the hash's iteration order decides
    // which key that is.
    QRgb background = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    // Starting at 1, the least contrast there is, means an area of a single colour gives 1 and
    // fails; every distinct colour, antialiased edges included, is tried against the background.
    qreal best = 1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        best = qMax(best, contrast(QColor(it.key()), QColor(background)));
    QVERIFY2(best >= 4.5,
             qPrintable(u"contrast %1 on %2"_s.arg(best).arg(QColor(background).name())));
}

void tst_DesignedWindows::systemColoursFollowDarkTheme_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");

    // These controls are expected to follow the theme rather than carry fixed colours.
    QTest::newRow("frmFirst label") << u"frmFirst"_s << u"lblPas1"_s;
    QTest::newRow("frmFirst password box") << u"frmFirst"_s << u"Text1"_s;
    QTest::newRow("frmStart label") << u"frmStart"_s << u"Label1"_s;
    QTest::newRow("frmFont label") << u"frmFont"_s << u"Label2"_s;
    QTest::newRow("frmFont list") << u"frmFont"_s << u"List1"_s;
}

void tst_DesignedWindows::systemColoursFollowDarkTheme()
{
    QFETCH(QString, window);
    QFETCH(QString, control);

    PaletteGuard guard;
    const QPalette dark = darkPalette();
    QApplication::setPalette(dark);
    // No wait for exposure: the palette a widget resolves can be read without drawing it.
    QWidget *w = open(window);
    QVERIFY(w);
    const auto *widget = w->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    // inherits() matches by class name, subclasses included: labels are checked on WindowText, the
    // line edit and list on Text.
    const QPalette::ColorRole text =
        widget->inherits("QLabel") ? QPalette::WindowText : QPalette::Text;
    QCOMPARE(widget->palette().color(text), dark.color(text));
}

void tst_DesignedWindows::enterClicksFocusedButton_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");

    // Each window is tried with Return, Enter or both, on the buttons given.
    QTest::newRow("frmFirst cmdOk1, Return") << u"frmFirst"_s << u"cmdOk1"_s << int(Qt::Key_Return);
    QTest::newRow("frmFirst cmdEnd, Enter") << u"frmFirst"_s << u"cmdEnd"_s << int(Qt::Key_Enter);
    QTest::newRow("frmStart cmdOk, Return") << u"frmStart"_s << u"cmdOk"_s << int(Qt::Key_Return);
    QTest::newRow("frmStart cmdCancel, Enter")
        << u"frmStart"_s << u"cmdCancel"_s << int(Qt::Key_Enter);
    QTest::newRow("frmCarender Command1, Return")
        << u"frmCarender"_s << u"Command1"_s << int(Qt::Key_Return);
    QTest::newRow("frmFont Command1, Return")
        << u"frmFont"_s << u"Command1"_s << int(Qt::Key_Return);
    QTest::newRow("frmVersion cmdVerNext, Enter")
        << u"frmVersion"_s << u"cmdVerNext"_s << int(Qt::Key_Enter);
}

void tst_DesignedWindows::enterClicksFocusedButton()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(int, key);

    QWidget *w = open(window);
    QVERIFY(w);
    // Key events need an active window, so this waits for activation rather than only exposure.
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *push = w->findChild<QPushButton *>(button);
    QVERIFY2(push, qPrintable(button));
    push->setFocus();
    // The key is sent only once the button has the application's focus, so a failure here is about
    // focus and not about Enter.
    QCOMPARE(QApplication::focusWidget(), push);
    // Enter belongs to the focused button alone: none of the window's buttons is a default.
    for (const QPushButton *any : w->findChildren<QPushButton *>())
        QVERIFY2(!any->isDefault() && !any->autoDefault(), qPrintable(any->objectName()));

    QSignalSpy clicks(push, &QPushButton::clicked);
    // Enter is the keypad key and is sent with the keypad modifier; Return is sent without one.
    QTest::keyClick(push, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // Exactly one click: a second would mean another handler also answered the key.
    QCOMPARE(clicks.size(), 1);
}

QTEST_MAIN(tst_DesignedWindows)
#include "tst_designedwindows.moc"
