/*
 * Tests the password file format and its disk access. encodePassword writes each character as one
 * line " n \r\n" with n = (code + 4) * 5 + 53. decodePasswordFile reverses this with rounding, or
 * reports the first damaged line and no password. characterOfCode maps one single-byte code to its
 * character. WritePasswordFile and ReadPasswordFile run against real temporary folders: the file
 * must end with owner-only permissions, a symbolic link is replaced instead of written through,
 * and a refused or failed write leaves the old file as it was.
 */
#include "fixtures.h"
#include "password/passwordfile.h"
#include "shell/passwordgate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers the enum as a metatype so that addColumn and QFETCH can hold it in the data table.
Q_DECLARE_METATYPE(password::Damage)

// "Psword.psw" byte for byte: the encoding, its reading, and the file on disk.
class tst_PasswordFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encode_data();
    void encode();
    void refusesWhatTheFileCannotHold_data();
    void refusesWhatTheFileCannotHold();
    void everySingleByteCodeRoundTrips();
    void decode_data();
    void decode();

    void writeReplacesFileOwnerOnly_data();
    void writeReplacesFileOwnerOnly();
    void writeTightensAnOpenFile();
    void writeRefusalLeavesOldFile();
    void writeFailureIsReported();
    void readReportsMissingOrUnreadable_data();
    void readReportsMissingOrUnreadable();
    void readDecodesWholeFile();
    void symbolicLinkIsNeverWrittenThrough_data();
    void symbolicLinkIsNeverWrittenThrough();
    void readNarrowsToOwner_data();
    void readNarrowsToOwner();
};

namespace {

// Gives a marker instead of bytes when the file cannot be opened, so a compare shows that case as
// a distinct value.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

} // namespace

void tst_PasswordFile::encode_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("bytes");

    // a is 97: (97 + 4) * 5 + 53 = 558. A is 65: 69 * 5 + 53 = 398, so case survives encoding.
    QTest::newRow("nominal: a") << u"a"_s << QByteArray(" 558 \r\n");
    QTest::newRow("nominal: A differs from a") << u"A"_s << QByteArray(" 398 \r\n");
    QTest::newRow("nominal: 0") << u"0"_s << QByteArray(" 313 \r\n");
    QTest::newRow("nominal: ~") << u"~"_s << QByteArray(" 703 \r\n");
    // 0xB1 is 177: 181 * 5 + 53 = 958. 0xDF is 223: 227 * 5 + 53 = 1188.
    QTest::newRow("nominal: half-width katakana ｱ (0xB1)") << u"ｱ"_s << QByteArray(" 958 \r\n");
    QTest::newRow("edge: ﾟ, the last half-width code (0xDF)") << u"ﾟ"_s << QByteArray(" 1188 \r\n");
    QTest::newRow("edge: backslash is 0x5C") << u"\\"_s << QByteArray(" 533 \r\n");
    QTest::newRow("edge: space") << u" "_s << QByteArray(" 233 \r\n");
    // An empty password encodes to no bytes at all, which is a success and not a refusal.
    QTest::newRow("edge: empty password is no bytes") << QString() << QByteArray();
    // left(8) keeps "Diary200". The digit 2 (50) gives 54 * 5 + 53 = 323.
    QTest::newRow("nominal: eight letters and digits, one line each")
        << u"Diary2001"_s.left(8)
        << QByteArray(" 413 \r\n 598 \r\n 558 \r\n 643 \r\n 678 \r\n 323 \r\n 313 \r\n 313 \r\n");
    // Ten characters give ten lines: the encoding sets no length limit.
    QTest::newRow("nominal: longer than eight")
        << u"abcdefghij"_s
        << QByteArray(" 558 \r\n 563 \r\n 568 \r\n 573 \r\n 578 \r\n 583 \r\n 588 \r\n 593 \r\n"
                      " 598 \r\n 603 \r\n");
}

void tst_PasswordFile::encode()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, bytes);

    // The encoding must succeed, match byte for byte, agree with canStore, and decode back to the
    // same password.
    const std::optional<QByteArray> encoded = password::encodePassword(password);
    QVERIFY(encoded);
    QCOMPARE(*encoded, bytes);
    QVERIFY(password::canStore(password));

    const password::StoredPassword decoded = password::decodePasswordFile(bytes);
    QVERIFY(decoded.ok());
    QCOMPARE(decoded.password, password);
}

