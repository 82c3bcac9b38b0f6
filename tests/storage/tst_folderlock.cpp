#include "fixtures.h"
#include "immutable.h"
#include "storage/folderlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using Lock = storage::FolderLock;

// The folder lock: held by the kernel for as long as its process lives, whatever an earlier
// run, a crash or another computer left in ".Velmora.lock".
class tst_FolderLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void leftoverLockFileNeverKeepsUserOut_data();
    void leftoverLockFileNeverKeepsUserOut();
    void secondLockInProcessRefused();
    void otherProcessKeptOutUntilItDies_data();
    void otherProcessKeptOutUntilItDies();
    void readOnlyFolderStillOpens();

private:
    QString folder() const { return m_dir->path() + u'/'; }
    QString lockPath() const { return storage::folderLockPath(folder()); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// What the lock file is before the start, made by the test row.
enum class Leftover
{
    Bytes,        // a file with the row's bytes
    Directory,    // a folder holding a file of the user's
    LinkOutside,  // a link to a file of the user's outside the diary's folder
    DanglingLink, // a link to a name outside the folder that does not exist
    Pipe,         // a named pipe: opening it for reading alone would wait for a writer
    Unwritable,   // a file that even root may not open for writing
};

} // namespace

Q_DECLARE_METATYPE(Leftover)
Q_DECLARE_METATYPE(Lock::Problem)

namespace {

// How a second process holds the folder, in the child started by the test.
constexpr char kHoldEnv[] = "VELMORA_TEST_HOLD_FOLDER";
constexpr char kHowEnv[] = "VELMORA_TEST_HOLD_HOW";

// The child: takes the lock the way it is told, says "held", and waits to be killed.
int holdUntilKilled()
{
    const QString folder = qEnvironmentVariable(kHoldEnv);
    const QByteArray how = qgetenv(kHowEnv);
    std::unique_ptr<Lock> lock;
    if (how == "velmora") {
        lock = std::make_unique<Lock>(folder);
        if (lock->state() != Lock::State::Held)
            return 2;
    } else {
        // Only the file's lock: what reaches this computer from a Velmora on another one
        // through a network file system, where the folder's own lock is not shared.
        const int fd = ::open(QFile::encodeName(storage::folderLockPath(folder)).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &whole) != 0)
            return 2;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

void tst_FolderLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_FolderLock::leftoverLockFileNeverKeepsUserOut_data()
{
    QTest::addColumn<Leftover>("leftover");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Lock::Problem>("problem");

    const QByteArray none;
    QTest::newRow("nominal: no lock file")
        << Leftover::Bytes << QByteArray() << Lock::Problem::None;
    QTest::newRow("robustness: empty, as a crash leaves it")
        << Leftover::Bytes << QByteArray("") << Lock::Problem::None;
    QTest::newRow("robustness: garbage")
        << Leftover::Bytes << QByteArray("\x00\xff\x17garbage\n", 11) << Lock::Problem::None;
    QTest::newRow("robustness: an older run's PID, a process that is alive")
        << Leftover::Bytes
        << QByteArray::number(::getppid()) + "\nvelmora\n" + QSysInfo::machineHostName().toUtf8() +
               "\n"
        << Lock::Problem::None;
    QTest::newRow("robustness: written on another computer")
        << Leftover::Bytes << QByteArray("4242\nvelmora\nanother-computer\n")
        << Lock::Problem::None;
    QTest::newRow("robustness: a directory")
        << Leftover::Directory << none << Lock::Problem::Directory;
    QTest::newRow("robustness: a link out of the folder")
        << Leftover::LinkOutside << none << Lock::Problem::Link;
    QTest::newRow("robustness: a link to nothing")
        << Leftover::DanglingLink << none << Lock::Problem::Link;
    QTest::newRow("robustness: a named pipe") << Leftover::Pipe << none << Lock::Problem::NotAFile;
    QTest::newRow("robustness: a file no one may write")
        << Leftover::Unwritable << QByteArray("1\n") << Lock::Problem::NoAccess;
}

void tst_FolderLock::leftoverLockFileNeverKeepsUserOut()
{
    QFETCH(Leftover, leftover);
    QFETCH(QByteArray, content);
    QFETCH(Lock::Problem, problem);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString userFile = outside.path() + u"/mine.txt"_s;
    const QString linkTarget = outside.path() + u"/target"_s;
    switch (leftover) {
    case Leftover::Bytes:
    case Leftover::Unwritable:
        writeFixture(lockPath(), content);
        break;
    case Leftover::Directory:
        QVERIFY(QDir().mkdir(lockPath()));
        writeFixture(lockPath() + u"/mine.txt"_s, "the user's");
        break;
    case Leftover::LinkOutside:
        writeFixture(linkTarget, "the user's");
        QVERIFY(QFile::link(linkTarget, lockPath()));
        break;
    case Leftover::DanglingLink:
        QVERIFY(QFile::link(linkTarget, lockPath()));
        break;
    case Leftover::Pipe:
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath()).constData(), 0600), 0);
        break;
    }
    if (leftover == Leftover::Unwritable) {
        const QString failed = setImmutable(lockPath(), true);
        if (!failed.isEmpty())
            QSKIP(qPrintable(u"no immutable files here: "_s + failed));
    }
    const auto restore = qScopeGuard([&] {
        if (leftover == Leftover::Unwritable)
            setImmutable(lockPath(), false);
    });

    {
        Lock first(folder());
        QCOMPARE(first.state(), Lock::State::Held);
        QCOMPARE(first.problem(), problem);
        // Whatever is wrong with the file, a second Velmora is still kept out.
        Lock second(folder());
        QCOMPARE(second.state(), Lock::State::HeldByOther);
    }
    // ... and none is once the first has gone.
    QCOMPARE(Lock(folder()).state(), Lock::State::Held);

    // Nothing of the user's was touched, in the folder or where a link leads.
    switch (leftover) {
    case Leftover::Bytes:
    case Leftover::Unwritable:
        QCOMPARE(fileContent(lockPath()), content.isNull() ? QByteArray("") : content);
        break;
    case Leftover::Directory:
        QCOMPARE(fileContent(lockPath() + u"/mine.txt"_s), QByteArray("the user's"));
        break;
    case Leftover::LinkOutside:
        QCOMPARE(fileContent(linkTarget), QByteArray("the user's"));
        QVERIFY(QFileInfo(lockPath()).isSymLink());
        break;
    case Leftover::DanglingLink:
        QVERIFY(!QFileInfo::exists(linkTarget));
        break;
    case Leftover::Pipe:
        QVERIFY(QFileInfo(lockPath()).exists());
        break;
    }
    QVERIFY(!QFileInfo::exists(userFile));
}

