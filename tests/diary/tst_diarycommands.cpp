/*
 * Exercises the diary window frmNikki's commands by triggering its own QAction menu items against
 * month files in a temporary folder. A fake environment supplies the date, the open-file dialog's
 * answer, the answer to a question, the clipboard and the free memory, and records messages,
 * questions and beeps. Menu enablement is read and forced as a five-word on/off string, so one row
 * can state the menus before and after a command. Files are written and read back as raw code page
 * 932 bytes through the fixture helpers. This shows what a save appends and what an overwrite
 * writes, and when a changed, missing, unreadable, oversized or damaged file makes a command
 * refuse and leave the editor, caret and menus as they were.
 */
#include "diary/frmNikki.h"
#include "diary/monthcheck.h"
#include "fakeenvironment.h"
#include "fixtures.h"
#include "platform/richtextbox.h"
#include "windowtestcase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The message that comes with the single beep of every successful save or overwrite.
const QString kSaved = u"** ファイルに 保存されました。 **"_s;
// The heading start-up writes for the fake date. Tests that set no date rely on it being 4 March
// 2001, whose month file is 200103.ntd.
const QString kHeading = u"2001年3月4日"_s;
// "2001年3月4日" in code page 932.
const QByteArray kHeadingBytes = bytes("2001\x94\x4e"
                                       "3\x8c\x8e"
                                       "4\x93\xfa");

// What the editor holds before a command whose outcome leaves it alone.
const QString kOldText = u"前の日記\r\n二行目"_s;
// Set together with kOldText, so a command that leaves the editor alone can be told apart from one
// that moves the caret to 0 or to the end.
constexpr int kOldCaret = 3;

} // namespace

// The six diary commands through the window's own menu items: what each does to the menus,
// the editor and the month files.
class tst_DiaryCommands : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void commandSwitchesMenusAndEditor_data();
    void commandSwitchesMenusAndEditor();
    void typicalDay();
    void otherMonthDialogAskedAfresh();
    void shownFileEditedAndWrittenBack_data();
    void shownFileEditedAndWrittenBack();
    void readFailureBindsNothing_data();
    void readFailureBindsNothing();
    void thisMonthMissingThenResaveCreatesIt_data();
    void thisMonthMissingThenResaveCreatesIt();
    void overwriteGuardChangesNothing_data();
    void overwriteGuardChangesNothing();
    void largeOrUnfittingFileNotRead_data();
    void largeOrUnfittingFileNotRead();
    void mostlyNul_data();
    void mostlyNul();
    void damagedFileShownAndTold();
    void composedTextTakenByCommands_data();
    void composedTextTakenByCommands();
    void selectionMadeWhileComposingTaken_data();
    void selectionMadeWhileComposingTaken();
    void saveAfterMidnightGoesToNewMonth();
    void returnToStartAfterMidnight();

private:
    frmNikki *startUp();
    QString dirPath(const QString &name) const { return m_dir->filePath(name); }

    // "今月の日記を表示", "日記を上書き保存", "日記を書く", "日記を保存", "編集", each "on"/"off".
    static QList<QAction *> diaryItems(frmNikki *w);
    // Joins the five items' states in the order diaryItems gives, for example "on off off on on"
    // right after start-up.
    static QString menuState(frmNikki *w);
    // Any word other than on counts as off. A word count other than five fails the test before
    // anything is set.
    static void setMenuState(frmNikki *w, const QString &state);
};

void tst_DiaryCommands::init()
{
    setUpWindows();
    QVERIFY(m_dir->isValid());
}

void tst_DiaryCommands::cleanup()
{
    tearDownWindows();
}

frmNikki *tst_DiaryCommands::startUp()
{
    return m_runtime->showModeless<frmNikki>();
}

QList<QAction *> tst_DiaryCommands::diaryItems(frmNikki *w)
{
    return {w->mnuOpen, w->mnuReSave, w->mnuDaialy, w->mnuFailSave, w->mnuEdit->menuAction()};
}

QString tst_DiaryCommands::menuState(frmNikki *w)
{
    QStringList words;
    for (const QAction *a : diaryItems(w))
        words << (a->isEnabled() ? u"on"_s : u"off"_s);
    return words.join(u' ');
}