void tst_PasswordFile::refusesWhatTheFileCannotHold_data()
{
    QTest::addColumn<QString>("password");

    QTest::newRow("robustness: kanji") << u"日記"_s;
    QTest::newRow("robustness: full-width letter") << u"Ａ"_s;
    QTest::newRow("robustness: full-width katakana") << u"ア"_s;
    QTest::newRow("robustness: one kanji among letters") << u"abc漢12"_s;
    QTest::newRow("robustness: Latin-1 letter outside the code page") << u"é"_s;
    QTest::newRow("robustness: yen sign would read back as a backslash") << u"¥"_s;
    QTest::newRow("robustness: overline would read back as a tilde") << u"‾"_s;
    QTest::newRow("robustness: wave dash") << u"〜"_s;
    QTest::newRow("robustness: emoji (surrogate pair)") << u"😀"_s;
    // A lone low surrogate has to be refused and not written out as a byte.
    QTest::newRow("robustness: lone surrogate standing for byte 0x81") << QString(QChar(0xDC81));
}

void tst_PasswordFile::refusesWhatTheFileCannotHold()
{
    QFETCH(QString, password);
    // Refusal appears both as an empty optional and as canStore returning false.
    QVERIFY(!password::encodePassword(password));
    QVERIFY(!password::canStore(password));
}

void tst_PasswordFile::everySingleByteCodeRoundTrips()
{
    int mapped = 0;
    for (int code = 0; code <= 255; ++code) {
        const std::optional<QChar> character = password::characterOfCode(code);
        // ASCII and the half-width katakana; lead bytes and the unassigned codes have none.
        const bool expected = code <= 0x7F || (code >= 0xA1 && code <= 0xDF);
        QVERIFY2(character.has_value() == expected, qPrintable(QString::number(code, 16)));
        if (!character)
            continue;
        ++mapped;
        // Code 0 gives (0 + 4) * 5 + 53 = 73, and code 0x41 (65) gives 398.
        const QByteArray line = ' ' + QByteArray::number((code + 4) * 5 + 53) + " \r\n";
        QCOMPARE(password::encodePassword(QString(*character)), line);
        const password::StoredPassword decoded = password::decodePasswordFile(line);
        QVERIFY(decoded.ok());
        QCOMPARE(decoded.password, QString(*character));
    }
    // 128 ASCII codes, plus 0xA1 to 0xDF, which is 0xDF - 0xA1 + 1 = 63 codes.
    QCOMPARE(mapped, 128 + 63);
    QCOMPARE(password::characterOfCode(0xB1), QChar(0xFF71)); // ｱ
    QCOMPARE(password::characterOfCode(0x5C), QChar(u'\\'));
    // Codes outside 0 to 255 have no character.
    QCOMPARE(password::characterOfCode(-1), std::nullopt);
    QCOMPARE(password::characterOfCode(256), std::nullopt);
}

