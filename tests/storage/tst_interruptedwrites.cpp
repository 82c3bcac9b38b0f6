#include "password/passwordfile.h"
#include "storage/append.h"
#include "storage/fileerror.h"
#include "storage/kept.h"
#include "storage/read.h"
#include "storage/replace.h"
#include "storage/stamp.h"
#include "storage/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

// The file layer's syncs, replaced for this executable: the moment between writing and
// syncing is where a kill or a failing disk hurts most, and where another writer may act.
namespace {
std::function<int(int)> g_fsync;
std::function<int(int)> g_fdatasync;
} // namespace

extern "C" int fsync(int fd)
{
    if (g_fsync)
        return g_fsync(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    if (g_fdatasync)
        return g_fdatasync(fd);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

const QByteArray kOld = QByteArray("2001\x94\x4e\x33\x8c\x8e\x34\x93\xfa\r\nold\r\n\r\n");
const QByteArray kEntry = QByteArray("entry\r\n").repeated(3000) + "\r\n";
// Too large for the note to hold: synced to the month before the append answers.
const QByteArray kLarge = QByteArray("large entry\r\n").repeated(6000) + "\r\n";
const QByteArray kSecond = QByteArray("second\r\n\r\n");
const QByteArray kOther = QByteArray("other writer\r\n\r\n");

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<no file>");
}

bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs `work` in a child process that dies as if killed; returns its exit status.
int inKilledChild(const std::function<void()> &work)
{
    storage::finishAppends(); // the parent's last append is not the child's to settle
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Die plainly should it abort: the test framework's crash handler cannot run here.
        ::signal(SIGABRT, SIG_DFL);
        ::signal(SIGSEGV, SIG_DFL);
        qInstallMessageHandler(nullptr);
        // Nothing may leave the child: the test framework would go on running in it.
        try {
            work();
            storage::finishAppends(); // the kill may be due in the month's sync, which follows
        } catch (...) {
        }
        ::_exit(0); // the kill never came: the test sees 0 and fails
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kKilled = 9;

// Where a kill tears an append of entry after kOld: half way, or for an entry too large for
// the note, at the 4 KiB boundary of the file before that, where the kernel tears writes.
int tornAt(const QByteArray &entry)
{
    const int half = int(entry.size() / 2);
    if (entry.size() <= kEntry.size())
        return half;
    return int((kOld.size() + half) / 4096 * 4096 - kOld.size());
}

// How many of this process's descriptors are open on the file with this identity.
int descriptorsOn(const struct stat &file)
{
    int count = 0;
    const QStringList fds = QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System);
    for (const QString &fd : fds) {
        struct stat st;
        if (::fstat(fd.toInt(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino)
            ++count;
    }
    return count;
}

// Whether fd is open on the file at path (and not, say, on the append's note beside it).
bool isFileAt(int fd, const QString &path)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Which of the file layer's syncs this is, during an overwrite of a hard-linked file.
enum class SyncOf
{
    Folder,
    File,  // the file itself, rewritten in place
    Backup // the copy of its old content
};

SyncOf syncOf(int fd, ino_t file)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        return SyncOf::Folder;
    return st.st_ino == file ? SyncOf::File : SyncOf::Backup;
}

QStringList backupsIn(const QString &folder)
{
    return QDir(folder).entryList({u".200103.ntd.velmora-backup.*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

class tst_InterruptedWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void killedOverwriteLeavesOnlyItsOwnTemporary_data();
    void killedOverwriteLeavesOnlyItsOwnTemporary();
    void tornAppendIsSettled_data();
    void tornAppendIsSettled();
    void failedAppendCutsOnlyItsOwnBytes_data();
    void failedAppendCutsOnlyItsOwnBytes();
    void syncAfterTheAnswerIsMadeGood_data();
    void syncAfterTheAnswerIsMadeGood();
    void overwriteLocksOutAppends();
    void appendWaitsForTheLockAndFollowsAReplacement();
    void fileMadeMeanwhileIsNeverReplaced();
    void appendByAnotherProgramDuringAnOverwriteIsKept_data();
    void appendByAnotherProgramDuringAnOverwriteIsKept();
    void appendNoteActsOnlyOnProof_data();
    void appendNoteActsOnlyOnProof();
    void inPlaceCopyActsOnlyOnProof_data();
    void inPlaceCopyActsOnlyOnProof();
    void killedInPlaceOverwrite_data();
    void killedInPlaceOverwrite();
    void failedInPlaceOverwritePutsTheOldContentBack();
    void settlingLeavesARunningOverwriteAlone();

private:
    QString folder() const { return m_dir->path() + u'/'; }
    QString path() const { return m_dir->filePath(u"200103.ntd"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_InterruptedWrites::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    g_fsync = nullptr;
    g_fdatasync = nullptr;
}

void tst_InterruptedWrites::cleanup()
{
    g_fsync = nullptr;
    g_fdatasync = nullptr;
    m_dir.reset();
}

void tst_InterruptedWrites::killedOverwriteLeavesOnlyItsOwnTemporary_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("robustness: month file") << u"200103.ntd"_s;
    QTest::newRow("robustness: password file") << u"Psword.psw"_s;
}

void tst_InterruptedWrites::killedOverwriteLeavesOnlyItsOwnTemporary()
{
    QFETCH(QString, file);
    const QString target = m_dir->filePath(file);
    QVERIFY(put(target, kOld));
    // Files of the user's that must survive the clean-up, however alike their names.
    const QStringList bystanders = {u".200103.ntd.velmora-append"_s, u"notes.txt"_s,
                                    u".200103.ntd.velmora-tmp.abc"_s};
    for (const QString &name : bystanders)
        QVERIFY(put(m_dir->filePath(name), "keep"));

    const int status = inKilledChild([&] {
        g_fsync = [](int) -> int { ::_exit(kKilled); };
        if (file == password::kFileName)
            password::WritePasswordFile(folder(), u"secret"_s);
        else
            storage::writeFileAtomically(target, kEntry);
    });
    QCOMPARE(status, kKilled);
    QCOMPARE(bytesOf(target), kOld);
    // The new content had no name yet, or one that proves it whole and Velmora's own.
    const QStringList leftovers = entriesOf(m_dir->path()).filter(u".velmora-tmp."_s);
    for (const QString &name : leftovers) {
        if (!bystanders.contains(name))
            QVERIFY2(QRegularExpression(u"\\.velmora-tmp\\.[0-9a-f]{16}$"_s).match(name).hasMatch(),
                     qPrintable(name));
    }

    storage::removeLeftoverTemporaries(m_dir->path());
    QStringList expected = bystanders + QStringList{file};
    expected.sort();
    QCOMPARE(entriesOf(m_dir->path()), expected);
    QCOMPARE(bytesOf(target), kOld);
}

void tst_InterruptedWrites::tornAppendIsSettled_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("hasOld");
    QTest::addColumn<int>("reached"); // bytes of the entry on disk when the program died
    QTest::addColumn<bool>("byNextAppend");
    QTest::addColumn<bool>("zeroed");    // the length reached the disk, the bytes did not
    QTest::addColumn<bool>("completed"); // or cut back
    // An entry the note holds is completed from it; a larger one is cut back.
    for (const QByteArray &entry : {kEntry, kLarge}) {
        const bool small = entry.size() == kEntry.size();
        const QByteArray kind = small ? "small entry" : "large entry";
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(("robustness: " + kind + ", " + what).constData()) << entry;
        };
        const int half = tornAt(entry);
        const int all = int(entry.size());
        row("half of it, settled by the next append") << true << half << true << false << small;
        row("half of it, settled at start-up") << true << half << false << false << small;
        row("every byte reached the file") << true << all << true << false << true;
        row("the whole length but zeros reached the disk") << true << all << false << true << small;
        row("not a byte reached the file") << true << 0 << false << false << small;
    }
    // A new month is named only once it is whole: a kill before leaves no month at all.
    QTest::newRow("robustness: a new month killed before it is whole is not made")
        << kEntry << false << 0 << true << false << false;
}

void tst_InterruptedWrites::tornAppendIsSettled()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, hasOld);
    QFETCH(int, reached);
    QFETCH(bool, byNextAppend);
    QFETCH(bool, zeroed);
    QFETCH(bool, completed);
    const QByteArray old = hasOld ? kOld : QByteArray();
    if (hasOld)
        QVERIFY(put(path(), kOld));

    const int status = inKilledChild([&] {
        if (!hasOld)
            g_fsync = [](int) -> int { ::_exit(kKilled); };
        g_fdatasync = [&](int fd) -> int {
            if (!isFileAt(fd, path())) // the note's own sync
                return static_cast<int>(::syscall(SYS_fdatasync, fd));
            // What a kill part way through the write leaves behind, or a power cut that kept
            // the new length without the bytes.
            if (::ftruncate(fd, zeroed ? old.size() : old.size() + reached) != 0 ||
                (zeroed && ::ftruncate(fd, old.size() + reached) != 0))
                ::_exit(1);
            ::_exit(kKilled);
        };
        storage::appendToFile(path(), entry);
    });
    QCOMPARE(status, kKilled);
    const QByteArray reachedBytes = zeroed ? QByteArray(reached, '\0') : entry.first(reached);
    QCOMPARE(bytesOf(path()), hasOld ? old + reachedBytes : "<no file>"_ba);

    const QByteArray kept = completed ? entry : QByteArray();
    if (byNextAppend) {
        QVERIFY(!storage::appendToFile(path(), kSecond));
        QCOMPARE(bytesOf(path()), old + kept + kSecond);
    } else {
        QVERIFY(storage::repairInterruptedAppends(m_dir->path()).isEmpty());
        QCOMPARE(bytesOf(path()), old + kept);
    }
    // The folder's append note stays while Velmora runs, and goes at the next start.
    storage::repairInterruptedAppends(m_dir->path());
    QCOMPARE(entriesOf(m_dir->path()), QStringList{u"200103.ntd"_s});
}

void tst_InterruptedWrites::failedAppendCutsOnlyItsOwnBytes_data()
{
    QTest::addColumn<bool>("hasOld");
    QTest::addColumn<bool>("otherWriter"); // appends behind this append's bytes meanwhile
    QTest::newRow("robustness: sync fails, the entry is cut off") << true << false;
    QTest::newRow("robustness: sync fails on a new month, no file is made") << false << false;
    QTest::newRow("robustness: another writer's entry behind ours survives") << true << true;
    QTest::newRow("robustness: a new month another writer made meanwhile survives")
        << false << true;
}

void tst_InterruptedWrites::failedAppendCutsOnlyItsOwnBytes()
{
    QFETCH(bool, hasOld);
    QFETCH(bool, otherWriter);
    const QByteArray old = hasOld ? kOld : QByteArray();
    if (hasOld)
        QVERIFY(put(path(), kOld));

    bool lockedMeanwhile = false;
    // The month's own sync: fdatasync of an existing month, fsync of a new one's bytes.
    const auto sync = [&](int fd) -> int {
        if (hasOld && !isFileAt(fd, path())) // the note's own sync
            return static_cast<int>(::syscall(SYS_fdatasync, fd));
        // Another Velmora would have to wait for the lock.
        const int probe = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_CLOEXEC);
        lockedMeanwhile = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);
        // A writer that takes no lock at all.
        if (otherWriter) {
            const int fd = ::open(QFile::encodeName(path()).constData(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, kOther.constData(), size_t(kOther.size())) != kOther.size())
                return -1;
            ::close(fd);
        }
        errno = EIO;
        return -1;
    };
    if (hasOld)
        g_fdatasync = sync;
    else
        g_fsync = sync;
    const std::optional<storage::FileError> error = storage::appendToFile(path(), kLarge);
    g_fdatasync = nullptr;
    g_fsync = nullptr;

    // A new month has no name to lock until it is whole.
    QCOMPARE(lockedMeanwhile, hasOld);
    QVERIFY(error);
    QCOMPARE(error->code, EIO);
    const QByteArray left = hasOld ? old : "<no file>"_ba;
    QCOMPARE(bytesOf(path()), otherWriter ? (hasOld ? old + kLarge : QByteArray()) + kOther : left);
    QCOMPARE(error->reason.contains(u"元に戻せませんでした"_s), otherWriter && hasOld);
}

