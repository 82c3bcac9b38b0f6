#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>
#include <QStringView>
#include <optional>

namespace platform {

// Why a file operation failed, with a reason a Japanese user can act on.
struct FileError
{
    QString path;
    int code = 0; // errno, or 0 when no system call failed
    QString reason;

    // "<path>\n<reason>", for a message box.
    QString message() const;
};

// Reads the whole file; no size limit. Folders, devices and named pipes are refused.
std::optional<QByteArray> readFile(const QString &path, FileError *error = nullptr);

// Lines of text end at CR LF or at a lone CR; a lone LF is an ordinary character; the last
// line may lack a break, and a final break adds no empty line. Returns the text with every
// line followed by CR LF (empty text for no lines).
QString normalizeLineBreaks(QStringView text);

// Reads a text file in code page 932 as normalizeLineBreaks() describes.
std::optional<QString> readTextFile(const QString &path, FileError *error = nullptr);

// Replaces the file's whole content, all or nothing: the bytes go to a temporary file in the
// same folder, which is flushed to disk and renamed over the old file, and the folder is
// synced. On failure the old file is left exactly as it was and no temporary file remains.
// An existing file keeps its permissions (and, where allowed, its owner); a new one gets
// newFilePermissions, or 0666 less the umask when none are given. A path that exists and is
// not a regular file is refused, and so is a file the caller may not write (renaming would
// otherwise replace a read-only file). A symbolic link stays a link: the file it names is
// replaced. Should only the final folder sync fail, the new content is already in place and
// the failure is still reported; writing again is harmless.
std::optional<FileError>
writeFileAtomically(const QString &path, QByteArrayView bytes,
                    std::optional<QFileDevice::Permissions> newFilePermissions = std::nullopt);

// Appends to the end of the file, creating it when missing (0666 less the umask), all or
// nothing: the bytes are flushed to disk before it returns, and on failure the file is cut
// back to its old length (or removed, if this call created it). Only the new bytes are
// written, however long the file. A path that is not a regular file is refused.
std::optional<FileError> appendToFile(const QString &path, QByteArrayView bytes);

} // namespace platform