void tst_PasswordFile::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("password");
    QTest::addColumn<password::Damage>("damage");
    // line is 0 when nothing is damaged; otherwise it is the 1-based number of the first bad line.
    QTest::addColumn<int>("line");

    using password::Damage;
    QTest::newRow("nominal: one line") << QByteArray(" 558 \r\n") << u"a"_s << Damage::None << 0;
    QTest::newRow("nominal: case kept")
        << QByteArray(" 398 \r\n 558 \r\n") << u"Aa"_s << Damage::None << 0;
    // An empty file decodes to an empty password with no damage.
    QTest::newRow("edge: empty file") << QByteArray() << QString() << Damage::None << 0;
    QTest::newRow("edge: no spaces") << QByteArray("558\r\n") << u"a"_s << Damage::None << 0;
    QTest::newRow("edge: extra spaces and tabs")
        << QByteArray("    558\t \r\n\t398   \r\n") << u"aA"_s << Damage::None << 0;
    QTest::newRow("edge: last line without a break")
        << QByteArray(" 558 \r\n 398 ") << u"aA"_s << Damage::None << 0;
    // A lone CR ends a line, just as CR LF does.
    QTest::newRow("edge: lone CR ends a line")
        << QByteArray(" 558 \r 398 \r") << u"aA"_s << Damage::None << 0;
    QTest::newRow("edge: LF-only breaks") << QByteArray(" 558 \n") << u"a"_s << Damage::None << 0;

    QTest::newRow("robustness: a word")
        << QByteArray(" abc \r\n") << QString() << Damage::NotANumber << 1;
    QTest::newRow("robustness: number then text")
        << QByteArray(" 558 \r\n 558x \r\n") << QString() << Damage::NotANumber << 2;
    QTest::newRow("robustness: decimal point")
        << QByteArray(" 558.0 \r\n") << QString() << Damage::NotANumber << 1;
    // An empty line counts as not a number, even with good lines on both sides.
    QTest::newRow("robustness: empty line in between")
        << QByteArray(" 558 \r\n\r\n 398 \r\n") << QString() << Damage::NotANumber << 2;
    QTest::newRow("robustness: trailing empty line")
        << QByteArray(" 558 \r\n\r\n") << QString() << Damage::NotANumber << 2;
    QTest::newRow("robustness: only a break")
        << QByteArray("\r\n") << QString() << Damage::NotANumber << 1;
    QTest::newRow("robustness: too large for any integer")
        << QByteArray(" 99999999999999999999 \r\n") << QString() << Damage::NotANumber << 1;
    // With LF alone as the break, " 558 \n 398 " is read as one line, which is not a number. A
    // single number followed by LF is still accepted, as the LF-only row above shows.
    QTest::newRow("robustness: LF-only breaks run two numbers together")
        << QByteArray(" 558 \n 398 \n") << QString() << Damage::NotANumber << 1;
    // Values between the written ones: ((n - 53) / 5) - 4 rounded to the nearest code.
    QTest::newRow("edge: 474 reads as P (80.2)")
        << QByteArray(" 474 \r\n") << u"P"_s << Damage::None << 0;
    QTest::newRow("edge: 475 reads as P (80.4)")
        << QByteArray(" 475 \r\n") << u"P"_s << Damage::None << 0;
    QTest::newRow("edge: 476 reads as Q (80.6)")
        << QByteArray(" 476 \r\n") << u"Q"_s << Damage::None << 0;
    QTest::newRow("edge: 559 reads as a (97.2)")
        << QByteArray(" 558 \r\n 559 \r\n") << u"aa"_s << Damage::None << 0;
    // (71 - 53) / 5 - 4 = -0.4, which rounds to code 0, the NUL character.
    QTest::newRow("edge: 71 rounds up to code 0 (-0.4)")
        << QByteArray(" 71 \r\n") << QString(QChar(0)) << Damage::None << 0;
    // (70 - 53) / 5 - 4 = -0.6, which rounds to -1, so there is no character.
    QTest::newRow("robustness: 70 rounds to code -1 (-0.6)")
        << QByteArray(" 70 \r\n") << QString() << Damage::NoCharacter << 1;
    QTest::newRow("robustness: below the offset")
        << QByteArray(" 558 \r\n 12 \r\n") << QString() << Damage::NoCharacter << 2;
    // (32768 - 53) / 5 - 4 = 6539, far outside 0 to 255.
    QTest::newRow("robustness: just above 16 bits")
        << QByteArray(" 32768 \r\n") << QString() << Damage::NoCharacter << 1;
    // (713 - 53) / 5 - 4 = 128, code 0x80. 1348 gives 255, and 1353 gives 256.
    QTest::newRow("robustness: code 0x80 has no character")
        << QByteArray(" 713 \r\n") << QString() << Damage::NoCharacter << 1;
    QTest::newRow("robustness: lead byte 0x82 alone")
        << QByteArray(" 723 \r\n") << QString() << Damage::NoCharacter << 1;
    QTest::newRow("robustness: code 0xFF")
        << QByteArray(" 1348 \r\n") << QString() << Damage::NoCharacter << 1;
    QTest::newRow("robustness: code 256")
        << QByteArray(" 1353 \r\n") << QString() << Damage::NoCharacter << 1;
    QTest::newRow("robustness: code -1")
        << QByteArray(" 68 \r\n") << QString() << Damage::NoCharacter << 1;
    // The int extremes parse as numbers, so the arithmetic on them must still end in NoCharacter
    // and not NotANumber.
    QTest::newRow("robustness: the lowest int")
        << QByteArray(" -2147483648 \r\n") << QString() << Damage::NoCharacter << 1;
    QTest::newRow("robustness: the highest int")
        << QByteArray(" 2147483647 \r\n") << QString() << Damage::NoCharacter << 1;
    QTest::newRow("robustness: negative number")
        << QByteArray(" -547 \r\n") << QString() << Damage::NoCharacter << 1;
}

