/*
 * Starts a second WindowTestCase-style runtime, with its own FakeEnvironment on the same folder,
 * to show what a second start does. It shows one message, calls endProgram once, and leaves its
 * frmNikki hidden and empty, while the first window stays as it was or, if minimized, is brought
 * back up. Other tests cover an unusable .Velmora.lock, or a folder where no lock can be made: the
 * diary still opens after the frmFirst gate. Each lock problem has its message, and ending the
 * first run frees the folder for a new start at once. All of start-up is driven through
 * showModeless<frmNikki>.
 */
#include "diary/frmNikki.h"
#include "fakeenvironment.h"
#include "fixtures.h"
#include "platform/richtextbox.h"
#include "shell/lockmessage.h"
#include "shell/secondstart.h"
#include "windowtestcase.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers the Problem enum so that it can be a QTest data column in problemsAreTold_data.
Q_DECLARE_METATYPE(storage::FolderLock::Problem)

// One Velmora per diary folder: a second start on the same folder is refused and never opens
// the diary; a lock left behind by a killed run does not keep the diary shut.
class tst_SingleInstance : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void secondStartRefused();
    void secondStartBringsFirstForward();
    void badLockFileToldAndOpens_data();
    void badLockFileToldAndOpens();
    void folderWithoutLockStillOpens();
    void problemsAreTold_data();
    void problemsAreTold();
    void endFreesFolder_data();
    void endFreesFolder();

private:
    // The folder with a trailing slash, the form these tests hand to storage::folderLockPath,
    // InstanceServer::listen and the lock message code.
    QString folder() const { return m_dir->path() + u'/'; }
};

void tst_SingleInstance::init()
{
    setUpWindows();
}

void tst_SingleInstance::cleanup()
{
    tearDownWindows();
}

void tst_SingleInstance::secondStartRefused()
{
    frmNikki *first = m_runtime->showModeless<frmNikki>();
    QVERIFY(first->isVisible());

    // A second FakeEnvironment and WindowRuntime on the same folder play the second start inside
    // this process; only the folder is shared with m_env.
    FakeEnvironment env2;
    env2.folder = m_dir->path();
    platform::WindowRuntime runtime2(env2);
    frmNikki *second = runtime2.showModeless<frmNikki>();

    QCOMPARE(env2.messages.size(), 1);
    // The message is matched by a fragment of its text, so other wording around that fragment can
    // change without breaking the test.
    QVERIFY2(env2.messages[0].contains(u"すでに起動"_s), qPrintable(env2.messages[0]));
    QCOMPARE(env2.endProgramCalls, 1);
    // Hidden and with an empty text box: the refused start never loaded diary text into its
    // frmNikki.
    QVERIFY(!second->isVisible());
    QVERIFY(second->RichTextBox1->text().isEmpty());
    // The first one carries on as it was.
    QCOMPARE(m_env->endProgramCalls, 0);
    QVERIFY(first->isVisible());
}

void tst_SingleInstance::secondStartBringsFirstForward()
{
    // With a stored password, start-up opens frmStart; onModal answers the first start's gate with
    // input this file accepts, which the isVisible check below confirms.
    writeFixture(m_dir->path() + u"/Psword.psw"_s, " 558 \r\n");
    m_env->onModal = [&](QWidget *gate) {
        auto *text1 = gate->findChild<QLineEdit *>(u"Text1"_s);
        QTest::keyClicks(text1, u"a"_s);
        QTest::keyClick(text1, Qt::Key_Return);
    };
    frmNikki *first = m_runtime->showModeless<frmNikki>();
    QVERIFY(first->isVisible());
    // Minimized so that being brought forward can be seen as isMinimized turning false.
    first->showMinimized();
    QVERIFY(first->isMinimized());

    FakeEnvironment env2;
    env2.folder = m_dir->path();
    platform::WindowRuntime runtime2(env2);
    runtime2.showModeless<frmNikki>();
    // No password window before the message: the diary is open elsewhere.
    QVERIFY(env2.modalWindows.isEmpty());
    QCOMPARE(env2.messages.size(), 1);
    // Polled with QTRY_VERIFY, since the first window may be raised only once events are processed
    // after the second showModeless has returned.
    QTRY_VERIFY(!first->isMinimized());
    QVERIFY(first->isVisible());
}

