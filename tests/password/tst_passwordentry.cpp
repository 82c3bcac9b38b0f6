/*
 * Drives the frmStart password window inside the fake environment and runtime that WindowTestCase
 * supplies, and checks its layout in twips, its captions, fonts and colours, the masking, the tab
 * order, and how each kind of password attempt ends. init writes a password file before every
 * test, and setUpWindows prepares the runtime; cleanup tears both down. Every test except modalRun
 * opens its window through open(). Data-driven tests give their steps as strings, which the test
 * function reads one at a time. The tests then read the outcome from shared fields of m_env, such
 * as endProgramCalls, onModal and modalWindows.
 */
#include "fakeenvironment.h"
#include "fixtures.h"
#include "password/frmStart.h"
#include "platform/fonts.h"
#include "platform/geometry.h"
#include "typing.h"
#include "windowtestcase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using namespace Qt::StringLiterals;

// The password entry window: its layout, the check against "Psword.psw", and that nothing
// but the right password lets the user through.
class tst_PasswordEntry : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void captionsFontsAndColours();
    void passwordBoxMasksAndShutsOutInputMethod();
    void tabOrderStartingFocusAndNoDefaultButton();

    void flows_data();
    void flows();
    void enterIsSwallowed();
    void noticeRestoresItself_data();
    void noticeRestoresItself();
    void labelGrowsWithItsCaption();
    void noticeShowsWholeText();
    void modalRun_data();
    void modalRun();

private:
    frmStart *open();
    // The path follows m_env->folder at each call, so when labelGrowsWithItsCaption moves the
    // folder, later calls follow it.
    QString path() const { return m_env->folder + u"/Psword.psw"_s; }
    void writeFile(const QByteArray &bytes);
};

namespace {

// Label1 captions the tests expect. flows compares them with startsWith, so the damaged and
// unreadable messages may carry more text after them, such as the file name.
const QString kPrompt = u"パスワードを入力してください"_s;
const QString kWrong = u"パスワードが違います、再入力してください"_s;
const QString kDamaged = u"パスワードファイルが壊れています"_s;
const QString kUnreadable = u"パスワードファイルを読めません"_s;
// Text2 must always show this exact text: noticeRestoresItself expects it back after any edit, and
// noticeShowsWholeText expects its last line to fit.
const QString kNotice = u"注意\nもし、日本語入力モードになっていると正しい文字が入力されていない"
                        u"結果になります。右下画面のペンのアイコンを確認してください。"_s;

} // namespace

void tst_PasswordEntry::initTestCase()
{
    // The program's own faces, as it runs.
    platform::installFontSubstitutions();
}

// Runs before every data row as well as every test, so each row starts from a fresh file. flows
// rows that need other contents replace the file with a file: step after the window is open.
void tst_PasswordEntry::init()
{
    setUpWindows();
    // Each line is (code + 4) * 5 + 53 for one character, as tst_passwordfile shows; D is 68,
    // giving 72 * 5 + 53 = 413.
    writeFile(" 413 \r\n 598 \r\n 558 \r\n 643 \r\n 678 \r\n"); // "Diary"
}

void tst_PasswordEntry::cleanup()
{
    tearDownWindows();
}

// Returns null if the window is not exposed within QTest's default wait. Callers turn that into a
// failure with QVERIFY before touching the window.
frmStart *tst_PasswordEntry::open()
{
    frmStart *w = m_runtime->load<frmStart>();
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return nullptr;
    return w;
}

// The QVERIFY and QCOMPARE here return only from this helper. The calling test keeps running with
// the failure already recorded.
void tst_PasswordEntry::writeFile(const QByteArray &bytes)
{
    QFile::remove(path());
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void tst_PasswordEntry::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("twips");

    // Frame1 and the buttons are measured on frmStart; Text1 is measured inside Frame1.
    QTest::newRow("Frame1") << u"Frame1"_s << u"frmStart"_s << QRect(120, 120, 5535, 1932);
    QTest::newRow("Text1") << u"Text1"_s << u"Frame1"_s << QRect(240, 1080, 3612, 492);
    QTest::newRow("cmdOk") << u"cmdOk"_s << u"frmStart"_s << QRect(4440, 1200, 852, 492);
    QTest::newRow("cmdCancel") << u"cmdCancel"_s << u"frmStart"_s << QRect(4560, 2880, 972, 495);
    QTest::newRow("Text2") << u"Text2"_s << u"frmStart"_s << QRect(720, 2400, 3492, 972);
}

