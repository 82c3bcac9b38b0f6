#include "platform/codepage.h"

namespace platform::cp932 {

QString decode(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes);
}

Encoded encode(QStringView text)
{
    return {text.toLatin1(), {}};
}

} // namespace platform::cp932
