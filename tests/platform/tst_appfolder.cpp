/*
 * Checks the platform helpers that turn the running program's folder into paths and format dates:
 * raw folder bytes to a QString, a folder to one with a trailing separator, and a QDate to its
 * Japanese heading. folderName is tested together with applicationFolder, so refused bytes yield
 * no path at all and accepted ones map back to exactly the bytes given. One test compares
 * executableFolderBytes with Qt's applicationDirPath for the test binary itself.
 */
#include "platform/appfolder.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_AppFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationFolder_data();
    void applicationFolder();
    void folderName_data();
    void folderName();
    void runningExecutableFolder();
    void dateHeading_data();
    void dateHeading();
};

// A separator is added only when missing, so / and /opt/velmora/ come back unchanged instead of
// doubled.
void tst_AppFolder::applicationFolder_data()
{
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nominal: separator appended") << "/home/u/Velmora"
                                                 << "/home/u/Velmora/";
    QTest::newRow("edge: root keeps its one separator") << "/"
                                                        << "/";
    QTest::newRow("edge: trailing separator kept single") << "/opt/velmora/"
                                                          << "/opt/velmora/";
}

void tst_AppFolder::applicationFolder()
{
    QFETCH(QString, executableFolder);
    QFETCH(QString, expected);
    QCOMPARE(platform::applicationFolder(executableFolder), expected);
}

// Refused rows cover bytes that are not valid UTF-8 (overlong forms and encoded surrogates
// included), no bytes at all, and a path that does not start at the root.
void tst_AppFolder::folderName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // null: refused

    QTest::newRow("nominal: ASCII") << "/home/u/Velmora"_ba << u"/home/u/Velmora"_s;
    QTest::newRow("nominal: Japanese in UTF-8")
        << "/home/u/\xe6\x97\xa5\xe8\xa8\x98"_ba << u"/home/u/日記"_s;
    QTest::newRow("edge: root") << "/"_ba << u"/"_s;
    QTest::newRow("robustness: Shift_JIS from a Windows archive")
        << "/home/u/\x93\xfa\x8b\x4c"_ba << QString();
    QTest::newRow("robustness: Latin-1") << "/home/u/caf\xe9"_ba << QString();
    QTest::newRow("robustness: overlong UTF-8 for '/'") << "/home/u/a\xc0\xaf"
                                                           "b"_ba
                                                        << QString();
    QTest::newRow("robustness: encoded surrogate") << "/home/u/\xed\xa0\x80"_ba << QString();
    QTest::newRow("robustness: unreadable, empty") << QByteArray() << QString();
    QTest::newRow("robustness: not absolute") << "Velmora"_ba << QString();
}

void tst_AppFolder::folderName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const std::optional<QString> name = platform::folderName(bytes);
    // A null expected string means the row must be refused; any other value means it must be
    // accepted.
    QCOMPARE(name.has_value(), !expected.isNull());
    // For accepted names the bytes must come back with one trailing separator: /home/u/Velmora
    // returns as /home/u/Velmora/ and / stays /.
    if (name) {
        QCOMPARE(*name, expected);
        // Never a folder other than the one named: no fallback to "/" or the working folder.
        QCOMPARE(platform::applicationFolder(*name).toUtf8(),
                 bytes.endsWith('/') ? bytes : bytes + '/');
    }
}

void tst_AppFolder::runningExecutableFolder()
{
    // The bytes are read with fromUtf8, so this holds only where the test binary's folder name is
    // valid UTF-8.
    QCOMPARE(QString::fromUtf8(platform::executableFolderBytes()),
             QCoreApplication::applicationDirPath());
}

void tst_AppFolder::dateHeading_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nominal") << QDate(2001, 3, 4) << u"2001年3月4日"_s;
    QTest::newRow("edge: no leading zeros") << QDate(2002, 1, 9) << u"2002年1月9日"_s;
    QTest::newRow("edge: two-digit month and day") << QDate(2001, 12, 31) << u"2001年12月31日"_s;
    // The year is padded to four digits while month and day are not: 987-06-05 gives 0987年6月5日.
    QTest::newRow("edge: year keeps four digits") << QDate(987, 6, 5) << u"0987年6月5日"_s;
}

void tst_AppFolder::dateHeading()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(platform::dateHeading(date), expected);
}

// QCoreApplication is enough; runningExecutableFolder needs one for applicationDirPath.
QTEST_GUILESS_MAIN(tst_AppFolder)
#include "tst_appfolder.moc"
