#include "diary/recovery.h"
#include "diary/session.h"
#include "fixtures.h"
#include "immutable.h"
#include "platform/endsignals.h"
#include "platform/guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

using namespace Qt::StringLiterals;

// The document's life-cycle without a window: the recovery copy is on disk whenever text is
// unsaved, and only then; it comes back where it belongs.
class tst_Session : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void copyFollowsSteadyTyping_data();
    void copyFollowsSteadyTyping();
    void noCopyWhenTextIsWhatItWas_data();
    void noCopyWhenTextIsWhatItWas();
    void copyIsOnDiskBeforeCommand_data();
    void copyIsOnDiskBeforeCommand();
    void restoredTextStaysUnsaved();
    void copyOfASavedEntryIsNotRestored_data();
    void copyOfASavedEntryIsNotRestored();
    void restoredEditOverwrites_data();
    void restoredEditOverwrites();
    void restoredEditOverwritesUnderAnotherHashSeed();
    void copiedFolderRestoresIntoOwnMonth();
    void damagedCopiesAreNumbered();
    void tooLargeCopyIsKept_data();
    void tooLargeCopyIsKept();
    void failedCopyIsToldOnceAndRetried_data();
    void failedCopyIsToldOnceAndRetried();
    void pauseStaysThePauseAfterARetry();
    void endSignalsReachTheEventLoop_data();
    void endSignalsReachTheEventLoop();
    void guardTurnsExceptionsIntoMessages_data();
    void guardTurnsExceptionsIntoMessages();

