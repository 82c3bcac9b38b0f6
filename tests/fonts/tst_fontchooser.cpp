/*
 * Tests the font chooser window frmFont, opened from the diary window's menu in a fake environment
 * whose screen font list each test sets. A runtime object shows, finds and unloads windows, so
 * each test reaches the chooser as a user would and then reads both the chooser's controls and the
 * diary editor's font. The tests cover the layout in twips, which face names are listed, how a
 * choice made by click or arrow key reaches the editor and the sample label, the single instance,
 * the ways to close it, a reopened window, and a chooser with no diary loaded.
 */
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fonts/frmFont.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "platform/richtextbox.h"
#include "windowtestcase.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace Qt::StringLiterals;

// The font chooser and what it does to the main window's editor.
class tst_FontChooser : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowLayout_data();
    void windowLayout();
    void menuSizesAndTabOrder();
    void labelsShowTextAtTheirTop();
    void faceList_data();
    void faceList();
    void opensWithNothingSelected();
    void choices_data();
    void choices();
    void choiceAppliesToWholeText();
    void singleInstanceKeepsItsSelection();
    void closing_data();
    void closing();
    void reopenedWindowStartsUnselected();
    void chooserWithoutMainWindow();

private:
    frmFont *openChooser();
    void clickRow(QListWidget *list, int row);
    QFont editorFont() const { return m_diary->RichTextBox1->font(); }

    frmNikki *m_diary = nullptr;
};

void tst_FontChooser::init()
{
    setUpWindows();
    // "@IPAPGothic" begins with '@', so it is left out of List1; the rows then read IPAPGothic,
    // IPAPMincho, DejaVu Sans, and choices_data counts its rows from that.
    m_env->fonts = {u"IPAPGothic"_s, u"@IPAPGothic"_s, u"IPAPMincho"_s, u"DejaVu Sans"_s};
    m_diary = m_runtime->showModeless<frmNikki>();
}

void tst_FontChooser::cleanup()
{
    tearDownWindows();
    m_diary = nullptr;
}

frmFont *tst_FontChooser::openChooser()
{
    // Goes through the diary's menu action rather than creating the window directly; find returns
    // the instance the runtime now holds, or null if none was shown.
    m_diary->mnuFontChenge->trigger();
    return m_runtime->find<frmFont>();
}

void tst_FontChooser::clickRow(QListWidget *list, int row)
{
    // Clicks the centre of the row's rectangle in the viewport, so the list's own mouse handling
    // makes the choice, as a real click would, instead of the test setting the current row.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

void tst_FontChooser::windowLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("nominal: List1") << u"List1"_s << QString() << QRect(240, 600, 2295, 5100);
    QTest::newRow("nominal: Label1")
        << u"Label1"_s << u"フォント名を選んでください"_s << QRect(240, 240, 2175, 255);
    QTest::newRow("nominal: List2") << u"List2"_s << QString() << QRect(3720, 600, 615, 3180);
    QTest::newRow("nominal: Label2")
        << u"Label2"_s << u"サイズを選んでください"_s << QRect(3720, 240, 1935, 375);
    QTest::newRow("nominal: Label3")
        << u"Label3"_s << u"フォントの見本です"_s << QRect(2760, 4080, 4095, 1335);
    QTest::newRow("nominal: Command1") << u"Command1"_s << u"OK"_s << QRect(4920, 3240, 855, 495);
}

void tst_FontChooser::windowLayout()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);

    frmFont *w = openChooser();
    QWidget *control = w->findChild<QWidget *>(name);
    QVERIFY(control);
    // Each control must sit directly on the central widget, because twipsRect positions are
    // relative to that widget and not to the frame or the menu bar.
    QCOMPARE(control->parentWidget(), w->centralWidget());
    // Twips are converted against w, so the expected pixels follow the window's own scale; List1's
    // 2295 by 5100 twips becomes whatever pixels twipsRect gives for w.
    QCOMPARE(control->geometry(),
             platform::twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), w));
    // Lists carry an empty caption that is never compared; only labels and buttons have text to
    // check.
    if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), caption);
    else if (auto *button = qobject_cast<QPushButton *>(control))
        QCOMPARE(button->text(), caption);
}

