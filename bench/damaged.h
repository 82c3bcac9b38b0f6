#pragma once

#include "harness.h"

#include <QString>
#include <vector>

namespace bench {

// Months without line breaks (a file of NUL bytes as a power cut leaves it, one 10 MB line):
// the time to show each and the longest event-loop pause meanwhile, beside the same bytes
// with a line break every 78 bytes shown by a bare QPlainTextEdit. Appends its rows; false
// when a month could not be written or did not read back unchanged.
bool damagedMonths(const QString &dataDir, bool quick, std::vector<Row> &rows);

} // namespace bench
