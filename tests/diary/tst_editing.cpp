/*
 * Checks the diary window's menu commands by triggering its QActions, found by object name, and
 * comparing the editor's text, selection, caret and colours afterwards. Each test gets a freshly
 * shown frmNikki from init, and cleanup tears the windows down again. m_env stands in for the
 * outside world: it holds the clipboard text and whether it is usable, the colour the dialog will
 * answer, the colours the dialog was offered, and the messages shown. m_runtime creates windows
 * and looks up the ones currently loaded. Table positions count a line break as one character, and
 * caretFor converts them to editor positions before selecting or probing colours.
 */
#include "calendar/frmCarender.h"
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fonts/frmFont.h"
#include "help/frmHelp.h"
#include "help/frmVersion.h"
#include "platform/commondialog.h"
#include "platform/richtextbox.h"
#include "typing.h"
#include "windowtestcase.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <new>
#include <system_error>

using namespace Qt::StringLiterals;

// The main window's editing and appearance commands: clipboard, text colour, background, and
// the commands that open the other windows.
class tst_Editing : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void clipboardCommands_data();
    void clipboardCommands();
    void pastedTextTakesFormatAtCaret();
    void menuEditsUndoWithEditorKeys();
    void editorOwnClipboardKeysArePlainText();

    void colourDialogConfirmAndCancel();
    void colourWithoutSelectionAppliesToTypedText();
    void colourOfFormerEntryDoesNotReachNextOne();

    void backgrounds_data();
    void backgrounds();

    void openingCommands_data();
    void openingCommands();

    void appearanceIsNotKeptAcrossRestart();

    void exceptionInCommandIsTold_data();
    void exceptionInCommandIsTold();

private:
    frmNikki *startUp();
    QAction *action(const char *name) const;
    // Document positions: each line break counts one.
    int caretFor(int counted) const;
    void select(int anchor, int position);
    QColor foregroundAt(int position) const;

    frmNikki *m_window = nullptr;
};

// Runs before every test function and every data row, so each row starts with a new main window
// showing its initial heading.
void tst_Editing::init()
{
    setUpWindows();
    m_window = startUp();
}

void tst_Editing::cleanup()
{
    tearDownWindows();
    // Clears the pointer so that nothing uses the window after it has been torn down.
    m_window = nullptr;
}

frmNikki *tst_Editing::startUp()
{
    return m_runtime->showModeless<frmNikki>();
}

QAction *tst_Editing::action(const char *name) const
{
    // Looks the item up by object name among the window's children; qFatal stops the whole run, so
    // a misspelled name fails loudly instead of handing back a null action.
    QAction *found = m_window->findChild<QAction *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no menu item %s", name);
    return found;
}

// Worked example: in "2001年3月4日\r\n今…" the nine heading characters add one each, the CR LF adds
// two, so counted 10 gives 11, the index of 今.
int tst_Editing::caretFor(int counted) const
{
    // The tables count a line break as one character; the editor counts CR LF as two.
    const QString text = m_window->RichTextBox1->text();
    int position = 0;
    // The loop also stops at the end of the text, so a count past the end gives text.size().
    for (int i = 0; i < counted && position < text.size(); ++i)
        position += QStringView(text).sliced(position).startsWith(u"\r\n") ? 2 : 1;
    return position;
}

void tst_Editing::select(int anchor, int position)
{
    // Anchor and position are passed in their given order, so a backwards selection stays
    // backwards in the editor.
    m_window->RichTextBox1->select(caretFor(anchor), caretFor(position));
}

QColor tst_Editing::foregroundAt(int position) const
{
    return m_window->RichTextBox1->textColorAt(caretFor(position));
}