void tst_DiaryCommands::setMenuState(frmNikki *w, const QString &state)
{
    const QStringList words = state.split(u' ');
    const QList<QAction *> items = diaryItems(w);
    QCOMPARE(words.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setEnabled(words[i] == u"on"_s);
}

void tst_DiaryCommands::commandSwitchesMenusAndEditor_data()
{
    // Menu states list "今月の日記を表示 日記を上書き保存 日記を書く 日記を保存 編集". A row starts
    // from start-up, optionally runs `prepare`, then (when `before` is given) puts the menus in
    // that state and the editor at kOldText with the caret at kOldCaret, and runs `command`.
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("monthFile"); // this month's file; null: none
    QTest::addColumn<QString>("chosen");       // the dialog's answer; empty: cancel
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("text"); // empty: kOldText, unchanged
    QTest::addColumn<int>("caret");    // -1: the end of the text
    QTest::addColumn<QString>("told"); // "saved", "unreadable" (naming the file) or none

    // fileText is file as the editor shows it. Because file ends without a line end, showing it
    // adds one after the last line.
    const QString heading = kHeading + u"\r\n"_s;
    const QByteArray file = bytes("abc\r\n\x93\xfa");
    const QString fileText = u"abc\r\n日\r\n"_s;
    const QString none;

    // The start-up row runs no command. The editor holds the heading with the caret after it, and
    // only 今月の日記を表示, 日記を保存 and 編集 are on.
    QTest::newRow("nominal: start-up") << none << none << none << QByteArray() << none
                                       << u"on off off on on"_s << heading << -1 << none;

    // 日記を書く puts a fresh heading in the editor with the caret at its end. It leaves 今月の日記を表示 as it
    // was, turns 日記を上書き保存 and 日記を書く off, and turns 日記を保存 and 編集 on.
    QTest::newRow("nominal: 日記を書く replaces a shown file")
        << none << u"off on on off off"_s << u"mnuDaialy"_s << QByteArray() << none
        << u"off off off on on"_s << heading << -1 << none;
    QTest::newRow("edge: 日記を書く leaves 今月の日記を表示 on")
        << none << u"on on on off off"_s << u"mnuDaialy"_s << QByteArray() << none
        << u"on off off on on"_s << heading << -1 << none;

    // 日記を保存 appends the entry but keeps the editor text and caret. It turns itself off, turns
    // 日記を書く and 今月の日記を表示 on, and leaves 編集 as it was.
    QTest::newRow("nominal: 日記を保存 after start-up")
        << none << u"on off off on on"_s << u"mnuFailSave"_s << QByteArray() << none
        << u"on off on off on"_s << none << kOldCaret << u"saved"_s;
    QTest::newRow("edge: 日記を保存 turns 今月の日記を表示 on and leaves 編集 off")
        << none << u"off on off on off"_s << u"mnuFailSave"_s << file << none
        << u"on off on off off"_s << none << kOldCaret << u"saved"_s;

    // Showing this month's file puts the caret at the end and turns 日記を上書き保存 and 日記を書く on.
    QTest::newRow("nominal: 今月の日記を表示 shows this month's file")
        << none << u"on off off on off"_s << u"mnuOpen"_s << file << none << u"off on on off on"_s
        << fileText << -1 << none;
    // With no file for this month the editor stays as it was. 日記を上書き保存 still turns on, while 日記を書く
    // keeps its state, as the next row shows.
    QTest::newRow("edge: 今月の日記を表示 with no file leaves the editor")
        << none << u"on off off on off"_s << u"mnuOpen"_s << QByteArray() << none
        << u"on on off off on"_s << none << kOldCaret << none;
    QTest::newRow("edge: 今月の日記を表示 with no file leaves 日記を書く on")
        << none << u"on off on on off"_s << u"mnuOpen"_s << QByteArray() << none
        << u"on on on off on"_s << none << kOldCaret << none;

    // A file chosen through the dialog opens with the caret at 0, not at the end, and turns
    // 今月の日記を表示 on.
    QTest::newRow("nominal: 他の月の日記を表示 shows the chosen file at its start")
        << none << u"off off off on off"_s << u"mnuOtheropen"_s << QByteArray() << u"199912.ntd"_s
        << u"on on off off on"_s << fileText << 0 << none;
    QTest::newRow("edge: 他の月の日記を表示 leaves 日記を書く on")
        << none << u"off off on on off"_s << u"mnuOtheropen"_s << file << u"199912.ntd"_s
        << u"on on on off on"_s << fileText << 0 << none;
    // Cancelling the dialog changes nothing and tells nothing, whatever state the menus were in.
    QTest::newRow("edge: 他の月の日記を表示 cancelled")
        << none << u"off on on off off"_s << u"mnuOtheropen"_s << file << none
        << u"off on on off off"_s << none << kOldCaret << none;
    QTest::newRow("edge: 他の月の日記を表示 cancelled from start-up state")
        << none << u"on off off on on"_s << u"mnuOtheropen"_s << file << none
        << u"on off off on on"_s << none << kOldCaret << none;
    // A chosen file that does not exist is handled like a cancel. A folder, by contrast, is
    // reported in one message naming it, again without changing anything.
    QTest::newRow("edge: 他の月の日記を表示 of a file that cannot be opened")
        << none << u"off on on off off"_s << u"mnuOtheropen"_s << file << u"missing.ntd"_s
        << u"off on on off off"_s << none << kOldCaret << none;
    QTest::newRow("robustness: 他の月の日記を表示 of a folder is told")
        << none << u"on off off on off"_s << u"mnuOtheropen"_s << file << u"folder.ntd"_s
        << u"on off off on off"_s << none << kOldCaret << u"unreadable"_s;

    // 日記を上書き保存 needs a current file: "今月の日記を表示" without a file names it.
    QTest::newRow("nominal: 日記を上書き保存 of a shown file")
        << u"mnuOpen"_s << u"off on on off off"_s << u"mnuReSave"_s << QByteArray() << none
        << u"on off on off off"_s << none << kOldCaret << u"saved"_s;
    // An overwrite turns itself off and 今月の日記を表示 and 日記を書く on, keeps the editor, and leaves 編集 as
    // it was.
    QTest::newRow("edge: 日記を上書き保存 leaves 編集 on")
        << u"mnuOpen"_s << u"on on off off on"_s << u"mnuReSave"_s << QByteArray() << none
        << u"on off on off on"_s << none << kOldCaret << u"saved"_s;

    // 初期画面に戻る brings back the start-up heading and menus, except 編集, which keeps its state.
    QTest::newRow("nominal: 初期画面に戻る from a shown file")
        << none << u"off on on off off"_s << u"mnuClose"_s << file << none << u"on off off on off"_s
        << heading << -1 << none;
    QTest::newRow("edge: 初期画面に戻る leaves 編集 on")
        << none << u"off on on off on"_s << u"mnuClose"_s << file << none << u"on off off on on"_s
        << heading << -1 << none;
}

void tst_DiaryCommands::commandSwitchesMenusAndEditor()
{
    QFETCH(QString, prepare);
    QFETCH(QString, before);
    QFETCH(QString, command);
    QFETCH(QByteArray, monthFile);
    QFETCH(QString, chosen);
    QFETCH(QString, after);
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, told);
    const bool saved = told == u"saved"_s;

    // Every row gets the same other-month file and a folder named like a diary file, for the rows
    // whose dialog answer picks one of them.
    writeFixture(dirPath(u"199912.ntd"_s), bytes("abc\r\n\x93\xfa"));
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.ntd"_s));

    frmNikki *w = startUp();
    // prepare runs before this month's file is written, so mnuOpen binds a file that does not
    // exist yet as the current one.
    if (!prepare.isEmpty())
        w->findChild<QAction *>(prepare)->trigger();
    if (!monthFile.isNull())
        writeFixture(dirPath(u"200103.ntd"_s), monthFile);
    if (!chosen.isEmpty())
        m_env->nextOpenFile = dirPath(chosen);
    // The forced menus and old text stand for whatever the user had reached. The records are
    // cleared afterwards so that only the command's own effects get counted.
    if (!before.isEmpty()) {
        setMenuState(w, before);
        w->RichTextBox1->setText(kOldText);
        w->RichTextBox1->setCaretPosition(kOldCaret);
    }
    m_env->messages.clear();
    m_env->beeps = 0;

    if (!command.isEmpty()) {
        QAction *item = w->findChild<QAction *>(command);
        QVERIFY(item);
        QVERIFY2(item->isEnabled(), "a row runs only what the user could choose");
        item->trigger();
    }

    QCOMPARE(menuState(w), after);
    const QString expectedText = text.isEmpty() ? kOldText : text;
    QCOMPARE(w->RichTextBox1->text(), expectedText);
    // A negative caret in a row means the end of the expected text.
    QCOMPARE(w->RichTextBox1->caretPosition(), caret < 0 ? int(expectedText.size()) : caret);
    QVERIFY(!w->RichTextBox1->textCursor().hasSelection());
    // Only a successful save or overwrite beeps, exactly once, and shows kSaved. The only other
    // message allowed is the single one naming an unreadable choice.
    QCOMPARE(m_env->beeps, saved ? 1 : 0);
    if (told == u"unreadable"_s) {
        QCOMPARE(m_env->messages.size(), 1);
        QVERIFY2(m_env->messages[0].contains(dirPath(chosen)), qPrintable(m_env->messages[0]));
    } else {
        QCOMPARE(m_env->messages, saved ? QStringList{kSaved} : QStringList{});
    }
    QVERIFY2(!QGuiApplication::overrideCursor(), "the busy cursor is always taken back");

    // Every other item stays on, whatever the command.
    const QList<QAction *> diary = diaryItems(w);
    // Named items outside the five, such as 他の月の日記を表示, must stay enabled after every command.
    for (const QAction *a : w->findChildren<QAction *>()) {
        if (!a->isSeparator() && !a->objectName().isEmpty() && !diary.contains(a))
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    }
}