void tst_InterruptedWrites::syncAfterTheAnswerIsMadeGood_data()
{
    QTest::addColumn<bool>("byNextAppend"); // or at start-up
    QTest::newRow("robustness: the month's sync fails, the next append syncs it") << true;
    QTest::newRow("robustness: the month's sync fails, start-up syncs it") << false;
}

void tst_InterruptedWrites::syncAfterTheAnswerIsMadeGood()
{
    // A small entry is durable in the note when the append answers; the month's own sync
    // follows. Should it fail, the record stays until a sync of the month succeeds.
    QFETCH(bool, byNextAppend);
    QVERIFY(put(path(), kOld));
    int monthSyncs = 0;
    bool lockedMeanwhile = false;
    g_fdatasync = [&](int fd) -> int {
        if (!isFileAt(fd, path()))
            return static_cast<int>(::syscall(SYS_fdatasync, fd));
        const int probe = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_CLOEXEC);
        lockedMeanwhile = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);
        if (monthSyncs++ == 0) {
            errno = EIO;
            return -1;
        }
        return static_cast<int>(::syscall(SYS_fdatasync, fd));
    };
    QVERIFY(!storage::appendToFile(path(), kEntry));
    storage::finishAppends();
    QCOMPARE(monthSyncs, 1);
    QVERIFY(lockedMeanwhile); // no other writer while the sync runs
    const QByteArray note = bytesOf(m_dir->filePath(u".velmora-append"_s));
    QVERIFY2(note.contains("\nstate c\n"), note.left(40).constData());

    if (byNextAppend) {
        QVERIFY(!storage::appendToFile(path(), kSecond));
        storage::finishAppends();
        QCOMPARE(bytesOf(path()), kOld + kEntry + kSecond);
        QCOMPARE(monthSyncs, 3); // the failed one made good, then the second entry's
    } else {
        QVERIFY(storage::repairInterruptedAppends(m_dir->path()).isEmpty());
        QCOMPARE(bytesOf(path()), kOld + kEntry);
        QCOMPARE(monthSyncs, 2);
        QCOMPARE(entriesOf(m_dir->path()), QStringList{u"200103.ntd"_s});
    }
    g_fdatasync = nullptr;
}