void tst_Editing::clipboardCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");
    QTest::addColumn<QString>("expectedSelection");
    QTest::addColumn<int>("expectedCaret"); // counted in the CR LF text

    // The heading has nine characters and one line break, so table position 10 is 今, which is
    // editor index 11.
    const QString text = u"2001年3月4日\r\n今日は晴れ"_s; // document positions: 今 at 10
    QTest::newRow("nominal: copy puts the selection as plain text")
        << u"copy"_s << true << u"古い"_s << text << 10 << 13 << text << u"今日は"_s << u"今日は"_s
        << 14;
    QTest::newRow("nominal: copy across a line break gives CR LF")
        << u"copy"_s << true << u"古い"_s << text << 8 << 11 << text << u"日\r\n今"_s
        << u"日\r\n今"_s << 12;
    // The expected clipboard is empty, so copying with no selection replaces the old clipboard
    // text instead of leaving it.
    QTest::newRow("edge: copy with nothing selected leaves the empty text")
        << u"copy"_s << true << u"古い"_s << text << 12 << 12 << text << QString() << QString()
        << 13;
    QTest::newRow("nominal: cut moves the selection to the clipboard")
        << u"cut"_s << true << u"古い"_s << text << 10 << 13 << u"2001年3月4日\r\n晴れ"_s
        << u"今日は"_s << QString() << 11;
    QTest::newRow("nominal: cut of a selection made backwards")
        << u"cut"_s << true << u"古い"_s << text << 13 << 10 << u"2001年3月4日\r\n晴れ"_s
        << u"今日は"_s << QString() << 11;
    QTest::newRow("edge: cut with nothing selected changes no text")
        << u"cut"_s << true << u"古い"_s << text << 12 << 12 << text << QString() << QString()
        << 13;
    // Table 13..15 selects 晴れ; replacing it with 雨 leaves the caret at editor index 15.
    QTest::newRow("nominal: paste replaces the selection")
        << u"paste"_s << true << u"雨"_s << text << 13 << 15 << u"2001年3月4日\r\n今日は雨"_s
        << u"雨"_s << QString() << 15;
    QTest::newRow("nominal: paste inserts at the caret")
        << u"paste"_s << true << u"もう"_s << text << 10 << 10
        << u"2001年3月4日\r\nもう今日は晴れ"_s << u"もう"_s << QString() << 13;
    // Table 15 is the end of the text, editor index 16; the four pasted characters move the caret
    // to 20.
    QTest::newRow("nominal: pasted CR LF becomes a line break")
        << u"paste"_s << true << u"A\r\nB"_s << text << 15 << 15
        << u"2001年3月4日\r\n今日は晴れA\r\nB"_s << u"A\r\nB"_s << QString() << 20;
    QTest::newRow("edge: paste of an empty clipboard deletes the selection")
        << u"paste"_s << true << QString() << text << 10 << 13 << u"2001年3月4日\r\n晴れ"_s
        << QString() << QString() << 11;
    QTest::newRow("edge: paste of an empty clipboard without selection changes nothing")
        << u"paste"_s << true << QString() << text << 12 << 12 << text << QString() << QString()
        << 13;
    // With an unusable clipboard, none of the three commands changes the text, the clipboard or
    // the selection.
    QTest::newRow("robustness: copy with an unusable clipboard")
        << u"copy"_s << false << u"古い"_s << text << 10 << 13 << text << u"古い"_s << u"今日は"_s
        << 14;
    QTest::newRow("robustness: cut with an unusable clipboard keeps the selection")
        << u"cut"_s << false << u"古い"_s << text << 10 << 13 << text << u"古い"_s << u"今日は"_s
        << 14;
    QTest::newRow("robustness: paste with an unusable clipboard keeps the selection")
        << u"paste"_s << false << u"古い"_s << text << 10 << 13 << text << u"古い"_s << u"今日は"_s
        << 14;
}