private:
    QString folder() const { return m_dir->path() + u'/'; }
    QString copyPath() const { return diary::recoveryFilePath(folder()); }
    // A session whose copy comes only when the test asks: no timer fires on its own.
    std::unique_ptr<diary::Session> newSession(const QString &in = {});
    // Shows the month file as a window would: read, then shown.
    void show(diary::Session &session, const QString &path);
    // A session that ended with a copy of `typed` on disk, bound to `shown` when given.
    void leaveCopy(const QString &typed, const QString &shown = {});
    static diary::Session::ReadEditor editor(const QString &text)
    {
        return [text] { return diary::EditorSnapshot{text, 0, {}}; };
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

const QString kHeading = u"2001年3月4日\r\n"_s;
const QByteArray kMonth = QByteArrayLiteral("1999\x94\x4e\r\n"); // "1999年"
const QString kMonthText = u"1999年\r\n"_s;

// A file's time to the nanosecond, and put back, as a copy that keeps times (cp -p) does.
struct timespec modifiedTime(const QString &path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setModified(const QString &path, const struct timespec &time)
{
    const struct timespec times[2] = {time, time};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

void tst_Session::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Session::cleanup()
{
    setImmutable(m_dir->path(), false);
    m_dir.reset();
}

std::unique_ptr<diary::Session> tst_Session::newSession(const QString &in)
{
    auto session = std::make_unique<diary::Session>(in.isEmpty() ? folder() : in);
    session->setDelays(3'600'000, 3'600'000, 3'600'000);
    return session;
}

void tst_Session::show(diary::Session &session, const QString &path)
{
    diary::Session::Read read = session.read(path, editor(QString()));
    QVERIFY(read.text);
    session.shown(path, read.stamp, *read.text);
}

void tst_Session::leaveCopy(const QString &typed, const QString &shown)
{
    auto first = newSession();
    first->begin(kHeading);
    if (!shown.isEmpty())
        show(*first, shown);
    first->edited();
    first->flushCopy(editor(typed));
}

void tst_Session::copyFollowsSteadyTyping_data()
{
    QTest::addColumn<bool>("readerFinishes"); // false: every slow read is cut short by a key
    QTest::newRow("nominal: typing never pauses") << true;
    QTest::newRow("robustness: a long text whose slow read never ends") << false;
}

void tst_Session::copyFollowsSteadyTyping()
{
    // A key every few milliseconds and a pause that is never reached: the copy follows all
    // the same, at most the maximum delay behind.
    QFETCH(bool, readerFinishes);
    auto session = newSession();
    session->setDelays(3'600'000, 20, 3'600'000);
    session->begin(kHeading);
    QString text = kHeading;
    connect(session.get(), &diary::Session::copyDue, session.get(), [&](bool urgent) {
        if (readerFinishes || urgent)
            session->storeCopy(diary::EditorSnapshot{text, 0, {}});
    });
    for (int key = 0; key < 2000 && !QFile::exists(copyPath()); ++key) {
        text += u'あ';
        session->edited();
        QTest::qWait(2);
    }
    QVERIFY(QFile::exists(copyPath()));
    session.reset(); // the write in flight ends
    const auto copy = diary::decodeUnsavedText(fileContent(copyPath()), folder());
    QVERIFY(copy);
    QVERIFY(copy->text.startsWith(kHeading + u'あ'));
}

void tst_Session::noCopyWhenTextIsWhatItWas_data()
{
    QTest::addColumn<bool>("shownFile");
    QTest::addColumn<QStringList>("edits"); // the editor's text after each edit
    QTest::addColumn<bool>("copyBetween");  // a copy written after the first edit
    QTest::newRow("nominal: heading untouched") << false << QStringList{} << false;
    QTest::newRow("edge: one character typed and deleted")
        << false << QStringList{kHeading + u'x', kHeading} << false;
    QTest::newRow("edge: typed, copied, deleted")
        << false << QStringList{kHeading + u'x', kHeading} << true;
    QTest::newRow("nominal: shown file unchanged") << true << QStringList{} << false;
    QTest::newRow("edge: shown file, character typed and deleted")
        << true << QStringList{kMonthText + u'x', kMonthText} << true;
}

void tst_Session::noCopyWhenTextIsWhatItWas()
{
    QFETCH(bool, shownFile);
    QFETCH(QStringList, edits);
    QFETCH(bool, copyBetween);
    writeFixture(folder() + u"199912.ntd"_s, kMonth);
    auto session = newSession();
    session->begin(kHeading);
    if (shownFile)
        show(*session, folder() + u"199912.ntd"_s);
    for (qsizetype i = 0; i < edits.size(); ++i) {
        session->edited();
        if (i == 0 && copyBetween) {
            session->flushCopy(editor(edits[i]));
            QVERIFY(QFile::exists(copyPath()));
        }
    }
    const QString last = edits.isEmpty() ? (shownFile ? kMonthText : kHeading) : edits.last();
    session->flushCopy(editor(last));
    QVERIFY(!QFile::exists(copyPath()));
    QCOMPARE(session->state(), diary::Session::State::Clean);
}

void tst_Session::copyIsOnDiskBeforeCommand_data()
{
    // Each command is made to fail after its start, as a kill would cut it short: the typed
    // text must be on disk by then.
    QTest::addColumn<QString>("command");
    QTest::newRow("nominal: a show") << u"show"_s;
    QTest::newRow("robustness: a save that does not finish") << u"append"_s;
    QTest::newRow("robustness: an overwrite that does not finish") << u"overwrite"_s;
}

void tst_Session::copyIsOnDiskBeforeCommand()
{
    QFETCH(QString, command);
    const QString month = folder() + u"199912.ntd"_s;
    writeFixture(month, kMonth);
    auto session = newSession();
    session->begin(kHeading);
    if (command == u"overwrite"_s)
        show(*session, month);
    const QString typed = (command == u"overwrite"_s ? kMonthText : kHeading) + u"晴れ"_s;
    session->edited();
    QVERIFY(!QFile::exists(copyPath())); // the pause has not passed

    if (command == u"show"_s) {
        QVERIFY(session->read(month, editor(typed)).text);
    } else {
        // A folder where the month file would be: the save starts and fails.
        const QString blocked = folder() + u"200103.ntd"_s;
        QVERIFY(QDir().mkpath(blocked));
        if (command == u"append"_s) {
            QVERIFY(session->append(blocked, typed, editor(typed)));
        } else {
            QVERIFY(QFile::remove(month));
            QVERIFY(QDir().mkpath(month));
            QVERIFY(session->overwrite(typed, editor(typed)));
        }
    }
    const auto copy = diary::decodeUnsavedText(fileContent(copyPath()), folder());
    QVERIFY(copy);
    QCOMPARE(copy->text, typed);
}

void tst_Session::copyOfASavedEntryIsNotRestored_data()
{
    // What the month holds when a save of the typed entry was cut short, and where the copy
    // said the entry would go.
    QTest::addColumn<QByteArray>("monthTail");
    QTest::addColumn<bool>("boundToMonth"); // or only known as today's month
    QTest::addColumn<bool>("restored");
    // "2001年3月4日", "晴れ" in code page 932, as an entry is appended.
    const QByteArray heading = QByteArrayLiteral("2001\x94\x4e"
                                                 "3\x8c\x8e"
                                                 "4\x93\xfa\r\n");
    const QByteArray entry = heading + QByteArrayLiteral("\x90\xb0\x82\xea\r\n\r\n");
    QTest::newRow("nominal: the entry reached the month") << entry << true << false;
    QTest::newRow("nominal: the entry reached today's month") << entry << false << false;
    QTest::newRow("robustness: the entry never reached the month") << QByteArray() << true << true;
    QTest::newRow("edge: only part of it, as a torn tail would")
        << entry.first(entry.size() - 3) << true << true;
    QTest::newRow("edge: the month ends with another entry")
        << heading + QByteArrayLiteral("\x89\x4a\r\n\r\n") << true << true;
}

void tst_Session::copyOfASavedEntryIsNotRestored()
{
    QFETCH(QByteArray, monthTail);
    QFETCH(bool, boundToMonth);
    QFETCH(bool, restored);
    const QString month = folder() + u"200103.ntd"_s;
    const QString typed = kHeading + u"晴れ"_s;
    {
        auto first = newSession();
        first->begin(kHeading);
        if (boundToMonth) {
            // The copy written as the save began, which then never got to drop it.
            QVERIFY(QDir().mkpath(month));
            first->edited();
            QVERIFY(first->append(month, typed, editor(typed)));
            QVERIFY(QDir().rmdir(month));
        } else {
            first->edited();
            first->flushCopy(editor(typed));
        }
    }
    QVERIFY(QFile::exists(copyPath()));
    writeFixture(month, kMonth + monthTail);

    auto session = newSession();
    session->begin(kHeading);
    const diary::Session::Found found = session->findCopy(std::nullopt, month);
    QCOMPARE(found.outcome, restored ? diary::Session::Found::Outcome::Restorable
                                     : diary::Session::Found::Outcome::None);
    QCOMPARE(QFile::exists(copyPath()), restored);
    QCOMPARE(fileContent(month), kMonth + monthTail);
}

void tst_Session::restoredTextStaysUnsaved()
{
    // A restored text is unsaved as it stands: typing a character and taking it back must not
    // pass for "nothing changed" and remove the only copy.
    leaveCopy(kHeading + u"晴れ"_s);
    const QByteArray before = fileContent(copyPath());
    auto session = newSession();
    session->begin(kHeading);
    const diary::Session::Found found = session->findCopy(std::nullopt);
    QCOMPARE(found.outcome, diary::Session::Found::Outcome::Restorable);
    session->restored(*found.unsaved);
    QCOMPARE(session->state(), diary::Session::State::Copied);

    session->edited();
    session->flushCopy(editor(kHeading + u"晴れx"_s));
    session->edited();
    session->flushCopy(editor(kHeading + u"晴れ"_s));
    QVERIFY(QFile::exists(copyPath()));
    QCOMPARE(diary::decodeUnsavedText(fileContent(copyPath()), folder())->text,
             kHeading + u"晴れ"_s);
    // And an end with no edit at all leaves it as it was.
    session.reset();
    QCOMPARE(fileContent(copyPath()), before);
}

void tst_Session::restoredEditOverwrites_data()
{
    // What happens to the month between the crash and the restart.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("saves");
    QTest::newRow("nominal: untouched") << u"nothing"_s << true;
    QTest::newRow("nominal: another device and inode (reboot, other computer)")
        << u"new inode"_s << true;
    QTest::newRow("robustness: same size and time, other bytes") << u"other bytes"_s << false;
    QTest::newRow("robustness: appended to") << u"appended"_s << false;
}

void tst_Session::restoredEditOverwrites()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, saves);
    const QString month = folder() + u"199912.ntd"_s;
    writeFixture(month, kMonth);
    const struct timespec time = modifiedTime(month);
    leaveCopy(kMonthText + u"x"_s, month);
    if (meanwhile == u"new inode"_s) {
        // The same bytes and time under a new inode, as a folder copied with its times.
        QVERIFY(QFile::rename(month, month + u".old"_s));
        writeFixture(month, kMonth);
        setModified(month, time);
    } else if (meanwhile == u"other bytes"_s) {
        writeFixture(month, QByteArray(kMonth).replace('9', '8'));
        setModified(month, time);
    } else if (meanwhile == u"appended"_s) {
        writeFixture(month, kMonth + "other\r\n");
    }
    const QByteArray monthBefore = fileContent(month);

    auto session = newSession();
    session->begin(kHeading);
    const diary::Session::Found found = session->findCopy(std::nullopt);
    QCOMPARE(found.outcome, diary::Session::Found::Outcome::Restorable);
    session->restored(*found.unsaved);
    const QString text = found.unsaved->text;
    const std::optional<diary::SaveFailure> failure = session->overwrite(text, editor(text));
    QCOMPARE(!failure, saves);
    if (saves) {
        QCOMPARE(fileContent(month), QByteArray("1999\x94\x4e\r\nx\r\n"));
        QVERIFY(!QFile::exists(copyPath()));
    } else {
        QCOMPARE(fileContent(month), monthBefore);
        QVERIFY(QFile::exists(copyPath()));
    }
}

void tst_Session::restoredEditOverwritesUnderAnotherHashSeed()
{
    // The copy made by this process is restored and saved by another one whose hash seed is
    // fixed: the stamp the copy keeps must mean the same in both.
    const QString month = folder() + u"199912.ntd"_s;
    writeFixture(month, kMonth);
    leaveCopy(kMonthText + u"x"_s, month);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_HASH_SEED"_s,
                       qEnvironmentVariable("QT_HASH_SEED") == u"0"_s ? u"1"_s : u"0"_s);
    environment.insert(u"VELMORA_SESSION_OVERWRITE"_s, folder());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60'000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(fileContent(month), QByteArray("1999\x94\x4e\r\nx\r\n"));
}

