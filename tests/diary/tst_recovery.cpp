#include "diary/documentreader.h"
#include "diary/frmNikki.h"
#include "diary/recovery.h"
#include "fakeenvironment.h"
#include "fixtures.h"
#include "platform/richtextbox.h"
#include "typing.h"
#include "windowtestcase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Text the user typed and no save wrote survives the program's end, a crash or a kill, and
// comes back at the next start where it was; saves and deliberate discards remove it.
class tst_Recovery : public WindowTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readerGivesEditorsText_data();
    void readerGivesEditorsText();
    void damagedCopyIsNotTaken_data();
    void damagedCopyIsNotTaken();
    void textComesBack_data();
    void textComesBack();
    void nothingTypedLeavesNoCopy_data();
    void nothingTypedLeavesNoCopy();
    void saveOrDiscardRemovesCopy_data();
    void saveOrDiscardRemovesCopy();
    void damagedCopyIsKeptAside();
    void restoredFileStillGuarded_data();
    void restoredFileStillGuarded();
    void endSignalWritesCopy_data();
    void endSignalWritesCopy();

private:
    frmNikki *startUp() { return m_runtime->showModeless<frmNikki>(); }
    // The program's objects go as a crash or a kill would leave them: no end command ran.
    frmNikki *restart();
    QString copyPath() const { return diary::recoveryFilePath(m_dir->path() + u'/'); }
    QString dirPath(const QString &name) const { return m_dir->filePath(name); }
    static QString menuState(frmNikki *w);
};

namespace {

const QByteArray kShown = QByteArrayLiteral("1999\x94\x4e\r\n"); // "1999年"

} // namespace

void tst_Recovery::initTestCase()
{
    // The pause before a copy is written: the shortest, so that tests need not wait.
    frmNikki::recoveryPauseMs = 0;
}

void tst_Recovery::init()
{
    setUpWindows();
}

void tst_Recovery::cleanup()
{
    tearDownWindows();
}

frmNikki *tst_Recovery::restart()
{
    delete m_runtime;
    m_runtime = new platform::WindowRuntime(*m_env);
    m_env->messages.clear();
    frmNikki *w = startUp();
    // A restored text is told once the window is up.
    QTest::qWait(0);
    return w;
}

QString tst_Recovery::menuState(frmNikki *w)
{
    QStringList words;
    for (const QAction *a :
         {w->mnuOpen, w->mnuReSave, w->mnuDaialy, w->mnuFailSave, w->mnuEdit->menuAction()})
        words << (a->isEnabled() ? u"on"_s : u"off"_s);
    return words.join(u' ');
}

void tst_Recovery::readerGivesEditorsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("nominal: lines") << u"2001年3月4日\r\n晴れ\r\n"_s;
    QTest::newRow("edge: empty") << QString();
    QTest::newRow("edge: lone LF inside a line") << u"a\nb\r\nc"_s;
    QTest::newRow("edge: no-break space kept") << u"a\u00a0b"_s;
    QTest::newRow("robustness: a line the editor cuts into blocks")
        << u"head\r\n"_s + QString(25000, u'a') + u"\r\ntail\r\n"_s;
    QTest::newRow("robustness: NUL bytes of a damaged month") << QString(30000, QChar(u'\0'));
}

void tst_Recovery::readerGivesEditorsText()
{
    // The copy of a long text is read in slices, outside the editor: it must be the very
    // text the editor gives.
    QFETCH(QString, text);
    platform::RichTextBox box;
    box.setText(text);
    const QString expected = box.text();
    QCOMPARE(diary::DocumentReader::readAll(&box), expected);

    std::optional<QString> read;
    diary::DocumentReader reader(&box, [&](QString t) { read = std::move(t); });
    reader.start();
    QTRY_VERIFY(read.has_value());
    QCOMPARE(*read, expected);

    // An edit during the read abandons it.
    read.reset();
    reader.start();
    box.insertPlainText(u"x"_s);
    QTest::qWait(20);
    QVERIFY(!read.has_value());
    QVERIFY(!reader.running());
}

void tst_Recovery::damagedCopyIsNotTaken_data()
{
    diary::UnsavedText unsaved;
    unsaved.text = u"日記\r\n本文"_s;
    unsaved.filePath = u"/d/199912.ntd"_s;
    const QByteArray whole = diary::encodeUnsavedText(unsaved);
    QVERIFY(diary::decodeUnsavedText(whole) == unsaved);

    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("robustness: empty") << QByteArray("");
    QTest::newRow("robustness: cut inside the text") << whole.chopped(1);
    QTest::newRow("robustness: cut inside the header") << whole.first(30);
    QTest::newRow("robustness: more text than recorded") << whole + "x";
    QTest::newRow("robustness: another program's file") << QByteArray("hello\n\nworld");
    QByteArray badMenus = whole;
    badMenus.replace("menus 00000", "menus 0x000");
    QTest::newRow("robustness: menus not 0 or 1") << badMenus;
    QByteArray badContext = whole;
    badContext.replace("new-entry", "old-entry");
    QTest::newRow("robustness: unknown context") << badContext;
    // An undecodable byte's entry must point at a stand-in character in the text.
    QByteArray badLone = whole;
    badLone.replace("\nlength", "\nlone 1:dcff\nlength");
    QTest::newRow("robustness: byte entry off its stand-in") << badLone;
}

