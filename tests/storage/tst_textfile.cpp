/*
 * Tests the storage layer's reading of diary files, its atomic overwrite and append, and its
 * cleanup of leftover temporaries, each test function and data row working in a fresh temporary
 * folder made by init and dropped by cleanup. Simple cases call the storage functions directly and
 * then check the returned FileError, the bytes left in the file and the names left in the folder.
 * Faults that need a full disk, a read-only mount, an immutable folder or another user run in a
 * forked child through runIsolated: makePlaceAndRun builds the place there and an Outcome comes
 * back through a pipe. Failures of single system calls are injected through libfiu when the binary
 * runs under fiu-run, and are skipped otherwise.
 */
#include "immutable.h"
#include "platform/textcodec.h"
#include "storage/append.h"
#include "storage/fileerror.h"
#include "storage/read.h"
#include "storage/replace.h"
#include "storage/stamp.h"
#include "storage/startup.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <memory>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using storage::FileError;

namespace {

// Reason texts the storage functions must report, compared exactly: in the rows kNoSpace goes with
// ENOSPC, kReadOnly with EROFS, kNotPermitted with both EPERM and EACCES, kFolderMissing and
// kFileMissing with ENOENT, kIsFolder with EISDIR, kIoError with EIO, and kNotAFile with code 0, a
// refusal by file kind rather than by errno.
const QString kNoSpace = u"ディスクの空き容量が足りません。"_s;
const QString kReadOnly = u"読み取り専用の場所のため書き込めません。"_s;
const QString kNotPermitted = u"書き込みが許可されていません。"_s;
const QString kFolderMissing = u"フォルダーが見つかりません。"_s;
const QString kFileMissing = u"ファイルが見つかりません。"_s;
const QString kIsFolder = u"フォルダーです。ファイルを指定してください。"_s;
const QString kNotAFile = u"通常のファイルではありません。ファイルを指定してください。"_s;
const QString kIoError = u"ディスクの読み書きに失敗しました。ディスクや接続を確かめてください。"_s;

// The two contents differ, so any comparison can tell which one a file holds after a failure; kOld
// is what every failing operation must leave in place.
const QByteArray kOld = QByteArray("\x93\xfa\x8b\x4c\r\nold line\r\n\r\n");
const QByteArray kNew = QByteArray("2001\x94\x4e\x33\x8c\x8e\x34\x93\xfa\r\nnew\r\n");

// Chooses which storage function run calls, so one data row can cover both ways of writing.
enum class Operation
{
    Overwrite,
    Append
};
// Tells makePlaceAndRun how to prepare the folder in the child before the operation runs; every
// place except ImmutableFolder needs a mount namespace or a user switch, both of which are undone
// when the child exits.
enum class Place
{
    FullDisk,
    FullDiskLinked, // as FullDisk, the file having a second name, copy.ntd
    ReadOnlyMount,
    ImmutableFolder,
    OtherUserFolder,   // folder and file belong to root; the writer is nobody
    OtherUserWritable, // as OtherUserFolder, but anyone may write the file itself
    OtherUserReadOnly  // the writer's own folder, its file made read-only
};

// Returns nullopt when the file cannot be opened, whether missing or unreadable, so an absent file
// is told apart from an empty one.
std::optional<QByteArray> contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The content of a file, or a marker no test writes, for comparisons that print well.
const QByteArray kNoFile = QByteArrayLiteral("<no file>");
// An empty file gives an empty array and a missing one gives kNoFile, so a comparison against
// kNoFile asserts that no file exists.
QByteArray fileBytes(const QString &path)
{
    return contentOf(path).value_or(kNoFile);
}

// Truncates any existing file; true only when the open succeeds and every byte is written in one
// call.
bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and system entries are listed so dot-named temporaries and the append note show up, and
// sorting by name keeps comparisons against fixed lists independent of directory order.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Masks with 07777 to keep the permission bits plus setuid, setgid and sticky; a failed stat gives
// 0, which matches none of the expected modes.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Both storage functions return nullopt on success and a FileError on failure, so callers treat
// the two operations alike.
std::optional<FileError> run(Operation operation, const QString &path, const QByteArray &bytes)
{
    return operation == Operation::Overwrite ? storage::writeFileAtomically(path, bytes)
                                             : storage::appendToFile(path, bytes);
}

// Reads errno when called, so it must come straight after the failing call, before anything else
// can set errno.
QString errnoText(const char *what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

// What one operation did to a folder that only a child process can see.
struct Outcome
{
    // When non-empty the test is skipped rather than failed, and the other fields are meaningless.
    QString skipped; // why the place could not be made, when it could not
    bool failed = false;
    // The errno the operation reported, with reason its text; both stay at their defaults when the
    // operation succeeded.
    int code = 0;
    QString reason;
    // Set when the month file could be opened after the operation; content is filled only then.
    bool exists = false;
    QByteArray content;
    QByteArray linkedContent; // of the second name, where there is one
    // The folder's listing after the operation, used to prove no temporary or partial file
    // remains.
    QStringList entries;
};

// The writer and the reader must list the fields in the same order; adding a field means changing
// both.
QDataStream &operator<<(QDataStream &out, const Outcome &o)
{
    return out << o.skipped << o.failed << o.code << o.reason << o.exists << o.content
               << o.linkedContent << o.entries;
}

QDataStream &operator>>(QDataStream &in, Outcome &o)
{
    return in >> o.skipped >> o.failed >> o.code >> o.reason >> o.exists >> o.content >>
           o.linkedContent >> o.entries;
}

// Makes the place, writes the old file (if any), runs the operation as it would run there,
// and reports what it left behind.
Outcome makePlaceAndRun(Place place, Operation operation, const QString &folder,
                        const std::optional<QByteArray> &old, const QByteArray &bytes)
{
    Outcome outcome;
    const QByteArray folderName = QFile::encodeName(folder);
    // Same file name as the path() the other tests use.
    const QString path = folder + u"/200103.ntd"_s;
    const QByteArray pathName = QFile::encodeName(path);
    // Used as both the user and the group id of the switched-to account.
    constexpr uid_t nobody = 65534;

    // Gives the child its own mount namespace and makes every mount in it private, so the tmpfs
    // and bind mounts made later stay out of the parent's view and vanish when the child exits.
    const auto privateMounts = [&]() {
        if (::unshare(CLONE_NEWNS) != 0) {
            outcome.skipped = errnoText("unshare(CLONE_NEWNS) (needs root)");
            return false;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            outcome.skipped = errnoText("mount --make-rprivate /");
            return false;
        }
        return true;
    };

    // The second hard link's name, used only by FullDiskLinked.
    const QString second = folder + u"/copy.ntd"_s;
    // The 64 KiB tmpfs is mounted over the folder before the old file is written, so the old file
    // lives on the small filesystem and the operation's bytes, over 256 KiB, cannot fit.
    if (place == Place::FullDisk || place == Place::FullDiskLinked) {
        if (!privateMounts())
            return outcome;
        if (::mount("tmpfs", folderName.constData(), "tmpfs", 0, "size=64k") != 0) {
            outcome.skipped = errnoText("mount -t tmpfs -o size=64k");
            return outcome;
        }
    }
    // The old file is written while the place is still writable; each case below adds its
    // restriction only afterwards.
    if (old && !put(path, *old)) {
        outcome.skipped = u"cannot write the old file"_s;
        return outcome;
    }
    switch (place) {
    case Place::FullDisk:
        break;
    case Place::FullDiskLinked:
        // The link needs an existing old file to point at; without one the row cannot be built and
        // is skipped.
        if (!old || ::link(pathName.constData(), QFile::encodeName(second).constData()) != 0) {
            outcome.skipped = errnoText("link");
            return outcome;
        }
        break;
    case Place::ReadOnlyMount:
        if (!privateMounts())
            return outcome;
        // Binding the folder onto itself creates a mount point whose flags can be changed alone,
        // and the remount makes only that mount read-only.
        if (::mount(folderName.constData(), folderName.constData(), nullptr, MS_BIND, nullptr) !=
                0 ||
            ::mount(nullptr, folderName.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0) {
            outcome.skipped = errnoText("read-only bind mount");
            return outcome;
        }
        break;
    case Place::ImmutableFolder:
        // setImmutable reports failure as a non-empty text, for example when not run as root or on
        // a filesystem without the attribute.
        if (const QString error = setImmutable(folder, true); !error.isEmpty()) {
            outcome.skipped = error + u" (chattr +i needs root and ext4 or alike)"_s;
            return outcome;
        }
        break;
    case Place::OtherUserFolder:
    case Place::OtherUserWritable:
    case Place::OtherUserReadOnly:
        // A world-writable file in a root-owned 0755 folder: the file can be written in place, but
        // no new name can be created beside it.
        if (place == Place::OtherUserWritable && old && ::chmod(pathName.constData(), 0666) != 0) {
            outcome.skipped = errnoText("chmod 0666");
            return outcome;
        }
        // Here nobody owns the folder and may create names in it, but the file itself is
        // read-only.
        if (place == Place::OtherUserReadOnly) {
            if (::chown(folderName.constData(), nobody, nobody) != 0 ||
                (old && (::chown(pathName.constData(), nobody, nobody) != 0 ||
                         ::chmod(pathName.constData(), 0444) != 0))) {
                outcome.skipped = errnoText("chown to nobody");
                return outcome;
            }
        }
        ::chmod(folderName.constData(), 0755);
        // Supplementary groups and the group id are dropped before the user id, since once the
        // process is no longer root the first two calls would be refused.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            outcome.skipped = errnoText("switching to user nobody (needs root)");
            return outcome;
        }
        break;
    }

    // Runs as the prepared place allows: inside the namespace and, for the OtherUser places, as
    // nobody.
    if (const std::optional<FileError> error = run(operation, path, bytes)) {
        outcome.failed = true;
        outcome.code = error->code;
        outcome.reason = error->reason;
    }
    // The content is read by the same process that ran the operation, so it sees the mounts and
    // permissions the operation saw.
    if (const std::optional<QByteArray> content = contentOf(path)) {
        outcome.exists = true;
        outcome.content = *content;
    }
    // kNoFile marks a second name that cannot be read after the operation.
    if (place == Place::FullDiskLinked)
        outcome.linkedContent = contentOf(second).value_or(kNoFile);
    outcome.entries = entriesOf(folder);
    // The child clears the flag it set, while still root, so the folder can be removed at cleanup.
    if (place == Place::ImmutableFolder)
        setImmutable(folder, false);
    return outcome;
}

// Mounts and user switches stay inside a child process, so the test itself keeps running
// as it was, whatever the child does.
Outcome runIsolated(Place place, Operation operation, const QString &folder,
                    const std::optional<QByteArray> &old, const QByteArray &bytes)
{
    // The child writes its report into channel[1] and the parent reads it from channel[0].
    int channel[2];
    if (::pipe(channel) != 0)
        return Outcome{errnoText("pipe"), false, 0, {}, false, {}, {}, {}};
    const pid_t child = ::fork();
    if (child < 0)
        return Outcome{errnoText("fork"), false, 0, {}, false, {}, {}, {}};
    // The child serializes its Outcome, writes all of it to the pipe and leaves through _exit, so
    // it neither returns into the test framework nor runs exit handlers copied from the parent.
    if (child == 0) {
        ::close(channel[0]);
        QByteArray report;
        {
            // The inner scope ends the stream before report is sent.
            QDataStream stream(&report, QIODevice::WriteOnly);
            stream << makePlaceAndRun(place, operation, folder, old, bytes);
        }
        const char *data = report.constData();
        qsizetype left = report.size();
        // Writes may be partial; the loop advances data until every byte is out, and a write that
        // fails or returns zero ends the child with status 2.
        while (left > 0) {
            const ssize_t written = ::write(channel[1], data, static_cast<size_t>(left));
            if (written <= 0)
                ::_exit(2);
            data += written;
            left -= written;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // The loop ends at end of file only because the parent has closed its own write end; an
    // interrupted read is retried rather than taken as the end.
    QByteArray report;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            report.append(buffer, got);
    ::close(channel[0]);
    // The parent reaps the child only after reading everything, so a child with a report larger
    // than the pipe can hold is never left blocked while the parent waits.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (place == Place::ImmutableFolder)
        setImmutable(folder, false); // whatever became of the child
    Outcome outcome;
    // A report cut short leaves the stream's status other than Ok, which the check below turns
    // into a failure text.
    QDataStream stream(report);
    stream >> outcome;
    // Only reason is replaced: skipped stays empty and failed may stay false, so the test's
    // QVERIFY2 on outcome.failed prints this text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stream.status() != QDataStream::Ok)
        outcome.reason = u"the child process did not report"_s;
    return outcome;
}

// libfiu's failure points, reachable when the test runs under `fiu-run -x`.
struct FailurePoints
{
    using Enable = int (*)(const char *, int, void *, unsigned int);
    using Disable = int (*)(const char *);
    // dlsym with RTLD_DEFAULT finds these functions only when libfiu is already loaded into the
    // process, and gives null otherwise.
    Enable enable = reinterpret_cast<Enable>(::dlsym(RTLD_DEFAULT, "fiu_enable"));
    Disable disable = reinterpret_cast<Disable>(::dlsym(RTLD_DEFAULT, "fiu_disable"));
    bool available() const
    {
        // The symbols alone are not enough: failure points fire on real system calls only through
        // the preloaded POSIX wrappers, so LD_PRELOAD must name them.
        return enable && disable &&
               qEnvironmentVariable("LD_PRELOAD").contains(u"fiu_posix_preload"_s);
    }
};

} // namespace

// Lets Operation and Place be used as typed QTest data columns.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Place)

class tst_TextFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readTextFile_data();
    void readTextFile();
    void readFailures_data();
    void readFailures();
    void overwrite_data();
    void overwrite();
    void overwritePermissions_data();
    void overwritePermissions();
    void overwriteThroughSymlinkKeepsTheLink();
    void append_data();
    void append();
    void refusesWhatIsNotAFile_data();
    void refusesWhatIsNotAFile();
    void faultsInIsolation_data();
    void faultsInIsolation();
    void failedSystemCall_data();
    void failedSystemCall();
    void appendPermissions_data();
    void appendPermissions();
    void hardLinks_data();
    void hardLinks();
    void hardLinkedOverwriteIsGuarded();
    void removeLeftoverTemporaries_data();
    void removeLeftoverTemporaries();
    void readOutOfMemory();

private:
    // The month file every test works on, inside the current row's temporary folder.
    QString path() const { return m_dir->filePath(u"200103.ntd"_s); }

    // Held by pointer so cleanup can destroy the folder, and with it every file a row made, before
    // the next row starts.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_TextFile::init()
{
    // A new folder for each test function and each data row, so no row sees another row's files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_TextFile::cleanup()
{
    // Destroying the QTemporaryDir removes the folder with its contents.
    m_dir.reset();
}

// The rows fix the line-break rules: CR LF and a lone CR end a line, a lone LF stays an ordinary
// character, and the text always ends with CR LF. For example "a\nb\n" holds no CR, so it is one
// line and reads back as "a\nb\n\r\n".
void tst_TextFile::readTextFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nominal: CR LF lines") << QByteArray("a\r\nb\r\n") << u"a\r\nb\r\n"_s;
    QTest::newRow("nominal: Japanese lines")
        << QByteArray("\x93\xfa\x8b\x4c\r\n\x82\xa0") << u"日記\r\nあ\r\n"_s;
    QTest::newRow("edge: last line without a break") << QByteArray("a\r\nb") << u"a\r\nb\r\n"_s;
    QTest::newRow("edge: lone CR ends a line") << QByteArray("a\rb\r") << u"a\r\nb\r\n"_s;
    QTest::newRow("edge: lone LF is an ordinary character")
        << QByteArray("a\nb\n") << u"a\nb\n\r\n"_s;
    QTest::newRow("edge: LF CR is a character and a break")
        << QByteArray("a\n\rb") << u"a\n\r\nb\r\n"_s;
    QTest::newRow("edge: CR CR LF leaves an empty line")
        << QByteArray("a\r\r\nb") << u"a\r\n\r\nb\r\n"_s;
    QTest::newRow("edge: empty lines inside are kept")
        << QByteArray("a\r\n\r\n\r\nb\r\n") << u"a\r\n\r\n\r\nb\r\n"_s;
    QTest::newRow("edge: a break alone is one empty line") << QByteArray("\r\n") << u"\r\n"_s;
    QTest::newRow("edge: empty file gives empty text") << QByteArray() << QString();
    // An invalid byte 0x81 becomes U+DC81 and the CR after it still ends the line instead of being
    // taken as part of that character.
    QTest::newRow("robustness: bad lead byte before a break")
        << QByteArray("\x81\r\nx") << QString(QChar(0xDC81)) + u"\r\nx\r\n"_s;
}

void tst_TextFile::readTextFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QVERIFY(put(path(), bytes));
    FileError error;
    // On failure readTextFile returns nullopt and fills error, whose message is printed.
    const std::optional<QString> read = platform::readTextFile(path(), &error);
    QVERIFY2(read, qPrintable(error.message()));
    QCOMPARE(*read, text);
}

void tst_TextFile::readFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("robustness: missing file") << u"missing"_s << ENOENT << kFileMissing;
    QTest::newRow("robustness: a folder") << u"folder"_s << EISDIR << kIsFolder;
    // Code 0 means the file is refused by its kind; reaching the comparisons at all shows the open
    // did not block waiting for a writer.
    QTest::newRow("robustness: a named pipe does not hang") << u"fifo"_s << 0 << kNotAFile;
}

void tst_TextFile::readFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, reason);
    if (kind == u"folder"_s)
        QVERIFY(QDir(m_dir->path()).mkdir(u"200103.ntd"_s));
    if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0644), 0);
    FileError error;
    QVERIFY(!platform::readTextFile(path(), &error));
    QCOMPARE(error.path, path());
    QCOMPARE(error.code, code);
    QCOMPARE(error.reason, reason);
    // A message is the path, a newline, then the reason.
    QCOMPARE(error.message(), path() + u'\n' + reason);
}