void tst_FontChooser::menuSizesAndTabOrder()
{
    frmFont *w = openChooser();
    QCOMPARE(w->objectName(), u"frmFont"_s);
    QCOMPARE(w->windowTitle(), u"FontChenge"_s);
    // This checks the client area alone, not the frame: 7275 by 5880 twips for the central widget.
    QCOMPARE(w->centralWidget()->size(), platform::twipsSize(7275, 5880, w));

    // One command right on the menu bar, without a drop-down.
    const QList<QAction *> bar = w->menuBar()->actions();
    QCOMPARE(bar.size(), 1);
    QCOMPARE(bar.first()->objectName(), u"mnuModoru"_s);
    QCOMPARE(bar.first()->text(), u"日記へ戻る"_s);
    QVERIFY(!bar.first()->menu());

    QStringList sizes;
    for (int i = 0; i < w->List2->count(); ++i)
        sizes << w->List2->item(i)->text();
    QCOMPARE(sizes, (QStringList{u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s, u"14"_s, u"16"_s,
                                 u"18"_s, u"20"_s, u"24"_s}));
    // The size list's own font is fixed, whatever face is chosen for the editor.
    QCOMPARE(w->List2->font().family(), platform::kGothic);
    QCOMPARE(w->List2->font().pointSizeF(), 12.0);

    // Tab goes List1, List2, OK (the labels take no focus).
    QCOMPARE(tabOrder(w->List1), (QStringList{u"List1"_s, u"List2"_s, u"Command1"_s}));
}

void tst_FontChooser::labelsShowTextAtTheirTop()
{
    frmFont *w = openChooser();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The first row of a label with anything drawn on it.
    const auto inkTop = [](QLabel *label) {
        const QImage image = label->grab().toImage();
        // The bottom-right pixel is taken as the background, on the assumption that no text
        // reaches that corner.
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background)
                    return y;
        // -1 means the label drew nothing, which the check below treats as a failure.
        return -1;
    };
    // Label1 is barely taller than its text, so where it draws is where the top is.
    const int top = inkTop(w->Label1);
    QVERIFY(top >= 0);
    for (QLabel *label : {w->Label2, w->Label3}) {
        // The fonts are compared first, so any difference in ink rows can only come from vertical
        // alignment, not from glyph height.
        QCOMPARE(label->font(), w->Label1->font());
        QVERIFY2(inkTop(label) == top,
                 qPrintable(u"%1 draws from row %2, not %3"_s.arg(label->objectName())
                                .arg(inkTop(label))
                                .arg(top)));
    }
}

void tst_FontChooser::faceList_data()
{
    QTest::addColumn<QStringList>("screenFonts");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nominal: vertical variants left out, order kept")
        << QStringList{u"Zeta"_s, u"@ＭＳ 明朝"_s, u"Alpha"_s, u"@Alpha"_s, u"Mu"_s}
        << QStringList{u"Zeta"_s, u"Alpha"_s, u"Mu"_s};
    // A name is dropped only when '@' is its first character; " @C" starts with a space and stays.
    QTest::newRow("edge: @ inside a name is kept")
        << QStringList{u"A@B"_s, u" @C"_s} << QStringList{u"A@B"_s, u" @C"_s};
    QTest::newRow("edge: only vertical variants") << QStringList{u"@A"_s, u"@"_s} << QStringList{};
    QTest::newRow("edge: no fonts at all") << QStringList{} << QStringList{};
    QTest::newRow("edge: a name listed twice is listed twice")
        << QStringList{u"A"_s, u"B"_s, u"A"_s} << QStringList{u"A"_s, u"B"_s, u"A"_s};
}

