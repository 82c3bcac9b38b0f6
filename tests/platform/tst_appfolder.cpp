#include "platform/appfolder.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_AppFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationFolder_data();
    void applicationFolder();
    void dateHeading_data();
    void dateHeading();
};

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

void tst_AppFolder::dateHeading_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nominal") << QDate(2001, 3, 4) << u"2001年3月4日"_s;
    QTest::newRow("edge: no leading zeros") << QDate(2002, 1, 9) << u"2002年1月9日"_s;
    QTest::newRow("edge: two-digit month and day") << QDate(2001, 12, 31) << u"2001年12月31日"_s;
    QTest::newRow("edge: year keeps four digits") << QDate(987, 6, 5) << u"0987年6月5日"_s;
}

void tst_AppFolder::dateHeading()
{
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(platform::dateHeading(date), expected);
}

QTEST_GUILESS_MAIN(tst_AppFolder)
#include "tst_appfolder.moc"