void tst_Session::copiedFolderRestoresIntoOwnMonth()
{
    // The whole diary folder copied elsewhere (with its times) restores into its own month;
    // the original folder's month is never written.
    const QString month = folder() + u"199912.ntd"_s;
    writeFixture(month, kMonth);
    leaveCopy(kMonthText + u"x"_s, month);
    QTemporaryDir other;
    const QString copied = other.path() + u'/';
    for (const QString &name : {u"199912.ntd"_s, QFileInfo(copyPath()).fileName()}) {
        QVERIFY(QFile::copy(folder() + name, copied + name));
        setModified(copied + name, modifiedTime(folder() + name));
    }

    auto session = newSession(copied);
    session->begin(kHeading);
    const diary::Session::Found found = session->findCopy(std::nullopt);
    QCOMPARE(found.outcome, diary::Session::Found::Outcome::Restorable);
    QCOMPARE(found.unsaved->filePath, copied + u"199912.ntd"_s);
    session->restored(*found.unsaved);
    QVERIFY(!session->overwrite(found.unsaved->text, editor(found.unsaved->text)));
    QCOMPARE(fileContent(copied + u"199912.ntd"_s), QByteArray("1999\x94\x4e\r\nx\r\n"));
    QCOMPARE(fileContent(month), kMonth);
}

