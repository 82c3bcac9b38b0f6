#include "diary/frmNikki.h"
#include "diary/recovery.h"
#include "fakeenvironment.h"
#include "fixtures.h"
#include "immutable.h"
#include "platform/richtextbox.h"
#include "windowtestcase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kSaved = u"** ファイルに 保存されました。 **"_s;
// An entry of 4 March 2001 in code page 932.
const QByteArray kOldMonth = bytes("2001\x94\x4e"
                                   "3\x8c\x8e"
                                   "4\x93\xfa\r\nold\r\n\r\n");

QString systemError(const char *what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

// Everything the user sees of the window that a failed save must leave alone.
struct Visible
{
    QString text;
    int caret = 0;
    QList<bool> menus;
    bool operator==(const Visible &) const = default;
};

Visible visibleState(frmNikki *w)
{
    Visible v{w->RichTextBox1->text(), w->RichTextBox1->caretPosition(), {}};
    for (const QAction *a : w->findChildren<QAction *>())
        v.menus << a->isEnabled();
    v.menus << w->mnuEdit->menuAction()->isEnabled();
    return v;
}

} // namespace

// Saves that cannot happen, with real files on real file systems: a full disk, read-only
// places, a missing folder, a folder in the way, characters the code page cannot hold. The
// old file must survive byte for byte, the user must be told, and nothing may pretend to have
// saved. Reading files that are damaged or cannot be read must not disturb the editor.
class tst_SaveFaults : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void saveFails_data();
    void saveFails();
    void unencodableRefused_data();
    void unencodableRefused();
    void undecodableBytesSurviveShowAndResave_data();
    void undecodableBytesSurviveShowAndResave();
    void unreadableFileLeavesEditor_data();
    void unreadableFileLeavesEditor();

private:
    frmNikki *startUp(const QString &folder);

    // Mounts made by this test live in a private mount namespace of the test process, so they
    // disappear with it even if it dies half-way.
    QString m_noNamespace; // why there is none, or empty
};

void tst_SaveFaults::initTestCase()
{
    if (::unshare(CLONE_NEWNS) != 0)
        m_noNamespace = systemError("unshare(CLONE_NEWNS), which needs root");
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        m_noNamespace = systemError("making / private in the new mount namespace");
}

void tst_SaveFaults::init()
{
    setUpWindows();
    QVERIFY(m_dir->isValid());
}

void tst_SaveFaults::cleanup()
{
    tearDownWindows();
}

frmNikki *tst_SaveFaults::startUp(const QString &folder)
{
    m_env->folder = folder;
    return m_runtime->showModeless<frmNikki>();
}

void tst_SaveFaults::saveFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("command");
    const QStringList faults = {u"disk full"_s,        u"read-only file"_s,
                                u"read-only folder"_s, u"read-only file system"_s,
                                u"folder missing"_s,   u"folder where the file should be"_s};
    for (const QString &fault : faults) {
        for (const QString &command : {u"mnuFailSave"_s, u"mnuReSave"_s}) {
            const QString row =
                u"robustness: "_s + fault + u", "_s +
                (command == u"mnuFailSave"_s ? u"日記を保存"_s : u"日記を上書き保存"_s);
            QTest::newRow(row.toUtf8().constData()) << fault << command;
        }
    }
}

