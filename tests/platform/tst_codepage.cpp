/*
 * Exercises platform::cp932, which converts between code page 932 bytes and QString, by round
 * trips over hand-picked codes and over every single- and double-byte code. Bytes that form no
 * character must decode to escape units that encode back to the same bytes, so reading and
 * rewriting a file loses nothing. A character listed under two codes must be written under the one
 * code that windowsPreferredCodes gives, a table built with doubleByteRun and code. Characters
 * with no code must be reported in Encoded.unencodable instead of replaced, while some look-alikes
 * are written under a similar character's code.
 */
#include "platform/codepage.h"

#include <QMap>
#include <QTest>
#include <initializer_list>

using namespace Qt::StringLiterals;
namespace cp932 = platform::cp932;

namespace {

// Builds text from raw UTF-16 units, so rows can hold lone surrogates and escape units that a
// string literal cannot spell.
QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (char16_t unit : codeUnits)
        text.append(QChar(unit));
    return text;
}

// Turns a code number into its bytes, lead byte first: values below 0x100 give one byte, and
// 0x8754 gives 0x87 then 0x54.
QByteArray code(int value)
{
    if (value < 0x100)
        return QByteArray(1, char(value));
    const char pair[] = {char(value >> 8), char(value & 0xFF)};
    return QByteArray(pair, 2);
}

// Codes from `first` on in table order (trail bytes 0x40..0xFC without 0x7F).
QList<int> doubleByteRun(int first, int count)
{
    // Walks trail bytes upward, skipping 0x7F and wrapping past 0xFC to the next lead at 0x40, so
    // each lead gives 188 codes. From 0xED40, 360 codes are 188 on lead 0xED and 172 on 0xEE,
    // ending at 0xEEEC; from 0xFA5C they are 160, 188 and then 12, ending at 0xFC4B, the pair the
    // last-kanji row of preferredTwin checks.
    QList<int> codes;
    int lead = first >> 8;
    int trail = first & 0xFF;
    while (codes.size() < count) {
        if (trail != 0x7F)
            codes.append(lead << 8 | trail);
        // The increment comes before the wrap test, so trail 0xFC itself is kept and the next code
        // is lead plus one with trail 0x40.
        if (++trail > 0xFC) {
            ++lead;
            trail = 0x40;
        }
    }
    return codes;
}

// Windows writes one code for each character that CP932 lists twice.
QMap<int, int> windowsPreferredCodes()
{
    // Keys are codes whose character is also listed under another code; values are the code encode
    // must write for that character.
    QMap<int, int> preferred{
        // NEC row 13 symbols that JIS X 0208 has as well: ≒ ≡ ∫ √ ⊥ ∠ ∵ ∩ ∪
        {0x8790, 0x81E0},
        {0x8791, 0x81DF},
        {0x8792, 0x81E7},
        {0x8795, 0x81E3},
        {0x8796, 0x81DB},
        {0x8797, 0x81DA},
        {0x879A, 0x81E6},
        {0x879B, 0x81BF},
        {0x879C, 0x81BE},
        // IBM extension symbols: ￢ to JIS X 0208; ㈱ № ℡ to NEC row 13; ∵ to JIS X 0208
        {0xFA54, 0x81CA},
        {0xFA58, 0x878A},
        {0xFA59, 0x8782},
        {0xFA5A, 0x8784},
        {0xFA5B, 0x81E6},
        // NEC-selected ￢ to JIS X 0208, ￤ ＇ ＂ to the IBM extension
        {0xEEF9, 0x81CA},
        {0xEEFA, 0xFA55},
        {0xEEFB, 0xFA56},
        {0xEEFC, 0xFA57}};
    for (int i = 0; i < 10; ++i) {
        // Ten consecutive codes in each run, e.g. 0xFA4D, three past 0xFA4A, maps to 0x8757, three
        // past 0x8754.
        preferred.insert(0xFA4A + i, 0x8754 + i); // Ⅰ..Ⅹ: IBM extension to NEC row 13
        preferred.insert(0xEEEF + i, 0xFA40 + i); // ⅰ..ⅹ: NEC-selected to IBM extension
    }
    // The 360 NEC-selected kanji are the IBM extension's kanji in the same order.
    const QList<int> necSelected = doubleByteRun(0xED40, 360);
    const QList<int> ibm = doubleByteRun(0xFA5C, 360);
    for (int i = 0; i < 360; ++i)
        preferred.insert(necSelected[i], ibm[i]);
    // 18 listed pairs, 20 from the loop and 360 kanji make 398 keys; QMap::insert overwrites a
    // repeated key, so the size check in the sweep also proves the runs never overlap.
    return preferred;
}

} // namespace

