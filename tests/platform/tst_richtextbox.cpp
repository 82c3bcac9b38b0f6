#include "platform/codepage.h"
#include "platform/richtextbox.h"
#include "platform/textcodec.h"
#include "typing.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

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
    void fileLoneLfSurvivesShowAndOverwrite_data();
    void fileLoneLfSurvivesShowAndOverwrite();
    void longLinesShowAndReadBackUnchanged_data();
    void longLinesShowAndReadBackUnchanged();
    void editingAcrossACutLine();
    void longTextLoadsUnderModalProgress();
    void textTooLargeForMemoryLeavesEditorAsItWas();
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
    QTest::newRow("edge: lone LF stays one character") << u"a\nb\r\n"_s << u"a\nb\r\n"_s;
    QTest::newRow("edge: Unicode separators are line breaks")
        << u"a\u2028b\u2029c"_s << u"a\r\nb\r\nc"_s;
    QTest::newRow("edge: lone CR becomes a line break") << u"a\rb"_s << u"a\r\nb"_s;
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
    QCOMPARE(box.caretPosition(), 0);
    QVERIFY(!box.textCursor().hasSelection());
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
    QTest::newRow("edge: between CR and LF means the line's end") << text << 3 << 2 << 0;
    QTest::newRow("nominal: start of second line") << text << 4 << 4 << 1;
    QTest::newRow("nominal: length means the end") << text << 8 << 8 << 2;
    QTest::newRow("robustness: past the end is the end") << text << 100 << 8 << 2;
    QTest::newRow("robustness: negative is the start") << text << -5 << 0 << 0;
    // A lone LF is one character, and the line it is in one block.
    const QString lf = u"a\nb\r\nc"_s;
    QTest::newRow("lone LF: behind it") << lf << 2 << 2 << 0;
    QTest::newRow("lone LF: end of its line") << lf << 3 << 3 << 0;
    QTest::newRow("lone LF: next line") << lf << 5 << 5 << 1;
    QTest::newRow("lone LF: length means the end") << lf << 6 << 6 << 1;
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
    QCOMPARE(box.textCursor().blockNumber(), expectedBlock);
    QVERIFY(!box.textCursor().hasSelection());
}

void tst_RichTextBox::typingAfterHeadingGoesToSecondLine()
{
    platform::RichTextBox box;
    box.show();
    box.setText(u"2001年3月4日\r\n"_s);
    box.setCaretPosition(int(box.text().size()));
    typeText(&box, u"今日は晴れ"_s);
    QCOMPARE(box.text(), u"2001年3月4日\r\n今日は晴れ"_s);
}

void tst_RichTextBox::selectionAsPlainText()
{
    platform::RichTextBox box;
    box.setText(u"ab\r\ncd"_s);
    QCOMPARE(box.selectedPlainText(), QString());
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(1);
    cursor.setPosition(5, QTextCursor::KeepAnchor); // document positions: one char per break
    box.setTextCursor(cursor);
    QCOMPARE(box.selectedPlainText(), u"b\r\ncd"_s);
}

void tst_RichTextBox::replaceSelectionKeepsFormattingAtCaret()
{
    platform::RichTextBox box;
    box.setText(u"abc"_s);
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
    box.setSelectionColor(Qt::red);

    box.setCaretPosition(1);
    box.replaceSelection(u"X\r\nY"_s);
    QCOMPARE(box.text(), u"aX\r\nYbc"_s);
    QCOMPARE(box.caretPosition(), 5); // behind the inserted text
    QVERIFY(!box.textCursor().hasSelection());
    const QTextBlock second = box.document()->findBlockByNumber(1);
    QCOMPARE(second.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
}

void tst_RichTextBox::colourWithoutSelectionAppliesToTypedText()
{
    platform::RichTextBox box;
    box.show();
    box.setText(u"ab"_s);
    box.setCaretPosition(2);
    box.setSelectionColor(QColor(0, 0, 255));
    QTest::keyClicks(&box, u"c"_s);
    QTextCursor probe(box.document());
    probe.setPosition(3);
    QCOMPARE(probe.charFormat().foreground().color(), QColor(0, 0, 255));
    probe.setPosition(1);
    QVERIFY(probe.charFormat().foreground().color() != QColor(0, 0, 255));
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
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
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
    QCOMPARE(box.caretPosition(), 3);
}

void tst_RichTextBox::pastedLineSeparatorsBecomeLineBreaks()
{
    platform::RichTextBox box;
    box.setText(u"[]"_s);
    box.setCaretPosition(1);
    QGuiApplication::clipboard()->setText(u"a\u2028b\u2029c\rd\ne"_s);
    box.paste(); // the editor's own Ctrl+V

    QCOMPARE(box.text(), u"[a\r\nb\r\nc\r\nd\r\ne]"_s);
}

void tst_RichTextBox::lineBreakConversions_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("lf");
    QTest::newRow("nominal") << u"a\nb\n"_s << u"a\nb\n"_s;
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
    QTest::newRow("edge: committed by the input method, not doubled")
        << u"日記"_s << QString() << u"a日記b"_s;
    QTest::newRow("edge: committed, next composition pending")
        << u"日記"_s << u"を"_s << u"a日記をb"_s;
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
    QInputMethodEvent start(u"にっ"_s, {});
    QCoreApplication::sendEvent(&box, &start);
    QInputMethodEvent next(preedit, {});
    next.setCommitString(commitString);
    QCoreApplication::sendEvent(&box, &next);
    QVERIFY(!box.text().contains(preedit) || preedit.isEmpty()); // composing is not text yet

    box.commitComposition();
    QCOMPARE(box.text(), expected);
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
    box.setText(u"2001年3月4日\r\n"_s);
    box.commitComposition();
    QCOMPARE(box.text(), u"2001年3月4日\r\n"_s);
}