void tst_PasswordFile::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, password);
    QFETCH(password::Damage, damage);
    QFETCH(int, line);

    // damage, line and password are all compared, so a damaged file must carry an empty password.
    const password::StoredPassword decoded = password::decodePasswordFile(bytes);
    QCOMPARE(decoded.damage, damage);
    QCOMPARE(decoded.line, line);
    // A damaged file yields no password at all, not the part before the damage.
    QCOMPARE(decoded.password, password);
}

void tst_PasswordFile::writeReplacesFileOwnerOnly_data()
{
    QTest::addColumn<QByteArray>("before"); // "<none>": no file
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("nominal: new file")
        << QByteArray("<none>") << u"aA0"_s << QByteArray(" 558 \r\n 398 \r\n 313 \r\n");
    QTest::newRow("nominal: empty password is a zero-byte file")
        << QByteArray("<none>") << QString() << QByteArray();
    // A four-line old file shrinks to one line: nothing of the old content remains past the new
    // end.
    QTest::newRow("edge: a longer old file is cut")
        << QByteArray(" 558 \r\n 558 \r\n 558 \r\n 558 \r\n") << u"A"_s << QByteArray(" 398 \r\n");
    QTest::newRow("edge: an old file emptied")
        << QByteArray(" 558 \r\n") << QString() << QByteArray();
}

void tst_PasswordFile::writeReplacesFileOwnerOnly()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, password);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + u"Psword.psw"_s;
    if (before != "<none>") {
        writeFixture(path, before);
        // The old file already has owner-only permissions, so this row checks replacement, not
        // narrowing.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // An empty optional means the write succeeded.
    QCOMPARE(password::WritePasswordFile(folder, password), std::nullopt);
    QVERIFY(QFile::exists(path));
    QCOMPARE(readAll(path), after);
    // The User bits depend on who runs the test, so they are masked out. Exactly owner read and
    // write must remain, with no group, other or execute bits.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Nothing but the file is left in the folder (no temporary).
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"Psword.psw"_s});
}

void tst_PasswordFile::writeTightensAnOpenFile()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + u"Psword.psw"_s;
    writeFixture(path, QByteArray());
    // The old file is readable by group and others; the write must remove both bits.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);

    QCOMPARE(password::WritePasswordFile(folder, u"a"_s), std::nullopt);
    QCOMPARE(readAll(path), QByteArray(" 558 \r\n"));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void tst_PasswordFile::writeRefusalLeavesOldFile()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + u"Psword.psw"_s;
    writeFixture(path, QByteArray("\r\n"));

    const std::optional<storage::FileError> failure =
        password::WritePasswordFile(folder, u"ab日記"_s);
    QVERIFY(failure);
    QVERIFY(!failure->reason.isEmpty());
    // The reason must be non-empty and must not contain the password's characters.
    QVERIFY2(!failure->reason.contains(u"日"_s), "the refusal does not show the password");
    QCOMPARE(readAll(path), QByteArray("\r\n"));
}

void tst_PasswordFile::writeFailureIsReported()
{
    // A folder where the file should be: it cannot be replaced.
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QVERIFY(QDir(folder).mkdir(u"Psword.psw"_s));

    const std::optional<storage::FileError> failure = password::WritePasswordFile(folder, u"a"_s);
    QVERIFY(failure);
    QVERIFY(!failure->reason.isEmpty());
    // The directory in the file's place is still a directory after the failure.
    QVERIFY(QFileInfo(folder + u"Psword.psw"_s).isDir());

    // A folder that does not exist.
    QVERIFY(password::WritePasswordFile(folder + u"missing/"_s, u"a"_s));
    QVERIFY(!QFile::exists(folder + u"missing"_s));
}