void tst_PasswordEntry::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, twips);

    frmStart *w = open();
    QVERIFY(w);
    // compareTwipsGeometry looks up the named child and compares it with the rectangle converted
    // from twips.
    compareTwipsGeometry(w, name, parentName, twips);
}

void tst_PasswordEntry::captionsFontsAndColours()
{
    frmStart *w = open();
    QVERIFY(w);
    QCOMPARE(w->objectName(), u"frmStart"_s);
    QCOMPARE(w->windowTitle(), u"Start"_s);
    // The whole window must match 5805 by 3570 twips, converted for this window's screen.
    QCOMPARE(w->size(), platform::twipsSize(5805, 3570, w));
    QVERIFY(w->windowFlags().testFlag(Qt::Dialog));

    QCOMPARE(w->Frame1->title(), u"パスワードの入力"_s);
    QCOMPARE(w->Label1->text(), kPrompt);
    QCOMPARE(w->Label1->parentWidget(), w->Frame1);
    // Only the top-left corner is compared: the label's size is left free so it can grow with its
    // caption.
    QCOMPARE(w->Label1->pos(), platform::twipsRect(480, 480, 0, 0, w).topLeft());
    QCOMPARE(w->cmdOk->text(), u"OK"_s);
    QCOMPARE(w->cmdCancel->text(), u"キャンセル"_s);
    QCOMPARE(w->Text2->toPlainText(), kNotice);
    QVERIFY(w->Text1->text().isEmpty());

    QCOMPARE(w->Label1->font().family(), platform::kGothic);
    // Label1 and Text1 share the face but not the size: 12 and 13.5 points.
    QCOMPARE(w->Label1->font().pointSizeF(), 12.0);
    QCOMPARE(w->Text1->font().family(), platform::kGothic);
    QCOMPARE(w->Text1->font().pointSizeF(), 13.5);

    // cmdOk lies over the frame: a click at its middle reaches it.
    QCOMPARE(w->childAt(w->cmdOk->geometry().center()), w->cmdOk);

    // The notice lies on light yellow (&H00C0FFFF); its last corner holds no text.
    const QImage notice = w->Text2->viewport()->grab().toImage();
    // The sample sits four pixels in from the bottom-right corner of the viewport grab, away from
    // its edge.
    QCOMPARE(QColor(notice.pixel(notice.width() - 4, notice.height() - 4)), QColor(255, 255, 192));
}

void tst_PasswordEntry::passwordBoxMasksAndShutsOutInputMethod()
{
    frmStart *w = open();
    QVERIFY(w);
    // The typed text mixes a space, a half-width katakana and a tilde. text() keeps all of them,
    // while displayText() shows one asterisk per character, five here.
    typeText(w->Text1, u"Di ｱ~"_s);
    QCOMPARE(w->Text1->text(), u"Di ｱ~"_s);
    QCOMPARE(w->Text1->displayText(), u"*****"_s);
    // Input methods are switched off on the widget. Only the masked hint bits are compared, so
    // other hints may also be set.
    QVERIFY(!w->Text1->testAttribute(Qt::WA_InputMethodEnabled));
    const Qt::InputMethodHints hints =
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
    QCOMPARE(w->Text1->inputMethodHints() & hints, hints);
}

void tst_PasswordEntry::tabOrderStartingFocusAndNoDefaultButton()
{
    frmStart *w = open();
    QVERIFY(w);
    QCOMPARE(w->focusWidget(), w->Text1);

    // tabOrder starts at Text1. Text2 then passes Tab on instead of inserting it.
    QCOMPARE(tabOrder(w->Text1), (QStringList{u"Text1"_s, u"cmdOk"_s, u"cmdCancel"_s, u"Text2"_s}));
    QVERIFY(w->Text2->tabChangesFocus());

    // Exactly two push buttons, and neither may be default or auto-default, so Return in Text1 can
    // never press one through default-button handling.
    const QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    for (const QPushButton *button : buttons) {
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
    }
}