class tst_CodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knownCodes_data();
    void knownCodes();
    void everyCodeRoundTripsOrWritesItsPreferredTwin();
    void preferredTwin_data();
    void preferredTwin();
    void undecodableBytesSurvive_data();
    void undecodableBytesSurvive();
    void unencodableCharactersAreReported_data();
    void unencodableCharactersAreReported();
    void lookAlikesBecomeTheirTwins_data();
    void lookAlikesBecomeTheirTwins();
};

void tst_CodePage::knownCodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nominal: kanji") << QByteArray("\x93\xfa\x8b\x4c") << u"日記"_s;
    QTest::newRow("nominal: date heading")
        << QByteArray("2001\x94\x4e\x33\x8c\x8e\x34\x93\xfa") << u"2001年3月4日"_s;
    QTest::newRow("nominal: hiragana and ideographic space")
        << QByteArray("\x82\xa0\x81\x40\x82\xf1") << u"あ\u3000ん"_s;
    QTest::newRow("nominal: half-width katakana") << QByteArray("\xb1\xa1\xdf") << u"ｱ｡ﾟ"_s;
    QTest::newRow("edge: 0x5C stays a backslash") << QByteArray("C:\\a") << u"C:\\a"_s;
    QTest::newRow("edge: 0x7E stays a tilde") << QByteArray("~") << u"~"_s;
    QTest::newRow("edge: 0x8160 is the full-width tilde")
        << QByteArray("\x81\x60") << units({0xFF5E});
    QTest::newRow("edge: 0x815C is the horizontal bar")
        << QByteArray("\x81\x5c") << units({0x2015});
    QTest::newRow("edge: 0x817C is the full-width minus")
        << QByteArray("\x81\x7c") << units({0xFF0D});
    QTest::newRow("edge: NEC row 13 circled one") << QByteArray("\x87\x40") << u"①"_s;
    QTest::newRow("edge: IBM extension kanji") << QByteArray("\xfa\x5c") << units({0x7E8A});
    QTest::newRow("edge: user-defined area")
        << QByteArray("\xf0\x40\xf9\xfc") << units({0xE000, 0xE757});
    QTest::newRow("edge: control characters and CR LF")
        << QByteArray("\t\x93\xfa\r\n\x00", 6) << u"\t日\r\n"_s + QChar(0);
    QTest::newRow("edge: empty") << QByteArray() << QString();
}

// Checks both directions on each row: the bytes decode to the text, and the text encodes without
// complaint back to the same bytes.
void tst_CodePage::knownCodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(cp932::decode(bytes), text);
    const cp932::Encoded encoded = cp932::encode(text);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.bytes, bytes);
}

void tst_CodePage::everyCodeRoundTripsOrWritesItsPreferredTwin()
{
    const QMap<int, int> preferred = windowsPreferredCodes();
    // Checked before use, since a miscounted table would skew the duplicates count below.
    QCOMPARE(preferred.size(), 398);

    // All 256 single bytes, then every lead outside 0xA0..0xDF with every trail 0x40..0xFC,
    // including 0x7F and unassigned pairs, which the loop below must handle too.
    QList<int> codes;
    for (int byte = 0; byte < 0x100; ++byte)
        codes.append(byte);
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            codes.append(lead << 8 | trail);
    }

    int singleByte = 0;
    int doubleByte = 0;
    int duplicates = 0;
    for (int value : codes) {
        const QByteArray bytes = code(value);
        const QString text = cp932::decode(bytes);
        // A code counts as a character only when it decodes to one UTF-16 unit that is not a
        // surrogate; e.g. 0x8540, which undecodableBytesSurvive shows as an escape unit plus '@',
        // fails this and is only checked for a byte-exact round trip.
        const bool valid = text.size() == 1 && !text.front().isSurrogate();
        if (!valid) {
            // Whatever is not a character must still write back as it was read.
            QCOMPARE(cp932::encode(text).bytes, bytes);
            continue;
        }
        (value < 0x100 ? singleByte : doubleByte) += 1;
        const cp932::Encoded encoded = cp932::encode(text);
        QVERIFY2(encoded.ok(), qPrintable(QString::number(value, 16)));
        // A character written under another code must be a key of the table and go to exactly its
        // value; one written under its own code must not be a key.
        if (encoded.bytes != bytes) {
            ++duplicates;
            QVERIFY2(preferred.contains(value), qPrintable(QString::number(value, 16)));
            QCOMPARE(encoded.bytes, code(preferred.value(value)));
        } else {
            QVERIFY2(!preferred.contains(value), qPrintable(QString::number(value, 16)));
        }
    }
    // ASCII and the 63 half-width katakana; JIS X 0208 (6879), NEC row 13 (83),
    // NEC-selected (374), IBM extension (388) and the user-defined area (1880).
    QCOMPARE(singleByte, 128 + 63);
    QCOMPARE(doubleByte, 6879 + 83 + 374 + 388 + 1880);
    // Each mismatch comes from a distinct code that is a key of the 398-key table, so this
    // equality means every table entry was met and honoured.
    QCOMPARE(duplicates, 398);
}

