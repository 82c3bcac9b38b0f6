/*
 * Tests the diary's month-file functions directly on a temporary folder. The functions cover
 * building a month file's path from a folder and a date, appending an entry, overwriting the file
 * with the editor text, reading it back as text, and the failures both saves report. Text is
 * stored in code page 932 with CR LF breaks. A save refuses any character outside that code page
 * before writing anything, and its message either shows the character or, if the character is
 * invisible, describes its kind. A read can also fill a storage::FileStamp, which
 * overwriteMonthFile uses to refuse an overwrite when the file has changed since that read, and
 * the overwrite can output a new stamp for what it wrote.
 */
#include "diary/monthfile.h"
#include "fixtures.h"
#include "storage/stamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Both saves, for what they share.
using Save = std::optional<diary::SaveFailure> (*)(const QString &, QStringView);
// overwriteMonthFile also takes optional stamp arguments, so a pointer to it does not match Save.
// A lambda with no captures that calls it with two arguments converts to the right pointer type.
const Save kSaves[] = {&diary::appendMonthFile, [](const QString &path, QStringView text) {
                           return diary::overwriteMonthFile(path, text);
                       }};

// "2001年3月4日" in code page 932.
const QByteArray kHeading = bytes("2001\x94\x4e"
                                  "3\x8c\x8e"
                                  "4\x93\xfa");
// This is the same heading as text, so a row can build its input from kHeadingText and its
// expected bytes from kHeading.
const QString kHeadingText = u"2001年3月4日"_s;

// What happens to the month file between the show and the overwrite.
enum class Meanwhile
{
    Nothing,
    SameSizeAndTime, // other bytes of the same length, the time set back as it was
    Appended,        // another Velmora's entry
    Replaced,        // a file with the same bytes renamed over it, as sync tools save
    Touched,         // only its time changed
    ReplacedByOther, // a file with other bytes renamed over it, as editors save
    Removed,
    Created,
    FolderBecomesFile, // unreadable at the show (a folder), a file by the overwrite
};

} // namespace

// Registering the enum lets QTest::addColumn<Meanwhile> and QFETCH pass it through the data rows.
Q_DECLARE_METATYPE(Meanwhile)

// The month files byte for byte: naming, appending, overwriting and reading.
class tst_MonthFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void monthFilePath_data();
    void monthFilePath();
    void append_data();
    void append();
    void overwrite_data();
    void overwrite();
    void read_data();
    void read();
    void readUnopenable();
    void showAndResaveUnchanged_data();
    void showAndResaveUnchanged();
    void unencodableRefusedBeforeWriting_data();
    void unencodableRefusedBeforeWriting();
    void ioFailureNamesFileAndReason();
    void invisibleCharactersAreDescribed_data();
    void invisibleCharactersAreDescribed();
    void overwriteGuard_data();
    void overwriteGuard();
    void writtenStampGuardsTheNextOverwrite();

private:
    // The default name is the month file for March 2001, the month of kHeading.
    QString path(const QString &name = u"200103.ntd"_s) const { return m_dir->filePath(name); }
    QTemporaryDir *m_dir = nullptr;
};

void tst_MonthFile::init()
{
    // Each test and each data row gets its own fresh folder, so no file from one row reaches the
    // next.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
}

void tst_MonthFile::cleanup()
{
    delete m_dir;
}

void tst_MonthFile::monthFilePath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nominal: March 2001")
        << u"/home/u/Velmora/"_s << QDate(2001, 3, 4) << u"/home/u/Velmora/200103.ntd"_s;
    QTest::newRow("nominal: the first of the next month")
        << u"/home/u/Velmora/"_s << QDate(2001, 4, 1) << u"/home/u/Velmora/200104.ntd"_s;
    QTest::newRow("edge: two-digit month") << u"/d/"_s << QDate(2001, 12, 31) << u"/d/200112.ntd"_s;
    // The name yyyymm.ntd is added straight after the folder, which already ends in a separator.
    // For the root folder this gives "/200201.ntd".
    QTest::newRow("edge: root folder, name appended directly")
        << u"/"_s << QDate(2002, 1, 9) << u"/200201.ntd"_s;
}

