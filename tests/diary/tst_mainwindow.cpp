/*
 * Shows the diary's main window through the shared window test harness and checks what it looks
 * like and does right after start-up. The harness supplies a fake environment, m_env, which holds
 * today's date, a hook run for each modal window, a count of program-end calls and the messages
 * shown. Each test calls startUp, which sets the fake date before the window is shown. init and
 * cleanup wrap every test, and every data row, in setUpWindows and tearDownWindows. The areas
 * covered are the menu tree and which items are enabled, the dated heading, the layout at any
 * inner size, the caption and icon, the two ways the program ends, and undoing what an interrupted
 * save left behind.
 */
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fixtures.h"
#include "platform/geometry.h"
#include "platform/richtextbox.h"
#include "storage/stamp.h"
#include "windowtestcase.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// The main window as it stands right after start-up: menus, status bar, editor, layout.
class tst_MainWindow : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void menuTree();
    void noShortcutsOrMnemonics();
    void startupState_data();
    void startupState();
    void gateAnsweredAfterMidnight();
    void resizeKeepsEditorAboveStatusBar_data();
    void resizeKeepsEditorAboveStatusBar();
    void designSizeAndCaption();
    void closingEndsProgram();
    void endCommandEndsProgram();
    void leftoversOfAKilledRunClearedAtStartUp();

private:
    frmNikki *startUp(QDate today = QDate(2001, 3, 4));
};

// Qt Test calls this before every test function and before every data row, so no window or fake
// state carries over from one row to the next.
void tst_MainWindow::init()
{
    setUpWindows();
}

void tst_MainWindow::cleanup()
{
    tearDownWindows();
}

frmNikki *tst_MainWindow::startUp(QDate today)
{
    // The window reads the date while it starts up, so the date has to be set before the window is
    // shown.
    m_env->date = today;
    // Any password window the gate shows is answered by closing it: a first-run window then
    // lets the user through without storing anything.
    return m_runtime->showModeless<frmNikki>();
}

void tst_MainWindow::menuTree()
{
    frmNikki *w = startUp();
    const QList<QAction *> bar = w->menuBar()->actions();

    // Each top-level entry, then its drop-down items ("-" marks a separator).
    const QList<QPair<QString, QStringList>> expected = {
        {u"mnuFail ファイル"_s,
         {u"mnuOpen 今月の日記を表示"_s, u"mnuOtheropen 他の月の日記を表示"_s, u"Sep4 -"_s,
          u"mnuReSave 日記を上書き保存"_s, u"mnuSep2 -"_s, u"mnuClose 初期画面に戻る"_s,
          u"mnuSep1 -"_s, u"mnuEnd 終了"_s}},
        {u"mnuDaialy 日記を書く"_s, {}},
        {u"mnuFailSave 日記を保存"_s, {}},
        {u"mnuKarend カレンダー"_s, {u"mnuKareSel カレンダーを表示"_s}},
        {u"mnuEdit 編集"_s, {u"mnuCopy コピー"_s, u"mnuCut 切り取り"_s, u"mnuPast 貼り付け"_s}},
        {u"mnuFont フォント"_s, {u"mnuFontChenge フォント変更"_s, u"mnuColor カラー変更"_s}},
        {u"mnuBack 背景色"_s,
         {u"mnuWhite 白"_s, u"mnuSilver 灰色"_s, u"mnuYellow 黄色"_s, u"mnuBrown 茶色"_s}},
        {u"mnuHelp ヘルプ"_s,
         {u"mnuHowto 使い方"_s, u"mnuSep3 -"_s, u"mnuVersion バージョン情報"_s}},
    };
    // A separator has no text worth comparing, so it is shown as "-" after its name. For example,
    // a separator named Sep4 becomes "Sep4 -".
    auto describe = [](const QAction *a) {
        return a->objectName() + u' ' + (a->isSeparator() ? u"-"_s : a->text());
    };

    // The sizes are checked first so that indexing expected inside the loop cannot run past its
    // end.
    QCOMPARE(bar.size(), expected.size());
    for (qsizetype i = 0; i < bar.size(); ++i) {
        QCOMPARE(describe(bar[i]), expected[i].first);
        QStringList items;
        // mnuDaialy and mnuFailSave have no drop-down menu, so items stays empty and matches their
        // empty expected list.
        if (QMenu *menu = bar[i]->menu()) {
            QCOMPARE(menu->objectName(), bar[i]->objectName());
            for (const QAction *item : menu->actions()) {
                items << describe(item);
                QVERIFY2(!item->menu(), "no item opens a further drop-down");
            }
        }
        QCOMPARE(items, expected[i].second);
    }
}

void tst_MainWindow::noShortcutsOrMnemonics()
{
    frmNikki *w = startUp();
    const QList<QAction *> actions = w->findChildren<QAction *>();
    // This is a lower bound, so the loop cannot pass with nothing to check. The tree that menuTree
    // checks has 29 entries when separators are counted.
    QVERIFY(actions.size() >= 29);
    for (const QAction *a : actions) {
        // Each failure message names the action that failed.
        QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->objectName()));
        QVERIFY2(!a->text().contains(u'&'), qPrintable(a->objectName()));
        QVERIFY2(a->isVisible(), qPrintable(a->objectName()));
        QVERIFY2(!a->isCheckable(), qPrintable(a->objectName()));
    }
}

