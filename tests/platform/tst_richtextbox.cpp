/*
 * Exercises platform::RichTextBox, which takes and gives text with CR LF breaks while its inner
 * QPlainTextEdit holds the lines as blocks. The tests cover round trips of text, caret positions
 * counted in that CR LF text, and how typed, pasted and composed breaks are converted. They also
 * cover input-method sequences around commands, and lines longer than a block, which are cut into
 * several blocks without the cut counting as a character. Further tests cover loading under a
 * modal progress dialog, a failing allocation in a forked child, the slice-wise TextReader,
 * accessibility and contrast under a dark palette. The inside() helper reaches the inner edit
 * wherever blocks, layout or the viewport are checked directly.
 */
#include "platform/codepage.h"
#include "platform/richtextbox.h"
#include "platform/textcodec.h"
#include "typing.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The edit inside the adapter, for what only its own tests look at: blocks and their layout.
QPlainTextEdit *inside(platform::RichTextBox &box)
{
    // findChild gives the first matching descendant, or null when there is none; callers
    // dereference the result directly.
    return box.findChild<QPlainTextEdit *>();
}

} // namespace

// The editor adapter: CR LF text in and out, caret positions counted in that text.
class tst_RichTextBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textRoundTrip_data();
    void textRoundTrip();
    void caretPositions_data();
    void caretPositions();
    void typingAfterHeadingGoesToSecondLine();
    void selectionAsPlainText();
    void replaceSelectionKeepsFormattingAtCaret();
    void colourWithoutSelectionAppliesToTypedText();
    void baseFontGovernsWholeText();
    void everyEnterIsAnOrdinaryLineBreak_data();
    void everyEnterIsAnOrdinaryLineBreak();
    void pastedLineSeparatorsBecomeLineBreaks();
    void lineBreakConversions_data();
    void lineBreakConversions();
    void commitCompositionMakesComposedTextOrdinary_data();
    void commitCompositionMakesComposedTextOrdinary();
    void compositionDoesNotOutliveReplacedText();
    void inputMethodSequences_data();
    void inputMethodSequences();
    void fileLoneLfSurvivesShowAndOverwrite_data();
    void fileLoneLfSurvivesShowAndOverwrite();
    void longLinesShowAndReadBackUnchanged_data();
    void longLinesShowAndReadBackUnchanged();
    void editingAcrossACutLine();
    void deleteKeysAtACut_data();
    void deleteKeysAtACut();
    void cutNeverSplitsASurrogatePair();
    void longTextLoadsUnderModalProgress();
    void textTooLargeForMemoryLeavesEditorAsItWas();
    void readerGivesEditorsText_data();
    void readerGivesEditorsText();
    void screenReaderHearsEditorsName();
    void textReadableOnFixedBackgroundUnderDarkTheme_data();
    void textReadableOnFixedBackgroundUnderDarkTheme();
};

void tst_RichTextBox::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nominal: heading and CR LF") << u"2001年3月4日\r\n"_s << u"2001年3月4日\r\n"_s;
    QTest::newRow("nominal: several lines") << u"a\r\n\r\nb\r\nc"_s << u"a\r\n\r\nb\r\nc"_s;
    QTest::newRow("edge: empty") << QString() << QString();
    // Unlike a lone CR, a lone LF comes back as it went in, one character.
    QTest::newRow("edge: lone LF stays one character") << u"a\nb\r\n"_s << u"a\nb\r\n"_s;
    QTest::newRow("edge: Unicode separators are line breaks")
        << u"a\u2028b\u2029c"_s << u"a\r\nb\r\nc"_s;
    QTest::newRow("edge: lone CR becomes a line break") << u"a\rb"_s << u"a\r\nb"_s;
    // The lone low surrogates come back unchanged, so neither setText nor text() replaces invalid
    // UTF-16.
    QTest::newRow("robustness: undecodable bytes kept as lone surrogates")
        << u"a"_s + QChar(0xDC80) + QChar(0xDCFF) + u"\r\n"_s
        << u"a"_s + QChar(0xDC80) + QChar(0xDCFF) + u"\r\n"_s;
    QTest::newRow("robustness: no-break space kept") << u"a\u00a0b"_s << u"a\u00a0b"_s;
}

void tst_RichTextBox::textRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    platform::RichTextBox box;
    box.setText(text);
    QCOMPARE(box.text(), expected);
    // Every row also checks that setText leaves the caret at 0 and no selection.
    QCOMPARE(box.caretPosition(), 0);
    QVERIFY(!box.hasSelection());
}