// Replacing a longer file checks that no stale tail survives; replacing a shorter one checks that
// the file grows.
void tst_TextFile::overwrite_data()
{
    QTest::addColumn<bool>("hasOld");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nominal: creates a new file") << false << kNew;
    QTest::newRow("nominal: replaces a longer file") << true << QByteArray("\r\n");
    QTest::newRow("nominal: replaces a shorter file") << true << kOld + kNew + kOld;
    QTest::newRow("edge: empty content empties the file") << true << QByteArray();
    QTest::newRow("edge: bytes that are not text pass unchanged")
        << true << QByteArray("\x00\x80\xff\x81\r", 5);
}

void tst_TextFile::overwrite()
{
    QFETCH(bool, hasOld);
    QFETCH(QByteArray, bytes);
    if (hasOld)
        QVERIFY(put(path(), kOld));
    const std::optional<FileError> error = storage::writeFileAtomically(path(), bytes);
    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    QCOMPARE(fileBytes(path()), bytes);
    // Only the month file may remain: no temporary name is left behind after a successful write.
    QCOMPARE(entriesOf(m_dir->path()), QStringList{u"200103.ntd"_s});
}

// An existing file keeps its own mode whatever the umask or given permissions; a new file gets the
// given permissions, or 0600 when none are given, whatever the umask.
void tst_TextFile::overwritePermissions_data()
{
    QTest::addColumn<int>("oldMode");   // -1: no old file
    QTest::addColumn<int>("givenMode"); // -1: none given
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("nominal: an existing file keeps 0640") << 0640 << -1 << 027 << 0640;
    QTest::newRow("nominal: an existing file keeps 0644 under umask 0") << 0644 << -1 << 0 << 0644;
    QTest::newRow("nominal: given permissions do not touch an existing file")
        << 0644 << 0600 << 027 << 0644;
    QTest::newRow("nominal: a new file gets the given 0600") << -1 << 0600 << 027 << 0600;
    QTest::newRow("nominal: a new file is owner-only under umask 0") << -1 << -1 << 0 << 0600;
    QTest::newRow("nominal: a new file is owner-only under umask 022") << -1 << -1 << 022 << 0600;
}

