/*
 * Checks the first-run password window and what it leaves in Psword.psw inside the fake
 * environment's folder. open loads and shows a window directly rather than modally, so each test
 * can drive it step by step. Some tests check layout, fonts, colours through pixel grabs,
 * input-method settings and tab order. flows replays scripted steps and then compares three
 * things: the file through fileState, the fake's endProgram count, and whether the runtime still
 * finds the window. kNoFile marks an absent file both when setting up and when checking.
 */
#include "fakeenvironment.h"
#include "fixtures.h"
#include "password/frmFirst.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "typing.h"
#include "unprivileged.h"
#include "windowtestcase.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The first-run window: its layout, its two stages and what it leaves in "Psword.psw".
class tst_FirstRun : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void captionsFontsAndColours();
    void passwordBoxesMaskAndShutOutInputMethod();
    void tabOrderAndStartingFocus();
    void noButtonTakesEnter();

    void flows_data();
    void flows();
    void retryMessageStaysUntilNextFirstOk();
    void writeFailureKeepsWindowAndEntries();
    void unwritableFolder_data();
    void unwritableFolder();
    void noticeShowsWholeText();
    void modalRunLeavesNothingOpen();

private:
    frmFirst *open();
    QString path() const { return m_env->folder + u"/Psword.psw"_s; }
};

namespace {

// Red as the eye sees it: the design's red, or the darker one it becomes where the theme's
// colours would leave it hard to read.
bool isRed(QRgb pixel)
{
    // The margin of 60 on both channels accepts (200, 100, 100) but not (150, 120, 120). It
    // rejects greys and near-greys that antialiasing produces at text edges.
    return qRed(pixel) > qGreen(pixel) + 60 && qRed(pixel) > qBlue(pixel) + 60;
}

// Visits every pixel and counts those for which test returns true.
int countPixels(const QImage &image, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

} // namespace

void tst_FirstRun::initTestCase()
{
    // The program's own faces, as it runs.
    platform::installFontSubstitutions();
}

void tst_FirstRun::init()
{
    setUpWindows();
}

void tst_FirstRun::cleanup()
{
    tearDownWindows();
}

// Uses load plus show instead of showModal, so the test keeps control. It returns nullptr when the
// window is never exposed, which is why every caller follows with QVERIFY(w).
frmFirst *tst_FirstRun::open()
{
    frmFirst *w = m_runtime->load<frmFirst>();
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return nullptr;
    return w;
}

// Rectangles are in twips relative to the named parent. Frame2 starts at 5280, just right of
// Frame1, which ends at 5172.
void tst_FirstRun::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("twips");

    QTest::newRow("Frame1") << u"Frame1"_s << u"frmFirst"_s << QRect(0, 0, 5172, 3255);
    QTest::newRow("lblPas1") << u"lblPas1"_s << u"Frame1"_s << QRect(360, 360, 3132, 372);
    QTest::newRow("Text1") << u"Text1"_s << u"Frame1"_s << QRect(360, 840, 3372, 372);
    QTest::newRow("cmdOk1") << u"cmdOk1"_s << u"Frame1"_s << QRect(4200, 840, 735, 372);
    QTest::newRow("lblPas2") << u"lblPas2"_s << u"Frame1"_s << QRect(360, 1560, 4092, 252);
    QTest::newRow("Text2") << u"Text2"_s << u"Frame1"_s << QRect(360, 2040, 3372, 372);
    QTest::newRow("cmdOk2") << u"cmdOk2"_s << u"Frame1"_s << QRect(4200, 2040, 735, 372);
    QTest::newRow("lblReinput") << u"lblReinput"_s << u"Frame1"_s << QRect(360, 2640, 3492, 372);
    QTest::newRow("cmdEnd") << u"cmdEnd"_s << u"Frame1"_s << QRect(4080, 2640, 972, 495);
    QTest::newRow("Frame2") << u"Frame2"_s << u"frmFirst"_s << QRect(5280, 0, 1932, 3255);
    QTest::newRow("Text3") << u"Text3"_s << u"Frame2"_s << QRect(0, 240, 1932, 3015);
}