void tst_RichTextBox::caretPositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expectedCaret"); // as read back, in CR LF counting
    QTest::addColumn<int>("expectedBlock");
    const QString text = u"ab\r\ncd\r\n"_s;
    QTest::newRow("nominal: start") << text << 0 << 0 << 0;
    QTest::newRow("nominal: end of first line") << text << 2 << 2 << 0;
    // Position 3 falls between the CR and LF of the first break and reads back as 2, the end of
    // "ab", since the break is one block boundary inside the edit.
    QTest::newRow("edge: between CR and LF means the line's end") << text << 3 << 2 << 0;
    QTest::newRow("nominal: start of second line") << text << 4 << 4 << 1;
    // The length of ab CR LF cd CR LF is 8; the trailing break opens an empty third block, block
    // 2.
    QTest::newRow("nominal: length means the end") << text << 8 << 8 << 2;
    QTest::newRow("robustness: past the end is the end") << text << 100 << 8 << 2;
    QTest::newRow("robustness: negative is the start") << text << -5 << 0 << 0;
    // A lone LF is one character, and the line it is in one block.
    const QString lf = u"a\nb\r\nc"_s;
    // In a\nb\r\nc the LF is one character inside block 0, so position 2, before b, maps to itself
    // in block 0, and position 5, after the CR LF, is in block 1.
    QTest::newRow("lone LF: behind it") << lf << 2 << 2 << 0;
    QTest::newRow("lone LF: end of its line") << lf << 3 << 3 << 0;
    QTest::newRow("lone LF: next line") << lf << 5 << 5 << 1;
    QTest::newRow("lone LF: length means the end") << lf << 6 << 6 << 1;
    // A line longer than a block is cut; a cut is no character.
    const QString cut = QString(10000, u'a') + QString(10000, u'b') + u"\r\nc"_s;
    QTest::newRow("cut line: behind the cut") << cut << 15000 << 15000 << 1;
    QTest::newRow("cut line: in the first piece") << cut << 1 << 1 << 0;
    QTest::newRow("cut line: next line") << cut << 20002 << 20002 << 2;
    // The text is 20000 + 2 + 1 = 20003 long, so a far-off position clamps to 20003.
    QTest::newRow("cut line: past the end") << cut << 1'000'000 << 20003 << 2;
}

void tst_RichTextBox::caretPositions()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, expectedCaret);
    QFETCH(int, expectedBlock);
    platform::RichTextBox box;
    box.setText(text);
    box.setCaretPosition(position);
    QCOMPARE(box.caretPosition(), expectedCaret);
    // blockNumber shows where the caret really sits in the inner document, beyond the counted
    // position.
    QCOMPARE(inside(box)->textCursor().blockNumber(), expectedBlock);
    QVERIFY(!box.hasSelection());

    // The caret given with the text lands where a caret put there afterwards would, and the
    // view follows it.
    platform::RichTextBox given;
    // Shown and small, so that a caret in a far block has to be scrolled into view for the check
    // below.
    given.resize(200, 100);
    given.show();
    QVERIFY(QTest::qWaitForWindowExposed(&given));
    given.setText(u"old"_s);
    // A selection on the old text makes the check also prove that setText with a caret drops it.
    given.select(0, 3);
    QVERIFY(given.setText(text, position));
    QCOMPARE(given.text(), box.text());
    QCOMPARE(given.caretPosition(), expectedCaret);
    QCOMPARE(inside(given)->textCursor().blockNumber(), expectedBlock);
    QVERIFY(!given.hasSelection());
    // cursorRect is in viewport coordinates, so intersecting the viewport's rect means the caret
    // is visible.
    const QRect caret = inside(given)->cursorRect();
    QVERIFY2(inside(given)->viewport()->rect().intersects(caret),
             qPrintable(u"caret at %1,%2 out of view"_s.arg(caret.x()).arg(caret.y())));
}

void tst_RichTextBox::typingAfterHeadingGoesToSecondLine()
{
    platform::RichTextBox box;
    box.show();
    box.setText(u"2001年3月4日\r\n"_s);
    // text().size() is behind the heading's CR LF: the start of the empty second line.
    box.setCaretPosition(int(box.text().size()));
    typeText(&box, u"今日は晴れ"_s);
    QCOMPARE(box.text(), u"2001年3月4日\r\n今日は晴れ"_s);
}

void tst_RichTextBox::selectionAsPlainText()
{
    platform::RichTextBox box;
    box.setText(u"ab\r\ncd"_s);
    QCOMPARE(box.selectedPlainText(), QString());
    // With text "ab\r\ncd", positions 1 to 6 take everything after a, the CR LF counted as two
    // characters.
    box.select(1, 6); // counted as caret positions: CR LF is two
    QVERIFY(box.hasSelection());
    QCOMPARE(box.selectedPlainText(), u"b\r\ncd"_s);
    QCOMPARE(box.caretPosition(), 6);
    box.select(5, 3); // backwards, from inside the break to the end of its line
    // Position 3 lies between CR and LF and falls back to 2, as in caretPositions, so the
    // selection runs from 2 to 5 and the caret reads 2.
    QCOMPARE(box.selectedPlainText(), u"\r\nc"_s);
    QCOMPARE(box.caretPosition(), 2);
}