void tst_Session::damagedCopiesAreNumbered()
{
    // Each damaged copy is kept under a name of its own; none replaces one kept before.
    const QStringList names = {u".damaged"_s, u".damaged2"_s, u".damaged3"_s};
    for (int run = 0; run < names.size(); ++run) {
        const QByteArray damaged = "Velmora unsaved text 1\ncontext " + QByteArray::number(run);
        writeFixture(copyPath(), damaged);
        auto session = newSession();
        const diary::Session::Found found = session->findCopy(std::nullopt);
        QCOMPARE(found.outcome, diary::Session::Found::Outcome::Damaged);
        QCOMPARE(found.aside, copyPath() + names[run]);
        QVERIFY(!QFile::exists(copyPath()));
    }
    for (int run = 0; run < names.size(); ++run)
        QCOMPARE(fileContent(copyPath() + names[run]),
                 "Velmora unsaved text 1\ncontext " + QByteArray::number(run));

    // A copy that cannot be moved aside stays, is told, and no copy goes over it.
    writeFixture(copyPath(), "damaged");
    const QString failure = setImmutable(m_dir->path(), true);
    if (!failure.isEmpty())
        QSKIP(qPrintable(failure));
    auto session = newSession();
    const diary::Session::Found found = session->findCopy(std::nullopt);
    setImmutable(m_dir->path(), false);
    QCOMPARE(found.outcome, diary::Session::Found::Outcome::Damaged);
    QVERIFY(found.aside.isEmpty());
    QVERIFY(!found.error.reason.isEmpty());
    QCOMPARE(session->state(), diary::Session::State::Withheld);
    session->edited();
    session->flushCopy(editor(u"new"_s));
    QCOMPARE(fileContent(copyPath()), QByteArray("damaged"));
}