void tst_SaveFaults::saveFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, command);
    const bool resave = command == u"mnuReSave"_s;

    // The application folder is a folder of its own, so that a mount or an attribute can be
    // put on exactly it.
    const QString folder = m_dir->filePath(u"app"_s);
    const QString monthFile = folder + u"/200103.ntd"_s;
    QVERIFY(QDir().mkpath(folder));

    QList<std::function<void()>> undo;
    auto undoAll = qScopeGuard([&undo] {
        for (auto it = undo.crbegin(); it != undo.crend(); ++it)
            (*it)();
    });
    const QByteArray folderPath = QFile::encodeName(folder);

    bool withOldFile = true;
    QString text = u"新しい日記\r\n今日は晴れ"_s;
    if (fault == u"disk full"_s) {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(u"no mount namespace for a small file system: "_s + m_noNamespace));
        if (::mount("tmpfs", folderPath.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") !=
            0)
            QSKIP(qPrintable(systemError("mounting a 64 KiB tmpfs")));
        undo << [folderPath] { ::umount2(folderPath.constData(), MNT_DETACH); };
        // Far more than the file system can hold, but the old month fits.
        for (int i = 0; i < 2000; ++i)
            text += u"\r\n"_s + QString(100, u'x');
    } else if (fault == u"read-only folder"_s) {
        withOldFile = false; // a folder that forbids creating the month's file
    } else if (fault == u"folder where the file should be"_s) {
        withOldFile = false;
    }
    if (withOldFile)
        writeFixture(monthFile, kOldMonth);

    frmNikki *w = startUp(folder + u'/');
    if (resave) {
        // Shows this month's file, or, where there is none to read, still names it and offers
        // to overwrite it.
        w->mnuOpen->trigger();
        QVERIFY(w->mnuReSave->isEnabled());
    }
    // After the show: a folder that cannot be read is told at once and arms no overwrite.
    if (fault == u"folder where the file should be"_s)
        QVERIFY(QDir().mkdir(monthFile));
    w->RichTextBox1->setText(text);
    w->RichTextBox1->setCaretPosition(4);

    if (fault == u"read-only file"_s) {
        if (const QString error = setImmutable(monthFile, true); !error.isEmpty())
            QSKIP(qPrintable(
                u"the immutable attribute cannot be set here (it needs root and a file system that has it): "_s +
                error));
        undo << [monthFile] { setImmutable(monthFile, false); };
    } else if (fault == u"read-only folder"_s) {
        if (const QString error = setImmutable(folder, true); !error.isEmpty())
            QSKIP(qPrintable(
                u"the immutable attribute cannot be set here (it needs root and a file system that has it): "_s +
                error));
        undo << [folder] { setImmutable(folder, false); };
    } else if (fault == u"read-only file system"_s) {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(u"no mount namespace for a read-only mount: "_s + m_noNamespace));
        if (::mount(folderPath.constData(), folderPath.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP(qPrintable(systemError("bind mount")));
        undo << [folderPath] { ::umount2(folderPath.constData(), MNT_DETACH); };
        if (::mount(nullptr, folderPath.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) != 0)
            QSKIP(qPrintable(systemError("read-only remount")));
    } else if (fault == u"folder missing"_s) {
        QVERIFY(QDir(folder).removeRecursively());
    }

    const QStringList entriesBefore =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) +
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const Visible before = visibleState(w);
    m_env->messages.clear();
    m_env->beeps = 0;

    w->findChild<QAction *>(command)->trigger();

    QCOMPARE(m_env->beeps, 0);
    QCOMPARE(m_env->messages.size(), 1);
    const QString message = m_env->messages.first();
    QVERIFY2(message != kSaved, "a failed save must not be confirmed");
    QVERIFY2(message.contains(u"保存できませんでした"_s), qPrintable(message));
    QVERIFY2(message.contains(monthFile), qPrintable(message));
    QVERIFY(visibleState(w) == before);
    QVERIFY(!QGuiApplication::overrideCursor());

    if (fault == u"folder missing"_s) {
        QVERIFY(!QFileInfo::exists(folder));
    } else if (fault == u"folder where the file should be"_s) {
        QVERIFY(QFileInfo(monthFile).isDir());
    } else if (withOldFile) {
        QCOMPARE(fileContent(monthFile), kOldMonth);
    } else {
        QVERIFY(!QFileInfo::exists(monthFile));
    }
    // Nothing half-written is left lying about; the recovery copy, written before the save
    // began, holds the text wherever the folder takes it.
    QStringList entriesAfter =
        QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) +
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entriesAfter.removeAll(u".velmora-append"_s); // whole, and kept while Velmora runs
    const QString copy = diary::recoveryFilePath(folder + u'/');
    if (entriesAfter.removeAll(QFileInfo(copy).fileName()) > 0)
        QCOMPARE(diary::decodeUnsavedText(fileContent(copy))->text, w->RichTextBox1->text());
    QCOMPARE(entriesAfter, entriesBefore);

    // Once the cause is gone, the same command saves what is still on the screen.
    undoAll.dismiss();
    for (auto it = undo.crbegin(); it != undo.crend(); ++it)
        (*it)();
    if (fault == u"disk full"_s)
        return; // the old month went with the small file system
    if (fault == u"folder missing"_s && resave)
        return; // the shown file is gone for good: an overwrite now is refused, rightly
    if (fault == u"folder missing"_s)
        QVERIFY(QDir().mkpath(folder));
    if (fault == u"folder where the file should be"_s)
        QVERIFY(QDir(monthFile).removeRecursively());
    w->findChild<QAction *>(command)->trigger();
    QCOMPARE(m_env->messages.last(), kSaved);
    QCOMPARE(m_env->beeps, 1);
    const QByteArray entry = bytes("\x90V\x82\xb5\x82\xa2\x93\xfa\x8bL\r\n"
                                   "\x8d\xa1\x93\xfa\x82\xcd\x90\xb0\x82\xea");
    const QByteArray expected = resave ? entry + bytes("\r\n")
                                : withOldFile && fault != u"folder missing"_s
                                    ? kOldMonth + entry + bytes("\r\n\r\n")
                                    : entry + bytes("\r\n\r\n");
    QCOMPARE(fileContent(monthFile), expected);
}