void tst_Recovery::damagedCopyIsNotTaken()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!diary::decodeUnsavedText(bytes));
}

void tst_Recovery::textComesBack_data()
{
    QTest::addColumn<QString>("end"); // "終了", "close box" or "crash"
    QTest::addColumn<bool>("shownFile");
    for (const QString &end : {u"終了"_s, u"close box"_s, u"crash"_s}) {
        QTest::newRow(qPrintable(u"nominal: new entry, "_s + end)) << end << false;
        QTest::newRow(qPrintable(u"nominal: shown file, "_s + end)) << end << true;
    }
}

void tst_Recovery::textComesBack()
{
    QFETCH(QString, end);
    QFETCH(bool, shownFile);
    writeFixture(dirPath(u"199912.ntd"_s), kShown);

    frmNikki *w = startUp();
    if (shownFile) {
        m_env->nextOpenFile = dirPath(u"199912.ntd"_s);
        w->mnuOtheropen->trigger();
        w->RichTextBox1->setCaretPosition(4);
    }
    // Characters code page 932 cannot store are kept too.
    typeText(w->RichTextBox1, u"晴れ€"_s);
    w->RichTextBox1->insertPlainText(u"😀"_s);
    const QString text = w->RichTextBox1->text();
    const int caret = w->RichTextBox1->caretPosition();
    const QString menus = menuState(w);

    if (end == u"crash"_s)
        QTRY_VERIFY(QFile::exists(copyPath()));
    else if (end == u"終了"_s)
        w->mnuEnd->trigger();
    else
        w->close();
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(copyPath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0600u);
    QVERIFY(fileContent(copyPath()).contains(u"晴れ€😀"_s.toUtf8()));

    w = restart();
    QCOMPARE(w->RichTextBox1->text(), text);
    QCOMPARE(w->RichTextBox1->caretPosition(), caret);
    QCOMPARE(menuState(w), menus);
    QCOMPARE(m_env->messages.size(), 1);
    QVERIFY(m_env->messages[0].contains(shownFile ? u"日記を上書き保存"_s : u"日記を保存"_s));
    // Nothing but the save commands writes a month file.
    QCOMPARE(fileState(dirPath(u"199912.ntd"_s)), kShown);
    QCOMPARE(fileState(dirPath(u"200103.ntd"_s)), kNoFile);

    // Saved in its own context, the copy goes.
    w->RichTextBox1->setText(w->RichTextBox1->text().remove(u"€😀"_s));
    if (shownFile) {
        w->mnuReSave->trigger();
        QCOMPARE(fileState(dirPath(u"199912.ntd"_s)),
                 QByteArray("1999\x90\xb0\x82\xea\x94\x4e\r\n\r\n"));
    } else {
        w->mnuFailSave->trigger();
        QVERIFY(fileState(dirPath(u"200103.ntd"_s)).endsWith("\r\n\x90\xb0\x82\xea\r\n\r\n"));
    }
    QVERIFY(!QFile::exists(copyPath()));
}

void tst_Recovery::nothingTypedLeavesNoCopy_data()
{
    QTest::addColumn<QString>("command");    // run before the end; none: right after start-up
    QTest::addColumn<bool>("typeAndDelete"); // one character typed, then deleted
    QTest::newRow("nominal: start-up") << QString() << false;
    QTest::newRow("nominal: a file shown") << u"mnuOtheropen"_s << false;
    QTest::newRow("nominal: 日記を書く") << u"mnuDaialy"_s << false;
    QTest::newRow("edge: start-up, a character typed and deleted") << QString() << true;
    QTest::newRow("edge: a file shown, a character typed and deleted") << u"mnuOtheropen"_s << true;
}

void tst_Recovery::nothingTypedLeavesNoCopy()
{
    QFETCH(QString, command);
    QFETCH(bool, typeAndDelete);
    writeFixture(dirPath(u"199912.ntd"_s), kShown);
    frmNikki *w = startUp();
    w->mnuDaialy->setEnabled(true);
    m_env->nextOpenFile = dirPath(u"199912.ntd"_s);
    if (!command.isEmpty())
        w->findChild<QAction *>(command)->trigger();
    if (typeAndDelete) {
        typeText(w->RichTextBox1, u"x"_s);
        QTRY_VERIFY(QFile::exists(copyPath())); // the pause passed with the character there
        QTest::keyClick(w->RichTextBox1, Qt::Key_Backspace);
    }
    QTest::qWait(20);
    w->mnuEnd->trigger();
    QVERIFY(!QFile::exists(copyPath()));

    m_env->messages.clear();
    restart();
    QVERIFY(m_env->messages.isEmpty());
}

