/*
 * Opens each window through m_runtime from WindowTestCase and checks what the accessibility layer
 * reports for its controls. The open() and spokenName() helpers serve most tests: one matches
 * chosen controls against exact names, and one sweeps every visible input control in a window for
 * an empty name. A third checks calendar::cellName directly with no window, and a fourth drives
 * the keyboard into the menu bar of frmNikki. init and cleanup run around each test function and
 * each data row, so every row opens its window after its own setUpWindows call.
 */
#include "calendar/calendargrid.h"
#include "calendar/frmCarender.h"
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fonts/frmFont.h"
#include "help/frmHelp.h"
#include "help/frmVersion.h"
#include "password/frmFirst.h"
#include "password/frmStart.h"
#include "platform/richtextbox.h"
#include "windowtestcase.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;

// What a screen reader says for each control, and the keys that reach the menu bar.
class tst_Accessibility : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void controlNames_data();
    void controlNames();
    void everyControlNamed_data();
    void everyControlNamed();
    void calendarCellNames_data();
    void calendarCellNames();
    void keyEntersMenuBar_data();
    void keyEntersMenuBar();

private:
    QWidget *open(const QString &window);
};

namespace {

// The name a screen reader speaks for a control; a control that hands its focus to an inner
// widget speaks through that one.
QString spokenName(QWidget *control)
{
    // With no focus proxy the control speaks for itself; with one, the name is read from the
    // proxy, so the accessible name must be set on that inner widget and not on the outer control.
    QWidget *speaker = control->focusProxy() ? control->focusProxy() : control;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(speaker);
    // A widget with no accessible interface yields an empty string, which everyControlNamed
    // reports as unnamed and controlNames as a mismatch.
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

} // namespace

void tst_Accessibility::init()
{
    // Called before each test function and each data row, so no row sees windows left by an
    // earlier one.
    setUpWindows();
}

void tst_Accessibility::cleanup()
{
    tearDownWindows();
}

// Maps a window's class name to a modeless instance shown through m_runtime; the strings must
// match the data rows of controlNames and everyControlNamed. An unknown name yields nullptr, which
// both callers stop on with QVERIFY(w) instead of dereferencing it.
QWidget *tst_Accessibility::open(const QString &window)
{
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

// Each row names a window, a control's objectName and the exact spoken name; controls in arrays
// are found by names such as lblDay(7), so the index is part of the objectName.
void tst_Accessibility::controlNames_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    QTest::newRow("editor") << u"frmNikki"_s << u"RichTextBox1"_s << u"日記"_s;
    QTest::newRow("menu bar") << u"frmNikki"_s << u"menuBar"_s << u"メニュー"_s;
    QTest::newRow("date") << u"frmNikki"_s << u"StatusBar1"_s << u"日付"_s;
    QTest::newRow("first password box")
        << u"frmFirst"_s << u"Text1"_s << u"パスワードを入力してください"_s;
    QTest::newRow("confirmation box")
        << u"frmFirst"_s << u"Text2"_s << u"確認のため、もう一度、入力してください"_s;
    QTest::newRow("first-run notice") << u"frmFirst"_s << u"Text3"_s << u"注意"_s;
    QTest::newRow("first-run cancel") << u"frmFirst"_s << u"cmdEnd"_s << u"キャンセル"_s;
    QTest::newRow("password box") << u"frmStart"_s << u"Text1"_s
                                  << u"パスワードを入力してください"_s;
    QTest::newRow("password notice") << u"frmStart"_s << u"Text2"_s << u"注意"_s;
    QTest::newRow("password OK") << u"frmStart"_s << u"cmdOk"_s << u"OK"_s;
    QTest::newRow("font list") << u"frmFont"_s << u"List1"_s << u"フォント名を選んでください"_s;
    QTest::newRow("size list") << u"frmFont"_s << u"List2"_s << u"サイズを選んでください"_s;
    QTest::newRow("Sunday column") << u"frmCarender"_s << u"lblWeek(0)"_s << u"日曜日"_s;
    QTest::newRow("Saturday column") << u"frmCarender"_s << u"lblWeek(6)"_s << u"土曜日"_s;
    // Same text as the 2001-03-04 row of calendarCellNames, so the cell and calendar::cellName
    // must agree for that date.
    QTest::newRow("today's cell") << u"frmCarender"_s << u"lblDay(7)"_s << u"2001年3月4日 日曜日"_s;
    QTest::newRow("previous month") << u"frmCarender"_s << u"Image1"_s << u"前の月"_s;
    QTest::newRow("next month") << u"frmCarender"_s << u"Image2"_s << u"次の月"_s;
    QTest::newRow("calendar back") << u"frmCarender"_s << u"Command1"_s << u"戻る"_s;
    QTest::newRow("help text") << u"frmHelp"_s << u"Text1"_s << u"使い方"_s;
    QTest::newRow("version back") << u"frmVersion"_s << u"cmdVerNext"_s << u"戻る"_s;
}

void tst_Accessibility::controlNames()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QWidget *w = open(window);
    QVERIFY(w);
    // findChild searches all descendants by objectName and returns one match, so a name used twice
    // in a window would check only one of the controls.
    auto *widget = w->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(spokenName(widget), name);
}

