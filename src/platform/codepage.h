#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Code page 932 (the Microsoft variant of Shift_JIS) through glibc iconv.
namespace platform::cp932 {

// Decodes the whole buffer. A byte that is not valid CP932 (0x80, 0xA0, 0xFD-0xFF, a lead
// byte without a proper trail byte) becomes the lone surrogate U+DC00 + byte, which encode()
// turns back into that same byte: showing and re-saving a damaged file changes none of them.
QString decode(QByteArrayView bytes);

struct Encoded
{
    QByteArray bytes;
    // Every distinct character CP932 cannot hold, in order of first appearance; callers
    // refuse to write when this is not empty.
    QString unencodable;
    bool ok() const { return unencodable.isEmpty(); }
};

// Encodes text. Usual look-alikes from other programs are first mapped to their CP932 twins
// (U+301C to U+FF5E, U+2212 to U+FF0D, U+2016 to U+2225, and the like); as on Windows, U+00A5
// and U+203E become 0x5C and 0x7E, which Japanese fonts show as the yen sign and overline.
// A character with two codes gets the one Windows writes (0xED40 reads as U+7E8A and is
// written as 0xFA5C). A lone surrogate U+DC80..U+DCFF is written as its byte; any other lone
// surrogate, and every character outside the code page, is reported in unencodable and left
// out of bytes.
Encoded encode(QStringView text);

} // namespace platform::cp932