void tst_FontChooser::faceList()
{
    QFETCH(QStringList, screenFonts);
    QFETCH(QStringList, expected);
    m_env->fonts = screenFonts;
    frmFont *w = openChooser();
    QStringList listed;
    for (int i = 0; i < w->List1->count(); ++i)
        listed << w->List1->item(i)->text();
    QCOMPARE(listed, expected);
}

void tst_FontChooser::opensWithNothingSelected()
{
    const QFont before = editorFont();
    frmFont *w = openChooser();
    // Reaching a list with the keyboard must not pick its first row on its own.
    QApplication::setActiveWindow(w);
    w->List1->setFocus(Qt::TabFocusReason);
    w->List2->setFocus(Qt::TabFocusReason);
    for (QListWidget *list : {w->List1, w->List2}) {
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(list->currentRow(), -1);
    }
    QCOMPARE(editorFont(), before);
}

void tst_FontChooser::choices_data()
{
    QTest::addColumn<int>("faceRow"); // -1: no choice
    QTest::addColumn<int>("sizeRow");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<QString>("expectedFace");
    QTest::addColumn<qreal>("expectedSize");
    // List1 holds IPAPGothic, IPAPMincho, DejaVu Sans.
    QTest::newRow("nominal: face only keeps the size")
        << 1 << -1 << false << u"IPAPMincho"_s << 12.0;
    // Row 8 of the size list {8, 9, 10, 11, 12, 14, 16, 18, 20, 24} is "20", and the face stays
    // the editor's gothic default.
    QTest::newRow("nominal: size only keeps the face")
        << -1 << 8 << false << platform::kGothic << 20.0;
    QTest::newRow("nominal: face and size") << 2 << 9 << false << u"DejaVu Sans"_s << 24.0;
    QTest::newRow("nominal: smallest size") << -1 << 0 << false << platform::kGothic << 8.0;
    QTest::newRow("nominal: arrow keys choose as clicks do")
        << 1 << 2 << true << u"IPAPMincho"_s << 10.0;
}

void tst_FontChooser::choices()
{
    QFETCH(int, faceRow);
    QFETCH(int, sizeRow);
    QFETCH(bool, byKeyboard);
    QFETCH(QString, expectedFace);
    QFETCH(qreal, expectedSize);

    frmFont *w = openChooser();
    const QFont sampleBefore = w->Label3->font();
    const QList<std::pair<QListWidget *, int>> choices = {{w->List1, faceRow}, {w->List2, sizeRow}};
    for (const auto &[list, row] : choices) {
        if (row < 0)
            continue;
        if (byKeyboard) {
            list->setFocus(Qt::TabFocusReason);
            // Down is pressed row + 1 times because, with no current row, the first press must
            // land on row 0; row 2 ("10") takes three presses.
            for (int i = 0; i <= row; ++i)
                QTest::keyClick(list, Qt::Key_Down);
        } else {
            clickRow(list, row);
        }
        QCOMPARE(list->currentRow(), row);
    }

    QCOMPARE(editorFont().family(), expectedFace);
    QCOMPARE(editorFont().pointSizeF(), expectedSize);
    // The sample label changes only the property that was chosen; an unchosen one must match what
    // the label had before the choice.
    QCOMPARE(w->Label3->font().family(), faceRow < 0 ? sampleBefore.family() : expectedFace);
    QCOMPARE(w->Label3->font().pointSizeF(),
             sizeRow < 0 ? sampleBefore.pointSizeF() : expectedSize);
    QCOMPARE(w->Label3->text(), u"フォントの見本です"_s);
}