void tst_PasswordEntry::flows_data()
{
    // The stored password is "Diary" unless "file:<bytes>" replaces the file. Steps:
    // "type:<text>", "ok", "enter", "escape", "cancel", "close" (from the frame),
    // "file:<bytes>" (the file changes while the window is open), "nofile", "folder".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<int>("endCalls");
    // An empty label matches any caption, because every string starts with the empty string.
    QTest::addColumn<QString>("label"); // Label1 starts with it, while the window is open

    QTest::newRow("nominal: right password with Enter")
        << QStringList{u"type:Diary"_s, u"enter"_s} << true << 0 << QString();
    QTest::newRow("nominal: right password with OK")
        << QStringList{u"type:Diary"_s, u"ok"_s} << true << 0 << QString();
    QTest::newRow("edge: differs in case")
        << QStringList{u"type:diary"_s, u"enter"_s} << false << 0 << kWrong;
    QTest::newRow("edge: trailing space")
        << QStringList{u"type:Diary "_s, u"ok"_s} << false << 0 << kWrong;
    QTest::newRow("edge: leading space")
        << QStringList{u"type: Diary"_s, u"ok"_s} << false << 0 << kWrong;
    QTest::newRow("edge: only the start of it")
        << QStringList{u"type:Dia"_s, u"enter"_s} << false << 0 << kWrong;
    // With no type step, Text1 is still empty when Enter is pressed, and an empty entry is
    // refused.
    QTest::newRow("edge: empty entry") << QStringList{u"enter"_s} << false << 0 << kWrong;
    // Each wrong attempt clears Text1 (flows checks this for kWrong), so the final "Diary" is the
    // whole entry and not appended to earlier text.
    QTest::newRow("nominal: several wrong, then right")
        << QStringList{u"type:x"_s, u"enter"_s,      u"enter"_s, u"type:DIARY"_s,
                       u"ok"_s,     u"type:Diary"_s, u"enter"_s}
        << true << 0 << QString();
    // 958 is (0xB1 + 4) * 5 + 53, the single line for ｱ, so the typed entry matches.
    QTest::newRow("edge: half-width katakana password")
        << QStringList{u"file: 958 \r\n 963 \r\n"_s, u"type:ｱｲ"_s, u"enter"_s} << true << 0
        << QString();
    // The parser accepts missing or extra spaces, a tab, and a last line without a break.
    QTest::newRow("edge: file written with odd spacing")
        << QStringList{u"file:413\r\n   598\r\n558 \r\n 643\r\n\t678"_s, u"type:Diary"_s,
                       u"enter"_s}
        << true << 0 << QString();

    // The window stays open and keeps kPrompt, so gone is false and passed is false, while
    // endProgramCalls reaches 1.
    QTest::newRow("nominal: キャンセル ends the program")
        << QStringList{u"type:Diary"_s, u"cancel"_s} << false << 1 << kPrompt;
    QTest::newRow("edge: closing from the frame is キャンセル")
        << QStringList{u"type:Diary"_s, u"close"_s} << false << 1 << QString();
    QTest::newRow("edge: Escape does nothing")
        << QStringList{u"type:Diary"_s, u"escape"_s} << false << 0 << kPrompt;
    QTest::newRow("edge: Escape, then the right password")
        << QStringList{u"escape"_s, u"type:Diary"_s, u"enter"_s} << true << 0 << QString();

    QTest::newRow("robustness: a line that is not a number")
        << QStringList{u"file: 413 \r\n abc \r\n"_s, u"type:D"_s, u"enter"_s} << false << 0
        << kDamaged;
    // (474 - 53) / 5 - 4 = 80.2, which rounds to 80, the code of P.
    QTest::newRow("edge: a number between written values is rounded (474 is P)")
        << QStringList{u"file: 474 \r\n"_s, u"type:P"_s, u"enter"_s} << true << 0 << QString();
    // (723 - 53) / 5 - 4 = 130, a code with no character, so the file counts as damaged.
    QTest::newRow("robustness: a value with no character")
        << QStringList{u"file: 723 \r\n"_s, u"type:D"_s, u"enter"_s} << false << 0 << kDamaged;
    QTest::newRow("robustness: a trailing empty line")
        << QStringList{u"file: 413 \r\n\r\n"_s, u"type:D"_s, u"ok"_s} << false << 0 << kDamaged;
    // The file's good part is empty, which would equal the empty entry; the damage still refuses
    // it.
    QTest::newRow("robustness: damaged, with the empty entry its good part would give")
        << QStringList{u"file: abc \r\n"_s, u"enter"_s} << false << 0 << kDamaged;
    // A zero-byte file written after the window opened is reported as damaged here, although
    // decodePasswordFile by itself reads empty bytes as an empty password.
    QTest::newRow("robustness: emptied since start-up opens nothing")
        << QStringList{u"file:"_s, u"enter"_s} << false << 0 << kDamaged;
    QTest::newRow("robustness: gone since start-up")
        << QStringList{u"nofile"_s, u"type:Diary"_s, u"enter"_s} << false << 0 << kUnreadable;
    QTest::newRow("robustness: a folder in its place")
        << QStringList{u"folder"_s, u"type:Diary"_s, u"enter"_s} << false << 0 << kUnreadable;
    QTest::newRow("robustness: read again at each attempt, once mended")
        << QStringList{u"file: 413 \r\n x \r\n"_s, u"type:D"_s, u"enter"_s,
                       u"file: 413 \r\n"_s,        u"type:D"_s, u"enter"_s}
        << true << 0 << QString();
    // The file changes to a single a between typing and Enter, so "Diary" no longer matches.
    QTest::newRow("robustness: read again at each attempt, changed")
        << QStringList{u"type:Diary"_s, u"file: 558 \r\n"_s, u"enter"_s} << false << 0 << kWrong;
}

