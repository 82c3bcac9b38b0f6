#include "storage/stamp.h"

#include <QTest>

using namespace Qt::StringLiterals;

// A stamp is written into the recovery copy and compared after a restart, perhaps on another
// computer: its hash must be the published XXH64, whatever the process's hash seed or CPU.
class tst_Stamp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hashIsThePublishedAlgorithm_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("empty") << QByteArray() << quint64(0xEF46DB3751D8E999ULL);
        QTest::newRow("three bytes") << QByteArray("abc") << quint64(0x44BC2CF5AD770999ULL);
    }
    void hashIsThePublishedAlgorithm()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint64, expected);
        QCOMPARE(storage::contentHash(bytes), expected);
    }

    void hashTellsEveryByteAndLength()
    {
        // Long enough for the 32-byte lanes, the 8- and 4-byte tails and the 1 MiB blocks.
        QByteArray bytes(3 * (1 << 20) + 45, 'x');
        const quint64 whole = storage::contentHash(bytes);
        for (const qsizetype at :
             {qsizetype(0), qsizetype(31), qsizetype(1 << 20), bytes.size() - 1}) {
            QByteArray other = bytes;
            other[at] = 'y';
            QVERIFY2(storage::contentHash(other) != whole, qPrintable(QString::number(at)));
        }
        QVERIFY(storage::contentHash(bytes.chopped(1)) != whole);
    }
};

QTEST_APPLESS_MAIN(tst_Stamp)
#include "tst_stamp.moc"