void tst_InterruptedWrites::overwriteLocksOutAppends()
{
    QVERIFY(put(path(), kOld));
    bool lockedMeanwhile = false;
    bool first = true;
    g_fsync = [&](int fd) -> int {
        // The first sync is the new content's, before the rename; the folder's comes after,
        // when the name already gives the new file.
        if (!std::exchange(first, false))
            return static_cast<int>(::syscall(SYS_fsync, fd));
        const int probe = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_CLOEXEC);
        lockedMeanwhile = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);
        return static_cast<int>(::syscall(SYS_fsync, fd));
    };
    QVERIFY(!storage::writeFileAtomically(path(), kEntry));
    g_fsync = nullptr;
    QVERIFY(lockedMeanwhile);
    QCOMPARE(bytesOf(path()), kEntry);
}

void tst_InterruptedWrites::appendWaitsForTheLockAndFollowsAReplacement()
{
    // Another Velmora overwriting the month holds the lock, then renames its new file over it.
    QVERIFY(put(path(), kOld));
    const QByteArray name = QFile::encodeName(path());
    const int holder = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);
    struct stat old;
    QCOMPARE(::fstat(holder, &old), 0);

    std::optional<storage::FileError> error;
    std::atomic<bool> done = false;
    std::thread appender([&] {
        error = storage::appendToFile(path(), kSecond);
        done = true;
    });
    // Until the append has the old file open too (or, without a lock, is already through).
    while (!done && descriptorsOn(old) < 2)
        std::this_thread::yield();
    QVERIFY(put(m_dir->filePath(u"new.ntd"_s), kEntry));
    QCOMPARE(
        ::rename(QFile::encodeName(m_dir->filePath(u"new.ntd"_s)).constData(), name.constData()),
        0);
    ::close(holder);
    appender.join();

    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    QCOMPARE(bytesOf(path()), kEntry + kSecond);
    QCOMPARE(entriesOf(m_dir->path()), (QStringList{u".velmora-append"_s, u"200103.ntd"_s}));
}