void tst_RichTextBox::replaceSelectionKeepsFormattingAtCaret()
{
    platform::RichTextBox box;
    box.setText(u"abc"_s);
    box.select(0, 3);
    // All of abc becomes red, so whatever is inserted inside it meets red at the caret.
    box.setSelectionColor(Qt::red);

    box.setCaretPosition(1);
    // Nothing is selected, so this inserts at the caret; the CR LF splits the line, and Y on the
    // new line must still carry the caret's format.
    box.replaceSelection(u"X\r\nY"_s);
    QCOMPARE(box.text(), u"aX\r\nYbc"_s);
    // 1 + X + CR LF + Y makes 5.
    QCOMPARE(box.caretPosition(), 5); // behind the inserted text
    QVERIFY(!box.hasSelection());
    QCOMPARE(box.textColorAt(4), QColor(Qt::red)); // Y, on the line the break began
}

void tst_RichTextBox::colourWithoutSelectionAppliesToTypedText()
{
    platform::RichTextBox box;
    box.show();
    box.setText(u"ab"_s);
    box.setCaretPosition(2);
    // With no selection the colour is kept for what is typed next; b at position 1 keeps its own,
    // as the checks below show.
    box.setSelectionColor(QColor(0, 0, 255));
    QTest::keyClicks(&box, u"c"_s);
    QCOMPARE(box.textColorAt(2), QColor(0, 0, 255));
    QVERIFY(box.textColorAt(1) != QColor(0, 0, 255));
    QCOMPARE(box.typingColor(), QColor(0, 0, 255));
}

void tst_RichTextBox::baseFontGovernsWholeText()
{
    platform::RichTextBox box;
    box.setText(u"見出し\r\n本文"_s);
    box.setSelectionColor(Qt::red);
    box.setFontFace(u"IPAPMincho"_s);
    box.setFontSize(20);
    QCOMPARE(box.font().family(), u"IPAPMincho"_s);
    QCOMPARE(box.font().pointSizeF(), 20.0);
    // No character carries a face or size of its own, so the base font reaches every line.
    for (QTextBlock b = inside(box)->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QVERIFY(!format.hasProperty(QTextFormat::FontFamilies));
            QVERIFY(!format.hasProperty(QTextFormat::FontPointSize));
        }
    }
}

void tst_RichTextBox::everyEnterIsAnOrdinaryLineBreak_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("nominal: Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    // A plain QPlainTextEdit inserts U+2028 for Shift+Enter; here it must give the same CR LF as
    // Enter.
    QTest::newRow("edge: Shift+Enter")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("edge: Shift+keypad Enter")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::KeypadModifier);
}

void tst_RichTextBox::everyEnterIsAnOrdinaryLineBreak()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    platform::RichTextBox box;
    box.show();
    box.setText(u"ab"_s);
    box.setCaretPosition(1);
    QTest::keyClick(&box, Qt::Key(key), modifiers);
    QCOMPARE(box.text(), u"a\r\nb"_s);
    // a and the CR LF make 3: the caret sits behind the break, before b.
    QCOMPARE(box.caretPosition(), 3);
}

void tst_RichTextBox::pastedLineSeparatorsBecomeLineBreaks()
{
    platform::RichTextBox box;
    box.setText(u"[]"_s);
    box.setCaretPosition(1);
    // Four kinds of break: U+2028, U+2029, a lone CR and a lone LF. Unlike setText, which keeps a
    // lone LF, pasting turns every one of them into CR LF.
    QGuiApplication::clipboard()->setText(u"a\u2028b\u2029c\rd\ne"_s);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier); // the editor's own paste

    QCOMPARE(box.text(), u"[a\r\nb\r\nc\r\nd\r\ne]"_s);
}

void tst_RichTextBox::lineBreakConversions_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("lf");
    QTest::newRow("nominal") << u"a\nb\n"_s << u"a\nb\n"_s;
    // withLf goes the other way: every break, a CR LF counted once, becomes one LF.
    QTest::newRow("edge: CR LF stays one break") << u"a\r\nb"_s << u"a\nb"_s;
    QTest::newRow("edge: lone CR") << u"a\rb"_s << u"a\nb"_s;
    QTest::newRow("edge: empty") << QString() << QString();
    QTest::newRow("edge: Unicode separators") << u"a\u2028b\u2029c"_s << u"a\nb\nc"_s;
}

void tst_RichTextBox::lineBreakConversions()
{
    QFETCH(QString, input);
    QFETCH(QString, lf);
    QCOMPARE(platform::RichTextBox::withLf(input), lf);
}

