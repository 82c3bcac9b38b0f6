#pragma once

#include "platform/codepage.h"
#include "storage/fileerror.h"
#include "storage/stamp.h"

#include <QString>
#include <QStringView>
#include <optional>

// The diary's text as files hold it: code page 932 with CR LF line breaks, both ways.
namespace platform {

// Lines of text end at CR LF or at a lone CR; a lone LF is an ordinary character; the last
// line may lack a break, and a final break adds no empty line. Returns the text with every
// line followed by CR LF (empty text for no lines).
QString normalizeLineBreaks(QStringView text);

// Reads a text file in code page 932 as normalizeLineBreaks() describes.
std::optional<QString> readTextFile(const QString &path, storage::FileError *error = nullptr,
                                    storage::FileStamp *stamp = nullptr);

// Encodes the text followed by `lineEnds` CR LF pairs, in one buffer.
cp932::Encoded encodeWithBreaks(QStringView text, int lineEnds);

} // namespace platform