void tst_DiaryCommands::typicalDay()
{
    frmNikki *w = startUp();
    w->activateWindow();
    w->RichTextBox1->setFocus();
    // Keys typed and text inserted both land in the entry under the start-up heading.
    QTest::keyClicks(w->RichTextBox1, u"hare "_s);
    w->RichTextBox1->insertPlainText(u"晴れ"_s);

    w->mnuFailSave->trigger();
    // A save appends the editor text followed by two line ends to the month file of the current
    // date.
    const QByteArray entry = kHeadingBytes + bytes("\r\nhare \x90\xb0\x82\xea\r\n\r\n");
    QCOMPARE(fileContent(dirPath(u"200103.ntd"_s)), entry);
    QCOMPARE(m_env->beeps, 1);
    QCOMPARE(m_env->messages, QStringList{kSaved});

    // A second entry the same day goes behind the first.
    w->mnuDaialy->trigger();
    // 日記を書く has put a fresh heading in the editor, so the next save appends a second entry after
    // the first.
    w->RichTextBox1->insertPlainText(u"雨"_s);
    w->mnuFailSave->trigger();
    const QByteArray twoEntries = entry + kHeadingBytes + bytes("\r\n\x89\x4a\r\n\r\n");
    QCOMPARE(fileContent(dirPath(u"200103.ntd"_s)), twoEntries);

    // Shown, with one line typed at the end, and written back over the month.
    w->mnuOpen->trigger();
    // The shown text equals the file, and the caret sits at its end, so the keys typed next go
    // after the last entry.
    QCOMPARE(w->RichTextBox1->text(),
             kHeading + u"\r\nhare 晴れ\r\n\r\n"_s + kHeading + u"\r\n雨\r\n\r\n"_s);
    QTest::keyClicks(w->RichTextBox1, u"end"_s);
    w->mnuReSave->trigger();
    // The overwrite writes the editor text plus one line end over the whole file. Three successful
    // commands give three beeps and three messages.
    QCOMPARE(fileContent(dirPath(u"200103.ntd"_s)), twoEntries + bytes("end\r\n"));
    QCOMPARE(m_env->beeps, 3);
    QCOMPARE(m_env->messages, QStringList(3, kSaved));
}