void tst_CodePage::preferredTwin_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("character");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("nominal: NEC row 13 ≒ is written as JIS X 0208")
        << QByteArray("\x87\x90") << u"≒"_s << QByteArray("\x81\xe0");
    QTest::newRow("nominal: IBM Roman numeral Ⅰ is written as NEC row 13")
        << QByteArray("\xfa\x4a") << u"Ⅰ"_s << QByteArray("\x87\x54");
    QTest::newRow("nominal: NEC-selected kanji is written as IBM extension")
        << QByteArray("\xed\x40") << units({0x7E8A}) << QByteArray("\xfa\x5c");
    QTest::newRow("edge: NEC-selected small Roman numeral ⅰ")
        << QByteArray("\xee\xef") << u"ⅰ"_s << QByteArray("\xfa\x40");
    QTest::newRow("edge: NEC-selected not sign goes to JIS X 0208")
        << QByteArray("\xee\xf9") << units({0xFFE2}) << QByteArray("\x81\xca");
    QTest::newRow("edge: IBM because sign goes to JIS X 0208")
        << QByteArray("\xfa\x5b") << u"∵"_s << QByteArray("\x81\xe6");
    QTest::newRow("edge: IBM ㈱ goes to NEC row 13")
        << QByteArray("\xfa\x58") << u"㈱"_s << QByteArray("\x87\x8a");
    QTest::newRow("edge: last NEC-selected kanji")
        << QByteArray("\xee\xec") << units({0x9ED1}) << QByteArray("\xfc\x4b");
}

// Decoding the row's bytes must give the character, while encoding it must write the other code,
// so these rows are exactly the ones that do not round trip.
void tst_CodePage::preferredTwin()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, character);
    QFETCH(QByteArray, written);
    QCOMPARE(cp932::decode(bytes), character);
    QCOMPARE(cp932::encode(character).bytes, written);
}

// Each byte that starts no character decodes to one unit 0xDC00 plus the byte, e.g. 0x80 to
// 0xDC80. A lead byte whose next byte cannot complete a pair is escaped alone and decoding resumes
// at that next byte: 0x85 0x81 0x40 gives 0xDC85 and then the pair 0x81 0x40.
void tst_CodePage::undecodableBytesSurvive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("robustness: 0x80") << QByteArray("a\x80z") << units({'a', 0xDC80, 'z'});
    QTest::newRow("robustness: 0xA0") << QByteArray("\xa0") << units({0xDCA0});
    QTest::newRow("robustness: 0xFD 0xFE 0xFF")
        << QByteArray("\xfd\xfe\xff") << units({0xDCFD, 0xDCFE, 0xDCFF});
    QTest::newRow("robustness: lone lead byte at the end")
        << QByteArray("a\x93") << units({'a', 0xDC93});
    QTest::newRow("robustness: lead byte before CR LF")
        << QByteArray("\x81\r\n") << units({0xDC81, '\r', '\n'});
    QTest::newRow("robustness: lead byte before 0x7F")
        << QByteArray("\x81\x7f") << units({0xDC81, 0x7F});
    QTest::newRow("robustness: unassigned double-byte code")
        << QByteArray("\x85\x40") << units({0xDC85, '@'});
    QTest::newRow("robustness: stray lead byte before a character")
        << QByteArray("\x85\x81\x40") << units({0xDC85, 0x3000});
    QTest::newRow("robustness: damaged bytes inside Japanese text")
        << QByteArray("\x93\xfa\xff\x8b\x4c\x80") << units({0x65E5, 0xDCFF, 0x8A18, 0xDC80});

    QByteArray many;
    QString manyText;
    // 5000 repeats of a four-byte group give 20000 bytes and 15000 units, so escapes are checked
    // throughout a large buffer, not only at its edges.
    for (int i = 0; i < 5000; ++i) {
        many += QByteArray("\x93\xfa\x80x", 4);
        manyText += units({0x65E5, 0xDC80, 'x'});
    }
    QTest::newRow("robustness: thousands of bad bytes in one buffer") << many << manyText;
}

