#pragma once

#include "storage/fileerror.h"
#include "storage/stamp.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <optional>

// The diary's month files: plain text in code page 932 with CR LF line ends, one file per
// month in the application folder, named "yyyymm.ntd".
namespace diary {

// Why a save did not happen. Either the text holds characters code page 932 cannot store
// (then no file was touched), or the file could not be written (then it is as it was).
struct SaveFailure
{
    QString unencodable; // the refused characters, each once, in order of appearance
    std::optional<storage::FileError> ioError;

    // The text for the message box: what went wrong and what the user can do about it.
    QString message() const;
};

// The application folder (with its trailing separator), the date as "yyyymm", ".ntd".
QString monthFilePath(const QString &applicationFolder, QDate date);

// Adds the text, CR LF and CR LF at the very end of the file, creating it when missing.
// All or nothing: on failure the file keeps its old content.
std::optional<SaveFailure> appendMonthFile(const QString &path, QStringView text);
// Whether the month file ends with text exactly as appendMonthFile appends it: a save of it
// that was cut short has reached the file after all.
bool monthEndsWithEntry(const QString &path, QStringView text);

// Replaces the file's content with the text and one CR LF, creating it when missing.
// Atomic: on failure the old file is left exactly as it was. With `shown`: refuses (nothing
// written) unless the file is still what the show read, or still missing when it was missing.
// `written` receives the stamp of the new content, for guarding a later overwrite.
std::optional<SaveFailure> overwriteMonthFile(const QString &path, QStringView text,
                                              const storage::FileStamp *shown = nullptr,
                                              storage::FileStamp *written = nullptr,
                                              qint64 *keptForeignBytes = nullptr);

// The whole file with every line ended by CR LF (a line ends at CR LF or a lone CR; a lone LF
// is an ordinary character; a final break adds no empty line). Bytes that are not valid
// code page 932 come back unchanged when the text is saved again. nullopt when the file cannot
// be opened or a read fails; error->missing() tells that there is no such file. `stamp`
// records what was read, for the overwrite's guard.
std::optional<QString> readMonthFile(const QString &path, storage::FileError *error = nullptr,
                                     storage::FileStamp *stamp = nullptr);

} // namespace diary
