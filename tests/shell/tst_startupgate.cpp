/*
 * Checks start-up's password gate at three levels. The first is shell::readStoredPasswordLine on
 * Psword.psw. The second is shell::runPasswordGate choosing frmFirst or frmStart from that line.
 * The third is the full start through showModeless<frmNikki>, where the fake environment's onModal
 * hook acts as the user inside the modal gate. setFile prepares each row's folder: no file, a
 * folder in the file's place, or the given bytes. The later tests check what the gate leaves
 * behind: the diary shown with its text, a written password file, or an ended program with the
 * file unchanged and the diary hidden and empty.
 */
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fixtures.h"
#include "password/frmFirst.h"
#include "password/frmStart.h"
#include "platform/richtextbox.h"
#include "shell/passwordgate.h"
#include "windowtestcase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The password gate of start-up: which window the first line of "Psword.psw" calls for, that
// it appears alone, and what start-up does once it has closed.
class tst_StartupGate : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstLine_data();
    void firstLine();
    void gateChoosesWindow_data();
    void gateChoosesWindow();
    void startUpShowsGateAlone_data();
    void startUpShowsGateAlone();
    void rightPasswordOpensDiary();
    void firstRunOpensDiary();
    void cancelEndsProgram_data();
    void cancelEndsProgram();

private:
    void setFile(const QByteArray &bytes);
};

namespace {

// A marker compared by value in setFile: a row passing exactly these bytes gets a directory named
// Psword.psw instead of a file.
const QByteArray kFolder("<folder>");

} // namespace

void tst_StartupGate::init()
{
    setUpWindows();
}

void tst_StartupGate::cleanup()
{
    tearDownWindows();
}

// kNoFile rows write nothing, so the file stays absent. A failing QVERIFY or QCOMPARE in here
// marks the row failed but returns only from setFile, so the caller goes on.
void tst_StartupGate::setFile(const QByteArray &bytes)
{
    const QString path = m_dir->path() + u"/Psword.psw"_s;
    if (bytes == kNoFile)
        return;
    if (bytes == kFolder) {
        QVERIFY(QDir(m_dir->path()).mkdir(u"Psword.psw"_s));
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The QFile is closed and flushed when it leaves scope, before the caller reads the file or
    // starts up.
    QCOMPARE(file.write(bytes), bytes.size());
}

void tst_StartupGate::firstLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("line");

    QTest::newRow("nominal: no file") << kNoFile << QString();
    QTest::newRow("nominal: empty file") << QByteArray() << QString();
    QTest::newRow("nominal: first of several lines")
        << QByteArray(" 558 \r\n 563 \r\n") << u" 558 "_s;
    QTest::newRow("edge: no line break") << QByteArray(" 558 ") << u" 558 "_s;
    // A lone CR ends the line too, so " 558 \r 563 " still gives " 558 ".
    QTest::newRow("edge: lone CR ends the line") << QByteArray(" 558 \r 563 ") << u" 558 "_s;
    // An empty first line gives an empty string even though later lines exist, and the gate then
    // treats the file as holding no password.
    QTest::newRow("edge: empty first line, more after") << QByteArray("\r\n 558 \r\n") << QString();
    QTest::newRow("edge: not decoded, just read") << QByteArray("abc\r\n") << u"abc"_s;
    // A folder in the file's place reads as empty, the same as no file.
    QTest::newRow("robustness: a folder named Psword.psw") << kFolder << QString();
}

void tst_StartupGate::firstLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, line);
    setFile(file);
    // Passed with a trailing slash, the folder form these shell functions are given throughout.
    QCOMPARE(shell::readStoredPasswordLine(m_dir->path() + u'/'), line);
}

void tst_StartupGate::gateChoosesWindow_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("window");
    QTest::newRow("nominal: no stored password") << QString() << u"frmFirst"_s;
    QTest::newRow("nominal: a stored password") << u" 558 "_s << u"frmStart"_s;
    // Only an empty line means no password: a single space still leads to frmStart, so the line is
    // not trimmed before the choice.
    QTest::newRow("edge: a line of spaces is a stored password") << u" "_s << u"frmStart"_s;
}

void tst_StartupGate::gateChoosesWindow()
{
    QFETCH(QString, line);
    QFETCH(QString, window);
    QStringList shown;
    // onModal records every gate opened; comparing with a one-item list checks that exactly one
    // window was shown.
    m_env->onModal = [&](QWidget *w) { shown << w->objectName(); };
    // The line is handed over directly, so these rows need no file.
    shell::runPasswordGate(*m_runtime, line);
    QCOMPARE(shown, QStringList{window});
}

void tst_StartupGate::startUpShowsGateAlone_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("window");

    QTest::newRow("nominal: no file asks for a new password") << kNoFile << u"frmFirst"_s;
    QTest::newRow("nominal: empty file asks again") << QByteArray() << u"frmFirst"_s;
    QTest::newRow("nominal: one-line file asks for the password")
        << QByteArray(" 558 \r\n") << u"frmStart"_s;
    // The line's content is not judged here: text other than the usual numbers still leads to
    // frmStart.
    QTest::newRow("edge: damaged file still asks for the password")
        << QByteArray(" abc \r\n") << u"frmStart"_s;
    // A directory named Psword.psw reads as no password, so the first-run window appears.
    QTest::newRow("robustness: unreadable file (a folder)") << kFolder << u"frmFirst"_s;
}

