#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

// Checks before and after a month file is shown: sizes no diary month reaches, memory that
// would run out, and the remains of a file that a crash or a power cut left behind.
namespace diary {

// Above this a file is no month of a diary as people write one; the user is asked first.
constexpr qint64 kLargeMonthBytes = 64LL * 1024 * 1024;

// What showing a file of `fileBytes` takes in memory at its peak: the bytes, the decoded text,
// its copy with normalised breaks and the editor's document. Measured at about 8.3 times the
// file; the margin keeps the estimate on the safe side.
qint64 memoryToShow(qint64 fileBytes);

// "1.5 GB", "120 MB", "800 kB": a size the way a person reads it.
QString readableSize(qint64 bytes);

// True when more than half of the text's characters are NUL, as a file whose blocks were
// never written before the power went (the zeros stay as they are; this only tells).
bool mostlyNul(QStringView text);

} // namespace diary