void tst_InterruptedWrites::fileMadeMeanwhileIsNeverReplaced()
{
    // Shown while missing; another program makes the file after the guard looked, while the
    // new content is synced: the rename must not replace it.
    storage::FileStamp shown;
    QVERIFY(!storage::readFile(path(), nullptr, &shown));
    QCOMPARE(shown.state, storage::FileStamp::State::Missing);
    g_fsync = [&](int fd) -> int {
        if (!QFileInfo::exists(path()) && !put(path(), kOther))
            return -1;
        return static_cast<int>(::syscall(SYS_fsync, fd));
    };
    storage::WriteOptions options;
    options.unchangedSince = &shown;
    const std::optional<storage::FileError> error =
        storage::writeFileAtomically(path(), kEntry, options);
    g_fsync = nullptr;
    QVERIFY(error);
    QVERIFY2(error->reason.contains(u"作られました"_s), qPrintable(error->reason));
    QCOMPARE(bytesOf(path()), kOther);
    QCOMPARE(entriesOf(m_dir->path()), QStringList{u"200103.ntd"_s});
}

void tst_InterruptedWrites::appendByAnotherProgramDuringAnOverwriteIsKept_data()
{
    QTest::addColumn<bool>("beforeTheRename"); // or just after it, on the old file
    QTest::newRow("robustness: while the new content is synced") << true;
    QTest::newRow("robustness: between the rename and the folder's sync") << false;
}