void tst_FirstRun::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, twips);

    frmFirst *w = open();
    QVERIFY(w);
    compareTwipsGeometry(w, name, parentName, twips);
}

void tst_FirstRun::captionsFontsAndColours()
{
    frmFirst *w = open();
    QVERIFY(w);
    QCOMPARE(w->objectName(), u"frmFirst"_s);
    QCOMPARE(w->windowTitle(), u"First"_s);
    QCOMPARE(w->size(), platform::twipsSize(7305, 3345, w));
    // The window must carry the Dialog flag.
    QVERIFY(w->windowFlags().testFlag(Qt::Dialog));

    QCOMPARE(w->Frame1->title(), u"Pass Word"_s);
    QCOMPARE(w->Frame2->title(), u"注意"_s);
    QCOMPARE(w->lblPas1->text(), u"パスワードを入力してください"_s);
    QCOMPARE(w->lblPas2->text(), u"確認のため、もう一度、入力してください"_s);
    // lblReinput starts empty; it later shows the retry, refusal or save-failure messages.
    QCOMPARE(w->lblReinput->text(), QString());
    QCOMPARE(w->cmdOk1->text(), u"OK"_s);
    QCOMPARE(w->cmdOk2->text(), u"OK"_s);
    QCOMPARE(w->cmdEnd->text(), u"キャンセル"_s);
    QVERIFY(w->Text1->text().isEmpty());
    QVERIFY(w->Text2->text().isEmpty());
    QVERIFY(w->cmdOk1->isEnabled());
    // The window opens in the first stage: only cmdOk1 works until Text1 is confirmed.
    QVERIFY(!w->cmdOk2->isEnabled());
    QCOMPARE(w->Text3->toPlainText(),
             u"はじめに パスワードを 1文字以上８文字位までアルファベットと数字を使って入力して"
             u"ください。パスワードを使いたくない時は OK ボタンのみを押してください。\n"
             u"一度入力したパスワードは忘れずにメモをしておいてください。"_s);
    QVERIFY(!w->Text3->isReadOnly());

    const QList<QPair<QWidget *, qreal>> gothic = {
        {w->lblPas1, 10.5}, {w->lblPas2, 10.5}, {w->Text1, 12}, {w->Text2, 12}};
    for (const auto &[control, points] : gothic) {
        QCOMPARE(control->font().family(), platform::kGothic);
        QCOMPARE(control->font().pointSizeF(), points);
    }
    QCOMPARE(w->Text3->font().family(), platform::kMincho);
    QCOMPARE(w->Text3->font().pointSizeF(), 9.0);

    // Frame2's caption is red and nothing else is: look at the pixels.
    const QImage frame2 = w->Frame2->grab().toImage();
    // Text3's top edge inside Frame2 marks where the caption area ends.
    const int captionHeight = w->Text3->y();
    // More than ten red pixels are required, so a few stray reddish pixels are not taken for a
    // caption.
    QVERIFY(countPixels(frame2.copy(0, 0, frame2.width(), captionHeight), isRed) > 10);
    // No red pixels are allowed in the notice or in Frame1, so the red is limited to Frame2's
    // caption.
    QCOMPARE(countPixels(w->Text3->grab().toImage(), isRed), 0);
    QCOMPARE(countPixels(w->Frame1->grab().toImage(), isRed), 0);

    // The notice lies on light yellow (&H00C0FFFF); its last corner holds no text.
    const QImage notice = w->Text3->viewport()->grab().toImage();
    // Four pixels in from the bottom-right corner, clear of the text and the frame border.
    QCOMPARE(QColor(notice.pixel(notice.width() - 4, notice.height() - 4)), QColor(255, 255, 192));
}