void tst_PasswordEntry::flows()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, passed);
    QFETCH(int, endCalls);
    QFETCH(QString, label);

    QPointer<frmStart> w = open();
    QVERIFY(w);
    // expectedFile tracks the last step that changed the file, so the final compare shows the
    // window itself wrote nothing.
    QByteArray expectedFile = fileState(path());
    for (const QString &step : steps) {
        // The QPointer turns null once the window is deleted, so a step that comes after the
        // window has gone fails with that step's name.
        QVERIFY2(w, qPrintable(u"window gone before "_s + step));
        if (step.startsWith(u"type:"_s)) {
            // mid(5) drops the "type:" prefix; the rest is typed into Text1.
            typeText(w->Text1, step.mid(5));
        } else if (step.startsWith(u"file:"_s)) {
            expectedFile = step.mid(5).toLatin1();
            writeFile(expectedFile);
        } else if (step == u"nofile"_s) {
            QVERIFY(QFile::remove(path()));
            expectedFile = kNoFile;
        } else if (step == u"folder"_s) {
            QVERIFY(QFile::remove(path()));
            QVERIFY(QDir(m_env->folder).mkdir(u"Psword.psw"_s));
            // This marker has to equal what fileState returns for a path it cannot open.
            expectedFile = "<unreadable>";
        } else if (step == u"ok"_s) {
            QTest::mouseClick(w->cmdOk, Qt::LeftButton);
        } else if (step == u"enter"_s) {
            QTest::keyClick(w->Text1, Qt::Key_Return);
        } else if (step == u"escape"_s) {
            QTest::keyClick(w->Text1, Qt::Key_Escape);
        } else if (step == u"cancel"_s) {
            QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        } else if (step == u"close"_s) {
            // close() sends the same close event that the frame's close button does.
            w->close();
        } else {
            QFAIL(qPrintable(u"unknown step "_s + step));
        }
    }

    // The window never writes the file.
    QCOMPARE(fileState(path()), expectedFile);
    QCOMPARE(m_env->endProgramCalls, endCalls);
    // Only the right password closes the window without ending the program.
    const bool gone = m_runtime->find<frmStart>() == nullptr;
    QCOMPARE(gone && m_env->endProgramCalls == 0, passed);
    // Once the window is gone, its caption and focus can no longer be checked.
    if (gone)
        return;
    QVERIFY(w->isVisible());
    QVERIFY2(w->Label1->text().startsWith(label), qPrintable(w->Label1->text()));
    // After a failed attempt the entry is cleared and focus returns to Text1, ready for another
    // try.
    if (label == kWrong || label == kDamaged || label == kUnreadable) {
        QVERIFY(w->Text1->text().isEmpty());
        QCOMPARE(w->focusWidget(), w->Text1);
    }
    if (label == kDamaged || label == kUnreadable) {
        // The file is named, in full in the tooltip.
        QVERIFY(w->Label1->text().contains(u"Psword.psw"_s));
        // The label shows only the file name; the tooltip carries the full path in native
        // separators.
        QVERIFY(w->Label1->toolTip().contains(QDir::toNativeSeparators(path())));
    }
}

