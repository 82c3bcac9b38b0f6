/*
 * Checks storage::reasonForErrno row by row: each row gives an errno value, whether the access was
 * a read or a write, and a phrase the reason must contain. Beyond that phrase, reasons() requires
 * that the reason has no Latin letter and none of the C library's own strerror text for the code.
 * A number may appear only in the fallback: a row whose expected phrase starts with a digit must
 * also say "エラー番号", and every other row must not show the code's digits.
 */
#include "storage/errnoreason.h"

#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;
using storage::Access;

// Needed so Access can serve as a QTest column type.
Q_DECLARE_METATYPE(Access)

// Every reason a user may read is Japanese and names the real cause.
class tst_ErrnoReason : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reasons_data();
    void reasons();
};

void tst_ErrnoReason::reasons_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("says");
    const auto row = [](const char *name, int code, Access access, const QString &says) {
        QTest::newRow(name) << code << access << says;
    };
    using enum Access;
    // The same ENOENT reads differently by access: a missing file when reading, a missing folder
    // when writing.
    row("nominal: ENOENT reading: the file is missing", ENOENT, Read,
        u"ファイルが見つかりません"_s);
    row("nominal: ENOENT creating: the folder is missing", ENOENT, Write,
        u"フォルダーが見つかりません"_s);
    row("nominal: EACCES reading", EACCES, Read, u"読み取りが許可されていません"_s);
    row("nominal: EACCES writing", EACCES, Write, u"書き込みが許可されていません"_s);
    row("nominal: EPERM", EPERM, Write, u"許可されていません"_s);
    row("nominal: EROFS", EROFS, Write, u"読み取り専用"_s);
    row("nominal: ENOSPC", ENOSPC, Write, u"空き容量が足りません"_s);
    row("nominal: EDQUOT", EDQUOT, Write, u"空き容量が足りません"_s);
    row("nominal: EIO", EIO, Read, u"読み書きに失敗しました"_s);
    row("nominal: ELOOP", ELOOP, Read, u"リンクが何重にも"_s);
    row("nominal: EISDIR", EISDIR, Read, u"フォルダーです"_s);
    row("nominal: ENOTDIR is no missing folder", ENOTDIR, Write, u"フォルダーではない"_s);
    row("nominal: ENAMETOOLONG", ENAMETOOLONG, Write, u"長すぎます"_s);
    row("nominal: EMFILE", EMFILE, Read, u"開いているファイルが多すぎます"_s);
    row("nominal: ENOMEM", ENOMEM, Read, u"メモリーが足りません"_s);
    row("nominal: EEXIST", EEXIST, Write, u"すでにあります"_s);
    row("nominal: EXDEV", EXDEV, Write, u"別のドライブ"_s);
    row("nominal: EBUSY", EBUSY, Write, u"使用中"_s);
    row("nominal: ETXTBSY", ETXTBSY, Write, u"実行中のプログラム"_s);
    // For a code with no sentence, the expected phrase is the code's decimal number, which also
    // switches on the fallback check below.
    row("robustness: a number without a sentence shows the number", ENOTRECOVERABLE, Write,
        QString::number(ENOTRECOVERABLE));
    row("robustness: so does a number the system does not know", 4321, Read, u"4321"_s);
}

void tst_ErrnoReason::reasons()
{
    QFETCH(int, code);
    QFETCH(Access, access);
    QFETCH(QString, says);
    const QString reason = storage::reasonForErrno(code, access);
    QVERIFY2(reason.contains(says), qPrintable(reason));
    // Never the C library's English, whatever the locale.
    static const QRegularExpression latin(u"[A-Za-z]"_s);
    QVERIFY2(!reason.contains(latin), qPrintable(reason));
    QVERIFY(!reason.contains(QString::fromLocal8Bit(std::strerror(code))));
    // Only the fallback shows a number.
    if (says.front().isDigit())
        QVERIFY2(reason.contains(u"エラー番号"_s), qPrintable(reason));
    else
        QVERIFY2(!reason.contains(QString::number(code)), qPrintable(reason));
}

QTEST_GUILESS_MAIN(tst_ErrnoReason)
#include "tst_errnoreason.moc"