void tst_FirstRun::passwordBoxesMaskAndShutOutInputMethod()
{
    frmFirst *w = open();
    QVERIFY(w);
    for (QLineEdit *box : {w->Text1, w->Text2}) {
        // The typed text mixes letters, a digit, a space and half-width katakana. All of it must
        // reach text() unchanged, while the display shows one star per character, five in all.
        typeText(box, u"aZ9 ｱ"_s);
        QCOMPARE(box->text(), u"aZ9 ｱ"_s);
        QCOMPARE(box->displayText(), u"*****"_s);
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        // With the input method off, no composition window can show or hold the password.
        QVERIFY(!box->testAttribute(Qt::WA_InputMethodEnabled));
        const Qt::InputMethodHints hints =
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        QCOMPARE(box->inputMethodHints() & hints, hints);
    }
}

void tst_FirstRun::tabOrderAndStartingFocus()
{
    frmFirst *w = open();
    QVERIFY(w);
    QCOMPARE(w->focusWidget(), w->Text1);

    // tabOrder follows focus from Text1. Text3 is last, after every button.
    QCOMPARE(tabOrder(w->Text1), (QStringList{u"Text1"_s, u"Text2"_s, u"cmdOk1"_s, u"cmdOk2"_s,
                                              u"cmdEnd"_s, u"Text3"_s}));
    // Tab in Text3 moves the focus on instead of inserting a tab character.
    QVERIFY(w->Text3->tabChangesFocus());
}

void tst_FirstRun::noButtonTakesEnter()
{
    frmFirst *w = open();
    QVERIFY(w);
    const QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
    // Exactly three buttons. If none is default or auto-default, Enter in a box is left to the
    // box's own handling instead of clicking a button.
    QCOMPARE(buttons.size(), 3);
    for (const QPushButton *button : buttons) {
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
    }
}

