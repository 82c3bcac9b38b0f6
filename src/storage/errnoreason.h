#pragma once

#include <QString>

namespace storage {

// Whether the failed step was reading or writing: a few reasons read differently for each.
enum class Access
{
    Read,
    Write
};

// A short Japanese sentence for a system error number, true to the cause; numbers without
// a sentence of their own are shown with the number, never with the C library's English.
QString reasonForErrno(int code, Access access);

} // namespace storage