void tst_RichTextBox::commitCompositionMakesComposedTextOrdinary_data()
{
    // After the composition "にっ" began, the input method sends one more event.
    QTest::addColumn<QString>("commitString");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nominal: still composing") << QString() << u"にっき"_s << u"aにっきb"_s;
    // The input method commits the word itself, so commitComposition has nothing left to add and
    // must not insert it a second time.
    QTest::newRow("edge: committed by the input method, not doubled")
        << u"日記"_s << QString() << u"a日記b"_s;
    QTest::newRow("edge: committed, next composition pending")
        << u"日記"_s << u"を"_s << u"a日記をb"_s;
    // Both strings empty: the composition vanishes and nothing goes in.
    QTest::newRow("edge: composition cancelled") << QString() << QString() << u"ab"_s;
    QTest::newRow("edge: committed line separator is a line break")
        << u"に\u2028き"_s << QString() << u"aに\r\nきb"_s;
}

void tst_RichTextBox::commitCompositionMakesComposedTextOrdinary()
{
    QFETCH(QString, commitString);
    QFETCH(QString, preedit);
    QFETCH(QString, expected);
    platform::RichTextBox box;
    box.show();
    box.setText(u"ab"_s);
    box.setCaretPosition(1);
    // The preedit stands at the caret between a and b, outside what text() returns.
    QInputMethodEvent start(u"にっ"_s, {});
    QCoreApplication::sendEvent(&box, &start);
    QInputMethodEvent next(preedit, {});
    next.setCommitString(commitString);
    QCoreApplication::sendEvent(&box, &next);
    QVERIFY(!box.text().contains(preedit) || preedit.isEmpty()); // composing is not text yet

    // The pending preedit becomes ordinary text at the caret; in the still-composing row that
    // inserts にっき.
    box.commitComposition();
    QCOMPARE(box.text(), expected);
    // Every expected text ends in b, so one before its end is right behind the inserted text.
    QCOMPARE(box.caretPosition(), int(expected.size()) - 1); // behind it, before "b"
    box.commitComposition();                                 // nothing pending any more
    QCOMPARE(box.text(), expected);
}

void tst_RichTextBox::compositionDoesNotOutliveReplacedText()
{
    platform::RichTextBox box;
    box.show();
    box.setText(u"ab"_s);
    QInputMethodEvent composing(u"にっき"_s, {});
    QCoreApplication::sendEvent(&box, &composing);
    // Replacing the text while composing must drop the preedit, so committing afterwards adds
    // nothing to the new text.
    box.setText(u"2001年3月4日\r\n"_s);
    box.commitComposition();
    QCOMPARE(box.text(), u"2001年3月4日\r\n"_s);
}

void tst_RichTextBox::inputMethodSequences_data()
{
    // What an input method sends around a command, step by step, and the text afterwards.
    // "compose" and "commit" go where the input method sends them, to the widget with the
    // focus; "menu" moves the focus to the menu bar and "back" returns it; "command" is what
    // every command does first, "write" what 日記を書く does next.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    const QString heading = u"2001年3月4日\r\n"_s;
    const QString next = u"2001年3月5日\r\n"_s;
    // After command the word is already text, so the input method's later commit of the same word
    // must not double it.
    QTest::newRow("IBus: commit after the reset")
        << QStringList{u"compose にっき"_s, u"command"_s, u"commit にっき"_s}
        << heading + u"にっき"_s;
    QTest::newRow("IBus: commit once the focus is back from the menu")
        << QStringList{u"compose にっき"_s, u"menu"_s, u"command"_s, u"back"_s, u"commit にっき"_s}
        << heading + u"にっき"_s;
    // The commit goes to the button, which ignores input methods, so only command puts the word
    // in.
    QTest::newRow("IBus: commit sent to the menu is lost")
        << QStringList{u"compose にっき"_s, u"menu"_s, u"commit にっき"_s, u"command"_s, u"back"_s}
        << heading + u"にっき"_s;
    QTest::newRow("Fcitx 5: a second commit while the command asks for the word")
        << QStringList{u"compose にっき"_s, u"command, commit にっき meanwhile"_s}
        << heading + u"にっき"_s;
    QTest::newRow("IBus: empty composition first, then the commit")
        << QStringList{u"compose にっき"_s, u"command"_s, u"compose"_s, u"commit にっき"_s}
        << heading + u"にっき"_s;
    // write replaces the text with the next day's heading; the previous composition's late commit
    // must not land in it.
    QTest::newRow("日記を書く: the late commit stays out of the new entry")
        << QStringList{u"compose にっき"_s, u"command"_s, u"write"_s, u"commit にっき"_s} << next;
    QTest::newRow("edge: text replaced while composing, commit after the reset")
        << QStringList{u"compose にっき"_s, u"write"_s, u"commit にっき"_s} << next;
    QTest::newRow("nominal: committed with Enter before the command")
        << QStringList{u"compose にっき"_s, u"commit にっき"_s, u"command"_s}
        << heading + u"にっき"_s;
    // A fresh composition after the command makes the next commit a word of its own, so both
    // copies stay.
    QTest::newRow("nominal: the same word typed again is kept")
        << QStringList{u"compose にっき"_s, u"command"_s, u"compose にっき"_s, u"commit にっき"_s}
        << heading + u"にっきにっき"_s;
    // A commit of a different word after the command is kept and follows にっき.
    QTest::newRow("nominal: another word after the command is kept")
        << QStringList{u"compose にっき"_s, u"command"_s, u"commit へ"_s}
        << heading + u"にっきへ"_s;
    // With no composition before the command, the commit is simply typed text.
    QTest::newRow("nominal: no composition, a commit after a command is kept")
        << QStringList{u"command"_s, u"commit にっき"_s} << heading + u"にっき"_s;
}