void tst_FirstRun::flows_data()
{
    // Steps: "type1:<text>", "type2:<text>" (typed into a box), "ok1", "ok2" (buttons),
    // "enter1", "enter2", "escape1" (keys in a box), "cancel", "close" (from the frame).
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("endCalls");
    QTest::addColumn<QString>("message"); // lblReinput, when still open

    const QString retry = u"もう一度、やりなおして下さい"_s;
    const QString unstorable = u"使えない文字があります。半角の英数字で入力してください"_s;

    // Confirming with nothing typed leaves an existing but empty file. An empty file means no
    // password is set, which is different from kNoFile.
    QTest::newRow("nominal: OK, OK with nothing typed stores no password")
        << kNoFile << QStringList{u"ok1"_s, u"ok2"_s} << QByteArray() << true << 0 << QString();
    // One line per typed character: three characters give three lines, each a space-padded number
    // followed by CRLF.
    QTest::newRow("nominal: typed twice, with the buttons")
        << kNoFile << QStringList{u"type1:abc"_s, u"ok1"_s, u"type2:abc"_s, u"ok2"_s}
        << QByteArray(" 558 \r\n 563 \r\n 568 \r\n") << true << 0 << QString();
    QTest::newRow("nominal: typed twice, with Enter")
        << kNoFile << QStringList{u"type1:Ab0"_s, u"enter1"_s, u"type2:Ab0"_s, u"enter2"_s}
        << QByteArray(" 398 \r\n 563 \r\n 313 \r\n") << true << 0 << QString();
    QTest::newRow("nominal: an empty old file is replaced")
        << QByteArray() << QStringList{u"type1:a"_s, u"ok1"_s, u"type2:a"_s, u"ok2"_s}
        << QByteArray(" 558 \r\n") << true << 0 << QString();
    // Enter in Text2 while still in the first stage completes both stages in one go.
    QTest::newRow("edge: Enter in Text2 before the first OK, both empty")
        << kNoFile << QStringList{u"enter2"_s} << QByteArray() << true << 0 << QString();
    QTest::newRow("edge: Enter in Text2 before the first OK, both typed")
        << kNoFile << QStringList{u"type1:a"_s, u"type2:a"_s, u"enter2"_s}
        << QByteArray(" 558 \r\n") << true << 0 << QString();
    // The stored value is what Text1 holds at the second OK ("a" plus "b"), not what it held at
    // the first.
    QTest::newRow("edge: Text1 edited in the confirmation stage is what is stored")
        << kNoFile << QStringList{u"type1:a"_s, u"ok1"_s, u"type1:b"_s, u"type2:ab"_s, u"ok2"_s}
        << QByteArray(" 558 \r\n 563 \r\n") << true << 0 << QString();
    // There is no eight-character limit despite the notice: ten characters give ten lines.
    QTest::newRow("edge: longer than eight characters, stored in full")
        << kNoFile << QStringList{u"type1:abcdefghij"_s, u"ok1"_s, u"type2:abcdefghij"_s, u"ok2"_s}
        << QByteArray(" 558 \r\n 563 \r\n 568 \r\n 573 \r\n 578 \r\n 583 \r\n 588 \r\n 593 \r\n"
                      " 598 \r\n 603 \r\n")
        << true << 0 << QString();
    QTest::newRow("edge: half-width katakana")
        << kNoFile << QStringList{u"type1:ｱ"_s, u"ok1"_s, u"type2:ｱ"_s, u"ok2"_s}
        << QByteArray(" 958 \r\n") << true << 0 << QString();

    // Entries that differ leave the file as it was and show the retry message.
    QTest::newRow("nominal: two different entries")
        << kNoFile << QStringList{u"type1:abc"_s, u"ok1"_s, u"type2:abd"_s, u"ok2"_s} << kNoFile
        << false << 0 << retry;
    // The comparison is case-sensitive.
    QTest::newRow("edge: entries differing in case")
        << kNoFile << QStringList{u"type1:abc"_s, u"ok1"_s, u"type2:ABC"_s, u"ok2"_s} << kNoFile
        << false << 0 << retry;
    // Run twice, the second run would find both boxes empty and store an empty password.
    QTest::newRow("edge: Enter in Text2 on different entries runs once")
        << kNoFile << QStringList{u"type1:abc"_s, u"enter1"_s, u"type2:xyz"_s, u"enter2"_s}
        << kNoFile << false << 0 << retry;
    QTest::newRow("nominal: a retry after different entries succeeds")
        << kNoFile << QStringList{u"type1:a"_s, u"ok1"_s, u"type2:b"_s, u"ok2"_s,
                                  u"type1:a"_s, u"ok1"_s, u"type2:a"_s, u"ok2"_s}
        << QByteArray(" 558 \r\n") << true << 0 << QString();

    // The refused password leaves the old empty file untouched.
    QTest::newRow("robustness: kanji is refused, old file kept")
        << QByteArray() << QStringList{u"type1:日記"_s, u"ok1"_s, u"type2:日記"_s, u"ok2"_s}
        << QByteArray() << false << 0 << unstorable;
    QTest::newRow("robustness: full-width letters refused")
        << kNoFile << QStringList{u"type1:ａｂ"_s, u"ok1"_s, u"type2:ａｂ"_s, u"enter2"_s}
        << kNoFile << false << 0 << unstorable;
    QTest::newRow("robustness: one unstorable character among many")
        << kNoFile << QStringList{u"type1:pass¥"_s, u"ok1"_s, u"type2:pass¥"_s, u"ok2"_s} << kNoFile
        << false << 0 << unstorable;

    // キャンセル must call endProgram exactly once and write nothing, while the window is still found
    // afterwards.
    QTest::newRow("nominal: キャンセル ends the program, no file made")
        << kNoFile << QStringList{u"type1:a"_s, u"ok1"_s, u"type2:a"_s, u"cancel"_s} << kNoFile
        << false << 1 << QString();
    QTest::newRow("nominal: キャンセル leaves an old file untouched")
        << QByteArray("\r\n junk \r\n") << QStringList{u"cancel"_s} << QByteArray("\r\n junk \r\n")
        << false << 1 << QString();
    // Closing from the frame counts as going on: the window goes, nothing is written and
    // endProgram is not called.
    QTest::newRow("edge: closing from the frame goes on without writing")
        << kNoFile << QStringList{u"type1:a"_s, u"ok1"_s, u"type2:a"_s, u"close"_s} << kNoFile
        << true << 0 << QString();
    // Escape in either box neither closes the window nor clears anything, and it sets no message.
    QTest::newRow("edge: Escape does nothing")
        << kNoFile << QStringList{u"type1:a"_s, u"escape1"_s, u"ok1"_s, u"escape2"_s} << kNoFile
        << false << 0 << QString();
}

