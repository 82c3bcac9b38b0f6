#include "platform/codepage.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <optional>
#include <vector>

namespace platform::cp932 {

namespace {

// glibc's "CP932" is Microsoft's table (0x8160 is U+FF5E, 0x5C stays a backslash); its
// "SHIFT_JIS" is strict JIS and must not be used here. Its preferred codes for the 398
// duplicated double-byte codes already match Windows (NEC row 13 before the IBM extension,
// JIS X 0208 before NEC row 13, the IBM extension before the NEC-selected rows), so no
// fix-up table is needed.
constexpr const char *kCodePage = "CP932";
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *kUtf16 = "UTF-16LE";
#else
constexpr const char *kUtf16 = "UTF-16BE";
#endif

constexpr char16_t kByteSurrogateBase = 0xDC00;

// One converter per direction and thread: iconv_open costs far more than a short conversion.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; returns 0 or the errno that stopped it.
    int convert(const char *&in, size_t &inLeft, char *&out, size_t &outLeft)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char *input = const_cast<char *>(in);
        const size_t result = iconv(m_cd, &input, &inLeft, &out, &outLeft);
        in = input;
        return result == static_cast<size_t>(-1) ? errno : 0;
    }

private:
    iconv_t m_cd;
};

Converter &encoder()
{
    thread_local Converter converter(kCodePage, kUtf16);
    return converter;
}

// Decoding by table: glibc's CP932 conversion is asked once for every code and its answers are
// kept, so that decoding gives exactly what iconv gives, at a fraction of iconv's cost per
// character (which shows with month files of many megabytes).
struct DecodeTable
{
    enum Kind : uchar
    {
        Invalid,
        Single,
        Lead,
    };
    std::array<Kind, 256> kind{};
    std::array<char16_t, 256> single{};
    // Lead byte << 8 | trail byte; 0 where the pair is not a character.
    std::vector<char16_t> pairs = std::vector<char16_t>(0x10000, 0);
    bool asciiIsIdentity = true;
};

DecodeTable buildDecodeTable()
{
    DecodeTable table;
    Converter converter(kUtf16, kCodePage);
    // Converts `in`; returns the units written, or -1 with the errno in `error`.
    const auto convert = [&](const char *in, size_t inLeft, char16_t *out, size_t outUnits,
                             int &error) -> qsizetype {
        char *o = reinterpret_cast<char *>(out);
        size_t outLeft = outUnits * sizeof(char16_t);
        error = converter.valid() ? converter.convert(in, inLeft, o, outLeft) : EILSEQ;
        return error ? -1 : qsizetype(outUnits - outLeft / sizeof(char16_t));
    };

    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        char16_t unit[2];
        int error = 0;
        if (convert(&byte, 1, unit, 2, error) == 1) {
            table.kind[b] = DecodeTable::Single;
            table.single[b] = unit[0];
        } else if (error == EINVAL) {
            table.kind[b] = DecodeTable::Lead; // a character that needs a second byte
        }
        if (b < 0x80 && (table.kind[b] != DecodeTable::Single || table.single[b] != b))
            table.asciiIsIdentity = false;
    }

    // Every lead byte with every trail byte, one call a pair: under a millisecond, once.
    for (int lead = 0; lead < 256; ++lead) {
        if (table.kind[lead] != DecodeTable::Lead)
            continue;
        for (int trail = 0; trail < 256; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            char16_t unit[2];
            int error = 0;
            if (convert(pair, 2, unit, 2, error) == 1)
                table.pairs[lead << 8 | trail] = unit[0];
        }
    }
    return table;
}

const DecodeTable &decodeTable()
{
    static const DecodeTable table = buildDecodeTable();
    return table;
}

// Characters other programs (and other Unicode mappings of Shift_JIS) use for what CP932
// holds under a neighbouring code point. glibc takes most of these itself; mapping them here
// keeps the result independent of its tables.
char16_t cp932Twin(char16_t c)
{
    switch (c) {
    case 0x301C:
        return 0xFF5E; // WAVE DASH to FULLWIDTH TILDE
    case 0x2212:
        return 0xFF0D; // MINUS SIGN to FULLWIDTH HYPHEN-MINUS
    case 0x2016:
        return 0x2225; // DOUBLE VERTICAL LINE to PARALLEL TO
    case 0x00A2:
        return 0xFFE0; // CENT SIGN
    case 0x00A3:
        return 0xFFE1; // POUND SIGN
    case 0x00AC:
        return 0xFFE2; // NOT SIGN
    case 0x2014:
        return 0x2015; // EM DASH to HORIZONTAL BAR
    case 0x00A6:
        return 0xFFE4; // BROKEN BAR
    default:
        return c;
    }
}

// Encoding by table, the same way: glibc names the code of every character that decoding can
// produce, look-alikes share their twin's code, and the bytes decode() kept as surrogates are
// themselves. Anything else (a one-way mapping such as U+00A5, or a character outside the code
// page) is rare and asks glibc on the spot.
constexpr quint16 kAskGlibc = 0xFFFF; // no CP932 code has 0xFF as its first byte

struct EncodeTable
{
    // A code below 0x100 is one byte, any other code two bytes, first byte high.
    std::vector<quint16> codes = std::vector<quint16>(0x10000, kAskGlibc);
};