void tst_RichTextBox::inputMethodSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *menu = new QPushButton(u"menu"_s); // takes the focus, ignores input methods
    auto *box = new platform::RichTextBox;
    layout->addWidget(menu);
    layout->addWidget(box);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus changes only settle in an active window, and the QTRY checks below wait on them.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setText(u"2001年3月4日\r\n"_s);
    box->setCaretPosition(int(box->text().size()));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    for (const QString &step : steps) {
        // Everything after the first space; empty for a bare "compose".
        const QString word = step.section(u' ', 1);
        if (step.startsWith(u"compose"_s) || step.startsWith(u"commit"_s)) {
            // A compose step sends its word as preedit. A commit step sends an empty preedit with
            // the word as commit string, which also ends any composition.
            QInputMethodEvent event(step.startsWith(u"compose"_s) ? word : QString(), {});
            if (step.startsWith(u"commit"_s))
                event.setCommitString(word);
            // Sent to whatever holds the focus, so after "menu" the commit reaches the button, not
            // the box.
            QObject *target = QGuiApplication::focusObject();
            QVERIFY(target);
            QCoreApplication::sendEvent(target, &event);
        } else if (step == u"menu"_s) {
            menu->setFocus();
            QTRY_VERIFY(menu->hasFocus());
        } else if (step == u"back"_s) {
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
        } else if (step == u"command"_s) {
            box->commitComposition();
        } else if (step.startsWith(u"command, commit "_s)) {
            // Sent as soon as the word has become text, before the command goes on.
            const QString again = step.section(u' ', 2, 2);
            bool sent = false;
            // Fires on textChanged inside commitComposition while the command is still running,
            // and sends the second commit then. std::exchange lets it send only the first time.
            const QMetaObject::Connection once =
                connect(box, &platform::RichTextBox::textChanged, box, [again, &sent] {
                    if (std::exchange(sent, true))
                        return;
                    QInputMethodEvent event;
                    event.setCommitString(again);
                    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
                });
            box->commitComposition();
            // Later text changes in the loop must send nothing more.
            disconnect(once);
        } else if (step == u"write"_s) {
            box->setText(u"2001年3月5日\r\n"_s);
            box->setCaretPosition(int(box->text().size()));
        }
    }
    QCOMPARE(box->text(), expected);
}

void tst_RichTextBox::fileLoneLfSurvivesShowAndOverwrite_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("overwritten"); // the text read back, plus the save's CR LF
    QTest::addColumn<int>("shownLines");         // as drawn in the first block
    // Each expected value shows the read text ending in one CR LF the file lacked, followed by the
    // test's own CR LF; the LF-only file stays one block and draws three lines.
    QTest::newRow("nominal: LF-only file is one line with LFs") << "a\nb\nc"_ba
                                                                << "a\nb\nc\r\n\r\n"_ba << 3;
    QTest::newRow("edge: LF at the end of a CR LF line") << "a\n\r\nb"_ba
                                                         << "a\n\r\nb\r\n\r\n"_ba << 2;
    // Two LFs in the first block draw three lines, the last two empty.
    QTest::newRow("edge: only LFs") << "\n\n"_ba
                                    << "\n\n\r\n\r\n"_ba << 3;
    // The CR becomes a CR LF break, so the first block holds only a and draws one line.
    QTest::newRow("edge: lone CR stays a CR LF break") << "a\rb"_ba
                                                       << "a\r\nb\r\n\r\n"_ba << 1;
    // The Shift_JIS bytes go through decode and encode unchanged around the LF.
    QTest::newRow("nominal: Shift_JIS with LF") << "\x93\xfa\n\x8bL"_ba
                                                << "\x93\xfa\n\x8bL\r\n\r\n"_ba << 2;
}

void tst_RichTextBox::fileLoneLfSurvivesShowAndOverwrite()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, overwritten);
    QFETCH(int, shownLines);
    // The text as cp932::decode and normalizeLineBreaks make it from the file's bytes.
    const QString read = platform::normalizeLineBreaks(platform::cp932::decode(file));
    platform::RichTextBox box;
    box.resize(400, 300);
    box.show();
    box.setText(read);
    QCOMPARE(box.text(), read);
    // Comparing bytes proves that encoding what the box gives back reproduces the file around the
    // added breaks.
    QCOMPARE(platform::cp932::encode(box.text() + u"\r\n"_s).bytes, overwritten);

    // Each LF still shows as a line break.
    QTextLayout *layout = inside(box)->document()->firstBlock().layout();
    // The block's line count can still be 0 right after show, so it is waited for before being
    // compared.
    QVERIFY(QTest::qWaitFor([&] { return layout->lineCount() > 0; }));
    QCOMPARE(layout->lineCount(), shownLines);
}