void tst_Session::tooLargeCopyIsKept_data()
{
    QTest::addColumn<bool>("editorRefuses"); // false: memory is known to be short beforehand
    QTest::newRow("robustness: more than the memory left") << false;
    QTest::newRow("robustness: the editor cannot take the text") << true;
}

void tst_Session::tooLargeCopyIsKept()
{
    leaveCopy(kHeading + u"長い日記"_s);
    const QByteArray copy = fileContent(copyPath());
    QFETCH(bool, editorRefuses);
    auto session = newSession();
    session->begin(kHeading);
    QString aside;
    if (editorRefuses) {
        const diary::Session::Found found = session->findCopy(std::nullopt);
        QCOMPARE(found.outcome, diary::Session::Found::Outcome::Restorable);
        storage::FileError error;
        aside = session->refuseCopy(&error).value_or(QString());
    } else {
        const diary::Session::Found found = session->findCopy(100);
        QCOMPARE(found.outcome, diary::Session::Found::Outcome::TooLarge);
        aside = found.aside;
    }
    QCOMPARE(aside, copyPath() + u".unrestored"_s);
    QCOMPARE(fileContent(aside), copy);
    // New typing gets a copy of its own, beside the kept one.
    session->edited();
    session->flushCopy(editor(kHeading + u"新しい"_s));
    session.reset();
    QCOMPARE(fileContent(aside), copy);
    QCOMPARE(diary::decodeUnsavedText(fileContent(copyPath()), folder())->text,
             kHeading + u"新しい"_s);
}

void tst_Session::failedCopyIsToldOnceAndRetried_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("robustness: a folder at the copy's name") << u"folder"_s;
    QTest::newRow("robustness: a folder that cannot be written") << u"immutable"_s;
}

void tst_Session::failedCopyIsToldOnceAndRetried()
{
    QFETCH(QString, obstacle);
    if (obstacle == u"folder"_s) {
        QVERIFY(QDir().mkpath(copyPath()));
    } else {
        const QString failure = setImmutable(m_dir->path(), true);
        if (!failure.isEmpty())
            QSKIP(qPrintable(failure));
    }
    auto session = newSession();
    session->setDelays(3'600'000, 3'600'000, 10);
    session->begin(kHeading);
    QSignalSpy told(session.get(), &diary::Session::copyFailed);
    QString text = kHeading;
    int due = 0;
    connect(session.get(), &diary::Session::copyDue, session.get(), [&] {
        ++due;
        session->storeCopy(diary::EditorSnapshot{text, 0, {}});
    });
    for (int key = 0; key < 3; ++key) {
        text += u'x';
        session->edited();
        session->flushCopy(editor(text));
    }
    QCOMPARE(told.size(), 1);
    QVERIFY(!told[0][0].value<storage::FileError>().reason.isEmpty());
    QCOMPARE(session->state(), diary::Session::State::Behind);

    // Once the obstacle is gone, a later try succeeds without the user doing anything.
    if (obstacle == u"folder"_s)
        QVERIFY(QDir().rmdir(copyPath()));
    else
        setImmutable(m_dir->path(), false);
    QTRY_VERIFY(QFile::exists(copyPath()) && QFileInfo(copyPath()).isFile());
    QVERIFY(due > 0);
    session.reset();
    QCOMPARE(diary::decodeUnsavedText(fileContent(copyPath()), folder())->text, text);
    QCOMPARE(told.size(), 1);
}