void tst_StartupGate::startUpShowsGateAlone()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, window);
    setFile(file);

    QStringList visibleDuring;
    // Taken while the gate is modal: only the gate's own name may appear, so frmNikki must still
    // be hidden at that moment.
    m_env->onModal = [&](QWidget *) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible())
                visibleDuring << top->objectName();
        }
    };
    m_runtime->showModeless<frmNikki>();

    QCOMPARE(m_env->modalWindows, QStringList{window});
    // The main window appears only after the gate has closed.
    QCOMPARE(visibleDuring, QStringList{window});
}

void tst_StartupGate::rightPasswordOpensDiary()
{
    setFile(" 558 \r\n 398 \r\n");
    bool mainHidden = false;
    m_env->onModal = [&](QWidget *gate) {
        // Checked from inside the gate: frmNikki already exists in the runtime but is not visible
        // yet.
        mainHidden = m_runtime->find<frmNikki>() && !m_runtime->find<frmNikki>()->isVisible();
        auto *text1 = gate->findChild<QLineEdit *>(u"Text1"_s);
        QVERIFY(text1);
        QTest::keyClicks(text1, u"aA"_s);
        QTest::keyClick(text1, Qt::Key_Return);
        QVERIFY2(!gate->isVisible(), "the right password closes the window");
    };
    frmNikki *main = m_runtime->showModeless<frmNikki>();

    QVERIFY(mainHidden);
    QCOMPARE(m_env->modalWindows, QStringList{u"frmStart"_s});
    QCOMPARE(m_env->endProgramCalls, 0);
    QVERIFY(main->isVisible());
    // The same date line is expected after the first-run path, so the diary text does not depend
    // on which password file was read.
    QCOMPARE(main->RichTextBox1->text(), u"2001年3月4日\r\n"_s);
    // After the right password, frmStart is gone from the runtime, not merely hidden.
    QCOMPARE(m_runtime->find<frmStart>(), nullptr);
}

void tst_StartupGate::firstRunOpensDiary()
{
    m_env->onModal = [&](QWidget *gate) {
        auto *text1 = gate->findChild<QLineEdit *>(u"Text1"_s);
        auto *text2 = gate->findChild<QLineEdit *>(u"Text2"_s);
        QVERIFY(text1 && text2);
        // The same password goes into Text1 and then Text2, each confirmed with Return, in that
        // order.
        QTest::keyClicks(text1, u"Nikki1"_s);
        QTest::keyClick(text1, Qt::Key_Return);
        QTest::keyClicks(text2, u"Nikki1"_s);
        QTest::keyClick(text2, Qt::Key_Return);
    };
    frmNikki *main = m_runtime->showModeless<frmNikki>();
    QCOMPARE(m_env->modalWindows, QStringList{u"frmFirst"_s});
    // The whole file is compared byte for byte, so any change in how a new password is stored
    // fails here.
    QCOMPARE(fileState(m_dir->path() + u"/Psword.psw"_s),
             QByteArray(" 463 \r\n 598 \r\n 608 \r\n 608 \r\n 598 \r\n 318 \r\n"));
    QVERIFY(main->isVisible());
    QCOMPARE(main->RichTextBox1->text(), u"2001年3月4日\r\n"_s);

    // The next start asks for that password.
    QCOMPARE(shell::readStoredPasswordLine(m_dir->path() + u'/'), u" 463 "_s);
}

void tst_StartupGate::cancelEndsProgram_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("button");
    // Each row names the cancel button of the window its file calls for: cmdEnd in frmFirst and
    // cmdCancel in frmStart.
    QTest::newRow("nominal: キャンセル in the first-run window") << kNoFile << u"cmdEnd"_s;
    QTest::newRow("nominal: キャンセル in the entry window")
        << QByteArray(" 558 \r\n") << u"cmdCancel"_s;
    QTest::newRow("edge: the entry window closed from its frame")
        << QByteArray(" 558 \r\n") << QString();
}

void tst_StartupGate::cancelEndsProgram()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, button);
    setFile(file);
    m_env->onModal = [&](QWidget *gate) {
        if (button.isEmpty())
            return; // left open: the fake closes it as from the frame
        auto *cancel = gate->findChild<QPushButton *>(button);
        // A failing QVERIFY inside the lambda returns only from the lambda, yet still marks the
        // row failed.
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    };
    frmNikki *main = m_runtime->showModeless<frmNikki>();
    QCOMPARE(m_env->endProgramCalls, 1);
    // The file must stay exactly as the row made it, so cancelling neither creates nor changes
    // Psword.psw; for the no-file row the expected state is kNoFile itself.
    QCOMPARE(fileState(m_dir->path() + u"/Psword.psw"_s), file);
    // Start-up takes no step after the gate: the diary is neither filled nor shown.
    QVERIFY(!main->isVisible());
    QVERIFY(main->RichTextBox1->text().isEmpty());
}

QTEST_MAIN(tst_StartupGate)
#include "tst_startupgate.moc"
