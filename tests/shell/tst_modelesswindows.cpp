/*
 * Checks four windows opened beside the diary. For each, showing it twice gives the same widget,
 * each of its ways back removes it from the runtime and deletes it without ending the program, and
 * showing it afterwards gives a fresh, visible instance. The show and find helpers map a data
 * row's window name onto the runtime's templated showModeless and find calls, and give nullptr for
 * any other name. The test case's setUpWindows and tearDownWindows wrap every row, and m_runtime
 * and m_env come from there.
 */
#include "calendar/frmCarender.h"
#include "fakeenvironment.h"
#include "fonts/frmFont.h"
#include "help/frmHelp.h"
#include "help/frmVersion.h"
#include "platform/fonts.h"
#include "platform/richtextbox.h"
#include "windowtestcase.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;

// What every window opened beside the diary shares: one instance however often it is
// opened, and its own way back that unloads it without ending the program.
class tst_ModelessWindows : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void oneInstanceAndUnloading_data();
    void oneInstanceAndUnloading();

private:
    QWidget *show(const QString &window);
    QWidget *find(const QString &window) const;
};

void tst_ModelessWindows::initTestCase()
{
    // Runs once before the first row rather than in init, so every row starts from the same font
    // setup.
    platform::installFontSubstitutions();
}

void tst_ModelessWindows::init()
{
    // Called before every row and paired with tearDownWindows in cleanup, so each row gets its own
    // m_runtime and m_env.
    setUpWindows();
}

void tst_ModelessWindows::cleanup()
{
    tearDownWindows();
}

// A window type cannot travel through a QTest data column, so the row's QString is turned into the
// template call here; an unknown name gives nullptr, which the QVERIFY(w) after it reports.
QWidget *tst_ModelessWindows::show(const QString &window)
{
    if (window == u"frmHelp"_s)
        return m_runtime->showModeless<frmHelp>();
    if (window == u"frmVersion"_s)
        return m_runtime->showModeless<frmVersion>();
    if (window == u"frmCarender"_s)
        return m_runtime->showModeless<frmCarender>();
    if (window == u"frmFont"_s)
        return m_runtime->showModeless<frmFont>();
    return nullptr;
}

// Uses the same name-to-type mapping as show, but only looks the window up; nullptr means the
// runtime holds no instance of that type.
QWidget *tst_ModelessWindows::find(const QString &window) const
{
    if (window == u"frmHelp"_s)
        return m_runtime->find<frmHelp>();
    if (window == u"frmVersion"_s)
        return m_runtime->find<frmVersion>();
    if (window == u"frmCarender"_s)
        return m_runtime->find<frmCarender>();
    if (window == u"frmFont"_s)
        return m_runtime->find<frmFont>();
    return nullptr;
}

void tst_ModelessWindows::oneInstanceAndUnloading_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("way"); // a menu command or button; empty: the frame's close box
    // Each way is a child's objectName; the test tries it first as a QAction and then as a button,
    // so a row need not say which kind it is.
    QTest::newRow("nominal: help, 戻る") << u"frmHelp"_s << u"mnuModoru"_s;
    QTest::newRow("nominal: help, close box") << u"frmHelp"_s << QString();
    QTest::newRow("nominal: version, 戻る") << u"frmVersion"_s << u"cmdVerNext"_s;
    QTest::newRow("nominal: version, close box") << u"frmVersion"_s << QString();
    QTest::newRow("nominal: calendar, 戻る") << u"frmCarender"_s << u"Command1"_s;
    QTest::newRow("nominal: calendar, close box") << u"frmCarender"_s << QString();
    QTest::newRow("nominal: font chooser, OK") << u"frmFont"_s << u"Command1"_s;
    QTest::newRow("nominal: font chooser, 日記へ戻る") << u"frmFont"_s << u"mnuModoru"_s;
    QTest::newRow("nominal: font chooser, close box") << u"frmFont"_s << QString();
}

void tst_ModelessWindows::oneInstanceAndUnloading()
{
    QFETCH(QString, window);
    QFETCH(QString, way);

    // Opened again while open, the window only comes to the front.
    QPointer<QWidget> w = show(window);
    // w is a QPointer so that it turns null once the widget is deleted; the QTRY_VERIFY after the
    // way back waits for that.
    QVERIFY(w);
    QCOMPARE(show(window), w.data());
    QCOMPARE(find(window), w.data());
    int shown = 0;
    // Adding the bool counts visible top-level widgets whose objectName equals the row's name, so
    // a second visible instance would make the count 2; this relies on each window's objectName
    // matching the name used in the data.
    for (const QWidget *top : QApplication::topLevelWidgets())
        shown += top->objectName() == window && top->isVisible();
    QCOMPARE(shown, 1);

    // An empty way means the close box: QWidget::close sends the window the same close event the
    // frame would.
    if (way.isEmpty()) {
        w->close();
    } else if (auto *action = w->findChild<QAction *>(way)) {
        action->trigger();
    } else {
        auto *button = w->findChild<QAbstractButton *>(way);
        // When no action or button has that name, the message printed is the way itself.
        QVERIFY2(button, qPrintable(way));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // find must already be null right after the way back returns, while the widget itself may go
    // later, so the next line polls for its deletion.
    QVERIFY(!find(window));
    QTRY_VERIFY(w.isNull());
    // Zero calls shows that the way back unloaded only this window and did not end the program.
    QCOMPARE(m_env->endProgramCalls, 0);

    // The next opening loads a window afresh.
    QWidget *again = show(window);
    // The new window is checked by visibility and by find, not against w: w is null by now, and a
    // new allocation could reuse the old address.
    QVERIFY(again->isVisible());
    QCOMPARE(find(window), again);
}

QTEST_MAIN(tst_ModelessWindows)
#include "tst_modelesswindows.moc"