void tst_InterruptedWrites::appendByAnotherProgramDuringAnOverwriteIsKept()
{
    QFETCH(bool, beforeTheRename);
    QVERIFY(put(path(), kOld));
    storage::FileStamp shown;
    QVERIFY(storage::readFile(path(), nullptr, &shown));
    // A script's ">>", which takes no lock, on the file the name gave when it opened it.
    const int other = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_APPEND);
    QVERIFY(other >= 0);
    g_fsync = [&](int fd) -> int {
        struct stat st;
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        if (folder != beforeTheRename && other >= 0) {
            if (::write(other, kOther.constData(), size_t(kOther.size())) != kOther.size())
                return -1;
            ::close(std::exchange(const_cast<int &>(other), -1));
        }
        return static_cast<int>(::syscall(SYS_fsync, fd));
    };
    storage::WriteOptions options;
    options.unchangedSince = &shown;
    qint64 kept = -1;
    options.keptForeignBytes = &kept;
    storage::FileStamp written;
    options.writtenStamp = &written;
    const std::optional<storage::FileError> error =
        storage::writeFileAtomically(path(), kEntry, options);
    g_fsync = nullptr;

    if (beforeTheRename) {
        // Seen under the lock right before the rename: nothing is replaced.
        QVERIFY(error);
        QVERIFY2(error->reason.contains(u"変更されました"_s), qPrintable(error->reason));
        QCOMPARE(bytesOf(path()), kOld + kOther);
    } else {
        QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
        QCOMPARE(bytesOf(path()), kEntry + kOther);
        QCOMPARE(kept, kOther.size());
        // The file holds more than the caller wrote: the next guarded write is refused.
        options = {};
        options.unchangedSince = &written;
        QVERIFY(storage::writeFileAtomically(path(), kSecond, options));
        QCOMPARE(bytesOf(path()), kEntry + kOther);
    }
}

void tst_InterruptedWrites::appendNoteActsOnlyOnProof_data()
{
    // What happened to the month after an append was torn by a kill, before the next start.
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("result"); // "completed", "cut" or "kept"
    QTest::newRow("nominal: nothing, a small entry is completed")
        << kEntry << u"nothing"_s << u"completed"_s;
    QTest::newRow("nominal: nothing, a large entry's torn tail is cut")
        << kLarge << u"nothing"_s << u"cut"_s;
    for (const QByteArray &entry : {kEntry, kLarge}) {
        const QByteArray kind = entry.size() == kEntry.size() ? "small" : "large";
        const auto row = [&](const char *what, const QString &meanwhile) {
            QTest::newRow(("robustness: " + kind + ", " + what).constData())
                << entry << meanwhile << u"kept"_s;
        };
        row("fixed in place by another editor", u"edited"_s);
        row("a script appended with >>", u"appended"_s);
        row("a backup copied over it", u"copied"_s);
        row("deleted and made again", u"recreated"_s);
    }
    QTest::newRow("robustness: small, the bytes before the append changed")
        << kEntry << u"edited before"_s << u"kept"_s;
    QTest::newRow("robustness: a forged note whose bytes are not the tail's")
        << kEntry << u"forged"_s << u"kept"_s;
    QTest::newRow("robustness: a file of the user's at the note's name")
        << kEntry << u"foreign"_s << u"kept"_s;
}

