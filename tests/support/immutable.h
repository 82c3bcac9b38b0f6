#pragma once

#include <QString>

// Sets or clears the immutable attribute of a file or folder, which even root cannot write
// past. Empty on success, else what failed; a file system without the attribute fails.
QString setImmutable(const QString &path, bool on);