void tst_DiaryCommands::otherMonthDialogAskedAfresh()
{
    frmNikki *w = startUp();
    // With no file chosen the dialog counts as cancelled, but the request is still recorded.
    m_env->nextOpenFile = std::nullopt;
    w->mnuOtheropen->trigger();
    QTemporaryDir elsewhere;
    // Each request must start in the folder the environment gives at that moment, not in the
    // folder used the first time.
    m_env->folder = elsewhere.path() + u'/';
    w->mnuOtheropen->trigger();

    QCOMPARE(m_env->openRequests.size(), 2);
    QCOMPARE(m_env->openRequests[0].startFolder, m_dir->path() + u'/');
    QCOMPARE(m_env->openRequests[1].startFolder, elsewhere.path() + u'/');
    for (const FakeEnvironment::OpenRequest &request : m_env->openRequests)
        QCOMPARE(request.filter, u"日記ファイル(*.ntd)"_s);
}

void tst_DiaryCommands::shownFileEditedAndWrittenBack_data()
{
    QTest::addColumn<bool>("linked"); // the file has a second name, which sees the new text too
    QTest::newRow("nominal: any file in any folder") << false;
    QTest::newRow("nominal: a file with a second name (a hard link)") << true;
}

void tst_DiaryCommands::shownFileEditedAndWrittenBack()
{
    QFETCH(bool, linked);
    // Any file may be chosen, in any folder and by any name.
    QVERIFY(QDir(m_dir->path()).mkdir(u"old"_s));
    const QString chosen = dirPath(u"old/notes.txt"_s);
    writeFixture(chosen, bytes("line1\r\nline2\r\n"));
    const QString second = dirPath(u"200102.ntd"_s);
    // Gives the file a second name. The overwrite must change that file's contents rather than put
    // a new file at the chosen name, or the second name would keep the old text.
    if (linked)
        QCOMPARE(
            ::link(QFile::encodeName(chosen).constData(), QFile::encodeName(second).constData()),
            0);

    frmNikki *w = startUp();
    m_env->nextOpenFile = chosen;
    w->mnuOtheropen->trigger();
    QCOMPARE(w->RichTextBox1->text(), u"line1\r\nline2\r\n"_s);
    // Caret 5 falls after line1, so the insertion goes before its line end; the overwrite then
    // adds one line end at the very end.
    w->RichTextBox1->setCaretPosition(5);
    w->RichTextBox1->insertPlainText(u"+編"_s);
    w->mnuReSave->trigger();

    QCOMPARE(fileContent(chosen), bytes("line1+\x95\xd2\r\nline2\r\n\r\n"));
    if (linked)
        QCOMPARE(fileContent(second), fileContent(chosen));
    // Writing back a file chosen elsewhere must not create this month's file.
    QVERIFY(!QFile::exists(dirPath(u"200103.ntd"_s)));
    QCOMPARE(m_env->messages, QStringList{kSaved});
}