void tst_TextFile::overwritePermissions()
{
    QFETCH(int, oldMode);
    QFETCH(int, givenMode);
    QFETCH(int, umask);
    QFETCH(int, expectedMode);
    if (oldMode >= 0) {
        QVERIFY(put(path(), kOld));
        QCOMPARE(::chmod(QFile::encodeName(path()).constData(), mode_t(oldMode)), 0);
    }
    std::optional<QFileDevice::Permissions> given;
    // Only 0600 is turned into Qt permissions; -1 leaves the option unset.
    if (givenMode == 0600)
        given = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // The umask is process-wide, so it is restored straight after the write and before any check
    // can return early.
    const mode_t oldMask = ::umask(mode_t(umask));
    storage::WriteOptions options;
    if (given)
        options.newFilePermissions = *given;
    const std::optional<FileError> error = storage::writeFileAtomically(path(), kNew, options);
    ::umask(oldMask);
    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    QCOMPARE(modeOf(path()), mode_t(expectedMode));
    QCOMPARE(fileBytes(path()), kNew);
}

// The write goes to the symlink's target and the link stays a link; symLinkTarget gives an
// absolute path, hence the comparison with real.
void tst_TextFile::overwriteThroughSymlinkKeepsTheLink()
{
    const QString real = m_dir->filePath(u"real.ntd"_s);
    QVERIFY(put(real, kOld));
    QVERIFY(QFile::link(u"real.ntd"_s, path()));

    QVERIFY(!storage::writeFileAtomically(path(), kNew));
    QCOMPARE(QFileInfo(path()).symLinkTarget(), real);
    QCOMPARE(fileBytes(real), kNew);
    QCOMPARE(entriesOf(m_dir->path()), (QStringList{u"200103.ntd"_s, u"real.ntd"_s}));
}