void tst_Recovery::saveOrDiscardRemovesCopy_data()
{
    QTest::addColumn<bool>("shownFile");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("monthFile"); // this month's file afterwards
    QTest::newRow("nominal: 日記を保存") << false << u"mnuFailSave"_s
                                         << QByteArray("2001\x94\x4e"
                                                       "3\x8c\x8e"
                                                       "4\x93\xfa\r\nabc\r\n\r\n");
    QTest::newRow("nominal: 日記を上書き保存") << true << u"mnuReSave"_s << kShown + "abc\r\n";
    QTest::newRow("nominal: 初期画面に戻る") << false << u"mnuClose"_s << kNoFile;
    QTest::newRow("nominal: 日記を書く after a show") << true << u"mnuDaialy"_s << kShown;
}

void tst_Recovery::saveOrDiscardRemovesCopy()
{
    QFETCH(bool, shownFile);
    QFETCH(QString, command);
    QFETCH(QByteArray, monthFile);

    frmNikki *w = startUp();
    if (shownFile) {
        writeFixture(dirPath(u"200103.ntd"_s), kShown);
        w->mnuOpen->trigger();
    }
    typeText(w->RichTextBox1, u"abc"_s);
    QTRY_VERIFY(QFile::exists(copyPath()));

    QAction *item = w->findChild<QAction *>(command);
    QVERIFY(item->isEnabled());
    item->trigger();
    QVERIFY(!QFile::exists(copyPath()));
    QCOMPARE(fileState(dirPath(u"200103.ntd"_s)), monthFile);

    restart();
    QVERIFY(m_env->messages.isEmpty());
}

void tst_Recovery::damagedCopyIsKeptAside()
{
    writeFixture(copyPath(), "Velmora unsaved text 1\ncontext new");
    frmNikki *w = startUp();
    QCOMPARE(w->RichTextBox1->text(), u"2001年3月4日\r\n"_s);
    QTRY_COMPARE(m_env->messages.size(), 1);
    QVERIFY(!QFile::exists(copyPath()));
    QCOMPARE(fileContent(copyPath() + u".damaged"_s),
             QByteArray("Velmora unsaved text 1\ncontext new"));
}

void tst_Recovery::restoredFileStillGuarded_data()
{
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("nominal: file as it was shown") << kShown << false;
    QTest::newRow("robustness: file changed while the program was down") << kShown << true;
    // Bytes the code page cannot read go back untouched, not as replacement characters.
    QTest::newRow("robustness: bytes the code page cannot read")
        << QByteArray("1999\x94\x4e\xff\r\n\x80\x81\r\n\xa0\r\n") << false;
}

void tst_Recovery::restoredFileStillGuarded()
{
    // What the show read travels with the copy: an overwrite after the restart still refuses
    // to replace entries saved in between.
    QFETCH(QByteArray, shown);
    QFETCH(bool, changedMeanwhile);
    const QString path = dirPath(u"199912.ntd"_s);
    writeFixture(path, shown);
    frmNikki *w = startUp();
    m_env->nextOpenFile = path;
    w->mnuOtheropen->trigger();
    typeText(w->RichTextBox1, u"x"_s);
    QTRY_VERIFY(QFile::exists(copyPath()));
    const QByteArray other = QByteArray(shown).append("other\r\n");
    if (changedMeanwhile)
        writeFixture(path, other);

    w = restart();
    m_env->messages.clear();
    w->mnuReSave->trigger();
    QCOMPARE(m_env->messages.size(), 1);
    if (changedMeanwhile) {
        QVERIFY2(m_env->messages[0].contains(path), qPrintable(m_env->messages[0]));
        QCOMPARE(fileState(path), other);
        QVERIFY(QFile::exists(copyPath()));
    } else {
        QCOMPARE(fileState(path), "x" + shown + "\r\n");
        QVERIFY(!QFile::exists(copyPath()));
    }
}

void tst_Recovery::endSignalWritesCopy_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("nominal: SIGTERM") << int(SIGTERM);
    QTest::newRow("nominal: SIGHUP") << int(SIGHUP);
}

void tst_Recovery::endSignalWritesCopy()
{
    // A shutdown or a closed session ends the program with a signal; what was typed is on
    // disk before it goes, although the pause before a copy never passed.
    QFETCH(int, number);
    const int pause = frmNikki::recoveryPauseMs;
    const int maxDelay = frmNikki::recoveryMaxDelayMs;
    frmNikki::recoveryPauseMs = frmNikki::recoveryMaxDelayMs = 3'600'000;
    frmNikki *w = startUp();
    frmNikki::recoveryPauseMs = pause;
    frmNikki::recoveryMaxDelayMs = maxDelay;
    typeText(w->RichTextBox1, u"雨"_s);
    QVERIFY(!QFile::exists(copyPath()));
    QCOMPARE(::raise(number), 0);
    QTRY_VERIFY(m_env->programEnded());
    QVERIFY(fileContent(copyPath()).endsWith(u"\r\n雨"_s.toUtf8()));
}

QTEST_MAIN(tst_Recovery)
#include "tst_recovery.moc"