void tst_InterruptedWrites::appendNoteActsOnlyOnProof()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, meanwhile);
    QFETCH(QString, result);
    QVERIFY(put(path(), kOld));
    const qsizetype reached = tornAt(entry);
    const int status = inKilledChild([&] {
        g_fdatasync = [&](int fd) -> int {
            if (!isFileAt(fd, path()))
                return static_cast<int>(::syscall(SYS_fdatasync, fd));
            if (::ftruncate(fd, kOld.size() + reached) != 0)
                ::_exit(1);
            ::_exit(kKilled);
        };
        storage::appendToFile(path(), entry);
    });
    QCOMPARE(status, kKilled);
    const QString note = m_dir->filePath(u".velmora-append"_s);
    QByteArray month = kOld + entry.first(reached);
    if (meanwhile == u"edited"_s) {
        month[month.size() - 3] = 'X';
        QVERIFY(put(path(), month));
    } else if (meanwhile == u"edited before"_s) {
        month[kOld.size() - 3] = 'X';
        QVERIFY(put(path(), month));
    } else if (meanwhile == u"appended"_s) {
        month += kOther;
        QVERIFY(put(path(), month));
    } else if (meanwhile == u"copied"_s) {
        month = kOld + kOther.repeated(20);
        QVERIFY(put(m_dir->filePath(u"backup"_s), month));
        QVERIFY(::rename(QFile::encodeName(m_dir->filePath(u"backup"_s)).constData(),
                         QFile::encodeName(path()).constData()) == 0);
    } else if (meanwhile == u"recreated"_s) {
        QVERIFY(QFile::remove(path()));
        month = kOld + QByteArray("entry\r\nentry\r\nfixed by hand\r\n\r\n");
        QVERIFY(put(path(), month));
    } else if (meanwhile == u"forged"_s) {
        // Well formed, its check right, but the bytes it claims are not the file's tail.
        const QByteArray claimed = QByteArray("forged\r\n").repeated(5000);
        QByteArray text = "velmora-append-note 1\nstate a\nfile " +
                          QByteArray("200103.ntd").toHex() + "\nold " +
                          QByteArray::number(kOld.size()) + "\nnew " +
                          QByteArray::number(kOld.size() + claimed.size()) + "\nbytes " +
                          QByteArray::number(claimed.size()) + '\n' + claimed + '\n';
        text += "check " +
                QByteArray::number(storage::contentHash(text), 16).rightJustified(16, '0') + '\n';
        QVERIFY(put(note, text));
    } else if (meanwhile == u"foreign"_s) {
        QVERIFY(put(note, "the user's own notes\n"));
    }

    const storage::KeptSideFiles kept = storage::repairFolder(m_dir->path());
    if (result != u"kept"_s) {
        QCOMPARE(bytesOf(path()), result == u"cut"_s ? kOld : kOld + entry);
        QVERIFY(kept.isEmpty());
        QCOMPARE(entriesOf(m_dir->path()), QStringList{u"200103.ntd"_s});
        return;
    }
    // Byte for byte as it was, and the note kept under a name of its own, once.
    QCOMPARE(bytesOf(path()), month);
    QCOMPARE(kept.size(), 1);
    QVERIFY(QFileInfo::exists(kept[0].keptAs));
    if (meanwhile == u"foreign"_s)
        QCOMPARE(bytesOf(kept[0].keptAs), QByteArray("the user's own notes\n"));
    QVERIFY(storage::repairFolder(m_dir->path()).isEmpty());
    QCOMPARE(bytesOf(path()), month);
}

void tst_InterruptedWrites::inPlaceCopyActsOnlyOnProof_data()
{
    // What happened to a hard-linked month after its in-place rewrite was torn by a kill.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("result"); // "old", "new" or "kept"
    QTest::newRow("nominal: nothing, the old content goes back") << u"nothing"_s << u"old"_s;
    QTest::newRow("nominal: the new content was written whole") << u"whole"_s << u"new"_s;
    QTest::newRow("robustness: an entry appended through its other name")
        << u"appended"_s << u"kept"_s;
    QTest::newRow("robustness: edited in place by another program") << u"edited"_s << u"kept"_s;
    QTest::newRow("robustness: a file of the user's at the copy's name")
        << u"foreign"_s << u"foreign"_s;
}

void tst_InterruptedWrites::inPlaceCopyActsOnlyOnProof()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, result);
    const QString second = m_dir->filePath(u"copy.ntd"_s);
    QVERIFY(put(path(), kOld));
    QCOMPARE(::link(QFile::encodeName(path()).constData(), QFile::encodeName(second).constData()),
             0);
    struct stat file;
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &file), 0);
    const int status = inKilledChild([&] {
        g_fsync = [&](int fd) -> int {
            if (syncOf(fd, file.st_ino) == SyncOf::File) {
                if (meanwhile != u"whole"_s && ::ftruncate(fd, kEntry.size() / 2) != 0)
                    ::_exit(1);
                ::_exit(kKilled);
            }
            return static_cast<int>(::syscall(SYS_fsync, fd));
        };
        storage::writeFileAtomically(path(), kEntry);
    });
    QCOMPARE(status, kKilled);
    QCOMPARE(backupsIn(m_dir->path()).size(), 1);
    QByteArray month = bytesOf(path());
    if (meanwhile == u"appended"_s) {
        month += kOther;
        QFile other(second);
        QVERIFY(other.open(QIODevice::Append));
        QCOMPARE(other.write(kOther), kOther.size());
    } else if (meanwhile == u"edited"_s) {
        month[10] = 'X';
        QFile other(second);
        QVERIFY(other.open(QIODevice::ReadWrite));
        QVERIFY(other.seek(10));
        QCOMPARE(other.write("X"), 1);
    } else if (meanwhile == u"foreign"_s) {
        const QString backup = m_dir->filePath(backupsIn(m_dir->path()).value(0));
        QVERIFY(put(backup, "velmora-backup 2 i\nnot a header of Velmora's"));
    }
    const storage::KeptSideFiles kept = storage::repairFolder(m_dir->path());
    if (result == u"old"_s || result == u"new"_s) {
        QCOMPARE(bytesOf(path()), result == u"old"_s ? kOld : kEntry);
        QVERIFY(kept.isEmpty());
        QVERIFY(backupsIn(m_dir->path()).isEmpty());
    } else if (result == u"kept"_s) {
        QCOMPARE(bytesOf(path()), month);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].file, path());
        QVERIFY(QFileInfo::exists(kept[0].keptAs));
        QVERIFY(backupsIn(m_dir->path()).isEmpty());
    } else {
        // Not Velmora's: neither it nor the month is touched, and nothing is said.
        QCOMPARE(bytesOf(path()), month);
        QVERIFY(kept.isEmpty());
        QCOMPARE(backupsIn(m_dir->path()).size(), 1);
    }
    QCOMPARE(bytesOf(second), bytesOf(path()));
}