void tst_CodePage::undecodableBytesSurvive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(cp932::decode(bytes), text);
    // Each escape unit must encode back to its byte, and ok() must stay true, so escapes never
    // count as unencodable.
    const cp932::Encoded encoded = cp932::encode(text);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.bytes, bytes);
}

// Each offending character is listed once, in the order first seen, with a surrogate pair kept as
// its two units together; a lone surrogate, high or low, is reported as well.
void tst_CodePage::unencodableCharactersAreReported_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unencodable");
    QTest::newRow("robustness: emoji as a surrogate pair") << u"a😀b"_s << u"😀"_s;
    QTest::newRow("robustness: kanji outside the code page") << u"日丂記"_s << u"丂"_s;
    QTest::newRow("robustness: hangul and copyright sign") << u"한©"_s << u"한©"_s;
    QTest::newRow("robustness: each character once, in order of appearance")
        << u"丂x😀丂😀"_s << u"丂😀"_s;
    QTest::newRow("robustness: lone high surrogate")
        << units({'a', 0xD83D, 'b'}) << units({0xD83D});
    QTest::newRow("robustness: lone high surrogate at the end")
        << units({'a', 0xD83D}) << units({0xD83D});
    QTest::newRow("robustness: lone low surrogate below the byte range")
        << units({0xDC41}) << units({0xDC41});
    QTest::newRow("robustness: private-use character Windows gives 0xA0")
        << units({0xF8F0}) << units({0xF8F0});
}

void tst_CodePage::unencodableCharactersAreReported()
{
    QFETCH(QString, text);
    QFETCH(QString, unencodable);
    const cp932::Encoded encoded = cp932::encode(text);
    // ok() must be false as soon as anything is unencodable.
    QVERIFY(!encoded.ok());
    QCOMPARE(encoded.unencodable, unencodable);
    QVERIFY2(!encoded.bytes.contains('?'), "nothing is replaced by a question mark");
}

// Characters with no code of their own are written under the code of a character they resemble and
// still count as encoded. The yen sign and overline take the single bytes 0x5C and 0x7E, which
// knownCodes decodes as backslash and tilde, so neither round trips.
void tst_CodePage::lookAlikesBecomeTheirTwins_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nominal: wave dash") << units({0x301C}) << QByteArray("\x81\x60");
    QTest::newRow("nominal: minus sign") << units({0x2212}) << QByteArray("\x81\x7c");
    QTest::newRow("nominal: double vertical line") << units({0x2016}) << QByteArray("\x81\x61");
    QTest::newRow("nominal: cent, pound and not signs")
        << units({0xA2, 0xA3, 0xAC}) << QByteArray("\x81\x91\x81\x92\x81\xca");
    QTest::newRow("nominal: em dash") << units({0x2014}) << QByteArray("\x81\x5c");
    QTest::newRow("nominal: broken bar") << units({0xA6}) << QByteArray("\xfa\x55");
    QTest::newRow("edge: yen sign and overline take the ASCII codes")
        << units({0xA5, 0x203E}) << QByteArray("\x5c\x7e");
    QTest::newRow("edge: look-alike among other text") << units({0x65E5, 0x301C, 'a', 0x2212})
                                                       << QByteArray("\x93\xfa\x81\x60"
                                                                     "a\x81\x7c");
}

void tst_CodePage::lookAlikesBecomeTheirTwins()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const cp932::Encoded encoded = cp932::encode(text);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.bytes, bytes);
}

// QCoreApplication is enough: every check here works on bytes and strings alone.
QTEST_GUILESS_MAIN(tst_CodePage)
#include "tst_codepage.moc"