void tst_Editing::clipboardCommands()
{
    QFETCH(QString, command);
    QFETCH(bool, usable);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);
    QFETCH(QString, expectedSelection);
    QFETCH(int, expectedCaret);

    // The text is set first because select converts its positions against the current text.
    m_window->RichTextBox1->setText(text);
    select(anchor, position);
    // These rows work on the fake clipboard in m_env, not on the system clipboard, and the
    // comparisons below read it back from there.
    m_env->clipboard = clipboardBefore;
    m_env->clipboardUsable = usable;

    const QHash<QString, const char *> items = {
        {u"copy"_s, "mnuCopy"}, {u"cut"_s, "mnuCut"}, {u"paste"_s, "mnuPast"}};
    // The paste item's object name is mnuPast; action stops the run if a name does not match.
    action(items.value(command))->trigger();

    QCOMPARE(m_window->RichTextBox1->text(), expectedText);
    QCOMPARE(m_env->clipboard, expectedClipboard);
    QCOMPARE(m_window->RichTextBox1->selectedPlainText(), expectedSelection);
    QCOMPARE(m_window->RichTextBox1->caretPosition(), expectedCaret);
}

// Pasted text must take the colour at the caret, not the colour it had when it was copied.
void tst_Editing::pastedTextTakesFormatAtCaret()
{
    platform::RichTextBox *editor = m_window->RichTextBox1;
    editor->setText(u"赤い字と黒い字"_s);
    select(0, 3);
    editor->setSelectionColor(QColor(255, 0, 0));
    action("mnuCopy")->trigger();
    QCOMPARE(m_env->clipboard, u"赤い字"_s);

    // Index 7 is the end of the seven-character text, outside the red run.
    editor->setCaretPosition(7);
    const QColor atCaret = editor->typingColor();
    // This guard makes sure that red and the caret colour differ, so the loop below can tell them
    // apart.
    QVERIFY(atCaret != QColor(255, 0, 0));
    action("mnuPast")->trigger();

    QCOMPARE(editor->text(), u"赤い字と黒い字赤い字"_s);
    for (int i = 7; i < 10; ++i)
        QCOMPARE(foregroundAt(i), atCaret);
    QCOMPARE(foregroundAt(0), QColor(255, 0, 0)); // the original keeps its colour
}

// A cut made through the menu must land in the editor's own undo history, so that one Ctrl+Z
// brings back the whole text.
void tst_Editing::menuEditsUndoWithEditorKeys()
{
    platform::RichTextBox *editor = m_window->RichTextBox1;
    editor->setText(u"abcdef"_s);
    select(1, 4);
    action("mnuCut")->trigger();
    QCOMPARE(editor->text(), u"aef"_s);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->text(), u"abcdef"_s);
}

// The editor's own Ctrl+C and Ctrl+V go to the system clipboard, not to the fake clipboard in
// m_env.
void tst_Editing::editorOwnClipboardKeysArePlainText()
{
    QClipboard *system = QGuiApplication::clipboard();
    platform::RichTextBox *editor = m_window->RichTextBox1;
    editor->setText(u"赤い字と黒い字"_s);
    select(0, 3);
    editor->setSelectionColor(QColor(255, 0, 0));

    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(system->text(), u"赤い字"_s);
    // Only a plain-text format is offered, so the red colour of the copied text does not travel
    // with it.
    QCOMPARE(system->mimeData()->formats(), QStringList{u"text/plain"_s});

    // Rich text from another program arrives as its plain characters.
    auto *rich = new QMimeData;
    rich->setHtml(u"<span style=\"color:#00ff00;font-size:30pt\">緑</span>"_s);
    rich->setText(u"緑"_s);
    // QClipboard takes ownership of the mime data, so rich is not deleted here.
    system->setMimeData(rich);
    editor->setCaretPosition(7);
    const QColor atCaret = editor->typingColor();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor->text(), u"赤い字と黒い字緑"_s);
    QCOMPARE(foregroundAt(7), atCaret);
    // The point size is read from the underlying QPlainTextEdit's document; a cursor at index 8
    // reports the format of the character before it, the pasted 緑.
    QTextCursor probe(editor->findChild<QPlainTextEdit *>()->document());
    probe.setPosition(8);
    QVERIFY(!probe.charFormat().hasProperty(QTextFormat::FontPointSize));
}