// Return and keypad Enter both check the password without QLineEdit emitting returnPressed. Two
// wrong presses show kWrong; then keypad Enter with "Diary" closes the window.
void tst_PasswordEntry::enterIsSwallowed()
{
    frmStart *w = open();
    QVERIFY(w);
    QSignalSpy returns(w->Text1, &QLineEdit::returnPressed);
    QSignalSpy edits(w->Text1, &QLineEdit::textEdited);

    QTest::keyClick(w->Text1, Qt::Key_Return);
    QTest::keyClick(w->Text1, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(w->Label1->text(), kWrong);
    typeText(w->Text1, u"Diary"_s);
    // Typing emits textEdited itself, so the spy is cleared to count only what Enter might add.
    edits.clear();
    QTest::keyClick(w->Text1, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_runtime->find<frmStart>(), nullptr);
    QCOMPARE(returns.size(), 0);
    QCOMPARE(edits.size(), 0);
}

void tst_PasswordEntry::noticeRestoresItself_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("nominal: typing") << u"type"_s;
    QTest::newRow("edge: deleting everything") << u"clear"_s;
    QTest::newRow("edge: Enter") << u"enter"_s;
    QTest::newRow("edge: replaced by the program") << u"set"_s;
}

void tst_PasswordEntry::noticeRestoresItself()
{
    QFETCH(QString, edit);
    frmStart *w = open();
    QVERIFY(w);
    QSignalSpy changes(w->Text2, &QPlainTextEdit::textChanged);

    w->Text2->setFocus();
    if (edit == u"type"_s) {
        QTest::keyClicks(w->Text2, u"abc"_s);
    } else if (edit == u"clear"_s) {
        // Ctrl+A selects the whole notice, so Delete removes all of it.
        QTest::keyClick(w->Text2, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w->Text2, Qt::Key_Delete);
    } else if (edit == u"enter"_s) {
        QTest::keyClick(w->Text2, Qt::Key_Return);
    } else {
        // setPlainText replaces the text from code, with no key event involved.
        w->Text2->setPlainText(u"x"_s);
    }
    QCOMPARE(w->Text2->toPlainText(), kNotice);
    // Each edit is answered by one restoring change, and that one stops there.
    QVERIFY(changes.size() >= 2);
    QVERIFY(changes.size() <= 2 * 3);
    QVERIFY(w->isVisible());
    QCOMPARE(m_env->endProgramCalls, 0);
}