void tst_FirstRun::flows()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, after);
    QFETCH(bool, closed);
    QFETCH(int, endCalls);
    QFETCH(QString, message);

    // Sets up the starting file unless the row starts with no file at all.
    if (before != kNoFile) {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QPointer<frmFirst> w = open();
    QVERIFY(w);
    // The spy is made before any step, so it counts every returnPressed that Text1 emits.
    QSignalSpy returns1(w->Text1, &QLineEdit::returnPressed);

    for (const QString &step : steps) {
        // The window may be destroyed part-way through a row; any step after that fails here
        // instead of crashing on a null pointer.
        QVERIFY2(w, qPrintable(u"window gone before "_s + step));
        // mid(6) drops the six-character prefix "type1:" or "type2:", leaving the text to type.
        if (step.startsWith(u"type1:"_s))
            typeText(w->Text1, step.mid(6));
        else if (step.startsWith(u"type2:"_s))
            typeText(w->Text2, step.mid(6));
        else if (step == u"ok1"_s)
            QTest::mouseClick(w->cmdOk1, Qt::LeftButton);
        else if (step == u"ok2"_s)
            QTest::mouseClick(w->cmdOk2, Qt::LeftButton);
        else if (step == u"enter1"_s)
            QTest::keyClick(w->Text1, Qt::Key_Return);
        else if (step == u"enter2"_s)
            QTest::keyClick(w->Text2, Qt::Key_Return);
        else if (step == u"escape1"_s)
            QTest::keyClick(w->Text1, Qt::Key_Escape);
        else if (step == u"escape2"_s)
            QTest::keyClick(w->Text2, Qt::Key_Escape);
        else if (step == u"cancel"_s)
            QTest::mouseClick(w->cmdEnd, Qt::LeftButton);
        else if (step == u"close"_s)
            w->close();
        else
            QFAIL(qPrintable(u"unknown step "_s + step));
    }

    // The file is checked before the window, so it is verified even when the window has closed.
    QCOMPARE(fileState(path()), after);
    QCOMPARE(m_env->endProgramCalls, endCalls);
    QCOMPARE(m_runtime->find<frmFirst>() == nullptr, closed);
    if (closed)
        return;
    QVERIFY(w->isVisible());
    QCOMPARE(w->lblReinput->text(), message);
    if (!message.isEmpty()) {
        // Back to the first stage, both boxes emptied, focus in Text1.
        QVERIFY(w->Text1->text().isEmpty());
        QVERIFY(w->Text2->text().isEmpty());
        QVERIFY(w->cmdOk1->isEnabled());
        QVERIFY(!w->cmdOk2->isEnabled());
        QCOMPARE(w->focusWidget(), w->Text1);
    }
    if (steps.contains(u"enter1"_s)) // Enter is left to the box, which reports it once
        QCOMPARE(returns1.size(), 1);
}