// colorRequests records the colour each dialog opening offered, and nextColor is the colour the
// dialog answers, where nullopt means cancel.
void tst_Editing::colourDialogConfirmAndCancel()
{
    platform::RichTextBox *editor = m_window->RichTextBox1;
    editor->setText(u"あいうえお"_s);
    const QColor plain = foregroundAt(1);

    // First use: black preselected; confirming colours the selection only.
    select(1, 3);
    m_env->nextColor = QColor(0, 128, 255);
    action("mnuColor")->trigger();
    QCOMPARE(m_env->colorRequests, QList<QColor>{QColor(Qt::black)});
    QCOMPARE(foregroundAt(0), plain);
    QCOMPARE(foregroundAt(1), QColor(0, 128, 255));
    QCOMPARE(foregroundAt(2), QColor(0, 128, 255));
    QCOMPARE(foregroundAt(3), plain);
    QCOMPARE(editor->text(), u"あいうえお"_s);

    // Cancel: the last confirmed colour is offered, and nothing changes.
    select(3, 5);
    // Cancelling must leave both the text colour and the selection untouched.
    m_env->nextColor = std::nullopt;
    action("mnuColor")->trigger();
    QCOMPARE(m_env->colorRequests.size(), 2);
    QCOMPARE(m_env->colorRequests.last(), QColor(0, 128, 255));
    QCOMPARE(foregroundAt(3), plain);
    QCOMPARE(foregroundAt(4), plain);
    QCOMPARE(editor->selectedPlainText(), u"えお"_s);

    // The cancel kept the dialog's colour.
    m_env->nextColor = QColor(200, 0, 0, 10);
    action("mnuColor")->trigger();
    QCOMPARE(m_env->colorRequests.last(), QColor(0, 128, 255));
    QCOMPARE(foregroundAt(4), QColor(200, 0, 0)); // opaque whatever the dialog reports

    // The dialog answered an alpha of 10 before, so only the rgb() part is compared for the colour
    // offered next.
    action("mnuColor")->trigger();
    QCOMPARE(m_env->colorRequests.last().rgb(), QColor(200, 0, 0).rgb());
}

// Choosing a colour with no selection changes no text; it sets the colour for the text typed next.
void tst_Editing::colourWithoutSelectionAppliesToTypedText()
{
    platform::RichTextBox *editor = m_window->RichTextBox1;
    // The heading is 11 editor characters, so size minus one is 10, the position just after the
    // heading in table counting.
    const int end = int(editor->text().size()) - 1; // behind the heading line, as tables count
    const QColor plain = foregroundAt(0);
    m_env->nextColor = QColor(0, 160, 0);
    action("mnuColor")->trigger();
    QCOMPARE(editor->text(), u"2001年3月4日\r\n"_s);

    QTest::keyClicks(editor, u"ok"_s);
    QCOMPARE(editor->text(), u"2001年3月4日\r\nok"_s);
    QCOMPARE(foregroundAt(end), QColor(0, 160, 0));
    QCOMPARE(foregroundAt(end + 1), QColor(0, 160, 0));
    QCOMPARE(foregroundAt(0), plain);
}

void tst_Editing::colourOfFormerEntryDoesNotReachNextOne()
{
    // Writing a new entry replaces contents and formatting: the heading must not inherit the
    // colour left at the caret.
    platform::RichTextBox *editor = m_window->RichTextBox1;
    const QColor plain = foregroundAt(0);
    m_env->nextColor = QColor(0, 160, 0);
    action("mnuColor")->trigger();
    QTest::keyClicks(editor, u"ok"_s);
    // setText must reset the typing colour as well as the character colours, which the last
    // comparison checks.
    editor->setText(u"2001年3月5日\r\n"_s);
    QCOMPARE(foregroundAt(0), plain);
    QCOMPARE(editor->typingColor(), plain);
}

void tst_Editing::backgrounds_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QColor>("expected");
    // Each row pairs a menu item with the colour the editor's background must take.
    QTest::newRow("nominal: 白 &H00FFFFFF") << u"mnuWhite"_s << QColor(255, 255, 255);
    QTest::newRow("nominal: 灰色 &H00E0E0E0") << u"mnuSilver"_s << QColor(224, 224, 224);
    QTest::newRow("nominal: 黄色 &H00C0FFFF, red in the low byte")
        << u"mnuYellow"_s << QColor(255, 255, 192);
    QTest::newRow("nominal: 茶色 &H00C0E0FF, red in the low byte")
        << u"mnuBrown"_s << QColor(255, 224, 192);
}