// A new month file is created, and an old last line without a break is continued directly rather
// than on a new line.
void tst_TextFile::append_data()
{
    QTest::addColumn<bool>("hasOld");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("nominal: creates a missing file") << false << QByteArray() << kNew << kNew;
    QTest::newRow("nominal: appends at the end") << true << kOld << kNew << kOld + kNew;
    QTest::newRow("edge: continues a last line without a break")
        << true << QByteArray("abc") << QByteArray("def\r\n\r\n") << QByteArray("abcdef\r\n\r\n");
    QTest::newRow("edge: nothing to append still creates the file")
        << false << QByteArray() << QByteArray() << QByteArray();
}

void tst_TextFile::append()
{
    QFETCH(bool, hasOld);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    if (hasOld)
        QVERIFY(put(path(), old));
    const std::optional<FileError> error = storage::appendToFile(path(), bytes);
    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    QCOMPARE(fileBytes(path()), expected);
    // Beside a month that was there, the folder's append note, kept while Velmora runs; a
    // new month is made whole without one.
    const QStringList names =
        hasOld ? QStringList{u".velmora-append"_s, u"200103.ntd"_s} : QStringList{u"200103.ntd"_s};
    QCOMPARE(entriesOf(m_dir->path()), names);
}

// Each kind must be refused with its code and reason, leaving what was there untouched.
void tst_TextFile::refusesWhatIsNotAFile_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("robustness: overwrite of a folder")
        << Operation::Overwrite << u"folder"_s << EISDIR << kIsFolder;
    QTest::newRow("robustness: append to a folder")
        << Operation::Append << u"folder"_s << EISDIR << kIsFolder;
    QTest::newRow("robustness: overwrite of a named pipe")
        << Operation::Overwrite << u"fifo"_s << 0 << kNotAFile;
    QTest::newRow("robustness: append to a named pipe does not hang")
        << Operation::Append << u"fifo"_s << 0 << kNotAFile;
    QTest::newRow("robustness: overwrite in a missing folder")
        << Operation::Overwrite << u"no folder"_s << ENOENT << kFolderMissing;
    QTest::newRow("robustness: append in a missing folder")
        << Operation::Append << u"no folder"_s << ENOENT << kFolderMissing;
    // The kernel calls these regular files, but their folder takes no new file.
    QTest::newRow("robustness: overwrite of a link to /proc/self/environ")
        << Operation::Overwrite << u"kernel file"_s << 0 << kNotAFile;
    QTest::newRow("robustness: append to a link to /proc/self/environ")
        << Operation::Append << u"kernel file"_s << 0 << kNotAFile;
}