void tst_RichTextBox::longLinesShowAndReadBackUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("stress: 200 kB line of a") << QString(200 * 1024, u'a') + u"\r\n"_s;
    QTest::newRow("stress: 1 MB of NUL") << QString(1024 * 1024, QChar(0)) + u"\r\n"_s;
    QString mixed = u"2001年3月4日\r\n"_s + QString(25000, u'x') + u"\r\nshort\r\n"_s;
    mixed += QString(9999, u'y') + u"😀"_s + QString(10000, u'z') + u'\n' + QString(10005, u'w');
    QTest::newRow("edge: long lines among short ones, a pair at a cut") << mixed + u"\r\n"_s;
    // No trailing break: the last line, itself cut, ends the text.
    QTest::newRow("edge: long last line without break") << QString(30000, u'q');
}

void tst_RichTextBox::longLinesShowAndReadBackUnchanged()
{
    QFETCH(QString, text);
    platform::RichTextBox box;
    box.resize(400, 300);
    box.show();
    box.setText(text);
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCoreApplication::processEvents(); // paints, laying out what shows
    QCOMPARE(box.text(), text);

    // Caret positions count the text's characters, cut or not.
    const int end = int(text.size());
    // Positions at and beyond 10,000 fall on or behind cuts in the long rows; end - 1 and end test
    // the last character and the very end.
    for (const int position : {0, 10000, 12345, 25000, end - 1, end}) {
        box.setCaretPosition(position);
        const QChar at = position < end ? text.at(position) : QChar();
        // A position just before an LF, as between CR and LF, or just before a low surrogate,
        // inside a pair, may be read back elsewhere, so only those are excused.
        QVERIFY2(box.caretPosition() == position || at == u'\n' || at.isLowSurrogate(),
                 qPrintable(QString::number(position)));
    }
    box.selectAll();
    // The cut blocks must join without any break in the selected text.
    QCOMPARE(box.selectedPlainText(), text);
}

void tst_RichTextBox::editingAcrossACutLine()
{
    platform::RichTextBox box;
    box.show();
    const QString line = QString(10000, u'a') + QString(10000, u'b');
    // Enter with and without Shift, at 12000 inside the second block, must both insert a plain CR
    // LF.
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        box.setText(line);
        box.setCaretPosition(12000);
        QTest::keyClick(&box, Qt::Key_Return, modifiers);
        QCOMPARE(box.text(), line.first(12000) + u"\r\n"_s + line.sliced(12000));
        QCOMPARE(box.caretPosition(), 12002);
    }

    box.setText(line);
    box.setCaretPosition(10000);
    // Right from 10000 crosses into the second block without passing a character; Backspace then
    // removes index 9999, the last of the first block.
    QTest::keyClick(&box, Qt::Key_Right); // the start of the second block, behind the cut
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), line.first(9999) + line.sliced(10000));

    box.setText(line);
    box.setCaretPosition(10000); // the end of the first block, before the cut
    // Delete removes index 10000, the first character of the next block, instead of joining the
    // blocks.
    QTest::keyClick(&box, Qt::Key_Delete);
    QCOMPARE(box.text(), line.first(10000) + line.sliced(10001));

    box.setText(line + u"\r\n"_s);
    box.setCaretPosition(15000);
    // Inserted at 15000 inside the second block: the CR LF becomes a real break while the cut
    // stays invisible in text().
    box.replaceSelection(u"1\r\n2"_s);
    QCOMPARE(box.text(), line.first(15000) + u"1\r\n2"_s + line.sliced(15000) + u"\r\n"_s);
}