void tst_MonthFile::monthFilePath()
{
    QFETCH(QString, folder);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(diary::monthFilePath(folder, date), expected);
}

void tst_MonthFile::append_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file yet
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("after");

    // Each appended entry ends with two CR LFs, which leaves an empty line between entries.
    const QByteArray entry = kHeading + bytes("\r\n\x90\xb0\x82\xea\r\n\r\n"); // …晴れ
    QTest::newRow("nominal: first save of the month creates the file")
        << QByteArray() << kHeadingText + u"\r\n晴れ"_s << entry;
    QTest::newRow("nominal: second save goes behind the first")
        << entry << u"雨"_s << entry + bytes("\x89\x4a\r\n\r\n");
    // The append adds no line break in front of the new text, so without a final break the first
    // new line joins the file's last line.
    QTest::newRow("edge: file without a final break continues its last line")
        << bytes("abc") << u"def"_s << bytes("abcdef\r\n\r\n");
    QTest::newRow("edge: heading only gives the heading and two empty lines")
        << QByteArray() << kHeadingText + u"\r\n"_s << kHeading + bytes("\r\n\r\n\r\n");
    QTest::newRow("edge: empty editor") << QByteArray() << QString() << bytes("\r\n\r\n");
    // An empty but non-null QByteArray gives an existing file of zero bytes, while the null one in
    // the other rows gives no file at all.
    QTest::newRow("edge: existing empty file") << bytes("") << u"x"_s << bytes("x\r\n\r\n");
    QTest::newRow("nominal: half-width katakana and ASCII take one byte") << QByteArray() << u"ｱA"_s
                                                                          << bytes("\xb1"
                                                                                   "A\r\n\r\n");
    // The _s literal takes its length from the literal itself, so the embedded NUL stays in the
    // text.
    QTest::newRow("edge: NUL and tab pass through")
        << QByteArray() << u"a\0\tb"_s << bytes("a\0\tb\r\n\r\n");
    // The ideographic space can be encoded in code page 932. The em space and the no-break space
    // are refused, as invisibleCharactersAreDescribed shows.
    QTest::newRow("edge: the ideographic space is stored, unlike other wide spaces")
        << QByteArray() << u"a\u3000b"_s
        << bytes("a\x81\x40"
                 "b\r\n\r\n");
}

void tst_MonthFile::append()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, text);
    QFETCH(QByteArray, after);
    writeFixture(path(), before);

    // An empty optional means the save succeeded.
    QCOMPARE(diary::appendMonthFile(path(), text).has_value(), false);
    QCOMPARE(fileContent(path()), after);
}

void tst_MonthFile::overwrite_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("after");
    // An overwrite writes the text followed by exactly one CR LF and cuts off whatever the file
    // held before.
    QTest::newRow("edge: empty editor leaves exactly CR LF")
        << bytes("old entry\r\n\r\n") << QString() << bytes("\r\n");
    QTest::newRow("nominal: shorter text replaces a longer file")
        << QByteArray(5000, 'x') << u"短"_s << bytes("\x92\x5a\r\n");
    QTest::newRow("nominal: creates a missing file")
        << QByteArray() << u"a\r\n\r\nb"_s << bytes("a\r\n\r\nb\r\n");
    // A trailing CR LF is not merged with the added one, so the file ends in two.
    QTest::newRow("nominal: text that ends in CR LF gets one more")
        << bytes("z") << kHeadingText + u"\r\n"_s << kHeading + bytes("\r\n\r\n");
}

void tst_MonthFile::overwrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, text);
    QFETCH(QByteArray, after);
    writeFixture(path(), before);

    QCOMPARE(diary::overwriteMonthFile(path(), text).has_value(), false);
    QCOMPARE(fileContent(path()), after);
}