void tst_Session::pauseStaysThePauseAfterARetry()
{
    // A failed copy is tried again after its own delay; the next edit's copy still follows
    // the ordinary pause, not that delay.
    QVERIFY(QDir().mkpath(copyPath()));
    auto session = newSession();
    session->setDelays(10, 3'600'000, 3'600'000);
    session->begin(kHeading);
    session->edited();
    session->flushCopy(editor(kHeading + u'x'));
    QCOMPARE(session->state(), diary::Session::State::Behind);
    QVERIFY(QDir().rmdir(copyPath()));

    QString text = kHeading + u"xy"_s;
    connect(session.get(), &diary::Session::copyDue, session.get(), [&] {
        session->storeCopy(diary::EditorSnapshot{text, 0, {}});
    });
    session->edited();
    QTRY_VERIFY(QFileInfo(copyPath()).isFile());
}

void tst_Session::endSignalsReachTheEventLoop_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("nominal: SIGTERM") << int(SIGTERM);
    QTest::newRow("nominal: SIGHUP") << int(SIGHUP);
}

void tst_Session::endSignalsReachTheEventLoop()
{
    // Without the handler the signal would end this test process.
    QFETCH(int, number);
    platform::EndSignals ends;
    QVERIFY(ends.active());
    QSignalSpy spy(&ends, &platform::EndSignals::endRequested);
    QCOMPARE(::raise(number), 0);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toInt(), number);
}

void tst_Session::guardTurnsExceptionsIntoMessages_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("nominal: no exception") << 0 << QString();
    QTest::newRow("robustness: out of memory") << 1 << u"メモリーが足りない"_s;
    QTest::newRow("robustness: a thread's system error") << 2 << u"予期しない問題"_s;
    QTest::newRow("robustness: any standard exception") << 3 << u"予期しない問題"_s;
}

void tst_Session::guardTurnsExceptionsIntoMessages()
{
    QFETCH(int, kind);
    QFETCH(QString, says);
    bool ran = false;
    const std::optional<QString> message = platform::runGuarded([&] {
        ran = true;
        if (kind == 1)
            throw std::bad_alloc();
        if (kind == 2)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        if (kind == 3)
            throw std::runtime_error("x");
    });
    QVERIFY(ran);
    QCOMPARE(message.has_value(), !says.isEmpty());
    if (message) {
        QVERIFY2(message->contains(says), qPrintable(*message));
        QVERIFY(message->contains(u"操作の前のまま"_s));
    }
}

// Run as a child by restoredEditOverwritesUnderAnotherHashSeed: restores the copy in the
// folder named and overwrites its month; the exit code tells how it went.
static int overwriteInChild(const QString &folder)
{
    diary::Session session(folder);
    session.begin(kHeading);
    const diary::Session::Found found = session.findCopy(std::nullopt);
    if (found.outcome != diary::Session::Found::Outcome::Restorable)
        return 2;
    session.restored(*found.unsaved);
    const QString text = found.unsaved->text;
    const std::optional<diary::SaveFailure> failure = session.overwrite(text, [text] {
        return diary::EditorSnapshot{text, 0, {}};
    });
    if (failure) {
        std::fputs(qPrintable(failure->message()), stderr);
        return 3;
    }
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString childFolder = qEnvironmentVariable("VELMORA_SESSION_OVERWRITE");
    if (!childFolder.isEmpty())
        return overwriteInChild(childFolder);
    tst_Session test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"