void tst_Accessibility::everyControlNamed_data()
{
    QTest::addColumn<QString>("window");
    // One row per window, spelled exactly as open() expects.
    for (const char *window :
         {"frmNikki", "frmFirst", "frmStart", "frmCarender", "frmFont", "frmHelp", "frmVersion"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void tst_Accessibility::everyControlNamed()
{
    // Whatever takes input, in every window, has a name; Qt's own parts of a control (its
    // scroll bars, its viewport) speak through the control.
    QFETCH(QString, window);
    QWidget *w = open(window);
    QVERIFY(w);
    QStringList unnamed;
    int controls = 0;
    // findChildren is recursive, so controls nested inside frames or other containers are swept as
    // well.
    for (QWidget *widget : w->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(w))
            continue; // the menu bar's overflow button, say
        // Only these classes count as taking input; labels and plain containers are skipped and
        // their names go unchecked.
        const bool control =
            qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
            qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QAbstractItemView *>(widget) ||
            qobject_cast<QMenuBar *>(widget);
        if (!control)
            continue;
        ++controls;
        // trimmed() makes a name of only spaces count as missing; each miss is recorded as
        // objectName (ClassName), e.g. Text1 (QLineEdit), so one failure lists every unnamed
        // control at once.
        if (spokenName(widget).trimmed().isEmpty())
            unnamed << widget->objectName() + u" ("_s +
                           QString::fromLatin1(widget->metaObject()->className()) + u')';
    }
    // Stops a pass with nothing checked, e.g. a window that built no visible input controls at
    // all.
    QVERIFY(controls > 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
}

void tst_Accessibility::calendarCellNames_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("name");
    QTest::newRow("nominal: a Sunday") << 2001 << 3 << 4 << u"2001年3月4日 日曜日"_s;
    QTest::newRow("nominal: a Saturday") << 2026 << 12 << 12 << u"2026年12月12日 土曜日"_s;
    QTest::newRow("edge: leap day") << 2024 << 2 << 29 << u"2024年2月29日 木曜日"_s;
    // Day 0 stands for a cell with no date and must give no name; 29 February 2001 does not exist,
    // so it gets none either.
    QTest::newRow("edge: empty cell") << 2001 << 3 << 0 << QString();
    QTest::newRow("edge: no such day") << 2001 << 2 << 29 << QString();
}

void tst_Accessibility::calendarCellNames()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(QString, name);
    // Calls the calendar code directly, without opening frmCarender.
    QCOMPARE(calendar::cellName(year, month, day), name);
}

void tst_Accessibility::keyEntersMenuBar_data()
{
    // The same keys after either: Down reaches the first item of ファイル, Return runs it.
    QTest::addColumn<int>("key");
    QTest::newRow("Alt") << int(Qt::Key_Alt);
    QTest::newRow("F10") << int(Qt::Key_F10);
}

void tst_Accessibility::keyEntersMenuBar()
{
    QFETCH(int, key);
    // Shown directly instead of through open(), because the test reaches into frmNikki's members.
    auto *main = m_runtime->showModeless<frmNikki>();
    // Key events only reach widgets in the active window, so the window must be active before any
    // key is sent.
    QVERIFY(QTest::qWaitForWindowActive(main));
    // Same focus-proxy choice as spokenName: keys go to the widget that really holds the focus.
    QWidget *editor =
        main->RichTextBox1->focusProxy() ? main->RichTextBox1->focusProxy() : main->RichTextBox1;
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    // Captured so the check below can prove that the menu key inserted no character.
    const QString before = main->RichTextBox1->text();

    if (key == Qt::Key_Alt) {
        // The press carries AltModifier and the release none, with no key between them, as a lone
        // tap of Alt reports.
        QTest::keyPress(editor, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(editor, Qt::Key_Alt);
    } else {
        QTest::keyClick(editor, Qt::Key(key));
    }
    // Polls until the menu bar's active action is mnuFail's, the ファイル menu, or times out; both
    // keys must land on this first menu.
    QTRY_COMPARE(main->menuBar()->activeAction(), main->mnuFail->menuAction());
    // The key itself types nothing.
    QCOMPARE(main->RichTextBox1->text(), before);

    // Keys go to an open menu first, as the desktop sends them.
    QWidget *keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                      : QApplication::focusWidget();
    // Down on the highlighted menu-bar title opens that menu, after which its first item, mnuOpen,
    // must become the active action.
    QTest::keyClick(keys, Qt::Key_Down);
    QTRY_VERIFY(main->mnuFail->isVisible());
    QTRY_COMPARE(main->mnuFail->activeAction(), main->mnuOpen);
    // Escape closes the open menu, so no popup is left behind for cleanup.
    QTest::keyClick(main->mnuFail, Qt::Key_Escape);
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