void tst_SingleInstance::badLockFileToldAndOpens_data()
{
    // directory makes .Velmora.lock a folder instead of writing content; told is a fragment the
    // single message must contain, or empty when no message may appear at all.
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("told");
    QTest::newRow("robustness: empty") << false << QByteArray("") << QString();
    // A lock naming another computer is handled like an empty one: no message, and the diary
    // opens.
    QTest::newRow("robustness: another computer's")
        << false << QByteArray("4242\nvelmora\nanother-computer\n") << QString();
    QTest::newRow("robustness: a directory") << true << QByteArray() << u"フォルダー"_s;
}

void tst_SingleInstance::badLockFileToldAndOpens()
{
    QFETCH(bool, directory);
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    // A failing QVERIFY here returns from the test, so the row stops before showModeless.
    if (directory)
        QVERIFY(QDir(m_dir->path()).mkdir(u".Velmora.lock"_s));
    else
        writeFixture(storage::folderLockPath(folder()), content);

    frmNikki *w = m_runtime->showModeless<frmNikki>();
    QVERIFY(w->isVisible());
    QCOMPARE(m_env->endProgramCalls, 0);
    // frmFirst as the only modal window shows that the lock trouble opened no window of its own
    // and start-up went on to the gate.
    QCOMPARE(m_env->modalWindows, QStringList{u"frmFirst"_s});
    if (told.isEmpty()) {
        QVERIFY(m_env->messages.isEmpty());
    } else {
        QCOMPARE(m_env->messages.size(), 1);
        QVERIFY2(m_env->messages[0].contains(told), qPrintable(m_env->messages[0]));
    }
}

void tst_SingleInstance::folderWithoutLockStillOpens()
{
    // No lock can be made where the folder cannot be written (here: it does not exist).
    m_env->folder = m_dir->path() + u"/missing"_s;
    // The folder is changed before showModeless, so this start works on the missing path, yet it
    // still reaches the gate and shows no message.
    frmNikki *w = m_runtime->showModeless<frmNikki>();
    QVERIFY(w->isVisible());
    QVERIFY(m_env->messages.isEmpty());
    QCOMPARE(m_env->modalWindows, QStringList{u"frmFirst"_s});
    QCOMPARE(m_env->endProgramCalls, 0);
}

void tst_SingleInstance::endFreesFolder_data()
{
    // closeBox chooses between the frame's close box and the 終了 menu entry; both must end the
    // program exactly once.
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("nominal: 終了") << false;
    QTest::newRow("nominal: close box") << true;
}

void tst_SingleInstance::endFreesFolder()
{
    QFETCH(bool, closeBox);
    frmNikki *w = m_runtime->showModeless<frmNikki>();
    if (closeBox)
        w->close();
    else
        w->mnuEnd->trigger();
    // One call either way; the test then carries on in the same process for the next start.
    QCOMPARE(m_env->endProgramCalls, 1);

    // Started again at once, while the ended one's last objects may still exist.
    FakeEnvironment env2;
    env2.folder = m_dir->path();
    platform::WindowRuntime runtime2(env2);
    // Visible with no message: the ended run no longer blocks the folder, so no refusal is shown.
    QVERIFY(runtime2.showModeless<frmNikki>()->isVisible());
    QVERIFY(env2.messages.isEmpty());
    // ... and it, not the ended one, answers the next second start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell::InstanceServer probe;
    // Here listen failing is the expected result: the name is already taken by the new run.
    QVERIFY(!probe.listen(folder()));
}

void tst_SingleInstance::problemsAreTold_data()
{
    QTest::addColumn<storage::FolderLock::Problem>("problem");
    QTest::addColumn<QString>("says");
    QTest::newRow("directory") << storage::FolderLock::Problem::Directory
                               << u"フォルダーになっています"_s;
    QTest::newRow("link") << storage::FolderLock::Problem::Link << u"リンクになっています"_s;
    QTest::newRow("not a file") << storage::FolderLock::Problem::NotAFile
                                << u"普通のファイルではありません"_s;
    QTest::newRow("no access") << storage::FolderLock::Problem::NoAccess << u"権限がありません"_s;
}

void tst_SingleInstance::problemsAreTold()
{
    QFETCH(storage::FolderLock::Problem, problem);
    QFETCH(QString, says);
    // Each message must name the lock file, contain its problem's phrase and end with the fixed
    // closing sentence; Problem::None must give an empty string.
    const QString message = shell::lockProblemMessage(problem);
    QVERIFY2(message.contains(u".Velmora.lock"_s) && message.contains(says) &&
                 message.endsWith(u"日記はこのまま開きます。"_s),
             qPrintable(message));
    QVERIFY(shell::lockProblemMessage(storage::FolderLock::Problem::None).isEmpty());
}

QTEST_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