void tst_FolderLock::secondLockInProcessRefused()
{
    auto first = std::make_unique<Lock>(folder());
    QCOMPARE(first->state(), Lock::State::Held);
    QCOMPARE(Lock(folder()).state(), Lock::State::HeldByOther);
    QCOMPARE(Lock(folder()).state(), Lock::State::HeldByOther);
    first.reset();
    QCOMPARE(Lock(folder()).state(), Lock::State::Held);
}

void tst_FolderLock::otherProcessKeptOutUntilItDies_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("nominal: another Velmora on this computer") << QByteArray("velmora");
    QTest::newRow("nominal: another computer's, through the lock file alone") << QByteArray("file");
}

void tst_FolderLock::otherProcessKeptOutUntilItDies()
{
    QFETCH(QByteArray, how);
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHoldEnv), folder());
    env.insert(QString::fromLatin1(kHowEnv), QString::fromLatin1(how));
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(other.waitForStarted());
    const auto stop = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine(), QByteArray("held\n"));

    QCOMPARE(Lock(folder()).state(), Lock::State::HeldByOther);

    // Killed, with no chance to clean up: the kernel lets go of its locks.
    other.kill();
    QVERIFY(other.waitForFinished());
    Lock after(folder());
    QCOMPARE(after.state(), Lock::State::Held);
    QCOMPARE(after.problem(), Lock::Problem::None);
}

void tst_FolderLock::readOnlyFolderStillOpens()
{
    const QString failed = setImmutable(m_dir->path(), true);
    if (!failed.isEmpty())
        QSKIP(qPrintable(u"no immutable folders here: "_s + failed));
    const auto restore = qScopeGuard([&] { setImmutable(m_dir->path(), false); });

    // No lock file can be made, which is no fault of the user's; the folder's own lock still
    // keeps a second Velmora out.
    Lock first(folder());
    QCOMPARE(first.state(), Lock::State::Held);
    QCOMPARE(first.problem(), Lock::Problem::None);
    QVERIFY(!QFileInfo::exists(lockPath()));
    QCOMPARE(Lock(folder()).state(), Lock::State::HeldByOther);
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kHoldEnv))
        return holdUntilKilled();
    QCoreApplication app(argc, argv);
    tst_FolderLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_folderlock.moc"