void tst_MainWindow::startupState_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("heading");
    // The heading is the year, month and day with no zero padding.
    QTest::newRow("nominal") << QDate(2001, 3, 4) << u"2001年3月4日"_s;
    QTest::newRow("edge: no leading zeros") << QDate(2002, 1, 9) << u"2002年1月9日"_s;
    QTest::newRow("edge: two-digit month and day") << QDate(2001, 12, 31) << u"2001年12月31日"_s;
}

void tst_MainWindow::startupState()
{
    QFETCH(QDate, today);
    QFETCH(QString, heading);
    frmNikki *w = startUp(today);

    QVERIFY(w->isVisible());
    QCOMPARE(w->statusText(), heading);
    // The editor starts with the heading and a CR LF, and the caret sits after both. For
    // 2001年3月4日, which is 9 characters, the caret is at 11.
    QCOMPARE(w->RichTextBox1->text(), heading + u"\r\n"_s);
    QCOMPARE(w->RichTextBox1->caretPosition(), heading.size() + 2);
    QVERIFY(!w->RichTextBox1->textCursor().hasSelection());

    // Only these two actions start disabled. Every other named action that is not a separator has
    // to be enabled.
    const QStringList disabled = {u"mnuReSave"_s, u"mnuDaialy"_s};
    for (const QAction *a : w->findChildren<QAction *>()) {
        if (a->isSeparator() || a->objectName().isEmpty())
            continue;
        QCOMPARE(a->isEnabled(), !disabled.contains(a->objectName()));
    }

    // Typing goes onto the second line, under the heading.
    w->activateWindow();
    // The window is activated and the editor focused so the typed keys reach the editor at its
    // start-up caret, which is after the heading's line break.
    w->RichTextBox1->setFocus();
    QTest::keyClicks(w->RichTextBox1, u"abc"_s);
    QCOMPARE(w->RichTextBox1->text(), heading + u"\r\nabc"_s);

    QCOMPARE(w->RichTextBox1->font().family(), u"ＭＳ Ｐゴシック"_s);
    QCOMPARE(w->RichTextBox1->font().pointSizeF(), 12.0);
}

void tst_MainWindow::gateAnsweredAfterMidnight()
{
    // The status bar takes the date before the password window, the editor's heading after.
    m_env->onModal = [this](QWidget *) { m_env->date = QDate(2001, 3, 5); };
    frmNikki *w = startUp(QDate(2001, 3, 4));
    // No password is stored in a first run, so the only modal window shown is frmFirst.
    QCOMPARE(m_env->modalWindows, QStringList{u"frmFirst"_s});
    QCOMPARE(w->statusText(), u"2001年3月4日"_s);
    QCOMPARE(w->RichTextBox1->text(), u"2001年3月5日\r\n"_s);
}

void tst_MainWindow::resizeKeepsEditorAboveStatusBar_data()
{
    // The rows give the inner size in twips. 300 twips is the room the status bar takes.
    QTest::addColumn<QSize>("innerTwips");
    QTest::newRow("nominal: design size") << QSize(8970, 7125);
    QTest::newRow("nominal: wider and taller") << QSize(12000, 9000);
    QTest::newRow("nominal: narrower and shorter") << QSize(4500, 3000);
    // At exactly 300 twips the editor is left with a height of zero.
    QTest::newRow("edge: exactly the status bar's room") << QSize(4500, 300);
    // Below 300 twips the editor's height stays at zero instead of going negative, as the qMax
    // below expects.
    QTest::newRow("robustness: below 300 twips") << QSize(4500, 150);
    QTest::newRow("robustness: minimised to nothing") << QSize(0, 0);
}

void tst_MainWindow::resizeKeepsEditorAboveStatusBar()
{
    QFETCH(QSize, innerTwips);
    frmNikki *w = startUp();
    QWidget *inner = w->centralWidget();

    // The sizes are converted with the same platform helper the window uses, so the expected pixel
    // values match the window's own scale.
    const QSize inPixels = platform::twipsSize(innerTwips.width(), innerTwips.height(), w);
    inner->resize(inPixels);
    QCOMPARE(inner->size(), inPixels);

    const int below = platform::twipsToPixels(300, w);
    // The editor takes the full width and the inner height minus the status bar. At the design
    // size that is 7125 − 300 = 6825 twips high, the same height designSizeAndCaption checks.
    const QRect expected(0, 0, inPixels.width(), qMax(0, inPixels.height() - below));
    QCOMPARE(w->RichTextBox1->geometry(), expected);
    // A QRect's bottom() is its height minus 1, so this places the status bar flush with the inner
    // area's bottom edge.
    QCOMPARE(w->StatusBar1->geometry().bottom(), inPixels.height() - 1);
    QCOMPARE(w->StatusBar1->width(), inPixels.width());

    // Restoring brings the normal layout back.
    const QSize design = platform::twipsSize(8970, 7125, w);
    // Returning to the design size after an extreme size, down to 0×0, has to bring back the
    // normal layout.
    inner->resize(design);
    QCOMPARE(w->RichTextBox1->geometry(), QRect(0, 0, design.width(), design.height() - below));
}