void tst_RichTextBox::fileLoneLfSurvivesShowAndOverwrite_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("overwritten"); // the text read back, plus the save's CR LF
    QTest::addColumn<int>("shownLines");         // as drawn in the first block
    QTest::newRow("nominal: LF-only file is one line with LFs") << "a\nb\nc"_ba
                                                                << "a\nb\nc\r\n\r\n"_ba << 3;
    QTest::newRow("edge: LF at the end of a CR LF line") << "a\n\r\nb"_ba
                                                         << "a\n\r\nb\r\n\r\n"_ba << 2;
    QTest::newRow("edge: only LFs") << "\n\n"_ba
                                    << "\n\n\r\n\r\n"_ba << 3;
    QTest::newRow("edge: lone CR stays a CR LF break") << "a\rb"_ba
                                                       << "a\r\nb\r\n\r\n"_ba << 1;
    QTest::newRow("nominal: Shift_JIS with LF") << "\x93\xfa\n\x8bL"_ba
                                                << "\x93\xfa\n\x8bL\r\n\r\n"_ba << 2;
}

void tst_RichTextBox::fileLoneLfSurvivesShowAndOverwrite()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, overwritten);
    QFETCH(int, shownLines);
    const QString read = platform::normalizeLineBreaks(platform::cp932::decode(file));
    platform::RichTextBox box;
    box.resize(400, 300);
    box.show();
    box.setText(read);
    QCOMPARE(box.text(), read);
    QCOMPARE(platform::cp932::encode(box.text() + u"\r\n"_s).bytes, overwritten);

    // Each LF still shows as a line break.
    QTextLayout *layout = box.document()->firstBlock().layout();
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
    for (const int position : {0, 10000, 12345, 25000, end - 1, end}) {
        box.setCaretPosition(position);
        const QChar at = position < end ? text.at(position) : QChar();
        QVERIFY2(box.caretPosition() == position || at == u'\n' || at.isLowSurrogate(),
                 qPrintable(QString::number(position)));
    }
    box.selectAll();
    QCOMPARE(box.selectedPlainText(), text);
}

void tst_RichTextBox::editingAcrossACutLine()
{
    platform::RichTextBox box;
    box.show();
    const QString line = QString(10000, u'a') + QString(10000, u'b');
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        box.setText(line);
        box.setCaretPosition(12000);
        QTest::keyClick(&box, Qt::Key_Return, modifiers);
        QCOMPARE(box.text(), line.first(12000) + u"\r\n"_s + line.sliced(12000));
        QCOMPARE(box.caretPosition(), 12002);
    }

    box.setText(line);
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(10001); // the start of the second block, behind the cut
    box.setTextCursor(cursor);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), line.first(9999) + line.sliced(10000));

    box.setText(line);
    cursor.setPosition(10000); // the end of the first block, before the cut
    box.setTextCursor(cursor);
    QTest::keyClick(&box, Qt::Key_Delete);
    QCOMPARE(box.text(), line.first(10000) + line.sliced(10001));

    box.setText(line + u"\r\n"_s);
    box.setCaretPosition(15000);
    box.replaceSelection(u"1\r\n2"_s);
    QCOMPARE(box.text(), line.first(15000) + u"1\r\n2"_s + line.sliced(15000) + u"\r\n"_s);
}

void tst_RichTextBox::longTextLoadsUnderModalProgress()
{
    // A month of some 40 MB: lines of Japanese text.
    const QString line = QString(76, u'あ') + u"\r\n"_s;
    QString text;
    text.reserve(17 << 20);
    while (text.size() < (17 << 20))
        text += line;
    platform::RichTextBox box;
    box.show();

    bool modalWhileLoading = false;
    int ticks = 0;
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
        limit.rlim_cur = rlim_t(usedKb * 1024 + (256 << 20));
        ::setrlimit(RLIMIT_AS, &limit);
        const bool loaded = box.setText(large);
        const bool unchanged = box.text() == u"2001年3月4日\r\n書きかけ"_s;
        ::_exit(usedKb > 0 && !loaded && unchanged ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the child crashed");
    QCOMPARE(WEXITSTATUS(status), 0);
}

namespace {

double luminance(QColor c)
{
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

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
    QTest::newRow("edge: initial background follows the theme") << QColor();
}

void tst_RichTextBox::textReadableOnFixedBackgroundUnderDarkTheme()
{
    QFETCH(QColor, background);
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Base, QColor(30, 30, 30));
        dark.setColor(group, QPalette::Text, QColor(240, 240, 240));
        dark.setColor(group, QPalette::Window, QColor(45, 45, 45));
        dark.setColor(group, QPalette::WindowText, QColor(240, 240, 240));
    }
    QApplication::setPalette(dark);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });

    platform::RichTextBox box;
    box.resize(200, 80);
    box.setFontSize(24);
    box.setText(u"■■■"_s);
    if (background.isValid())
        box.setBackgroundColor(background);
    const QColor base = box.palette().color(QPalette::Base);
    if (!background.isValid())
        QCOMPARE(base, QColor(30, 30, 30));

    // The colour the glyphs are really drawn in, not only the palette's word for it.
    const QImage shot = box.viewport()->grab().toImage();
    double best = 1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, contrast(shot.pixelColor(x, y), base));
    }
    QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
}

QTEST_MAIN(tst_RichTextBox)
#include "tst_richtextbox.moc"