void tst_TextFile::refusesWhatIsNotAFile()
{
    QFETCH(Operation, operation);
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QString target = path();
    QStringList before;
    if (kind == u"folder"_s) {
        QVERIFY(QDir(m_dir->path()).mkdir(u"200103.ntd"_s));
        // A file inside the folder, to show that a refused write changes nothing within it.
        QVERIFY(put(path() + u"/inside.txt"_s, kOld));
        before = entriesOf(path());
    } else if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0644), 0);
    } else if (kind == u"kernel file"_s) {
        // The kernel counts /proc/self/environ as a regular file, yet readFile already refuses it
        // as not a file, and the writes below must refuse it the same way.
        QVERIFY(QFile::link(u"/proc/self/environ"_s, path()));
        FileError readError;
        QVERIFY(!storage::readFile(path(), &readError));
        QCOMPARE(readError.reason, kNotAFile);
    } else {
        // The parent folder "missing" is never created, so the write's folder does not exist.
        target = m_dir->filePath(u"missing/200103.ntd"_s);
    }

    const std::optional<FileError> error = run(operation, target, kNew);
    QVERIFY(error);
    QCOMPARE(error->path, target);
    QCOMPARE(error->code, code);
    QCOMPARE(error->reason, reason);

    // A refused write on a folder must leave the folder and its contents exactly as they were.
    if (kind == u"folder"_s) {
        QVERIFY(QFileInfo(path()).isDir());
        QCOMPARE(entriesOf(path()), before);
        QCOMPARE(fileBytes(path() + u"/inside.txt"_s), kOld);
    }
    // lstat rather than stat, so a named pipe replaced by any other kind of file would be caught.
    if (kind == u"fifo"_s) {
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(path()).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }
    // No temporary is left in the test folder, and for the missing-folder rows no folder is
    // created either.
    QCOMPARE(entriesOf(m_dir->path()),
             kind == u"no folder"_s ? QStringList() : QStringList{u"200103.ntd"_s});
}

void tst_TextFile::faultsInIsolation_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("hasOld");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // Each row gives the place, the operation, whether an old file exists, and the errno and
    // reason expected.
    const auto row = [](const char *name, Place place, Operation operation, bool hasOld, int code,
                        const QString &reason) {
        QTest::newRow(name) << place << operation << hasOld << code << reason;
    };
    using enum Operation;
    using enum Place;
    row("robustness: full disk, overwrite", FullDisk, Overwrite, true, ENOSPC, kNoSpace);
    row("robustness: full disk, append", FullDisk, Append, true, ENOSPC, kNoSpace);
    row("robustness: full disk, append creating the file", FullDisk, Append, false, ENOSPC,
        kNoSpace);
    // Rewritten in place, the file runs out of room part way: the old content goes back.
    row("robustness: full disk, overwrite of a hard-linked file", FullDiskLinked, Overwrite, true,
        ENOSPC, kNoSpace);
    row("robustness: read-only mount, overwrite", ReadOnlyMount, Overwrite, true, EROFS, kReadOnly);
    row("robustness: read-only mount, new file", ReadOnlyMount, Overwrite, false, EROFS, kReadOnly);
    row("robustness: read-only mount, append", ReadOnlyMount, Append, true, EROFS, kReadOnly);
    row("robustness: immutable folder, overwrite", ImmutableFolder, Overwrite, true, EPERM,
        kNotPermitted);
    row("robustness: immutable folder, append creating the file", ImmutableFolder, Append, false,
        EPERM, kNotPermitted);
    row("robustness: another user's folder, overwrite", OtherUserFolder, Overwrite, true, EACCES,
        kNotPermitted);
    row("robustness: another user's folder, append", OtherUserFolder, Append, true, EACCES,
        kNotPermitted);
    row("robustness: another user's folder, append creating the file", OtherUserFolder, Append,
        false, EACCES, kNotPermitted);
    // Replacing a file needs a new name in its folder: where only the file itself may be
    // written, the old content stays rather than being rewritten in place.
    row("robustness: writable file in another user's folder, overwrite", OtherUserWritable,
        Overwrite, true, EACCES, kNotPermitted);
    row("robustness: read-only file in an own folder, overwrite", OtherUserReadOnly, Overwrite,
        true, EACCES, kNotPermitted);
    row("robustness: read-only file in an own folder, append", OtherUserReadOnly, Append, true,
        EACCES, kNotPermitted);
}

void tst_TextFile::faultsInIsolation()
{
    QFETCH(Place, place);
    QFETCH(Operation, operation);
    QFETCH(bool, hasOld);
    QFETCH(int, code);
    QFETCH(QString, reason);

    // Another user must be able to reach the folder.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    // The place is built on a subfolder, so mounts and the immutable flag never touch the test's
    // own folder, which cleanup must remove.
    const QString folder = m_dir->filePath(u"diary"_s);
    QVERIFY(QDir(m_dir->path()).mkdir(u"diary"_s));
    // More than the 64 KiB the full disk holds, so that some of it is written first.
    const QByteArray bytes = kNew.repeated(256 * 1024 / kNew.size() + 1);
    const std::optional<QByteArray> old = hasOld ? std::optional(kOld) : std::nullopt;

    const Outcome outcome = runIsolated(place, operation, folder, old, bytes);
    // A place that cannot be built, for example when not root, skips the row instead of failing
    // it.
    if (!outcome.skipped.isEmpty())
        QSKIP(qPrintable(outcome.skipped));
    QVERIFY2(outcome.failed, qPrintable(outcome.reason));
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.reason, reason);
    // An append names a file it creates only once it is whole: a failure leaves none.
    QCOMPARE(outcome.exists, hasOld);
    if (hasOld)
        QCOMPARE(outcome.content, kOld);
    // A hard-linked overwrite must leave exactly the two names, with the old content under both
    // and no copy of it left beside them.
    if (place == Place::FullDiskLinked) {
        QCOMPARE(outcome.linkedContent, kOld);
        QCOMPARE(outcome.entries, (QStringList{u"200103.ntd"_s, u"copy.ntd"_s}));
        return;
    }
    QStringList entries = outcome.entries;
    entries.removeAll(u".velmora-append"_s); // the folder's append note, whole
    QCOMPARE(entries, hasOld ? QStringList{u"200103.ntd"_s} : QStringList());
}