void tst_MonthFile::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nominal: entries in code page 932")
        << kHeading + bytes("\r\n\x90\xb0\x82\xea\r\n\r\n") << kHeadingText + u"\r\n晴れ\r\n\r\n"_s;
    // The read ends every line with CR LF, including the last one, and drops nothing in between.
    QTest::newRow("edge: last line without a break gains CR LF")
        << bytes("a\r\nb") << u"a\r\nb\r\n"_s;
    QTest::newRow("edge: a final break adds no empty line") << bytes("a\r\n") << u"a\r\n"_s;
    QTest::newRow("edge: empty lines inside are kept")
        << bytes("a\r\n\r\n\r\nb\r\n") << u"a\r\n\r\n\r\nb\r\n"_s;
    QTest::newRow("edge: a lone CR ends a line") << bytes("a\rb\r") << u"a\r\nb\r\n"_s;
    QTest::newRow("edge: CR CR LF is a line and an empty line")
        << bytes("a\r\r\nb") << u"a\r\n\r\nb\r\n"_s;
    // Only CR ends a line, whether on its own or followed by LF. A lone LF stays in the text as a
    // character. For "a\nb\nc\n" that gives one line, which gains a CR LF.
    QTest::newRow("edge: lone LFs are characters of one line")
        << bytes("a\nb\nc\n") << u"a\nb\nc\n\r\n"_s;
    // In "a\n\rb" the LF is a character and the CR ends the line "a\n", so the text reads "a\n" CR
    // LF "b" CR LF.
    QTest::newRow("edge: LF CR") << bytes("a\n\rb") << u"a\n\r\nb\r\n"_s;
    QTest::newRow("edge: empty file gives empty text") << bytes("") << QString();
    QTest::newRow("edge: only a break gives one empty line") << bytes("\r\n") << u"\r\n"_s;
}

void tst_MonthFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    writeFixture(path(), content);

    // The read returns an empty optional when the file cannot be opened.
    const std::optional<QString> text = diary::readMonthFile(path());
    QVERIFY(text.has_value());
    QCOMPARE(*text, expected);
}

void tst_MonthFile::readUnopenable()
{
    QVERIFY(!diary::readMonthFile(path(u"missing.ntd"_s)).has_value());
    // A folder with a month file's name cannot be read either.
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.ntd"_s));
    QVERIFY(!diary::readMonthFile(path(u"folder.ntd"_s)).has_value());
}

void tst_MonthFile::showAndResaveUnchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("afterResave");

    const QByteArray entry = kHeading + bytes("\r\n\x90\xb0\x82\xea\r\n\r\n");
    // The read ends every line with CR LF and the overwrite adds one more, so saving unchanged
    // text grows the file by one CR LF.
    QTest::newRow("nominal: grows by one CR LF") << entry << entry + bytes("\r\n");
    QTest::newRow("edge: a last line without a break gains two")
        << bytes("abc") << bytes("abc\r\n\r\n");
    QTest::newRow("edge: lone CR comes back as CR LF")
        << bytes("a\rb\r\n") << bytes("a\r\nb\r\n\r\n");
    // Bytes that are not valid in code page 932 still have to come back byte for byte after a read
    // and an overwrite.
    QTest::newRow("robustness: bytes that are not code page 932 survive")
        << bytes("\x80\xa0\xfd\xfe\xff\r\n") << bytes("\x80\xa0\xfd\xfe\xff\r\n\r\n");
    QTest::newRow("robustness: lead byte without its trail byte")
        << bytes("\x81 x\r\n\x82") << bytes("\x81 x\r\n\x82\r\n\r\n");
    QTest::newRow("robustness: a UTF-8 file chosen by mistake")
        << bytes("\xe6\x97\xa5\xe8\xa8\x98\r\n") << bytes("\xe6\x97\xa5\xe8\xa8\x98\r\n\r\n");
    QByteArray large;
    // The loop adds numbered lines until the file reaches 3 MiB.
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += QByteArray::number(i) + bytes("\x93\xfa\x8b\x4c\r\n");
    QTest::newRow("nominal: several megabytes, no size limit") << large << large + bytes("\r\n");
}

void tst_MonthFile::showAndResaveUnchanged()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, afterResave);
    writeFixture(path(), content);

    const std::optional<QString> text = diary::readMonthFile(path());
    QVERIFY(text.has_value());
    QCOMPARE(diary::overwriteMonthFile(path(), *text).has_value(), false);
    QCOMPARE(fileContent(path()), afterResave);
}