void tst_InterruptedWrites::killedInPlaceOverwrite_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("newKept"); // the new content stays after the start-up clean-up
    // Settled by the next overwrite instead, as for a file outside the application folder.
    QTest::addColumn<bool>("byNextOverwrite");
    QTest::newRow("robustness: killed while the old content is copied")
        << u"copying"_s << false << false;
    QTest::newRow("robustness: killed with the file half rewritten, the old content goes back")
        << u"torn"_s << false << false;
    // A power cut that kept the new length before the bytes: zeros past the old end.
    QTest::newRow("robustness: the new length reached the disk but not all bytes, put back")
        << u"zeroed"_s << false << false;
    QTest::newRow("edge: killed with the file wholly rewritten but unsynced, it stays new")
        << u"unsynced"_s << true << false;
    QTest::newRow("edge: killed after the new content was on disk, only the copy goes")
        << u"written"_s << true << false;
    QTest::newRow("robustness: half rewritten, put back by the next overwrite, which is refused")
        << u"torn"_s << false << true;
}

void tst_InterruptedWrites::killedInPlaceOverwrite()
{
    QFETCH(QString, moment);
    QFETCH(bool, newKept);
    QFETCH(bool, byNextOverwrite);
    const QString second = m_dir->filePath(u"copy.ntd"_s);
    QVERIFY(put(path(), kOld));
    QCOMPARE(::link(QFile::encodeName(path()).constData(), QFile::encodeName(second).constData()),
             0);
    struct stat file;
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &file), 0);

    const int status = inKilledChild([&] {
        g_fsync = [&](int fd) -> int {
            const SyncOf what = syncOf(fd, file.st_ino);
            if (moment == u"copying"_s && what == SyncOf::Backup) {
                // Killed with only part of the old content copied.
                struct stat copy;
                if (::fstat(fd, &copy) != 0 || ::ftruncate(fd, copy.st_size - 10) != 0)
                    ::_exit(1);
                ::_exit(kKilled);
            }
            if (what == SyncOf::File) {
                // What a kill part way through the rewrite leaves behind.
                if (moment == u"torn"_s && ::ftruncate(fd, kEntry.size() / 2) != 0)
                    ::_exit(1);
                const QByteArray zeros(kEntry.size() / 2, '\0');
                if (moment == u"zeroed"_s &&
                    (::pwrite(fd, kOld.constData(), size_t(kOld.size()), 0) != kOld.size() ||
                     ::pwrite(fd, zeros.constData(), size_t(zeros.size()), kOld.size()) !=
                         zeros.size()))
                    ::_exit(1);
                if (moment == u"written"_s)
                    ::syscall(SYS_fsync, fd);
                ::_exit(kKilled);
            }
            return static_cast<int>(::syscall(SYS_fsync, fd));
        };
        storage::writeFileAtomically(path(), kEntry);
    });
    QCOMPARE(status, kKilled);
    // The copy has a name only once it is whole and on disk.
    QCOMPARE(backupsIn(m_dir->path()).size(), moment == u"copying"_s ? 0 : 1);
    if (moment != u"copying"_s) {
        struct stat backup;
        QCOMPARE(
            ::stat(
                QFile::encodeName(m_dir->filePath(backupsIn(m_dir->path()).value(0))).constData(),
                &backup),
            0);
        QCOMPARE(backup.st_mode & 07777, mode_t(0600));
    }
    if (moment == u"torn"_s)
        QCOMPARE(bytesOf(second), kEntry.first(kEntry.size() / 2));

    if (byNextOverwrite) {
        // Shown torn, then overwritten: the old content is back first, and the guard sees
        // that the file is no longer what was shown.
        storage::FileStamp shown;
        QVERIFY(storage::readFile(path(), nullptr, &shown));
        g_fsync = nullptr;
        g_fdatasync = nullptr;
        storage::WriteOptions options;
        options.unchangedSince = &shown;
        const std::optional<storage::FileError> error =
            storage::writeFileAtomically(path(), kSecond, options);
        QVERIFY(error);
        QVERIFY2(error->reason.contains(u"変更されました"_s), qPrintable(error->reason));
    } else {
        // The next start.
        QVERIFY(storage::repairFolder(m_dir->path()).isEmpty());
    }
    const QByteArray expected = newKept ? kEntry : kOld;
    QCOMPARE(bytesOf(path()), expected);
    QCOMPARE(bytesOf(second), expected);
    QCOMPARE(entriesOf(m_dir->path()), (QStringList{u"200103.ntd"_s, u"copy.ntd"_s}));
    struct stat now;
    QCOMPARE(::stat(QFile::encodeName(second).constData(), &now), 0);
    QCOMPARE(now.st_ino, file.st_ino);
    QCOMPARE(now.st_nlink, nlink_t(2));
}

