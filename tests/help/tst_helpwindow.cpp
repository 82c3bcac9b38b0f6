/*
 * Checks the help window against a Help.txt in a temporary folder. Each test writes the file, puts
 * a folder in its place, or leaves it absent. It then opens the window through the runtime held by
 * WindowTestCase and checks three things: the text box, the messages collected by the fake
 * environment, and the bytes left on disk. init and cleanup call the base class's set-up and
 * tear-down around every test function. Each data-driven test has a _data method that fills named
 * columns, which its partner fetches by the same names.
 */
#include "fakeenvironment.h"
#include "help/frmHelp.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "windowtestcase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The only message the window is expected to report when Help.txt cannot be read. Message lists
// are compared whole, so an absent file and a folder must each give exactly one of these.
const QString kMissing = u"Help.txtファイルがありません。"_s;

} // namespace

// The help window: what it shows of Help.txt, when it reads it, and its layout.
class tst_HelpWindow : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loading_data();
    void loading();
    void missingFileIsReportedOncePerOpening();
    void fileIsReadOncePerLoading();
    void design();
    void menuBarKeepsMenuColour();
    void textFillsClientArea_data();
    void textFillsClientArea();

private:
    // Creates or truncates Help.txt. A failed QVERIFY or QCOMPARE here fails the test but returns
    // only from this helper, so the caller goes on and may report a second, confusing failure.
    void writeHelp(const QByteArray &bytes);
    QString helpPath() const { return m_dir->filePath(u"Help.txt"_s); }
};

void tst_HelpWindow::initTestCase()
{
    // Runs once before any window is built, so font family checks see the substituted faces.
    platform::installFontSubstitutions();
}

void tst_HelpWindow::init()
{
    setUpWindows();
}

void tst_HelpWindow::cleanup()
{
    tearDownWindows();
}