void tst_MonthFile::unencodableRefusedBeforeWriting_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refused");
    QTest::newRow("robustness: an emoji in an existing month")
        << bytes("old\r\n\r\n") << u"今日は😀でした"_s << u"😀"_s;
    QTest::newRow("robustness: each refused character once, in order")
        << bytes("old\r\n\r\n") << u"a😀b한c😀"_s << u"😀한"_s;
    QTest::newRow("robustness: no file is created") << QByteArray() << u"🍣"_s << u"🍣"_s;
}

void tst_MonthFile::unencodableRefusedBeforeWriting()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, text);
    QFETCH(QString, refused);
    writeFixture(path(), before);

    // Both saves have to refuse the text in the same way, leave an existing file's bytes as they
    // were, and create no file where there was none.
    for (const Save save : kSaves) {
        const std::optional<diary::SaveFailure> failure = save(path(), text);
        QVERIFY(failure.has_value());
        QCOMPARE(failure->unencodable, refused);
        QVERIFY(!failure->ioError.has_value());
        QCOMPARE(fileContent(path()), before);
        // A null before means the fixture made no file, so the path has to still be absent.
        QCOMPARE(QFile::exists(path()), !before.isNull());

        const QString message = failure->message();
        QVERIFY2(message.contains(u"保存できません"_s), qPrintable(message));
        // Each row's first refused character is an emoji, which takes two UTF-16 units, so left(2)
        // is exactly that character.
        QVERIFY2(message.contains(u"「"_s + refused.left(2) + u"」"_s), qPrintable(message));
    }
}

void tst_MonthFile::ioFailureNamesFileAndReason()
{
    // A folder where the month file should be: neither save can write, and each says where.
    QVERIFY(QDir(m_dir->path()).mkdir(u"200103.ntd"_s));
    for (const Save save : kSaves) {
        const std::optional<diary::SaveFailure> failure = save(path(), u"entry"_s);
        QVERIFY(failure.has_value());
        QVERIFY(failure->unencodable.isEmpty());
        QVERIFY(failure->ioError.has_value());
        // The failure carries a non-empty reason, and the message has to contain both that reason
        // and the path.
        QVERIFY(!failure->ioError->reason.isEmpty());
        const QString message = failure->message();
        QVERIFY2(message.contains(path()), qPrintable(message));
        QVERIFY2(message.contains(failure->ioError->reason), qPrintable(message));
        QVERIFY(QFileInfo(path()).isDir());
    }

    // Invisible characters are named by what they are, not shown as nothing.
    const diary::SaveFailure invisible{u"\u200b"_s, std::nullopt};
    QVERIFY2(invisible.message().contains(u"幅のないスペース"_s), qPrintable(invisible.message()));
    QVERIFY(!invisible.message().contains(u"「\u200b」"_s));
    // Several of one kind read as one word, not as a row of the same word.
    const diary::SaveFailure kinds{u"\u200d\u200e\ufeff"_s, std::nullopt};
    // These are three different characters of the same kind, so the message names that kind only
    // once.
    QCOMPARE(kinds.message().count(u"見えない文字"_s), 1);
}

void tst_MonthFile::invisibleCharactersAreDescribed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("robustness: no-break space") << u"a\u00a0b"_s << u"特殊なスペース"_s;
    QTest::newRow("robustness: em space") << u"a\u2003b"_s << u"特殊なスペース"_s;
    QTest::newRow("robustness: zero-width space") << u"a\u200bb"_s << u"幅のないスペース"_s;
    QTest::newRow("robustness: zero-width joiner") << u"a\u200db"_s << u"見えない文字"_s;
    QTest::newRow("robustness: byte order mark") << u"\ufeffa"_s << u"見えない文字"_s;
    QTest::newRow("robustness: left-to-right mark") << u"a\u200eb"_s << u"見えない文字"_s;
    QTest::newRow("robustness: soft hyphen") << u"a\u00adb"_s << u"見えない文字"_s;
    QTest::newRow("robustness: a C1 control character") << u"a\u0085b"_s << u"見えない文字"_s;
    QTest::newRow("robustness: a variation selector") << u"a\ufe0fb"_s << u"見えない文字"_s;
    QTest::newRow("robustness: a line separator") << u"a\u2028b"_s << u"特殊な改行"_s;
    // A private-use character is described as 外字, and a visible character is shown in 「」.
    QTest::newRow("robustness: a private-use character") << u"a\uf8ffb"_s << u"外字"_s;
    QTest::newRow("nominal: a visible character is shown itself") << u"a😀b"_s << u"「😀」"_s;
}