void tst_DiaryCommands::readFailureBindsNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind"); // what stands at the path that fails to be read
    QTest::addColumn<bool>("told");

    // Each failing kind is tried through both commands: mnuOpen reads this month's file, and
    // mnuOtheropen reads the dialog's choice.
    for (const QString &command : {u"mnuOpen"_s, u"mnuOtheropen"_s}) {
        const QByteArray c = command.toUtf8();
        QTest::newRow(("robustness: " + c + " of a folder").constData())
            << command << u"folder"_s << true;
        QTest::newRow(("robustness: " + c + " of a named pipe").constData())
            << command << u"fifo"_s << true;
        QTest::newRow(("robustness: " + c + " through a link loop").constData())
            << command << u"loop"_s << true;
    }
    // A chosen file that does not exist is treated as a cancel, so nothing is told.
    QTest::newRow("edge: mnuOtheropen of a file that does not exist")
        << u"mnuOtheropen"_s << u"missing"_s << false;
}

void tst_DiaryCommands::readFailureBindsNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    QFETCH(bool, told);

    // The shown file is edited by inserting two characters at caret 2, which leaves the caret at
    // 4. A failed read must keep exactly this state.
    const QByteArray shownBytes = bytes("1999\x94\x4e\r\n");
    writeFixture(dirPath(u"199912.ntd"_s), shownBytes);
    frmNikki *w = startUp();
    m_env->nextOpenFile = dirPath(u"199912.ntd"_s);
    w->mnuOtheropen->trigger();
    w->RichTextBox1->setCaretPosition(2);
    w->RichTextBox1->insertPlainText(u"編集"_s);
    const QString text = w->RichTextBox1->text();
    const QString menus = menuState(w);

    // For mnuOpen the failing kind has to stand at this month's path, while mnuOtheropen reaches
    // it through the dialog's answer.
    const QString failing = dirPath(command == u"mnuOpen"_s ? u"200103.ntd"_s : u"failing.ntd"_s);
    const QByteArray name = QFile::encodeName(failing);
    // A symbolic link that names itself makes every open of the path fail with a loop error.
    if (kind == u"folder"_s)
        QVERIFY(QDir().mkdir(failing));
    else if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == u"loop"_s)
        QCOMPARE(::symlink(name.constData(), name.constData()), 0);
    m_env->nextOpenFile = failing;
    m_env->messages.clear();
    w->findChild<QAction *>(command)->trigger();

    if (told) {
        QCOMPARE(m_env->messages.size(), 1);
        QVERIFY2(m_env->messages[0].contains(failing), qPrintable(m_env->messages[0]));
    } else {
        QVERIFY(m_env->messages.isEmpty());
    }
    QCOMPARE(w->RichTextBox1->text(), text);
    QCOMPARE(w->RichTextBox1->caretPosition(), 4);
    QCOMPARE(menuState(w), menus);

    // The shown file is still the one an overwrite writes.
    w->mnuReSave->trigger();
    // The overwrite still goes to 199912.ntd, so the failed read did not change which file is
    // current.
    QCOMPARE(fileContent(dirPath(u"199912.ntd"_s)), bytes("19\x95\xd2\x8f\x57"
                                                          "99\x94\x4e\r\n\r\n"));
    QFileInfo after(failing);
    // The read neither removed what stood at the failing path nor turned it into a regular file.
    QCOMPARE(after.exists() || after.isSymLink(), kind != u"missing"_s);
    QVERIFY(!after.isFile());
}

void tst_DiaryCommands::thisMonthMissingThenResaveCreatesIt_data()
{
    QTest::addColumn<bool>("otherShownFirst");
    QTest::newRow("edge: right after start-up") << false;
    QTest::newRow("edge: while another month is shown") << true;
}

void tst_DiaryCommands::thisMonthMissingThenResaveCreatesIt()
{
    QFETCH(bool, otherShownFirst);
    const QByteArray other = bytes("1999\x94\x4e\r\n");
    writeFixture(dirPath(u"199912.ntd"_s), other);

    frmNikki *w = startUp();
    if (otherShownFirst) {
        m_env->nextOpenFile = dirPath(u"199912.ntd"_s);
        w->mnuOtheropen->trigger();
    }
    const QString shown = w->RichTextBox1->text();
    // When this month has no file, 今月の日記を表示 keeps the shown text and tells the user nothing.
    w->mnuOpen->trigger();
    QCOMPARE(w->RichTextBox1->text(), shown);
    QVERIFY(m_env->messages.isEmpty());

    // The text on screen now goes to this month's file, not to the one it came from.
    w->mnuReSave->trigger();
    // Right after start-up the text is the heading; otherwise it is the other month's text. The
    // overwrite adds one line end to it.
    const QByteArray shownBytes = otherShownFirst ? other : kHeadingBytes + bytes("\r\n");
    QCOMPARE(fileContent(dirPath(u"200103.ntd"_s)), shownBytes + bytes("\r\n"));
    // The file the text came from stays as it was.
    QCOMPARE(fileContent(dirPath(u"199912.ntd"_s)), other);
}