// Each row names a libfiu POSIX failure point; the "reduce" point shortens writes instead of
// failing them, and those rows must succeed.
void tst_TextFile::failedSystemCall_data()
{
    QTest::addColumn<QByteArray>("failurePoint");
    QTest::addColumn<int>("injected"); // errno; 0 where the call only writes less
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("hasOld");
    QTest::addColumn<QString>("reason"); // empty: the operation succeeds
    QTest::addColumn<bool>("linked");    // the old file has a second name, copy.ntd
    const auto row = [](const char *name, const char *point, int injected, Operation operation,
                        bool hasOld, const QString &reason, bool linked = false) {
        QTest::newRow(name) << QByteArray(point) << injected << operation << hasOld << reason
                            << linked;
    };
    using enum Operation;
    row("robustness: write fails during overwrite", "posix/io/rw/write", ENOSPC, Overwrite, true,
        kNoSpace);
    row("robustness: fsync fails during overwrite", "posix/io/sync/fsync", EIO, Overwrite, true,
        kIoError);
    row("robustness: closing the new file fails", "posix/io/oc/close", EIO, Overwrite, true,
        kIoError);
    row("robustness: rename fails", "posix/io/dir/rename", EIO, Overwrite, true, kIoError);
    row("robustness: write fails for a new file", "posix/io/rw/write", ENOSPC, Overwrite, false,
        kNoSpace);
    row("robustness: write fails during append", "posix/io/rw/write", ENOSPC, Append, true,
        kNoSpace);
    row("robustness: fdatasync fails after the bytes were appended", "posix/io/sync/fdatasync", EIO,
        Append, true, kIoError);
    row("robustness: write fails appending to a new file", "posix/io/rw/write", ENOSPC, Append,
        false, kNoSpace);
    row("robustness: fsync fails on a new file", "posix/io/sync/fsync", EIO, Append, false,
        kIoError);
    row("nominal: partial writes still write everything, overwrite", "posix/io/rw/write/reduce", 0,
        Overwrite, true, QString());
    row("nominal: partial writes still write everything, append", "posix/io/rw/write/reduce", 0,
        Append, true, QString());
    // A hard-linked file is rewritten in place once its old content is copied beside it.
    row("robustness: write fails copying a hard-linked file's old content", "posix/io/rw/pwrite",
        ENOSPC, Overwrite, true, kNoSpace, true);
    row("robustness: fsync fails on a hard-linked file's copy", "posix/io/sync/fsync", EIO,
        Overwrite, true, kIoError, true);
    row("nominal: partial writes still write everything, hard-linked file",
        "posix/io/rw/write/reduce", 0, Overwrite, true, QString(), true);
}

void tst_TextFile::failedSystemCall()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("libfiu's LD_PRELOAD wrappers cannot be loaded ahead of the AddressSanitizer runtime");
#endif
    // Runs only under fiu-run with the POSIX wrappers preloaded, and is skipped otherwise.
    const FailurePoints points;
    if (!points.available())
        QSKIP("needs libfiu's POSIX wrappers: the ctest entry textfile_faults runs this under "
              "fiu-run -x");
    QFETCH(QByteArray, failurePoint);
    QFETCH(int, injected);
    QFETCH(Operation, operation);
    QFETCH(bool, hasOld);
    QFETCH(QString, reason);
    QFETCH(bool, linked);
    if (hasOld)
        QVERIFY(put(path(), kOld));
    const QString second = m_dir->filePath(u"copy.ntd"_s);
    if (linked)
        QCOMPARE(
            ::link(QFile::encodeName(path()).constData(), QFile::encodeName(second).constData()),
            0);
    const QStringList names =
        linked ? QStringList{u"200103.ntd"_s, u"copy.ntd"_s} : QStringList{u"200103.ntd"_s};
    // 19000 bytes, so a shortened write cannot finish in one call and the loop around the writes
    // is exercised.
    const QByteArray bytes = kNew.repeated(1000);

    // The errno travels as the pointer argument, as the POSIX wrappers expect; the point stays
    // enabled until the next call disables it.
    QCOMPARE(points.enable(failurePoint.constData(), 1,
                           reinterpret_cast<void *>(static_cast<intptr_t>(injected)), 0),
             0);
    const std::optional<FileError> error = run(operation, path(), bytes);
    // Disabled at once, so the reads and listings that follow run without injected failures.
    points.disable(failurePoint.constData());

    // An empty reason marks the shortened-write rows: the operation must still write every byte,
    // and a hard-linked file's second name must see the new content.
    if (reason.isEmpty()) {
        QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
        QCOMPARE(fileBytes(path()), operation == Operation::Append ? kOld + bytes : bytes);
        if (linked)
            QCOMPARE(fileBytes(second), bytes);
        QStringList entries = entriesOf(m_dir->path());
        entries.removeAll(u".velmora-append"_s); // the folder's append note, whole
        QCOMPARE(entries, names);
        return;
    }
    QVERIFY(error);
    // The reported code is the injected errno itself, not some code taken later.
    QCOMPARE(error->code, injected);
    QCOMPARE(error->reason, reason);
    // A month file that an append creates is named only once it is whole: a failure leaves
    // none, and no path is removed that another writer may have filled meanwhile.
    QCOMPARE(fileBytes(path()), hasOld ? kOld : kNoFile);
    if (linked)
        QCOMPARE(fileBytes(second), kOld);
    QStringList entries = entriesOf(m_dir->path());
    entries.removeAll(u".velmora-append"_s); // the folder's append note, whole
    QCOMPARE(entries, hasOld ? names : QStringList());
}