void tst_Editing::backgrounds()
{
    QFETCH(QString, item);
    QFETCH(QColor, expected);

    platform::RichTextBox *editor = m_window->RichTextBox1;
    editor->setText(u"あいう\r\nえお"_s);
    select(0, 2);
    editor->setSelectionColor(QColor(255, 0, 0));
    // Table 1..5 covers いう, the line break and え; it must survive the background change unchanged.
    select(1, 5);
    const QPalette before = editor->palette();

    // Start from another background, so that a command that does nothing is seen.
    action(item == u"mnuWhite"_s ? "mnuSilver" : "mnuWhite")->trigger();
    // Triggered with findChild directly, not through action, so the row's item name is not checked
    // first.
    m_window->findChild<QAction *>(item)->trigger();

    QCOMPARE(editor->backgroundColor(), expected);
    // The Inactive Base colour is checked too, so the background still shows when the editor does
    // not have focus.
    QCOMPARE(editor->palette().color(QPalette::Inactive, QPalette::Base), expected);
    QCOMPARE(editor->text(), u"あいう\r\nえお"_s);
    QCOMPARE(editor->selectedPlainText(), u"いう\r\nえ"_s);
    QCOMPARE(foregroundAt(0), QColor(255, 0, 0));
    // The Text and Highlight roles must stay as before; only the background changes.
    QCOMPARE(editor->palette().color(QPalette::Text), before.color(QPalette::Text));
    QCOMPARE(editor->palette().color(QPalette::Highlight), before.color(QPalette::Highlight));
}

void tst_Editing::openingCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::newRow("nominal: フォント変更") << u"mnuFontChenge"_s << u"frmFont"_s;
    QTest::newRow("nominal: カレンダーを表示") << u"mnuKareSel"_s << u"frmCarender"_s;
    QTest::newRow("nominal: 使い方") << u"mnuHowto"_s << u"frmHelp"_s;
    QTest::newRow("nominal: バージョン情報") << u"mnuVersion"_s << u"frmVersion"_s;
}

void tst_Editing::openingCommands()
{
    QFETCH(QString, item);
    QFETCH(QString, window);

    // Returns the instance of the row's window type that the runtime currently has loaded, or
    // null; any name not matched earlier falls through to frmVersion.
    auto loaded = [this, &window]() -> QWidget * {
        if (window == u"frmFont"_s)
            return m_runtime->find<frmFont>();
        if (window == u"frmCarender"_s)
            return m_runtime->find<frmCarender>();
        if (window == u"frmHelp"_s)
            return m_runtime->find<frmHelp>();
        return m_runtime->find<frmVersion>();
    };
    // Counts the visible top-level widgets with the row's object name, so it catches a second copy
    // that the runtime does not report.
    auto shownNamed = [&window]() {
        int count = 0;
        for (const QWidget *w : QApplication::topLevelWidgets())
            count += (w->objectName() == window && w->isVisible());
        return count;
    };

    QVERIFY(!loaded());
    QAction *command = m_window->findChild<QAction *>(item);
    command->trigger();
    QPointer<QWidget> first = loaded();
    QVERIFY(first);
    QCOMPARE(first->objectName(), window);
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    QVERIFY(!first->parentWidget());
    // The window must open without blocking and must not be recorded among the modal windows in
    // m_env.
    QVERIFY(!first->isModal());
    QVERIFY(m_env->modalWindows.filter(window).isEmpty());
    const QStringList messagesAfterFirst = m_env->messages;

    // Again while it is open: the same window, no second one, not loaded again.
    command->trigger();
    QCOMPARE(loaded(), first.data());
    QCOMPARE(shownNamed(), 1);
    QCOMPARE(m_env->messages, messagesAfterFirst);

    // Closed, it is unloaded; the next command loads a new one.
    first->close();
    // Closing unloads the window at once, and the runtime no longer returns it.
    QVERIFY(!loaded());
    // The window's deletion is expected to be deferred; posting the DeferredDelete events lets the
    // QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    command->trigger();
    QVERIFY(loaded());
    QCOMPARE(shownNamed(), 1);
    // Opening the window again must leave the main window visible.
    QVERIFY(m_window->isVisible());
}

