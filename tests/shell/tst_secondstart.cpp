#include "shell/secondstart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <unistd.h>

using namespace Qt::StringLiterals;

// How a second start reaches the Velmora running on its folder: the socket's name, and the
// one-line request the running one answers by bringing its window forward.
class tst_SecondStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameFollowsFolder_data();
    void nameFollowsFolder();
    void requestReachesRunningOne();
    void requestWhileRunningOneIsBusy();
    void noneRunning();
    void otherTalkIgnored_data();
    void otherTalkIgnored();
    void otherUserIgnored();

private:
    QTemporaryDir m_dir;
};

namespace {

constexpr char kAskEnv[] = "VELMORA_TEST_ASK_FOLDER";
constexpr int kReached = 10;   // connected; the line went out or the running one hung up first
constexpr int kNotReached = 11; // no connection at all: the test would prove nothing
constexpr int kCannotRun = 126; // runuser's code for a program it cannot start

// A second start's request from its own thread, as from another process: the running one's
// thread is free to answer.
bool askFromAnotherThread(const QString &folder)
{
    bool asked = false;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { asked = shell::askRunningToShow(folder); }));
    thread->start();
    while (!thread->wait(10))
        QCoreApplication::processEvents();
    return asked;
}

} // namespace

void tst_SecondStart::nameFollowsFolder_data()
{
    QTest::addColumn<QString>("other"); // relative to the diary's folder
    QTest::addColumn<bool>("same");
    QTest::newRow("nominal: the same folder") << u"diary/"_s << true;
    QTest::newRow("edge: through . and ..") << u"diary/../diary/./"_s << true;
    QTest::newRow("edge: through a link") << u"link/"_s << true;
    QTest::newRow("nominal: another folder") << u"other/"_s << false;
}

void tst_SecondStart::nameFollowsFolder()
{
    QFETCH(QString, other);
    QFETCH(bool, same);
    QDir(m_dir.path()).mkpath(u"diary"_s);
    QDir(m_dir.path()).mkpath(u"other"_s);
    QFile::link(m_dir.path() + u"/diary"_s, m_dir.path() + u"/link"_s);
    const QString diary = m_dir.path() + u"/diary/"_s;

    const QString name = shell::instanceServerName(diary);
    QCOMPARE(shell::instanceServerName(m_dir.path() + u'/' + other) == name, same);
    // Anyone may list the machine's socket names: the diary's path is not in it.
    QVERIFY2(!name.contains(u"diary"_s) && !name.contains(u'/'), qPrintable(name));
}

void tst_SecondStart::requestReachesRunningOne()
{
    const QString diary = m_dir.path() + u'/';
    shell::InstanceServer running;
    QVERIFY(running.listen(diary));
    QSignalSpy shown(&running, &shell::InstanceServer::showRequested);

    QVERIFY(askFromAnotherThread(diary));
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(askFromAnotherThread(diary));
    QTRY_COMPARE(shown.size(), 2);

    // One folder, one running Velmora: the name cannot be taken twice.
    shell::InstanceServer another;
    QVERIFY(!another.listen(diary));
}

void tst_SecondStart::requestWhileRunningOneIsBusy()
{
    // The running one takes no call while it works (here: not at all until the request is
    // sent); the second start does not wait for it.
    const QString diary = m_dir.path() + u'/';
    shell::InstanceServer running;
    QVERIFY(running.listen(diary));
    QSignalSpy shown(&running, &shell::InstanceServer::showRequested);
    QVERIFY(shell::askRunningToShow(diary));
    QCOMPARE(shown.size(), 0);
    QTRY_COMPARE(shown.size(), 1);
}

void tst_SecondStart::noneRunning()
{
    QVERIFY(!shell::askRunningToShow(m_dir.path() + u'/'));
}

void tst_SecondStart::otherTalkIgnored_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("robustness: another word") << QByteArray("quit\n");
    QTest::newRow("robustness: too short, then gone") << QByteArray("sh");
    QTest::newRow("robustness: without its line end") << QByteArray("showX");
    QTest::newRow("robustness: nothing") << QByteArray();
}

void tst_SecondStart::otherTalkIgnored()
{
    QFETCH(QByteArray, request);
    const QString diary = m_dir.path() + u'/';
    shell::InstanceServer running;
    QVERIFY(running.listen(diary));
    QSignalSpy shown(&running, &shell::InstanceServer::showRequested);

    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(shell::instanceServerName(diary));
    QVERIFY(socket.waitForConnected(1000));
    socket.write(request);
    socket.flush();
    socket.disconnectFromServer();
    QTest::qWait(200);
    QCOMPARE(shown.size(), 0);

    // A proper request after it is still answered.
    QVERIFY(askFromAnotherThread(diary));
    QTRY_COMPARE(shown.size(), 1);
}

void tst_SecondStart::otherUserIgnored()
{
    // Anyone on the machine can reach a name in the abstract namespace: a request from
    // another user is dropped, and that user is not told that a diary is open.
    if (::geteuid() != 0)
        QSKIP("only root can start the request as another user here");
    const QString diary = m_dir.path() + u'/';
    shell::InstanceServer running;
    QVERIFY(running.listen(diary));
    QSignalSpy shown(&running, &shell::InstanceServer::showRequested);

    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The name of this user's diary: another user's own name for the folder differs.
    env.insert(QString::fromLatin1(kAskEnv), shell::instanceServerName(diary));
    other.setProcessEnvironment(env);
    other.start(u"runuser"_s,
                {u"-u"_s, u"nobody"_s, u"--"_s, QCoreApplication::applicationFilePath()});
    QVERIFY(other.waitForStarted());
    while (!other.waitForFinished(10))
        QCoreApplication::processEvents();
    if (other.exitCode() == kCannotRun)
        QSKIP("the test program cannot run as nobody here");
    QCOMPARE(other.exitCode(), kReached);
    QTest::qWait(200);
    QCOMPARE(shown.size(), 0);
}

int main(int argc, char *argv[])
{
    // The child of otherUserIgnored: sends the request as whoever it runs as, without the
    // second start's own check of whom it talks to.
    if (qEnvironmentVariableIsSet(kAskEnv)) {
        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(qEnvironmentVariable(kAskEnv));
        if (!socket.waitForConnected(1000))
            return kNotReached;
        // Whether the write succeeds is a race with the running one dropping the talk.
        socket.write("show\n");
        socket.waitForBytesWritten(1000);
        return kReached;
    }
    QCoreApplication app(argc, argv);
    tst_SecondStart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_secondstart.moc"