void tst_RichTextBox::deleteKeysAtACut_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    const Qt::KeyboardModifiers none;
    QTest::newRow("nominal: Backspace") << int(Qt::Key_Backspace) << none;
    QTest::newRow("edge: Shift+Backspace")
        << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("edge: Ctrl+Backspace")
        << int(Qt::Key_Backspace) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("nominal: Delete") << int(Qt::Key_Delete) << none;
    QTest::newRow("edge: Ctrl+Delete")
        << int(Qt::Key_Delete) << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void tst_RichTextBox::deleteKeysAtACut()
{
    // A line cut at 10,000 characters inside the word "xxxxxyyyyy". The caret stands at the
    // cut: behind it (at the start of the second block) for the keys that delete backwards,
    // before it for those that delete forwards. Each key deletes what it deletes in a line
    // of an editor that cuts nothing.
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // The cut at 10000 falls between xxxxx (9995 to 9999) and yyyyy (10000 to 10004).
    // Ctrl+Backspace in the uncut edit removes xxxxx and Ctrl+Delete removes yyyyy, and the box
    // must do the same across its block boundary.
    const QString line = QString(9994, u'a') + u" xxxxxyyyyy "_s + QString(9990, u'z');
    // A plain QPlainTextEdit with the same line gives each key's expected result.
    QPlainTextEdit uncut;
    uncut.show();
    uncut.setPlainText(line);
    QTextCursor at = uncut.textCursor();
    at.setPosition(10000);
    uncut.setTextCursor(at);
    QTest::keyClick(&uncut, Qt::Key(key), modifiers);
    const QString expected = uncut.toPlainText();
    // The key deleted something, so the comparison below is not between two unchanged texts.
    QVERIFY(expected.size() < line.size());

    platform::RichTextBox box;
    box.show();
    box.setText(line);
    box.setCaretPosition(10000);
    if (key == Qt::Key_Backspace)
        QTest::keyClick(&box, Qt::Key_Right); // across the cut: no character of the text
    // Before or behind the cut, the caret reads 10000 either way.
    QCOMPARE(box.caretPosition(), 10000);

    QTest::keyClick(&box, Qt::Key(key), modifiers);
    QCOMPARE(box.text(), expected);
    // The caret must land where the uncut edit's did.
    QCOMPARE(box.caretPosition(), uncut.textCursor().position());
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier); // one step undoes it
    QCOMPARE(box.text(), line);
}

void tst_RichTextBox::cutNeverSplitsASurrogatePair()
{
    // The pair stands across the 10,000th character, where the line would be cut: both
    // halves go into one block, so that the keys take the character whole.
    const QString pair = u"😀"_s;
    const QString line = QString(9999, u'y') + pair + QString(10000, u'z');
    // remove(9999, 2) drops both halves of the pair.
    const QString without = QString(line).remove(9999, 2);
    platform::RichTextBox box;
    box.show();
    box.setText(line);
    // 10001 is behind the pair; Backspace must take both code units, not the low half alone.
    box.setCaretPosition(10001); // behind the pair
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), without);

    box.setText(line);
    box.setCaretPosition(9999); // before it
    QTest::keyClick(&box, Qt::Key_Delete);
    QCOMPARE(box.text(), without);
}

void tst_RichTextBox::longTextLoadsUnderModalProgress()
{
    // A month of some 40 MB: lines of Japanese text.
    const QString line = QString(76, u'あ') + u"\r\n"_s;
    QString text;
    // 17 << 20 is 17,825,792 characters; lines of 76 あ plus CR LF, 78 units each, are added until
    // the text reaches that size.
    text.reserve(17 << 20);
    while (text.size() < (17 << 20))
        text += line;
    platform::RichTextBox box;
    box.show();

    bool modalWhileLoading = false;
    int ticks = 0;
    // A zero-interval timer fires only while the event loop runs, so ticks counts how often
    // setText let it run, and each tick looks for an application-modal QProgressDialog.
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        const QWidget *modal = QApplication::activeModalWidget();
        modalWhileLoading |= qobject_cast<const QProgressDialog *>(modal) &&
                             modal->windowModality() == Qt::ApplicationModal;
    });
    tick.start();
    QVERIFY(box.setText(text));
    tick.stop();

    QVERIFY(ticks > 1); // the event loop ran while the text went in
    QVERIFY(modalWhileLoading);
    // The progress dialog is gone once setText returns.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(box.text() == text); // not QCOMPARE: no 34 MB in a failure message
    QCOMPARE(box.caretPosition(), 0);
}

void tst_RichTextBox::textTooLargeForMemoryLeavesEditorAsItWas()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer ends the process where an allocation fails");
#endif
    platform::RichTextBox box;
    box.setText(u"2001年3月4日\r\n書きかけ"_s);
    const QString large(64 << 20, u'a'); // 128 MB
    // A child process with little address space left: what runs out there is real memory.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        QFile status(u"/proc/self/status"_s);
        qint64 usedKb = 0;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmSize:"))
                    usedKb = line.mid(7).trimmed().split(' ').first().toLongLong();
            }
        }
        // Only 256 MB beyond what the child already maps, so loading the 128 MB text is expected
        // to run out of memory.
        limit.rlim_cur = rlim_t(usedKb * 1024 + (256 << 20));
        ::setrlimit(RLIMIT_AS, &limit);
        // setText must report failure and leave the old text in place; any other outcome, or a
        // VmSize that could not be read, exits with 1.
        const bool loaded = box.setText(large);
        const bool unchanged = box.text() == u"2001年3月4日\r\n書きかけ"_s;
        ::_exit(usedKb > 0 && !loaded && unchanged ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A crash, such as an uncaught std::bad_alloc ending in abort, shows here instead of as exit
    // code 1.
    QVERIFY2(WIFEXITED(status), "the child crashed");
    QCOMPARE(WEXITSTATUS(status), 0);
}