void tst_FontChooser::choiceAppliesToWholeText()
{
    platform::RichTextBox *editor = m_diary->RichTextBox1;
    QTest::keyClicks(editor, u"abc"_s);
    // The heading "2001年3月4日" is 9 characters and "\r\n" adds 2, so positions 11 to 13 cover "a"
    // and "b".
    editor->select(11, 13); // "ab"
    editor->setSelectionColor(QColor(255, 0, 0));

    frmFont *w = openChooser();
    clickRow(w->List1, 1);
    clickRow(w->List2, 7);

    // text() reports the line break as "\r\n" even though the document holds it as a block
    // boundary.
    QCOMPARE(editor->text(), u"2001年3月4日\r\nabc"_s);
    // Every character, the heading and the coloured ones included, shows in the chosen font.
    int checked = 0;
    const QTextDocument *shown = editor->findChild<QPlainTextEdit *>()->document();
    for (QTextBlock b = shown->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QFont shown = it.fragment().charFormat().font();
            QCOMPARE(shown.family(), u"IPAPMincho"_s);
            QCOMPARE(shown.pointSizeF(), 18.0);
            checked += it.fragment().length();
        }
    }
    // 12 is the 9 heading characters plus "abc"; the break between blocks belongs to no fragment,
    // so it is not counted.
    QCOMPARE(checked, 12);
}

void tst_FontChooser::singleInstanceKeepsItsSelection()
{
    frmFont *first = openChooser();
    clickRow(first->List2, 3);
    // A second open must return the same object, so the row picked with the first one is still
    // selected.
    QCOMPARE(openChooser(), first);
    QCOMPARE(m_runtime->showModeless<frmFont>(), first);
    QCOMPARE(first->List2->currentRow(), 3);
    QCOMPARE(first->List2->selectedItems().size(), 1);
}

void tst_FontChooser::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("nominal: OK") << u"Command1"_s;
    QTest::newRow("nominal: 日記へ戻る") << u"mnuModoru"_s;
    QTest::newRow("nominal: the frame's close box") << u"frame"_s;
}

void tst_FontChooser::closing()
{
    QFETCH(QString, how);
    const QFont before = editorFont();
    // QPointer becomes null when the window is destroyed, which shows whether it was deleted and
    // not just hidden.
    QPointer<frmFont> w = openChooser();
    if (how == u"Command1"_s)
        QTest::mouseClick(w->Command1, Qt::LeftButton);
    else if (how == u"mnuModoru"_s)
        w->mnuModoru->trigger();
    else
        w->close();

    // The runtime stops listing the window at once, but the object itself goes only when the
    // deferred delete events are sent on the next line.
    QVERIFY(!m_runtime->find<frmFont>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
    // Closing without a choice leaves the editor as it was; the diary stays open.
    QCOMPARE(editorFont(), before);
    QVERIFY(m_diary->isVisible());
    // Closing the chooser in any of the three ways must not end the program.
    QCOMPARE(m_env->endProgramCalls, 0);
}

void tst_FontChooser::reopenedWindowStartsUnselected()
{
    frmFont *first = openChooser();
    clickRow(first->List1, 2);
    clickRow(first->List2, 9);
    first->Command1->click();
    // Flushing the deletion makes the next openChooser build a new window instead of finding the
    // closed one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    frmFont *again = openChooser();
    QVERIFY(again);
    for (QListWidget *list : {again->List1, again->List2}) {
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(list->currentRow(), -1);
    }
    // The sample label starts again in the window's own font, not in the face chosen last time.
    QCOMPARE(again->Label3->font().family(), again->font().family());
    // The editor keeps what was chosen last.
    QCOMPARE(editorFont().family(), u"DejaVu Sans"_s);
    QCOMPARE(editorFont().pointSizeF(), 24.0);
}

void tst_FontChooser::chooserWithoutMainWindow()
{
    // Robustness: the chooser never assumes the diary window is loaded.
    m_runtime->unload(m_diary);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_runtime->find<frmNikki>());
    auto *w = m_runtime->showModeless<frmFont>();
    clickRow(w->List1, 1);
    clickRow(w->List2, 0);
    // The sample still follows the choices: row 1 is IPAPMincho and row 0 of the sizes is 8.
    QCOMPARE(w->Label3->font().family(), u"IPAPMincho"_s);
    QCOMPARE(w->Label3->font().pointSizeF(), 8.0);
}

QTEST_MAIN(tst_FontChooser)
#include "tst_fontchooser.moc"