void tst_FirstRun::retryMessageStaysUntilNextFirstOk()
{
    frmFirst *w = open();
    QVERIFY(w);
    QTest::keyClicks(w->Text1, u"a"_s);
    QTest::keyClick(w->Text1, Qt::Key_Return);
    // Enter in Text1 is the first stage's OK: the focus moves on to Text2.
    QVERIFY(!w->cmdOk1->isEnabled());
    QVERIFY(w->cmdOk2->isEnabled());
    QCOMPARE(w->focusWidget(), w->Text2);

    QTest::keyClicks(w->Text2, u"b"_s);
    QTest::mouseClick(w->cmdOk2, Qt::LeftButton);
    QCOMPARE(w->lblReinput->text(), u"もう一度、やりなおして下さい"_s);
    // Typing in Text1 leaves the retry message in place; only the next first-stage OK clears it.
    QTest::keyClicks(w->Text1, u"c"_s);
    QCOMPARE(w->lblReinput->text(), u"もう一度、やりなおして下さい"_s);
    QTest::mouseClick(w->cmdOk1, Qt::LeftButton);
    QCOMPARE(w->lblReinput->text(), QString());
    QCOMPARE(w->focusWidget(), w->Text2);
}

void tst_FirstRun::writeFailureKeepsWindowAndEntries()
{
    // A folder in the file's place: it cannot be written.
    QVERIFY(QDir(m_env->folder).mkdir(u"Psword.psw"_s));
    frmFirst *w = open();
    QVERIFY(w);
    QTest::keyClicks(w->Text1, u"abc"_s);
    QTest::mouseClick(w->cmdOk1, Qt::LeftButton);
    QTest::keyClicks(w->Text2, u"abc"_s);
    QTest::mouseClick(w->cmdOk2, Qt::LeftButton);

    QCOMPARE(m_runtime->find<frmFirst>(), w);
    // The label starts with the fixed failure text and adds a reason after it. The path goes only
    // into the tooltip, and the typed password appears in neither.
    QVERIFY(w->lblReinput->text().startsWith(u"パスワードを保存できませんでした"_s));
    QVERIFY(w->lblReinput->text().size() > u"パスワードを保存できませんでした。"_s.size());
    QVERIFY(w->lblReinput->toolTip().contains(path()));
    QVERIFY(!w->lblReinput->text().contains(u"abc"_s));
    // The label grew to show the reason, but stays inside its frame.
    QVERIFY(w->lblReinput->geometry().bottom() < w->Frame1->height());
    // The entries are kept, so OK can be pressed again without retyping.
    QCOMPARE(w->Text1->text(), u"abc"_s);
    QVERIFY(w->cmdOk2->isEnabled());

    // Once the way is clear, OK again stores it.
    QVERIFY(QDir(m_env->folder).rmdir(u"Psword.psw"_s));
    QTest::mouseClick(w->cmdOk2, Qt::LeftButton);
    // The same three lines that a first successful attempt would have written.
    QCOMPARE(fileState(path()), QByteArray(" 558 \r\n 563 \r\n 568 \r\n"));
    QCOMPARE(m_runtime->find<frmFirst>(), nullptr);
}

void tst_FirstRun::unwritableFolder_data()
{
    // "proc": a folder in which no one may create a file, root included; "read-only": a
    // folder with its write permission taken away, which root's writes pass through.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closed");

    QTest::newRow("robustness: no file, no password: the diary opens")
        << u"proc"_s << kNoFile << QString() << true;
    QTest::newRow("robustness: no file, a password: the failure is shown")
        << u"proc"_s << kNoFile << u"abc"_s << false;
    QTest::newRow("robustness: empty file, no password: the diary opens")
        << u"read-only"_s << QByteArray("") << QString() << true;
    QTest::newRow("robustness: empty file, a password: the failure is shown")
        << u"read-only"_s << QByteArray("") << u"abc"_s << false;
    // Only the first line decides that no password is stored; the rest is not empty.
    QTest::newRow("robustness: damaged file, no password: the failure is shown")
        << u"read-only"_s << QByteArray("\r\n 558 \r\n") << QString() << false;
}