// A new month file is owner-only whatever the umask, while an existing one keeps its mode.
void tst_TextFile::appendPermissions_data()
{
    QTest::addColumn<int>("oldMode"); // -1: no old file
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("nominal: a new month is owner-only under umask 0") << -1 << 0 << 0600;
    QTest::newRow("nominal: a new month is owner-only under umask 022") << -1 << 022 << 0600;
    QTest::newRow("nominal: an existing month keeps 0644") << 0644 << 0 << 0644;
    QTest::newRow("nominal: an existing month keeps 0660") << 0660 << 022 << 0660;
}

// The umask is restored before any check can return early from the test.
void tst_TextFile::appendPermissions()
{
    QFETCH(int, oldMode);
    QFETCH(int, umask);
    QFETCH(int, expectedMode);
    if (oldMode >= 0) {
        QVERIFY(put(path(), kOld));
        QCOMPARE(::chmod(QFile::encodeName(path()).constData(), mode_t(oldMode)), 0);
    }
    const mode_t oldMask = ::umask(mode_t(umask));
    const std::optional<FileError> error = storage::appendToFile(path(), kNew);
    ::umask(oldMask);
    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    QCOMPARE(modeOf(path()), mode_t(expectedMode));
}

// Overwriting a hard-linked file must rewrite it in place, keeping the inode, the link count, the
// mode and the owner, and a symbolic link used to reach it must stay a link.
void tst_TextFile::hardLinks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner"); // the file belongs to nobody; root rewrites it
    QTest::addColumn<bool>("throughSymlink");
    QTest::newRow("nominal: longer content reaches both names")
        << kNew.repeated(5000) << 0600 << false << false;
    QTest::newRow("nominal: shorter content, the rest is cut")
        << QByteArray("\r\n") << 0600 << false << false;
    QTest::newRow("edge: empty content empties both names")
        << QByteArray() << 0600 << false << false;
    QTest::newRow("nominal: permissions 0640 are kept") << kNew << 0640 << false << false;
    QTest::newRow("nominal: another user's file keeps its owner") << kNew << 0644 << true << false;
    QTest::newRow("nominal: a symbolic link to a hard-linked file stays a link")
        << kNew << 0600 << false << true;
}

void tst_TextFile::hardLinks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, throughSymlink);
    const QString second = m_dir->filePath(u"copy.ntd"_s);
    QVERIFY(put(path(), kOld));
    QCOMPARE(::link(QFile::encodeName(path()).constData(), QFile::encodeName(second).constData()),
             0);
    QCOMPARE(::chmod(QFile::encodeName(path()).constData(), mode_t(mode)), 0);
    // Giving the file to nobody needs root, so without it the row is skipped.
    if (otherOwner && ::chown(QFile::encodeName(path()).constData(), 65534, 65534) != 0)
        QSKIP("needs root to give a file to another user");
    QString written = path();
    QStringList names = {u"200103.ntd"_s, u"copy.ntd"_s};
    if (throughSymlink) {
        written = m_dir->filePath(u"link.ntd"_s);
        QVERIFY(QFile::link(u"200103.ntd"_s, written));
        names.append(u"link.ntd"_s);
    }
    names.sort();
    // The inode is taken before the write and compared after it: a rename-based replacement would
    // give the first name a new inode and break the link.
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path()).constData(), &before), 0);

    const std::optional<FileError> error = storage::writeFileAtomically(written, bytes);
    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    QCOMPARE(fileBytes(path()), bytes);
    QCOMPARE(fileBytes(second), bytes);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(second).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    // Still two hard links; a symbolic link does not count toward this number.
    QCOMPARE(after.st_nlink, nlink_t(2));
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (throughSymlink)
        QVERIFY(QFileInfo(written).isSymLink());
    QCOMPARE(entriesOf(m_dir->path()), names); // the old content's copy is gone

    // An append writes in place too: every name sees the entry.
    QVERIFY(!storage::appendToFile(path(), kOld));
    QCOMPARE(fileBytes(second), bytes + kOld);
}

// A write guarded by a stamp read earlier must succeed while the file is unchanged, must hand back
// a stamp that matches the file as read under either name, and must be refused once the file has
// changed through the other name.
void tst_TextFile::hardLinkedOverwriteIsGuarded()
{
    const QString second = m_dir->filePath(u"copy.ntd"_s);
    QVERIFY(put(path(), kOld));
    QCOMPARE(::link(QFile::encodeName(path()).constData(), QFile::encodeName(second).constData()),
             0);
    storage::FileStamp shown;
    // readFile fills the stamp of the content it read; the error pointer may be null here.
    QVERIFY(storage::readFile(path(), nullptr, &shown));

    // Written as shown, then again from the stamp the first write handed back.
    storage::FileStamp written;
    storage::WriteOptions options;
    options.unchangedSince = &shown;
    options.writtenStamp = &written;
    std::optional<FileError> error = storage::writeFileAtomically(path(), kNew, options);
    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    storage::FileStamp read;
    QVERIFY(storage::readFile(second, nullptr, &read));
    // Both names are one inode, so the stamp read through the second name equals the one the write
    // returned.
    QCOMPARE(written, read);
    // A copy is taken because the next write fills written through options.writtenStamp; the guard
    // must not point at the stamp being written.
    const storage::FileStamp afterFirst = written;
    options.unchangedSince = &afterFirst;
    error = storage::writeFileAtomically(path(), kOld, options);
    QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
    QCOMPARE(fileBytes(second), kOld);

    // Changed through the other name since: refused, nothing written.
    QVERIFY(put(second, kNew));
    // The stamp from the second write, taken before put changed the file through the other name.
    const storage::FileStamp afterSecond = written;
    options.unchangedSince = &afterSecond;
    error = storage::writeFileAtomically(path(), kOld + kOld, options);
    QVERIFY(error);
    // The refusal's reason must carry the text for a changed file, and the file keeps what put
    // wrote.
    QVERIFY2(error->reason.contains(u"変更されました"_s), qPrintable(error->reason));
    QCOMPARE(fileBytes(path()), kNew);
    QCOMPARE(entriesOf(m_dir->path()), (QStringList{u"200103.ntd"_s, u"copy.ntd"_s}));
}