void tst_InterruptedWrites::failedInPlaceOverwritePutsTheOldContentBack()
{
    const QString second = m_dir->filePath(u"copy.ntd"_s);
    QVERIFY(put(path(), kOld));
    QCOMPARE(::link(QFile::encodeName(path()).constData(), QFile::encodeName(second).constData()),
             0);
    struct stat file;
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &file), 0);

    // The disk fails the rewritten file's sync once: the new bytes may be torn on disk.
    bool failed = false;
    g_fsync = [&](int fd) -> int {
        if (syncOf(fd, file.st_ino) == SyncOf::File && !std::exchange(failed, true)) {
            errno = EIO;
            return -1;
        }
        return static_cast<int>(::syscall(SYS_fsync, fd));
    };
    const std::optional<storage::FileError> error = storage::writeFileAtomically(path(), kEntry);
    g_fsync = nullptr;

    QVERIFY(failed);
    QVERIFY(error);
    QCOMPARE(error->code, EIO);
    QCOMPARE(bytesOf(path()), kOld);
    QCOMPARE(bytesOf(second), kOld);
    QCOMPARE(entriesOf(m_dir->path()), (QStringList{u"200103.ntd"_s, u"copy.ntd"_s}));
}

void tst_InterruptedWrites::settlingLeavesARunningOverwriteAlone()
{
    // A copy as a rewrite in progress has it (and as a killed one leaves it).
    const QString second = m_dir->filePath(u"copy.ntd"_s);
    QVERIFY(put(path(), kOld));
    QCOMPARE(::link(QFile::encodeName(path()).constData(), QFile::encodeName(second).constData()),
             0);
    struct stat file;
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &file), 0);
    const int status = inKilledChild([&] {
        g_fsync = [&](int fd) -> int {
            if (syncOf(fd, file.st_ino) == SyncOf::File)
                ::_exit(kKilled);
            return static_cast<int>(::syscall(SYS_fsync, fd));
        };
        storage::writeFileAtomically(path(), kEntry);
    });
    QCOMPARE(status, kKilled);
    const QStringList backups = backupsIn(m_dir->path());
    QCOMPARE(backups.size(), 1);

    // Another Velmora (of another folder) is that rewrite: it holds the file's lock, and
    // finishes while the clean-up waits for it.
    const QByteArray name = QFile::encodeName(path());
    const int holder = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);
    std::atomic<bool> done = false;
    std::thread cleanUp([&] {
        storage::removeLeftoverTemporaries(m_dir->path());
        done = true;
    });
    while (!done && descriptorsOn(file) < 2)
        std::this_thread::yield();
    QVERIFY(put(path(), kSecond));
    QCOMPARE(::unlink(QFile::encodeName(m_dir->filePath(backups[0])).constData()), 0);
    ::close(holder);
    cleanUp.join();

    QCOMPARE(bytesOf(second), kSecond);
    QCOMPARE(entriesOf(m_dir->path()), (QStringList{u"200103.ntd"_s, u"copy.ntd"_s}));
}

QTEST_GUILESS_MAIN(tst_InterruptedWrites)
#include "tst_interruptedwrites.moc"