void tst_FirstRun::unwritableFolder()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, before);
    QFETCH(QString, typed);
    QFETCH(bool, closed);

    if (folder == u"proc"_s) {
        // Writing anything below /proc/self fails whatever the process's rights.
        m_env->folder = u"/proc/self"_s;
    } else {
        writeFixture(path(), before);
        QFile dir(m_env->folder);
        // Removes the owner's write permission from the folder, leaving read and execute.
        QVERIFY(dir.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        // If access still reports the folder writable, the process bypasses permissions. Write
        // permission is restored before skipping, so cleanup can remove the folder.
        if (::access(QFile::encodeName(m_env->folder).constData(), W_OK) == 0) {
            QVERIFY(dir.setPermissions(dir.permissions() | QFile::WriteOwner));
            VELMORA_RUN_UNPRIVILEGED_OR_SKIP(
                "running with the right to write anywhere: a read-only folder cannot be made");
        }
    }
    QPointer<frmFirst> w = open();
    QVERIFY(w);
    // An empty typed string clicks both OKs with nothing entered, which is the no-password path.
    QTest::keyClicks(w->Text1, typed);
    QTest::mouseClick(w->cmdOk1, Qt::LeftButton);
    QTest::keyClicks(w->Text2, typed);
    QTest::mouseClick(w->cmdOk2, Qt::LeftButton);

    QCOMPARE(m_runtime->find<frmFirst>() == nullptr, closed);
    QCOMPARE(m_env->endProgramCalls, 0);
    if (!closed)
        QVERIFY(w->lblReinput->text().startsWith(u"パスワードを保存できませんでした"_s));
    // In every row the file on disk is left exactly as it was set up.
    QCOMPARE(fileState(path()), before);
    // Restores write permission so that the temporary folder can be deleted afterwards.
    if (folder != u"proc"_s)
        QVERIFY(QFile(m_env->folder)
                    .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_FirstRun::noticeShowsWholeText()
{
    frmFirst *w = open();
    QVERIFY(w);
    QTextCursor end(w->Text3->document());
    end.movePosition(QTextCursor::End);
    // A maximum of 0 means the whole notice fits with no scrolling.
    QCOMPARE(w->Text3->verticalScrollBar()->maximum(), 0);
    QVERIFY(!w->Text3->verticalScrollBar()->isVisible());
    // The end of the text lies inside the viewport, so the last line is not cut off at the bottom.
    QVERIFY(w->Text3->cursorRect(end).bottom() < w->Text3->viewport()->height());
}

void tst_FirstRun::modalRunLeavesNothingOpen()
{
    // Played through the modal run as start-up does: Enter, Enter stores no password.
    QStringList visibleDuring;
    // The fake calls this hook with the window while showModal runs. Enter in each box then plays
    // the two stages with nothing typed.
    m_env->onModal = [&](QWidget *window) {
        auto *w = qobject_cast<frmFirst *>(window);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QTest::keyClick(w->Text1, Qt::Key_Return);
        QTest::keyClick(w->Text2, Qt::Key_Return);
    };
    m_runtime->showModal<frmFirst>();
    // Exactly one modal run took place, and it was this window.
    QCOMPARE(m_env->modalWindows, QStringList{u"frmFirst"_s});
    // An empty file: no password is stored.
    QCOMPARE(fileState(path()), QByteArray());
    QCOMPARE(m_runtime->find<frmFirst>(), nullptr);
    QCOMPARE(m_env->endProgramCalls, 0);

    // The next run loads afresh: first stage, empty boxes.
    frmFirst *again = open();
    QVERIFY(again);
    QVERIFY(again->cmdOk1->isEnabled());
    QVERIFY(!again->cmdOk2->isEnabled());
    QVERIFY(again->Text1->text().isEmpty());
}

QTEST_MAIN(tst_FirstRun)
#include "tst_firstrun.moc"
