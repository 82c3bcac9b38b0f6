#include "platform/textcodec.h"

#include "storage/read.h"
#include "storage/stamp.h"

#include <new>

namespace platform {

QString normalizeLineBreaks(QStringView text)
{
    QString lines;
    if (text.isEmpty())
        return lines;
    // Usually every line already ends in CR LF and only a missing last break adds to it.
    lines.reserve(text.size() + 2);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype cr = text.indexOf(u'\r', start);
        const qsizetype end = cr < 0 ? text.size() : cr;
        lines.append(text.sliced(start, end - start));
        lines.append(u"\r\n");
        if (cr < 0)
            break;
        start = cr + 1;
        if (start < text.size() && text[start] == u'\n')
            ++start;
    }
    return lines;
}

std::optional<QString> readTextFile(const QString &path, storage::FileError *error,
                                    storage::FileStamp *stamp)
{
    std::optional<QByteArray> bytes = storage::readFile(path, error, stamp);
    if (!bytes)
        return std::nullopt;
    try {
        // CP932 trail bytes are never CR or LF, so breaks are found after decoding the whole.
        QString decoded = cp932::decode(*bytes);
        bytes.reset();
        return normalizeLineBreaks(decoded);
    } catch (const std::bad_alloc &) {
        if (error)
            *error = storage::FileError{path, ENOMEM,
                                        storage::reasonForErrno(ENOMEM, storage::Access::Read)};
        if (stamp)
            *stamp = storage::FileStamp{storage::FileStamp::State::Unreadable};
        return std::nullopt;
    }
}

cp932::Encoded encodeWithBreaks(QStringView text, int lineEnds)
{
    cp932::Encoded encoded = cp932::encode(text);
    if (encoded.ok()) {
        for (int i = 0; i < lineEnds; ++i)
            encoded.bytes.append("\r\n", 2);
    }
    return encoded;
}

} // namespace platform