void tst_HelpWindow::writeHelp(const QByteArray &bytes)
{
    QFile file(helpPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The rows cover decoding and line breaks. CRLF becomes \n, and every line, the last included,
// ends in \n; for example "one\r\ntwo" shows "one\ntwo\n".
void tst_HelpWindow::loading_data()
{
    QTest::addColumn<QString>("fixture"); // "file", "missing" or "folder"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("messages");

    // The bytes are CP932 and must be decoded as such; decoding them as UTF-8 or Latin-1 would not
    // give the expected text.
    QTest::newRow("nominal: CP932 lines") << u"file"_s
                                          << QByteArray("\x93\xfa\x8b\x4c\r\n"
                                                        "\x83\x77\x83\x8b\x83\x76\r\n")
                                          << u"日記\nヘルプ\n"_s << QStringList();
    // By the row's name, the expected text holds characters outside plain Shift_JIS, so a narrower
    // codec fails this row.
    QTest::newRow("nominal: CP932-only and half-width characters")
        << u"file"_s << QByteArray("\x87\x40\x81\x60\xb1\xdd\r\n") << u"①～ｱﾝ\n"_s << QStringList();
    // An empty file is not treated as a missing one: it shows nothing and reports nothing.
    QTest::newRow("edge: empty file") << u"file"_s << QByteArray() << QString() << QStringList();
    QTest::newRow("edge: last line without a break")
        << u"file"_s << QByteArray("one\r\ntwo") << u"one\ntwo\n"_s << QStringList();
    QTest::newRow("edge: final break adds no empty line")
        << u"file"_s << QByteArray("one\r\ntwo\r\n") << u"one\ntwo\n"_s << QStringList();
    QTest::newRow("edge: blank lines are kept") << u"file"_s << QByteArray("one\r\n\r\n\r\ntwo\r\n")
                                                << u"one\n\n\ntwo\n"_s << QStringList();
    // A lone break shows as one empty line, "\n", not as an empty string.
    QTest::newRow("edge: a single break")
        << u"file"_s << QByteArray("\r\n") << u"\n"_s << QStringList();
    QTest::newRow("robustness: no Help.txt")
        << u"missing"_s << QByteArray() << QString() << QStringList{kMissing};
    // Opening a directory as a file fails, so the window must report it exactly as it reports a
    // missing file.
    QTest::newRow("robustness: Help.txt is a folder")
        << u"folder"_s << QByteArray() << QString() << QStringList{kMissing};
}

void tst_HelpWindow::loading()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QStringList, messages);

    // For "missing" nothing is created, so Help.txt stays absent in the fresh temporary folder.
    if (fixture == u"file"_s)
        writeHelp(bytes);
    else if (fixture == u"folder"_s)
        QVERIFY(QDir(m_dir->path()).mkdir(u"Help.txt"_s));

    // The window is expected to have read the file by the time showModeless returns, so the checks
    // follow at once with no waiting.
    frmHelp *w = m_runtime->showModeless<frmHelp>();
    QVERIFY(w->isVisible());
    QCOMPARE(w->Text1->toPlainText(), shown);
    QCOMPARE(m_env->messages, messages);
    // The window only reads.
    if (fixture == u"file"_s) {
        // Reading the bytes back proves the window neither rewrote nor converted the file, for
        // example to LF endings or UTF-8.
        QFile file(helpPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
}

void tst_HelpWindow::missingFileIsReportedOncePerOpening()
{
    frmHelp *w = m_runtime->showModeless<frmHelp>();
    QCOMPARE(m_env->messages, QStringList{kMissing});
    // While the window is open, showModeless returns the same instance and adds no message. The
    // report belongs to loading, not to bringing the window forward.
    QCOMPARE(m_runtime->showModeless<frmHelp>(), w);
    QCOMPARE(m_env->messages, QStringList{kMissing});

    w->close();
    m_runtime->showModeless<frmHelp>();
    // Closing and opening again loads afresh, so the failure is reported a second time.
    QCOMPARE(m_env->messages, (QStringList{kMissing, kMissing}));

    // Once the file is there, the next opening shows it without a message.
    m_runtime->find<frmHelp>()->close();
    writeHelp("here\r\n");
    QCOMPARE(m_runtime->showModeless<frmHelp>()->Text1->toPlainText(), u"here\n"_s);
    // Still two messages: the successful load added none.
    QCOMPARE(m_env->messages.size(), 2);
}

void tst_HelpWindow::fileIsReadOncePerLoading()
{
    writeHelp("first\r\n");
    // QPointer clears itself when the window is destroyed, which the later QTRY_VERIFY relies on.
    QPointer<frmHelp> w = m_runtime->showModeless<frmHelp>();
    QCOMPARE(w->Text1->toPlainText(), u"first\n"_s);

    // The user may edit what is shown; bringing the window to the front keeps it.
    QVERIFY(!w->Text1->isReadOnly());
    w->Text1->appendPlainText(u"note"_s);
    const QString edited = w->Text1->toPlainText();
    writeHelp("second\r\n");
    // The file now holds "second", yet the text stays as edited. The file is read only when a
    // window is loaded, not each time it is shown.
    QCOMPARE(m_runtime->showModeless<frmHelp>(), w.data());
    QCOMPARE(w->Text1->toPlainText(), edited);

    // Closed and opened again, it shows the file as it is now.
    w->close();
    // Destruction may come after close returns, so QTRY_VERIFY polls until the pointer clears.
    // Otherwise showModeless could hand back the old window with the old text.
    QTRY_VERIFY(w.isNull());
    QCOMPARE(m_runtime->showModeless<frmHelp>()->Text1->toPlainText(), u"second\n"_s);
    QFile file(helpPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second\r\n"));
}

void tst_HelpWindow::design()
{
    writeHelp("x\r\n");
    frmHelp *w = m_runtime->showModeless<frmHelp>();
    QCOMPARE(w->objectName(), u"frmHelp"_s);
    QCOMPARE(w->windowTitle(), u"Help"_s);
    // The window's own background is fixed at this grey; menuBarKeepsMenuColour checks that the
    // menu bar does not take it.
    QCOMPARE(w->palette().color(QPalette::Window), QColor(192, 192, 192));

    // One command on the menu bar itself, without a drop-down.
    const QList<QAction *> bar = w->menuBar()->actions();
    QCOMPARE(bar.size(), 1);
    QCOMPARE(bar[0], w->mnuModoru);
    QCOMPARE(bar[0]->objectName(), u"mnuModoru"_s);
    QCOMPARE(bar[0]->text(), u"日記へ戻る"_s);
    // The command sits directly on the bar with no menu of its own, so a click triggers it at
    // once.
    QVERIFY(!bar[0]->menu());

    QCOMPARE(w->findChild<QPlainTextEdit *>(u"Text1"_s), w->Text1);
    // The design size is in twips and converted against w by platform::twipsSize, so the test and
    // the window use the same conversion.
    QCOMPARE(w->centralWidget()->size(), platform::twipsSize(9750, 6495, w));
    QCOMPARE(w->Text1->palette().color(QPalette::Base), QColor(224, 224, 224));
    QCOMPARE(w->Text1->font().family(), platform::kGothic);
    QCOMPARE(w->Text1->font().pointSizeF(), 12.0);
    QCOMPARE(w->Text1->font().weight(), QFont::Normal);
    // A vertical scroll bar only, so long lines wrap at the box's edge.
    QCOMPARE(w->Text1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w->Text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The bar is visible even though "x" fits in one line, so it is shown at all times rather than
    // only when needed.
    QVERIFY(w->Text1->verticalScrollBar()->isVisible());
}

void tst_HelpWindow::menuBarKeepsMenuColour()
{
    writeHelp("x\r\n");
    frmHelp *w = m_runtime->showModeless<frmHelp>();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A menu bar of a window without a colour of its own, with the same command on it.
    QMainWindow plain;
    // A native menu bar, as on macOS, would draw outside the widget, and grab() would give nothing
    // comparable.
    plain.menuBar()->setNativeMenuBar(false);
    plain.menuBar()->addAction(w->mnuModoru->text());
    // Same size as the help window so the two grabs can be compared pixel for pixel.
    plain.resize(w->size());
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));

    const QImage help = w->menuBar()->grab().toImage();
    const QImage usual = plain.menuBar()->grab().toImage();
    QCOMPARE(help.size(), usual.size());
    // Beside the command, where the bar shows nothing but its background.
    const QPoint empty(help.width() - 4, help.height() / 2);
    QCOMPARE(QColor(help.pixel(empty)), QColor(usual.pixel(empty)));
    QVERIFY(QColor(help.pixel(empty)) != QColor(192, 192, 192));

    // And it follows a change of theme while the window is open.
    const QPalette saved = QApplication::palette();
    // The guard restores the application palette even when a failed QCOMPARE returns early, so
    // later tests see the original theme.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    // The menu bar takes the new application colours, while the window keeps its fixed grey.
    QCOMPARE(w->menuBar()->palette().color(QPalette::Window), QColor(45, 45, 48));
    QCOMPARE(w->menuBar()->palette().color(QPalette::WindowText), QColor(235, 235, 235));
    QCOMPARE(w->palette().color(QPalette::Window), QColor(192, 192, 192));
}

void tst_HelpWindow::textFillsClientArea_data()
{
    // The rows include sizes well above and below the design size, and extremes where the menu bar
    // takes most of the height.
    QTest::addColumn<QSize>("size"); // the window's, in pixels
    QTest::newRow("nominal: larger") << QSize(900, 700);
    QTest::newRow("nominal: smaller") << QSize(300, 200);
    QTest::newRow("edge: wide and flat") << QSize(1200, 80);
    QTest::newRow("edge: hardly more than the menu bar") << QSize(160, 30);
}

void tst_HelpWindow::textFillsClientArea()
{
    QFETCH(QSize, size);
    frmHelp *w = m_runtime->showModeless<frmHelp>();
    // The first display counts as a resize.
    QCOMPARE(w->Text1->geometry(), w->centralWidget()->rect());
    QVERIFY(!w->Text1->geometry().isEmpty());

    w->resize(size);
    const int menu = w->menuBar()->height();
    // The client area starts below the menu bar and spans the full width. With a 900×700 window
    // and a 20-pixel bar, it would be QRect(0, 20, 900, 680).
    QCOMPARE(w->centralWidget()->geometry(), QRect(0, menu, w->width(), w->height() - menu));
    QCOMPARE(w->Text1->geometry(), QRect(QPoint(0, 0), w->centralWidget()->size()));

    const QSize design = platform::twipsSize(9750, 6495, w);
    // The menu bar's height is added so that the client area, not the whole window, gets the
    // design size.
    w->resize(design.width(), design.height() + menu);
    QCOMPARE(w->Text1->geometry(), QRect(QPoint(0, 0), design));
}

QTEST_MAIN(tst_HelpWindow)
#include "tst_helpwindow.moc"