void tst_DiaryCommands::overwriteGuardChangesNothing_data()
{
    QTest::addColumn<QString>("change"); // what happens to the shown file before the overwrite
    QTest::addColumn<bool>("refused");
    QTest::newRow("nominal: unchanged") << u"none"_s << false;
    QTest::newRow("nominal: changed by another writer") << u"append"_s << true;
    // A new file holding the same bytes passes the guard, because the guard compares what the file
    // holds rather than which file stands at the name.
    QTest::newRow("nominal: replaced by a file with the same bytes (a sync tool)")
        << u"replace"_s << false;
    QTest::newRow("edge: removed") << u"remove"_s << true;
    // A file that was missing when shown must still be missing: one created since then is refused,
    // not overwritten.
    QTest::newRow("edge: missing at the show, created since") << u"appear"_s << true;
    QTest::newRow("edge: missing at the show and still missing") << u"stay-missing"_s << false;
}

void tst_DiaryCommands::overwriteGuardChangesNothing()
{
    QFETCH(QString, change);
    QFETCH(bool, refused);
    const QString path = dirPath(u"200103.ntd"_s);
    const QByteArray shown = bytes("abc\r\n");
    const bool missingAtShow = change == u"appear"_s || change == u"stay-missing"_s;
    if (!missingAtShow)
        writeFixture(path, shown);

    frmNikki *w = startUp();
    w->mnuOpen->trigger();
    // Caret 1 plus one inserted character gives caret 2, which is checked after a refusal.
    w->RichTextBox1->setCaretPosition(1);
    w->RichTextBox1->insertPlainText(u"X"_s);
    const QString text = w->RichTextBox1->text();
    const QString menus = menuState(w);

    // After a removal the path must stay empty, which fileState reports as kNoFile.
    QByteArray expected = kNoFile;
    if (change == u"append"_s || change == u"appear"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("other\r\n");
        file.close();
        // Whatever the other writer left is what must survive the refusal.
        expected = fileContent(path);
    } else if (change == u"replace"_s) {
        writeFixture(path + u".new"_s, shown);
        QVERIFY(::rename(QFile::encodeName(path + u".new"_s).constData(),
                         QFile::encodeName(path).constData()) == 0);
        expected = shown;
    } else if (change == u"remove"_s) {
        QVERIFY(QFile::remove(path));
    }
    m_env->messages.clear();
    m_env->beeps = 0;
    w->mnuReSave->trigger();

    if (!refused) {
        QCOMPARE(m_env->messages, QStringList{kSaved});
        // When the file was missing, the shown text is the start-up heading with X after its first
        // character; otherwise it is abc with X after the a.
        const QByteArray written = missingAtShow
                                       ? kHeadingBytes.left(1) + 'X' + kHeadingBytes.mid(1) + "\r\n"
                                       : QByteArray("aXbc\r\n");
        QCOMPARE(fileState(path), written + "\r\n");
        return;
    }
    // A refusal gives one message naming the file and no beep, and it leaves the file, editor,
    // caret and menus untouched.
    QCOMPARE(m_env->messages.size(), 1);
    QVERIFY2(m_env->messages[0].contains(path), qPrintable(m_env->messages[0]));
    QCOMPARE(m_env->beeps, 0);
    QCOMPARE(fileState(path), expected);
    QCOMPARE(w->RichTextBox1->text(), text);
    QCOMPARE(w->RichTextBox1->caretPosition(), 2);
    QCOMPARE(menuState(w), menus);
}

namespace {

const QByteArray kShownMonth = QByteArrayLiteral("1999\x94\x4e\r\n"); // "1999年"

} // namespace

void tst_DiaryCommands::largeOrUnfittingFileNotRead_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("threshold"); // the size above which the user is asked
    QTest::addColumn<qint64>("memory");    // what the system can still give; -1: unknown
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("told");
    QTest::addColumn<QString>("sizeText"); // in the question
    // One byte over the default threshold: the user is asked, with the size written as 64 MB, and
    // here declines.
    QTest::newRow("nominal: beyond any month, the user declines")
        << diary::kLargeMonthBytes + 1 << diary::kLargeMonthBytes << qint64(-1) << false << true
        << false << u"64 MB"_s;
    // A 4096-byte file with only 4096 bytes of memory left is not read at all. The user is told
    // about memory, and no question is asked.
    QTest::newRow("robustness: memory would run out")
        << qint64(4096) << diary::kLargeMonthBytes << qint64(4096) << false << false << true
        << QString();
    // Reading 64 MB would make the test slow: a lower threshold takes the same path.
    QTest::newRow("nominal: beyond the threshold, the user wants it")
        << qint64(kShownMonth.size()) << qint64(kShownMonth.size() - 1) << qint64(-1) << true
        << true << false << u"8 バイト"_s;
}