void tst_SaveFaults::unencodableRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("robustness: 日記を保存") << u"mnuFailSave"_s;
    QTest::newRow("robustness: 日記を上書き保存") << u"mnuReSave"_s;
}

void tst_SaveFaults::unencodableRefused()
{
    QFETCH(QString, command);
    const QString monthFile = m_dir->filePath(u"200103.ntd"_s);
    writeFixture(monthFile, kOldMonth);

    frmNikki *w = startUp(m_dir->path());
    if (command == u"mnuReSave"_s)
        w->mnuOpen->trigger();
    w->RichTextBox1->setText(u"今日は😀でした\r\n"_s);
    w->RichTextBox1->setCaretPosition(3);
    const Visible before = visibleState(w);
    m_env->messages.clear();

    w->findChild<QAction *>(command)->trigger();

    QCOMPARE(m_env->beeps, 0);
    QCOMPARE(m_env->messages.size(), 1);
    QVERIFY2(m_env->messages.first().contains(u"😀"_s), qPrintable(m_env->messages.first()));
    QVERIFY(visibleState(w) == before);
    QCOMPARE(fileContent(monthFile), kOldMonth);

    // With the character gone the same command goes through.
    w->RichTextBox1->setText(u"今日は晴れでした\r\n"_s);
    w->findChild<QAction *>(command)->trigger();
    QCOMPARE(m_env->messages.last(), kSaved);
}

void tst_SaveFaults::undecodableBytesSurviveShowAndResave_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("afterResave");
    QTest::newRow("robustness: bytes that are no code page 932 at all")
        << bytes("a\x80\xa0\xfd\xfe\xff"
                 "b\r\n")
        << bytes("a\x80\xa0\xfd\xfe\xff"
                 "b\r\n\r\n");
    QTest::newRow("robustness: a UTF-8 file, cut inside a character")
        << bytes("\xe6\x97\xa5\xe8\xa8\x98\r\n\xe6\x97")
        << bytes("\xe6\x97\xa5\xe8\xa8\x98\r\n\xe6\x97\r\n\r\n");
    QTest::newRow("robustness: lead byte before a line break")
        << bytes("x\x81\r\ny\x9f\r") << bytes("x\x81\r\ny\x9f\r\n\r\n");
    QTest::newRow("robustness: NUL and other control bytes")
        << bytes("a\0b\x01\x0b\x0c\x1b\x7f\tc\r\n") << bytes("a\0b\x01\x0b\x0c\x1b\x7f\tc\r\n\r\n");
    QTest::newRow("edge: lone LF stays a character of its line")
        << bytes("a\nb\nc\r\n") << bytes("a\nb\nc\r\n\r\n");
}

void tst_SaveFaults::undecodableBytesSurviveShowAndResave()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, afterResave);
    const QString chosen = m_dir->filePath(u"broken.ntd"_s);
    writeFixture(chosen, content);

    frmNikki *w = startUp(m_dir->path());
    m_env->nextOpenFile = chosen;
    w->mnuOtheropen->trigger();
    QVERIFY(w->mnuReSave->isEnabled());
    w->mnuReSave->trigger();

    QCOMPARE(m_env->messages, QStringList{kSaved});
    QCOMPARE(fileContent(chosen), afterResave);
}

void tst_SaveFaults::unreadableFileLeavesEditor_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path"); // relative to the application folder, or absolute
    QTest::newRow("robustness: 今月の日記を表示, a folder in its place")
        << u"mnuOpen"_s << u"200103.ntd"_s;
    QTest::newRow("robustness: 他の月の日記を表示, a folder chosen")
        << u"mnuOtheropen"_s << u"200103.ntd"_s;
    // Opens, then the very first read fails (nothing is mapped at address 0).
    QTest::newRow("robustness: 他の月の日記を表示, a read that fails")
        << u"mnuOtheropen"_s << u"/proc/self/mem"_s;
}

void tst_SaveFaults::unreadableFileLeavesEditor()
{
    QFETCH(QString, command);
    QFETCH(QString, path);
    QVERIFY(QDir(m_dir->path()).mkdir(u"200103.ntd"_s));
    m_env->nextOpenFile = QDir(m_dir->path()).filePath(path);

    frmNikki *w = startUp(m_dir->path());
    w->RichTextBox1->setText(u"書きかけ\r\nの日記"_s);
    w->RichTextBox1->setCaretPosition(6);
    const Visible before = visibleState(w);

    w->findChild<QAction *>(command)->trigger();

    // Told, naming the file; and nothing changes, so no overwrite is offered for a file
    // whose content was never seen.
    QCOMPARE(m_env->messages.size(), 1);
    QVERIFY2(m_env->messages[0].contains(QDir(m_dir->path()).filePath(path)),
             qPrintable(m_env->messages[0]));
    QVERIFY(visibleState(w) == before);
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(tst_SaveFaults)
#include "tst_savefaults.moc"