void tst_MonthFile::invisibleCharactersAreDescribed()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    const std::optional<diary::SaveFailure> failure = diary::appendMonthFile(path(), text);
    QVERIFY(failure.has_value());
    QVERIFY2(failure->message().contains(named), qPrintable(failure->message()));
    // The append is refused before it writes anything, so no month file is created.
    QVERIFY(!QFile::exists(path()));
}

void tst_MonthFile::overwriteGuard_data()
{
    QTest::addColumn<bool>("existsAtShow");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<QString>("why"); // empty: the overwrite goes ahead
    // lines is how many times the break block is repeated. 300,000 repeats of its 11 bytes give
    // about 3.3 MB.
    QTest::addColumn<int>("lines");   // of the month as shown
    using enum Meanwhile;
    QTest::newRow("nominal: unchanged since the show") << true << Nothing << QString() << 1;
    QTest::newRow("nominal: unchanged month of several megabytes")
        << true << Nothing << QString() << 300'000;
    // Checking size and time alone would miss a single changed byte, so the guard has to look at
    // the content.
    QTest::newRow("robustness: a byte changed deep in a month of several megabytes")
        << true << SameSizeAndTime << u"内容がほかで変更されました"_s << 300'000;
    QTest::newRow("nominal: missing at the show and still missing is created")
        << false << Nothing << QString() << 1;
    QTest::newRow("robustness: other bytes of the same size and time")
        << true << SameSizeAndTime << u"内容がほかで変更されました"_s << 1;
    QTest::newRow("robustness: another entry appended")
        << true << Appended << u"内容がほかで変更されました"_s << 1;
    QTest::newRow("nominal: the same bytes renamed over it (a sync tool's rewrite)")
        << true << Replaced << QString() << 1;
    QTest::newRow("nominal: only its time changed (touch)") << true << Touched << QString() << 1;
    QTest::newRow("robustness: replaced by a file with other bytes")
        << true << ReplacedByOther << u"内容がほかで変更されました"_s << 1;
    QTest::newRow("robustness: removed") << true << Removed << u"削除されたか"_s << 1;
    QTest::newRow("robustness: created after a show of a missing file")
        << false << Created << u"作られました"_s << 1;
    QTest::newRow("robustness: could not be read at the show")
        << true << FolderBecomesFile << u"読み取れなかった"_s << 1;
}