void tst_PasswordFile::readReportsMissingOrUnreadable_data()
{
    QTest::addColumn<bool>("asFolder");
    QTest::newRow("robustness: no file") << false;
    QTest::newRow("robustness: a folder named Psword.psw") << true;
}

void tst_PasswordFile::readReportsMissingOrUnreadable()
{
    QFETCH(bool, asFolder);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    if (asFolder)
        QVERIFY(QDir(folder).mkdir(u"Psword.psw"_s));

    const password::StoredPassword stored = password::ReadPasswordFile(folder);
    // A missing file and a directory both give Unreadable with an empty password. error.path names
    // the full file path.
    QCOMPARE(stored.damage, password::Damage::Unreadable);
    QVERIFY(!stored.ok());
    QVERIFY(stored.password.isEmpty());
    QCOMPARE(stored.error.path, folder + u"Psword.psw"_s);
}

void tst_PasswordFile::readDecodesWholeFile()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // 413 is D, 958 is ｱ, and "  313" without a trailing space is 0.
    writeFixture(folder + u"Psword.psw"_s, QByteArray(" 413 \r\n 958 \r\n  313\r\n"));

    const password::StoredPassword stored = password::ReadPasswordFile(folder);
    QVERIFY(stored.ok());
    QCOMPARE(stored.password, u"Dｱ0"_s);
}

void tst_PasswordFile::symbolicLinkIsNeverWrittenThrough_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("robustness: a link to another program's file") << false;
    QTest::newRow("robustness: a link to a file that does not exist") << true;
}

void tst_PasswordFile::symbolicLinkIsNeverWrittenThrough()
{
    QFETCH(bool, dangling);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + u"Psword.psw"_s;
    const QString other = folder + u"other.conf"_s;
    const QByteArray otherBytes(" 413 \r\n");
    if (!dangling) {
        writeFixture(other, otherBytes);
        QVERIFY(QFile::setPermissions(other, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    // The link's target is relative, so it resolves inside the same temporary folder.
    QVERIFY(QFile::link(u"other.conf"_s, path));

    // Reading follows the link, and leaves what it names as it was.
    const password::StoredPassword stored = password::ReadPasswordFile(folder);
    // A dangling link cannot be read, so ok() is false only in that row.
    QCOMPARE(stored.ok(), !dangling);
    if (!dangling) {
        QCOMPARE(stored.password, u"D"_s);
        QVERIFY(QFile::permissions(other) & QFileDevice::ReadOther);
    }

    // Writing replaces the link itself.
    QCOMPARE(password::WritePasswordFile(folder, u"a"_s), std::nullopt);
    // After the write, the path is a regular file with owner-only permissions, while the link's
    // target keeps its bytes and its wider permissions.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readAll(path), QByteArray(" 558 \r\n"));
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // With a dangling link, the target still does not exist afterwards: nothing was created
    // through the link.
    QCOMPARE(QFile::exists(other), !dangling);
    if (!dangling) {
        QCOMPARE(readAll(other), otherBytes);
        QVERIFY(QFile::permissions(other) & QFileDevice::ReadOther);
    }
}

void tst_PasswordFile::readNarrowsToOwner_data()
{
    QTest::addColumn<bool>("firstLineOnly"); // the start-up's read, or the full one
    QTest::newRow("robustness: the full read narrows a file readable by others") << false;
    QTest::newRow("robustness: the start-up read narrows it too") << true;
}

void tst_PasswordFile::readNarrowsToOwner()
{
    QFETCH(bool, firstLineOnly);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = folder + u"Psword.psw"_s;
    writeFixture(path, QByteArray(" 558 \r\n"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther));

    if (firstLineOnly)
        QCOMPARE(shell::readStoredPasswordLine(folder), u" 558 "_s);
    else
        QCOMPARE(password::ReadPasswordFile(folder).password, u"a"_s);
    // Either read narrows the permissions to the owner and leaves the bytes unchanged.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(readAll(path), QByteArray(" 558 \r\n"));
}

// Creates only a QCoreApplication, since these tests open no windows.
QTEST_GUILESS_MAIN(tst_PasswordFile)
#include "tst_passwordfile.moc"