void tst_Editing::appearanceIsNotKeptAcrossRestart()
{
    const QColor designBackground = m_window->RichTextBox1->backgroundColor();
    const QFont designFont = m_window->RichTextBox1->font();
    action("mnuYellow")->trigger();
    m_env->nextColor = QColor(0, 0, 255);
    action("mnuColor")->trigger();
    // The font chooser is opened and changed through its two lists; the test expects the resulting
    // size to be 24 points.
    action("mnuFontChenge")->trigger();
    frmFont *chooser = m_runtime->find<frmFont>();
    chooser->List1->setCurrentRow(1);
    chooser->List2->setCurrentRow(9);
    QCOMPARE(m_window->RichTextBox1->font().pointSizeF(), 24.0);

    // A new run: the program's folder holds nothing that could carry the choices over.
    delete m_runtime;
    // The folder lock's file stays, empty: the lock itself is the kernel's.
    QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    // removeOne reports whether the lock file exists; if it does, it must be empty, and no other
    // file may remain.
    if (left.removeOne(u".Velmora.lock"_s))
        QCOMPARE(QFileInfo(m_dir->path() + u"/.Velmora.lock"_s).size(), 0);
    QCOMPARE(left, QStringList{});
    // The new runtime is built on the same m_env, so only what the folder holds could carry state
    // over to the new run.
    m_runtime = new platform::WindowRuntime(*m_env);
    m_window = startUp();
    QCOMPARE(m_window->RichTextBox1->backgroundColor(), designBackground);
    QCOMPARE(m_window->RichTextBox1->font(), designFont);
    // The colour dialog starts again from black, not from the blue chosen before the restart.
    QCOMPARE(m_window->CommonDialog1->color, QColor(Qt::black));
}

void tst_Editing::exceptionInCommandIsTold_data()
{
    QTest::addColumn<QString>("command");
    // The kind picks which exception the clipboard hook throws below.
    QTest::addColumn<int>("kind"); // 0: out of memory, 1: a system error
    QTest::addColumn<QString>("says");
    QTest::newRow("robustness: 貼り付け out of memory")
        << u"mnuPast"_s << 0 << u"メモリーが足りない"_s;
    QTest::newRow("robustness: 切り取り, a system error")
        << u"mnuCut"_s << 1 << u"予期しない問題"_s;
}

void tst_Editing::exceptionInCommandIsTold()
{
    // An exception must not unwind through Qt's event dispatch: the command is refused with
    // a message, and the editor keeps its text and selection.
    QFETCH(QString, command);
    QFETCH(int, kind);
    QFETCH(QString, says);
    typeText(m_window->RichTextBox1, u"abc"_s);
    // After the nine-character heading and its line break, table 10..12 selects "ab" of the typed
    // text.
    select(10, 12);
    const QString text = m_window->RichTextBox1->text();
    const QString selected = m_window->RichTextBox1->selectedPlainText();
    // The hook is called when a command uses the clipboard, so the exception is raised from inside
    // the triggered command.
    m_env->onClipboard = [kind] {
        if (kind == 0)
            throw std::bad_alloc();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    m_env->messages.clear();
    m_window->findChild<QAction *>(command)->trigger();
    QCOMPARE(m_env->messages.size(), 1);
    // The message text is printed if the check fails, which shows what was said instead.
    QVERIFY2(m_env->messages[0].contains(says), qPrintable(m_env->messages[0]));
    QCOMPARE(m_window->RichTextBox1->text(), text);
    QCOMPARE(m_window->RichTextBox1->selectedPlainText(), selected);
    // The exception must be reported without ending the program.
    QVERIFY(!m_env->programEnded());
}

QTEST_MAIN(tst_Editing)
#include "tst_editing.moc"