void tst_RichTextBox::readerGivesEditorsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("nominal: heading and lines") << u"2001年3月4日\r\n晴れ\r\n"_s;
    QTest::newRow("edge: empty") << QString();
    QTest::newRow("edge: lone LF inside a line") << u"a\nb\r\nc"_s;
    QTest::newRow("edge: no-break space kept") << u"a\u00a0b"_s;
    QTest::newRow("robustness: a line the editor cuts into blocks")
        << u"head\r\n"_s + QString(25000, u'a') + u"\r\ntail\r\n"_s;
    QTest::newRow("robustness: NUL bytes of a damaged month") << QString(30000, QChar(u'\0'));
    // Read in pieces of 65,536 characters: a pair across the end of the first piece.
    QTest::newRow("edge: a surrogate pair where a piece ends")
        << QString(65535, u'x') + u"😀"_s + QString(100, u'y');
    // Each seven x become the seven units 日記 CR LF LF ab, so the text keeps 200,000 units, ends in
    // three x and spans several pieces.
    QTest::newRow("stress: many pieces of short lines")
        << QString(200000, u'x').replace(u"xxxxxxx"_s, u"日記\r\n\nab"_s);
}

void tst_RichTextBox::readerGivesEditorsText()
{
    // The copy of a long text is read in slices while the event loop runs: it must be the
    // very text the editor gives.
    QFETCH(QString, text);
    platform::RichTextBox box;
    box.setText(text);
    // The reader is compared with text(), not with the row's input, since setText may change
    // breaks.
    const QString expected = box.text();
    QCOMPARE(box.textLength(), expected.size());

    std::optional<QString> read;
    // The callback gets the finished copy; until then read stays empty.
    platform::TextReader reader(&box, [&](QString t) { read = std::move(t); });
    reader.start();
    QTRY_VERIFY(read.has_value());
    QVERIFY(*read == expected); // not QCOMPARE: no megabytes in a failure message

    // An edit during the read abandons it.
    read.reset();
    reader.start();
    // An edit right after start must stop the reader: no result ever arrives and running() turns
    // false.
    box.replaceSelection(u"x"_s);
    QTest::qWait(20);
    QVERIFY(!read.has_value());
    QVERIFY(!reader.running());
}

void tst_RichTextBox::screenReaderHearsEditorsName()
{
    platform::RichTextBox box;
    box.setAccessibleName(u"日記"_s);
    box.show();
    // The edit inside takes the focus, so it is what a screen reader speaks.
    QCOMPARE(inside(box)->accessibleName(), u"日記"_s);
}

namespace {

double luminance(QColor c)
{
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter luminance plus 0.05 over the darker plus 0.05: 1 for equal colours, 21 for black
// against white.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void tst_RichTextBox::textReadableOnFixedBackgroundUnderDarkTheme_data()
{
    QTest::addColumn<QColor>("background"); // invalid: the initial one, the theme's
    QTest::newRow("nominal: 白") << QColor(255, 255, 255);
    QTest::newRow("nominal: 灰色") << QColor(224, 224, 224);
    QTest::newRow("nominal: 黄色") << QColor(255, 255, 192);
    QTest::newRow("nominal: 茶色") << QColor(255, 224, 192);
    // An invalid colour skips setBackgroundColor, so the box keeps the theme's base.
    QTest::newRow("edge: initial background follows the theme") << QColor();
}

void tst_RichTextBox::textReadableOnFixedBackgroundUnderDarkTheme()
{
    QFETCH(QColor, background);
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    // Both groups get the dark colours, so the box looks the same whether or not its window is
    // active.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Base, QColor(30, 30, 30));
        dark.setColor(group, QPalette::Text, QColor(240, 240, 240));
        dark.setColor(group, QPalette::Window, QColor(45, 45, 45));
        dark.setColor(group, QPalette::WindowText, QColor(240, 240, 240));
    }
    QApplication::setPalette(dark);
    // The application palette is restored however the test ends, so later tests see the original.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });

    platform::RichTextBox box;
    box.resize(200, 80);
    box.setFontSize(24);
    box.setText(u"■■■"_s);
    if (background.isValid())
        box.setBackgroundColor(background);
    // The box's base, fixed or from the theme, against which each pixel is measured.
    const QColor base = box.palette().color(QPalette::Base);
    if (!background.isValid())
        QCOMPARE(base, QColor(30, 30, 30));

    // The colour the glyphs are really drawn in, not only the palette's word for it.
    const QImage shot = inside(box)->viewport()->grab().toImage();
    double best = 1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), base));
    }
    // best starts at 1, so a viewport with no pixel far enough from the base fails the 4.5
    // threshold.
    QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
}

QTEST_MAIN(tst_RichTextBox)
#include "tst_richtextbox.moc"
