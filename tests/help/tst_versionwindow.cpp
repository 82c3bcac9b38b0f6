/*
 * Checks the version window's fixed content: sizes and positions in twips converted through the
 * platform helpers, background colours, fonts, keyboard focus, the built-in picture and the "戻る"
 * button. Each test opens the window with showModeless and inspects it directly. labels is data
 * driven over four labels, with one row per label. The class has no state or helpers of its own
 * and relies on WindowTestCase for its windows.
 */
#include "fakeenvironment.h"
#include "help/frmVersion.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "windowtestcase.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The version window: its fixed content, one instance, and "戻る".
class tst_VersionWindow : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void labels_data();
    void labels();
    void pictureAndButton();

private:
};

void tst_VersionWindow::initTestCase()
{
    platform::installFontSubstitutions();
}

void tst_VersionWindow::init()
{
    setUpWindows();
}

void tst_VersionWindow::cleanup()
{
    tearDownWindows();
}

void tst_VersionWindow::window()
{
    frmVersion *w = m_runtime->showModeless<frmVersion>();
    QCOMPARE(w->objectName(), u"frmVersion"_s);
    QCOMPARE(w->windowTitle(), u"Version"_s);
    // The window and Frame1 are each checked against their own twips figures, which are not the
    // same.
    QCOMPARE(w->size(), platform::twipsSize(5685, 3690, w));
    QCOMPARE(w->palette().color(QPalette::Window), QColor(192, 192, 255));
    QVERIFY(w->autoFillBackground());

    const auto *frame = w->findChild<QFrame *>(u"Frame1"_s);
    QVERIFY(frame);
    QCOMPARE(frame->parentWidget(), w);
    QCOMPARE(frame->geometry(), platform::twipsRect(0, 0, 5655, 3735, w));
    QCOMPARE(frame->palette().color(QPalette::Window), QColor(192, 192, 255));
    // Without autoFillBackground a child widget does not paint its palette's Window colour, so the
    // frame would show the window behind it.
    QVERIFY(frame->autoFillBackground());

    // Only the button takes the keyboard focus.
    for (const QWidget *child : w->findChildren<QWidget *>()) {
        if (child == w->cmdVerNext)
            QVERIFY(child->focusPolicy() & Qt::TabFocus);
        else
            QCOMPARE(child->focusPolicy(), Qt::NoFocus);
    }
}

void tst_VersionWindow::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // for Label3, the start of it
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QColor>("background");
    // An invalid QColor is the marker, checked with isValid in labels.
    QTest::addColumn<QColor>("foreground"); // invalid: the default text colour
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");

    // The title and version labels share the yellow background; the credit and date labels share
    // the pink one.
    const QColor yellow(255, 255, 192);
    const QColor pink(255, 192, 192);
    // Spaces inside the expected strings are part of the text and are compared exactly.
    QTest::newRow("nominal: title")
        << u"Label1"_s << u"ひ び き  帳 "_s << QRect(600, 240, 4095, 615) << yellow
        << QColor(192, 0, 0) << platform::kMincho << 29.25 << true;
    QTest::newRow("nominal: version")
        << u"Label5"_s << u"  Ｖeｒ 3.0"_s << QRect(3840, 960, 975, 255) << yellow << QColor()
        << platform::kGothic << 11.25 << false;
    // Only "制作" and its four spaces are given; the name that follows is checked loosely in labels.
    QTest::newRow("nominal: credit") << u"Label3"_s << u"制作    "_s << QRect(1080, 2640, 3255, 375)
                                     << pink << QColor() << platform::kMincho << 19.5 << false;
    QTest::newRow("nominal: date") << u"Label4"_s << u"1998年2月"_s << QRect(1080, 3120, 1335, 375)
                                   << pink << QColor() << platform::kGothic << 13.5 << false;
}

void tst_VersionWindow::labels()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, bold);

    frmVersion *w = m_runtime->showModeless<frmVersion>();
    const auto *label = w->findChild<QLabel *>(name);
    QVERIFY(label);
    // Every label belongs to Frame1, so its geometry is relative to the frame, not to the window.
    QCOMPARE(label->parentWidget(), w->Frame1);
    if (name == u"Label3"_s) {
        // "制作", four spaces, then a name.
        QVERIFY(label->text().startsWith(text));
        QVERIFY(label->text().size() > text.size());
        // Since the prefix already holds four spaces, a non-space right after it means exactly
        // four spaces precede the name.
        QVERIFY(!label->text().at(text.size()).isSpace());
    } else {
        QCOMPARE(label->text(), text);
    }
    QCOMPARE(label->geometry(),
             platform::twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), w));
    QVERIFY(label->autoFillBackground());
    QCOMPARE(label->palette().color(QPalette::Window), background);
    // For the default colour, a freshly made QLabel supplies the current theme's text colour, so
    // the row follows the theme instead of a fixed value.
    QCOMPARE(label->palette().color(QPalette::WindowText),
             foreground.isValid() ? foreground : QLabel().palette().color(QPalette::WindowText));
    QCOMPARE(label->font().family(), family);
    QCOMPARE(label->font().pointSizeF(), points);
    QCOMPARE(label->font().bold(), bold);
    // Exact equality: any added flag, such as vertical centring or word wrap, fails this check.
    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

void tst_VersionWindow::pictureAndButton()
{
    frmVersion *w = m_runtime->showModeless<frmVersion>();
    const auto *image = w->findChild<QLabel *>(u"Image1"_s);
    QCOMPARE(image->parentWidget(), w->Frame1);
    QCOMPARE(image->geometry(), platform::twipsRect(1200, 1080, 2190, 1305, w));
    // The picture is shown at its own pixel size and is not stretched to fill the label.
    QVERIFY(!image->hasScaledContents());
    QCOMPARE(image->pixmap().size(), QSize(146, 87)); // the picture is built in

    // The name after "制作" fits its label.
    QVERIFY(QFontMetrics(w->Label3->font()).horizontalAdvance(w->Label3->text()) <=
            w->Label3->width());

    const auto *button = w->findChild<QPushButton *>(u"cmdVerNext"_s);
    QCOMPARE(button->text(), u"戻る"_s);
    // The button is a child of the window, not of Frame1, but lies over the frame's area.
    QCOMPARE(button->parentWidget(), w);
    QCOMPARE(button->geometry(), platform::twipsRect(4440, 3240, 852, 372, w));
    // In front of the frame: a click on its middle reaches the button.
    QCOMPARE(w->childAt(button->geometry().center()), button);
}

QTEST_MAIN(tst_VersionWindow)
#include "tst_versionwindow.moc"