void tst_MainWindow::designSizeAndCaption()
{
    frmNikki *w = startUp();
    QCOMPARE(w->objectName(), u"frmNikki"_s);
    QCOMPARE(w->windowTitle(), u"日記"_s);
    QVERIFY(!w->windowIcon().isNull());
    // The icon has to offer both a 16×16 and a 32×32 image.
    QVERIFY(w->windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(w->windowIcon().availableSizes().contains(QSize(32, 32)));
    QCOMPARE(w->centralWidget()->size(), platform::twipsSize(8970, 7125, w));
    // At the design size the editor is the full width and 6825 twips high.
    QCOMPARE(w->RichTextBox1->geometry(), QRect(QPoint(0, 0), platform::twipsSize(8970, 6825, w)));
}

void tst_MainWindow::closingEndsProgram()
{
    frmNikki *w = startUp();
    // The text is left unsaved on purpose. Closing still ends the program once and shows no
    // message.
    w->RichTextBox1->setPlainText(u"unsaved"_s);
    w->close();
    QCOMPARE(m_env->endProgramCalls, 1);
    QVERIFY(m_env->messages.isEmpty());
}

void tst_MainWindow::endCommandEndsProgram()
{
    frmNikki *w = startUp();
    // trigger() runs the menu command directly, without opening the menu.
    w->mnuEnd->trigger();
    QCOMPARE(m_env->endProgramCalls, 1);
    QVERIFY(m_env->messages.isEmpty());
}

void tst_MainWindow::leftoversOfAKilledRunClearedAtStartUp()
{
    // This entry is already complete in the month file before the interrupted append.
    const QByteArray entry = bytes("1999\x94\x4e\r\n");
    const QString month = m_dir->filePath(u"199912.ntd"_s);
    // An append killed part way: half its bytes reached the file, and the folder's note
    // records what was being appended.
    const QByteArray appending = "half an entry\r\n\r\n";
    // Only the first 10 of the append's 17 bytes reach the file, so the file holds 8 + 10 = 18
    // bytes.
    writeFixture(month, entry + appending.first(10));
    // The note records its format, its state, the file name in hex, and the sizes before and after
    // the append (8 and 25). Then come the byte count and the bytes themselves. Start-up has to
    // bring the month file back to exactly its 8 old bytes.
    QByteArray note = "velmora-append-note 1\nstate a\nfile " + QByteArray("199912.ntd").toHex() +
                      "\nold " + QByteArray::number(entry.size()) + "\nnew " +
                      QByteArray::number(entry.size() + appending.size()) + "\nbytes " +
                      QByteArray::number(appending.size()) + '\n' + appending + '\n';
    // The check line holds storage::contentHash of every note byte before it, as 16 lowercase hex
    // digits with leading zeros.
    note += "check " + QByteArray::number(storage::contentHash(note), 16).rightJustified(16, '0') +
            '\n';
    writeFixture(m_dir->filePath(u".velmora-append"_s), note);
    // A new content that never replaced its file: its name carries its hash.
    const QByteArray unrenamed = "new content, never renamed";
    // The temporary file's name is a dot, the month file's name, the tmp marker, and then the
    // content hash in the same 16-digit form as the check line. Because the name matches its
    // content, start-up removes the file.
    const QString temporary = m_dir->filePath(
        u".200103.ntd.velmora-tmp."_s +
        QString::number(storage::contentHash(unrenamed), 16).rightJustified(16, u'0'));
    writeFixture(temporary, unrenamed);
    // The user's own files, however alike their names, and what proves nothing.
    const QStringList foreign = {u".200103.ntd.velmora-tmp.abc"_s,
                                 u"200103.ntd.velmora-tmp.Ab12Cd"_s,
                                 u".200103.ntd.velmora-tmp.Ab12Cd"_s,
                                 u".200103.ntd.velmora-tmp.0123456789abcdef"_s,
                                 u".notes.txt.velmora-tmp.Ab12Cd7"_s,
                                 u"notes.velmora-append"_s,
                                 u".202612.ntd.backup"_s,
                                 u".Psword.psw.backup"_s,
                                 u".200101.ntd.orig01"_s,
                                 u".199912.ntd.velmora-append"_s};
    for (const QString &name : foreign)
        writeFixture(m_dir->filePath(name), "keep");

    startUp();

    // QTRY_COMPARE keeps processing events and retries until a timeout, so the clean-up may finish
    // after the window has appeared.
    QTRY_COMPARE(fileState(month), entry);
    QVERIFY(!QFile::exists(m_dir->filePath(u".velmora-append"_s)));
    QCOMPARE(fileState(temporary), kNoFile);
    for (const QString &name : foreign)
        QCOMPARE(fileState(m_dir->filePath(name)), QByteArray("keep"));
}

// QTEST_MAIN creates a full GUI application, which the windows in these tests need.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