void tst_MonthFile::overwriteGuard()
{
    QFETCH(bool, existsAtShow);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(QString, why);
    QFETCH(int, lines);
    const QByteArray shownBytes = kHeading + bytes("\r\nshown\r\n\r\n").repeated(lines);
    // A folder at the path makes the read fail, so the stamp records a file that could not be
    // read.
    if (meanwhile == Meanwhile::FolderBecomesFile)
        QVERIFY(QDir(m_dir->path()).mkdir(u"200103.ntd"_s));
    else if (existsAtShow)
        writeFixture(path(), shownBytes);

    storage::FileStamp shown;
    storage::FileError readError;
    // The read fills readError and shown as well as returning the text.
    const std::optional<QString> text = diary::readMonthFile(path(), &readError, &shown);
    QCOMPARE(text.has_value(), existsAtShow && meanwhile != Meanwhile::FolderBecomesFile);

    const QByteArray name = QFile::encodeName(path());
    switch (meanwhile) {
    case Meanwhile::Nothing:
        break;
    // The times are saved before the rewrite and then restored. One byte near the end changes
    // while the size stays the same, so only the content differs.
    case Meanwhile::SameSizeAndTime: {
        struct stat st;
        QCOMPARE(::stat(name.constData(), &st), 0);
        QByteArray other = shownBytes;
        other[other.size() - 5] = 'X';
        writeFixture(path(), other);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        break;
    }
    case Meanwhile::Appended:
        // This append comes from elsewhere and succeeds. Like any append, it leaves the
        // .velmora-append note that is filtered out below.
        QVERIFY(!diary::appendMonthFile(path(), u"another window"_s));
        break;
    case Meanwhile::Replaced:
        writeFixture(path(u"new.ntd"_s), shownBytes);
        // Renaming over the path puts a new file in its place with the same bytes.
        QVERIFY(::rename(QFile::encodeName(path(u"new.ntd"_s)).constData(), name.constData()) == 0);
        break;
    case Meanwhile::Touched:
        // A null times argument sets both the access and the modification time to now.
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), nullptr, 0), 0);
        break;
    case Meanwhile::ReplacedByOther: {
        QByteArray other = shownBytes;
        other[other.size() - 5] = 'X';
        writeFixture(path(u"new.ntd"_s), other);
        QVERIFY(::rename(QFile::encodeName(path(u"new.ntd"_s)).constData(), name.constData()) == 0);
        break;
    }
    case Meanwhile::Removed:
        QVERIFY(QFile::remove(path()));
        break;
    case Meanwhile::Created:
        writeFixture(path(), bytes("written elsewhere\r\n"));
        break;
    case Meanwhile::FolderBecomesFile:
        QVERIFY(QDir(m_dir->path()).rmdir(u"200103.ntd"_s));
        writeFixture(path(), shownBytes);
        break;
    }
    // The file is snapshotted before the overwrite so that a refused overwrite can be shown to
    // have changed nothing.
    const QByteArray before = fileState(path());

    const std::optional<diary::SaveFailure> failure =
        diary::overwriteMonthFile(path(), u"edited"_s, &shown);
    // An empty why means the guard has to let the overwrite through, leaving exactly the new text
    // and a CR LF.
    if (why.isEmpty()) {
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(fileContent(path()), bytes("edited\r\n"));
        return;
    }
    QVERIFY(failure);
    const QString message = failure->message();
    QVERIFY2(message.contains(path()), qPrintable(message));
    QVERIFY2(message.contains(why), qPrintable(message));
    // The message has to say that nothing was written.
    QVERIFY2(message.contains(u"何も書き込んでいません"_s), qPrintable(message));
    QCOMPARE(fileState(path()), before);
    // Hidden files are listed too, so a leftover temporary file would be counted. Apart from the
    // note, only the month file may remain, or no file at all if none existed.
    QStringList files = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(u".velmora-append"_s); // the note of the append made meanwhile
    QCOMPARE(files.size(), before == kNoFile ? 0 : 1);
}

void tst_MonthFile::writtenStampGuardsTheNextOverwrite()
{
    writeFixture(path(), kHeading + bytes("\r\n"));
    storage::FileStamp stamp;
    QVERIFY(diary::readMonthFile(path(), nullptr, &stamp));

    storage::FileStamp written;
    // The fourth argument receives the stamp of what the overwrite wrote.
    QVERIFY(!diary::overwriteMonthFile(path(), u"first"_s, &stamp, &written));
    // What a read of the new file would record.
    storage::FileStamp reread;
    QVERIFY(diary::readMonthFile(path(), nullptr, &reread));
    // The written stamp has to match what a fresh read of the new file records.
    QCOMPARE(written, reread);

    // The stamp from the first overwrite lets a second overwrite go ahead, and stamp now describes
    // the file holding "second".
    QVERIFY(!diary::overwriteMonthFile(path(), u"second"_s, &written, &stamp));
    QCOMPARE(fileContent(path()), bytes("second\r\n"));
    QVERIFY(!diary::appendMonthFile(path(), u"another window"_s));
    // The append changed the file after that stamp was taken, so the third overwrite is refused
    // and the file keeps "second" plus the appended entry.
    QVERIFY(diary::overwriteMonthFile(path(), u"third"_s, &stamp));
    QCOMPARE(fileContent(path()), bytes("second\r\nanother window\r\n\r\n"));
}

// These tests show no windows, so a console application is enough.
QTEST_GUILESS_MAIN(tst_MonthFile)
#include "tst_monthfile.moc"