void tst_PasswordEntry::labelGrowsWithItsCaption()
{
    frmStart *w = open();
    QVERIFY(w);
    // The label is at least as wide as its size hint, so its caption is not cut off.
    QVERIFY(w->Label1->width() >= w->Label1->sizeHint().width());
    QTest::keyClick(w->Text1, Qt::Key_Return);
    QCOMPARE(w->Label1->text(), kWrong);
    QVERIFY(w->Label1->width() >= w->Label1->sizeHint().width());

    // A damaged file: the message fits in the frame even for a long folder name.
    const QString deep = m_env->folder + u"/"_s + QString(60, u'x');
    QVERIFY(QDir().mkpath(deep));
    // The window is expected to read the file from the new deep folder.
    m_env->folder = deep;
    QFile file(deep + u"/Psword.psw"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // (1 - 53) / 5 - 4 = -14.4, which rounds to -14, a code with no character, so the next attempt
    // reports damage.
    file.write(" 1 \r\n");
    file.close();
    QTest::keyClick(w->Text1, Qt::Key_Return);
    QVERIFY(w->Label1->text().startsWith(kDamaged));
    QVERIFY(w->Label1->width() >= w->Label1->sizeHint().width());
    // The right edge must stay inside Frame1's width, even with a 60-character folder name in the
    // caption.
    QVERIFY(w->Label1->geometry().right() < w->Frame1->width());
}

void tst_PasswordEntry::modalRun_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("endCalls");
    QTest::newRow("nominal: right password, Enter") << u"right"_s << 0;
    QTest::newRow("nominal: キャンセル ends the program once") << u"cancel"_s << 1;
    QTest::newRow("edge: left open, closed from the frame") << u"nothing"_s << 1;
    QTest::newRow("edge: wrong password, then closed from the frame") << u"wrong"_s << 1;
}

void tst_PasswordEntry::modalRun()
{
    QFETCH(QString, action);
    QFETCH(int, endCalls);

    // onModal receives the window while showModal is running. With "nothing" it acts on nothing,
    // and the run still ends with one end-program call.
    m_env->onModal = [&](QWidget *window) {
        auto *w = qobject_cast<frmStart *>(window);
        QVERIFY(w);
        if (action == u"right"_s || action == u"wrong"_s) {
            typeText(w->Text1, action == u"right"_s ? u"Diary"_s : u"diary"_s);
            QTest::keyClick(w->Text1, Qt::Key_Return);
        } else if (action == u"cancel"_s) {
            QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        }
    };
    m_runtime->showModal<frmStart>();
    // Exactly one modal window was shown, and it was frmStart.
    QCOMPARE(m_env->modalWindows, QStringList{u"frmStart"_s});
    QCOMPARE(m_env->endProgramCalls, endCalls);
    // Every modal path leaves the password file as init wrote it.
    QCOMPARE(fileState(path()), QByteArray(" 413 \r\n 598 \r\n 558 \r\n 643 \r\n 678 \r\n"));
}

// The macro only defines main, which creates a QApplication and runs every private slot, so its
// position among the definitions does not matter.
QTEST_MAIN(tst_PasswordEntry)
void tst_PasswordEntry::noticeShowsWholeText()
{
    // In the program's own font, as the program runs.
    const QFont saved = QApplication::font();
    // A 9-point Gothic application font, which the scope guard restores even when a QVERIFY
    // returns early.
    QFont font(platform::kGothic);
    font.setPointSizeF(9);
    QApplication::setFont(font);
    const auto restore = qScopeGuard([&] { QApplication::setFont(saved); });
    frmStart *w = open();
    QVERIFY(w);
    // Every line, "てください。" included, lies inside the box with nothing to scroll.
    QTextCursor end(w->Text2->document());
    end.movePosition(QTextCursor::End);
    QVERIFY(w->Text2->toPlainText().endsWith(u"てください。"_s));
    QCOMPARE(w->Text2->verticalScrollBar()->maximum(), 0);
    QVERIFY(!w->Text2->verticalScrollBar()->isVisible());
    // The cursor placed at the document's end must sit above the viewport's bottom, so the last
    // line is fully visible.
    QVERIFY2(w->Text2->cursorRect(end).bottom() < w->Text2->viewport()->height(),
             qPrintable(u"%1 of %2"_s.arg(w->Text2->cursorRect(end).bottom())
                            .arg(w->Text2->viewport()->height())));
}

#include "tst_passwordentry.moc"