// glibc's code for one code unit, or nullopt.
std::optional<quint16> askGlibc(Converter &converter, char16_t unit)
{
    const char *in = reinterpret_cast<const char *>(&unit);
    size_t inLeft = sizeof unit;
    char bytes[4];
    char *out = bytes;
    size_t outLeft = sizeof bytes;
    if (!converter.valid() || converter.convert(in, inLeft, out, outLeft) != 0)
        return std::nullopt;
    switch (out - bytes) {
    case 1:
        return quint16(uchar(bytes[0]));
    case 2:
        return quint16(uchar(bytes[0]) << 8 | uchar(bytes[1]));
    default:
        return std::nullopt;
    }
}

EncodeTable buildEncodeTable()
{
    const DecodeTable &decoding = decodeTable();
    std::vector<bool> decodable(0x10000, false);
    for (int b = 0; b < 256; ++b) {
        if (decoding.kind[b] == DecodeTable::Single)
            decodable[decoding.single[b]] = true;
    }
    // An empty pair is 0, which must not unmark NUL, the single byte 0x00.
    for (char16_t unit : decoding.pairs) {
        if (unit != 0)
            decodable[unit] = true;
    }

    EncodeTable table;
    // One call a character (about 7,900 of them), so that characters with two codes get the
    // one glibc writes, which is the one Windows writes.
    Converter converter(kCodePage, kUtf16);
    for (int unit = 0; unit < 0x10000; ++unit) {
        if (decodable[unit]) {
            if (const std::optional<quint16> code = askGlibc(converter, char16_t(unit)))
                table.codes[unit] = *code;
        }
    }
    for (int unit = 0; unit < 0x10000; ++unit) {
        const char16_t twin = cp932Twin(char16_t(unit));
        if (twin != unit)
            table.codes[unit] = table.codes[twin];
    }
    for (int byte = 0x80; byte < 0x100; ++byte)
        table.codes[kByteSurrogateBase + byte] = quint16(byte);
    return table;
}

const EncodeTable &encodeTable()
{
    static const EncodeTable table = buildEncodeTable();
    return table;
}

} // namespace

QString decode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};

    const DecodeTable &table = decodeTable();
    // Every byte yields at most one UTF-16 code unit: CP932 maps only into the BMP.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
    char16_t *out = begin;
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = in + bytes.size();
    while (in != end) {
        // Runs of ASCII (line breaks, digits, Latin words) eight bytes at a time.
        if (table.asciiIsIdentity && end - in >= 8) {
            quint64 eight;
            std::memcpy(&eight, in, sizeof eight);
            if ((eight & 0x8080808080808080ULL) == 0) {
                for (int i = 0; i < 8; ++i)
                    out[i] = in[i];
                in += 8;
                out += 8;
                continue;
            }
        }
        const uchar byte = *in;
        if (table.kind[byte] == DecodeTable::Single) {
            *out++ = table.single[byte];
            ++in;
            continue;
        }
        if (table.kind[byte] == DecodeTable::Lead && end - in >= 2) {
            if (const char16_t unit = table.pairs[byte << 8 | in[1]]) {
                *out++ = unit;
                in += 2;
                continue;
            }
        }
        // A byte that is not valid CP932 (or a lead byte without its trail byte) is kept as
        // a lone surrogate that encode() turns back into the same byte; decoding resumes
        // with the next byte, which may start a valid character of its own.
        *out++ = byte < 0x80 ? char16_t(byte) : char16_t(kByteSurrogateBase + byte);
        ++in;
    }
    text.truncate(out - begin);
    return text;
}

Encoded encode(QStringView text)
{
    Encoded result;
    if (text.isEmpty())
        return result;

    const EncodeTable &table = encodeTable();
    // Every encodable code unit yields at most two bytes.
    result.bytes = QByteArray(text.size() * 2, Qt::Uninitialized);
    char *const begin = result.bytes.data();
    char *out = begin;
    const char16_t *const units = text.utf16();
    const qsizetype size = text.size();

    QSet<char32_t> seen;
    for (qsizetype at = 0; at < size;) {
        const char16_t unit = units[at];
        const quint16 code = table.codes[unit];
        if (code < 0x100) {
            *out++ = char(code);
            ++at;
            continue;
        }
        if (code != kAskGlibc) {
            *out++ = char(code >> 8);
            *out++ = char(code & 0xFF);
            ++at;
            continue;
        }
        if (!QChar::isSurrogate(unit)) {
            if (const std::optional<quint16> asked = askGlibc(encoder(), cp932Twin(unit))) {
                if (*asked >= 0x100)
                    *out++ = char(*asked >> 8);
                *out++ = char(*asked & 0xFF);
                ++at;
                continue;
            }
        }
        // Outside the code page: a character beyond the BMP (a surrogate pair), a lone
        // surrogate, or a BMP character CP932 does not have.
        qsizetype length = 1;
        char32_t character = unit;
        if (QChar::isHighSurrogate(unit) && at + 1 < size && QChar::isLowSurrogate(units[at + 1])) {
            character = QChar::surrogateToUcs4(unit, units[at + 1]);
            length = 2;
        }
        if (!seen.contains(character)) {
            seen.insert(character);
            result.unencodable.append(QStringView(units + at, length));
        }
        at += length;
    }
    result.bytes.truncate(out - begin);
    return result;
}

} // namespace platform::cp932