// Only a regular file of the writer's own, with a leading dot, the temporary marker and a hash
// that matches its content, counts as a leftover; every other row must survive.
void tst_TextFile::removeLeftoverTemporaries_data()
{
    // "%h" stands for the hash of what the file holds: only such a name proves a leftover.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, folder, link, or file of another user
    QTest::addColumn<bool>("removed");
    QTest::newRow("nominal: a month's whole new content")
        << u".200103.ntd.velmora-tmp.%h"_s << u"file"_s << true;
    QTest::newRow("nominal: the password file's whole new content")
        << u".Psword.psw.velmora-tmp.%h"_s << u"file"_s << true;
    QTest::newRow("robustness: a hash that is not its content's")
        << u".200103.ntd.velmora-tmp.0123456789abcdef"_s << u"file"_s << false;
    QTest::newRow("robustness: six random characters prove nothing")
        << u".200103.ntd.velmora-tmp.aB3xY9"_s << u"file"_s << false;
    QTest::newRow("robustness: a temporary name of earlier versions")
        << u".200103.ntd.Q1w2E3"_s << u"file"_s << false;
    QTest::newRow("robustness: the user's backup of a month")
        << u".202612.ntd.backup"_s << u"file"_s << false;
    QTest::newRow("robustness: the user's backup of the password file")
        << u".Psword.psw.backup"_s << u"file"_s << false;
    QTest::newRow("robustness: the user's original of a month")
        << u".200101.ntd.orig01"_s << u"file"_s << false;
    QTest::newRow("edge: the month file itself") << u"200103.ntd"_s << u"file"_s << false;
    QTest::newRow("edge: no leading dot") << u"200103.ntd.velmora-tmp.%h"_s << u"file"_s << false;
    QTest::newRow("edge: a folder of that name")
        << u".200103.ntd.velmora-tmp.%h"_s << u"folder"_s << false;
    QTest::newRow("edge: a link of that name")
        << u".200103.ntd.velmora-tmp.%h"_s << u"link"_s << false;
    QTest::newRow("edge: another user's file of that name")
        << u".200103.ntd.velmora-tmp.%h"_s << u"other user"_s << false;
}

void tst_TextFile::removeLeftoverTemporaries()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    // %h becomes contentHash(kNew) in lowercase hex padded to 16 digits, matching the content
    // written below.
    name.replace(u"%h"_s, QString::number(storage::contentHash(kNew), 16).rightJustified(16, u'0'));
    const QString target = m_dir->filePath(name);
    // The month file is present in every row and must still hold kOld after the cleanup.
    QVERIFY(put(path(), kOld));
    if (kind == u"folder"_s) {
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    } else if (kind == u"link"_s) {
        // A link named like a temporary, pointing at the month file, which the cleanup must not
        // follow or remove.
        QVERIFY(QFile::link(u"200103.ntd"_s, target));
    } else if (target != path()) {
        QVERIFY(put(target, kNew));
        // Any user but the one running the test.
        const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
        if (kind == u"other user"_s &&
            ::chown(QFile::encodeName(target).constData(), other, other) != 0)
            QSKIP("needs root to give a file to another user");
    }

    storage::removeLeftoverTemporaries(m_dir->path());
    // exists follows links, so isSymLink is needed to count a link named like a temporary as still
    // present.
    QCOMPARE(QFileInfo::exists(target) || QFileInfo(target).isSymLink(), !removed);
    QCOMPARE(fileBytes(path()), kOld);
}

// The child lowers its address-space limit so that holding the whole file cannot be allocated, and
// the read must report ENOMEM with its text instead of aborting.
void tst_TextFile::readOutOfMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the AddressSanitizer's allocator ends the process where malloc would fail");
#endif
    // A file larger than the memory the process may still take: the read reports it.
    QFile big(path());
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(qint64(512) * 1024 * 1024)); // sparse: no disk space used
    big.close();

    // The child runs the read with the lowered limit; the parent waits and judges only the child's
    // exit status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Die plainly should it abort: the test framework's crash handler cannot run here.
        ::signal(SIGABRT, SIG_DFL);
        ::signal(SIGSEGV, SIG_DFL);
        // Restores Qt's default message handler so messages from the child do not go through the
        // test logger.
        qInstallMessageHandler(nullptr);
        struct rlimit limit;
        ::getrlimit(RLIMIT_AS, &limit);
        QFile status(u"/proc/self/statm"_s);
        if (!status.open(QIODevice::ReadOnly))
            ::_exit(2);
        // The first field of statm is the process's total size in pages.
        const long pages = status.readAll().split(' ').value(0).toLong();
        // Only the soft limit is lowered, which needs no privilege: the current size plus 64 MiB;
        // for example 100000 pages of 4096 bytes give 409600000 + 67108864 = 476708864 bytes,
        // below the 512 MiB file.
        limit.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + 64 * 1024 * 1024;
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        // Nothing may leave the child: the test framework would go on running in it.
        try {
            FileError error;
            const bool failed = !storage::readFile(path(), &error);
            // The failure must come with ENOMEM and the matching reason; any other error ends the
            // child with status 1.
            const bool told = error.code == ENOMEM && error.reason == u"メモリーが足りません。"_s;
            ::_exit(failed && told ? 0 : 1);
        } catch (...) {
            ::_exit(4);
        }
    }
    // Exit status 0 means the read reported the shortage; 1 a wrong or missing error, 2 and 3 a
    // failed setup, 4 an exception.
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal, such as an abort when the allocation failed, fails here rather
    // than at the status check.
    QVERIFY2(WIFEXITED(status), "the read died instead of reporting");
    QCOMPARE(WEXITSTATUS(status), 0);
}

// A QCoreApplication without a GUI is enough, since the tests use only files, processes and
// QDataStream.
QTEST_GUILESS_MAIN(tst_TextFile)
#include "tst_textfile.moc"