void tst_DiaryCommands::largeOrUnfittingFileNotRead()
{
    QFETCH(qint64, size);
    QFETCH(qint64, threshold);
    QFETCH(qint64, memory);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, told);
    QFETCH(QString, sizeText);
    const QString path = dirPath(u"199912.ntd"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the first min(size, 8) bytes are written; resize then extends the file with zeros
        // up to size.
        QCOMPARE(file.write(kShownMonth.first(qMin(size, kShownMonth.size()))),
                 qMin(size, kShownMonth.size()));
        QVERIFY(file.resize(size)); // sparse: no disk is filled
    }
    if (memory >= 0)
        m_env->memory = memory;
    m_env->nextAnswer = answer;
    // The threshold is a static member of frmNikki, so it is swapped for this row and put back by
    // the scope guard, even when a failed QCOMPARE returns early.
    const qint64 savedThreshold = frmNikki::largeMonthBytes;
    frmNikki::largeMonthBytes = threshold;
    const auto restoreThreshold =
        qScopeGuard([savedThreshold] { frmNikki::largeMonthBytes = savedThreshold; });

    frmNikki *w = startUp();
    // Unsaved text that a declined or refused read must leave in place.
    w->RichTextBox1->insertPlainText(u"未保存"_s);
    const QString text = w->RichTextBox1->text();
    const QString menus = menuState(w);
    m_env->nextOpenFile = path;
    w->mnuOtheropen->trigger();

    QCOMPARE(m_env->questions.size(), asked ? 1 : 0);
    if (asked) {
        QVERIFY2(m_env->questions[0].contains(sizeText), qPrintable(m_env->questions[0]));
        QVERIFY(m_env->questions[0].contains(path));
    }
    QCOMPARE(m_env->messages.size(), told ? 1 : 0);
    if (told)
        QVERIFY2(m_env->messages[0].contains(u"メモリー"_s), qPrintable(m_env->messages[0]));
    // Accepting reads the file like any other and makes it the target of an overwrite. Declining,
    // or running out of memory, changes neither the editor nor the menus.
    if (answer) {
        QCOMPARE(w->RichTextBox1->text(), u"1999年\r\n"_s);
        QVERIFY(w->mnuReSave->isEnabled());
    } else {
        QCOMPARE(w->RichTextBox1->text(), text);
        QCOMPARE(menuState(w), menus);
    }
}

void tst_DiaryCommands::mostlyNul_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("damaged");
    const QString nul(1, QChar(u'\0'));
    QTest::newRow("nominal: ordinary text") << u"日記\r\n"_s << false;
    QTest::newRow("edge: empty") << QString() << false;
    // A text counts as damaged only when more than half of its characters are NUL. 4096 of 4098
    // and 100 of 111 are damaged; 2 of 4 and 3 of 11 are not.
    QTest::newRow("robustness: only NUL") << nul.repeated(4096) + u"\r\n"_s << true;
    QTest::newRow("robustness: mostly NUL after an entry")
        << u"2001年3月4日\r\n"_s + nul.repeated(100) << true;
    QTest::newRow("edge: exactly half NUL") << u"ab"_s + nul.repeated(2) << false;
    QTest::newRow("edge: a few NUL in a long entry") << u"abcdefgh"_s + nul.repeated(3) << false;
}

void tst_DiaryCommands::mostlyNul()
{
    QFETCH(QString, text);
    QFETCH(bool, damaged);
    QCOMPARE(diary::mostlyNul(text), damaged);
}

void tst_DiaryCommands::damagedFileShownAndTold()
{
    // What a power cut often leaves: the file's length, but zeros for its blocks.
    const QByteArray zeros(64 * 1024, '\0');
    writeFixture(dirPath(u"200103.ntd"_s), zeros);
    frmNikki *w = startUp();
    // The zeros are still shown, with an added line end and a warning naming the file, and the
    // menus are as after any shown file.
    w->mnuOpen->trigger();

    QCOMPARE(m_env->messages.size(), 1);
    QVERIFY(m_env->messages[0].contains(u"壊れているおそれ"_s));
    QVERIFY(m_env->messages[0].contains(dirPath(u"200103.ntd"_s)));
    QCOMPARE(w->RichTextBox1->text(), QString(zeros.size(), QChar(u'\0')) + u"\r\n"_s);
    QCOMPARE(menuState(w), u"off on on off on"_s);

    // Written back unedited, every byte stays.
    w->mnuReSave->trigger();
    // The overwrite keeps every zero and adds its usual single line end.
    QCOMPARE(fileContent(dirPath(u"200103.ntd"_s)), zeros + "\r\n\r\n");
}

void tst_DiaryCommands::composedTextTakenByCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("nominal: 日記を保存") << u"mnuFailSave"_s;
    QTest::newRow("nominal: 日記を上書き保存") << u"mnuReSave"_s;
    QTest::newRow("nominal: コピー") << u"mnuCopy"_s;
    QTest::newRow("nominal: 貼り付け") << u"mnuPast"_s;
}

void tst_DiaryCommands::composedTextTakenByCommands()
{
    QFETCH(QString, command);
    frmNikki *w = startUp();
    if (command == u"mnuReSave"_s)
        w->mnuOpen->trigger(); // no file yet: the overwrite creates it
    const QString heading = kHeading + u"\r\n"_s;
    w->activateWindow();
    w->RichTextBox1->setFocus();
    // Being composed, not yet confirmed with Enter.
    QInputMethodEvent composing(u"にっき"_s, {});
    QCoreApplication::sendEvent(w->RichTextBox1, &composing);
    m_env->clipboard = u"貼"_s;

    w->findChild<QAction *>(command)->trigger();

    const QByteArray nikki = bytes("\x82\xc9\x82\xc1\x82\xab");
    // A save appends two line ends and an overwrite one. Paste puts the clipboard after the
    // composition, and copy leaves the composed text in place.
    if (command == u"mnuFailSave"_s)
        QCOMPARE(fileContent(dirPath(u"200103.ntd"_s)),
                 kHeadingBytes + "\r\n" + nikki + "\r\n\r\n");
    else if (command == u"mnuReSave"_s)
        QCOMPARE(fileContent(dirPath(u"200103.ntd"_s)), kHeadingBytes + "\r\n" + nikki + "\r\n");
    else if (command == u"mnuPast"_s)
        QCOMPARE(w->RichTextBox1->text(), heading + u"にっき貼"_s);
    else
        QCOMPARE(w->RichTextBox1->text(), heading + u"にっき"_s);
}

void tst_DiaryCommands::selectionMadeWhileComposingTaken_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("left"); // in the editor afterwards
    const QString heading = kHeading + u"\r\n"_s;
    QTest::newRow("nominal: コピー") << u"mnuCopy"_s << heading + u"にっき"_s;
    QTest::newRow("nominal: 切り取り") << u"mnuCut"_s << QString();
}

void tst_DiaryCommands::selectionMadeWhileComposingTaken()
{
    // The user composes below the heading, then selects up from there without confirming:
    // the command takes the selection together with the composition beside it, and the
    // selected text is never overwritten by the composition.
    QFETCH(QString, command);
    QFETCH(QString, left);
    frmNikki *w = startUp();
    w->activateWindow();
    w->RichTextBox1->setFocus();
    QInputMethodEvent composing(u"にっき"_s, {});
    QCoreApplication::sendEvent(w->RichTextBox1, &composing);
    // Shift+Up then Shift+Home selects from the composition back to the start of the heading line.
    QTest::keyClick(w->RichTextBox1, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(w->RichTextBox1, Qt::Key_Home, Qt::ShiftModifier);
    m_env->clipboard = u"貼"_s;

    w->findChild<QAction *>(command)->trigger();

    // The clipboard gets the heading and the composition together; cutting them leaves the editor
    // empty.
    QCOMPARE(m_env->clipboard, kHeading + u"\r\nにっき"_s);
    QCOMPARE(w->RichTextBox1->text(), left);
}

void tst_DiaryCommands::saveAfterMidnightGoesToNewMonth()
{
    // The heading is fixed at start-up on 31 March. The save after midnight goes to April's file
    // but keeps that heading.
    m_env->date = QDate(2001, 3, 31);
    frmNikki *w = startUp();
    w->RichTextBox1->insertPlainText(u"late"_s);
    m_env->date = QDate(2001, 4, 1);
    w->mnuFailSave->trigger();

    const QByteArray heading = bytes("2001\x94\x4e"
                                     "3\x8c\x8e"
                                     "31\x93\xfa");
    QCOMPARE(fileContent(dirPath(u"200104.ntd"_s)), heading + bytes("\r\nlate\r\n\r\n"));
    QVERIFY(!QFile::exists(dirPath(u"200103.ntd"_s)));
}

void tst_DiaryCommands::returnToStartAfterMidnight()
{
    m_env->date = QDate(2001, 3, 31);
    frmNikki *w = startUp();
    w->RichTextBox1->insertPlainText(u"unsaved"_s);
    m_env->date = QDate(2001, 4, 1);
    // Returning to the start drops the unsaved text without asking and writes a heading for the
    // new date. Caret 11 is the end of 2001年4月1日 plus its line end.
    w->mnuClose->trigger();

    QCOMPARE(w->RichTextBox1->text(), u"2001年4月1日\r\n"_s);
    QCOMPARE(w->RichTextBox1->caretPosition(), 11);
    // The status text keeps the date the window started on.
    QCOMPARE(w->statusText(), u"2001年3月31日"_s);
    QVERIFY(m_env->messages.isEmpty());
    // Returning to the start writes no file.
    QVERIFY(QDir(m_dir->path()).isEmpty());

    // The new heading is the one a save then writes.
    w->mnuFailSave->trigger();
    // The heading's own line end plus the two line ends a save appends make three in a row.
    QCOMPARE(fileContent(dirPath(u"200104.ntd"_s)), bytes("2001\x94\x4e"
                                                          "4\x8c\x8e"
                                                          "1\x93\xfa\r\n\r\n\r\n"));
}

QTEST_MAIN(tst_DiaryCommands)
#include "tst_diarycommands.moc"
