#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QString>
#include <QStringView>
#include <cerrno>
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
    // The one failure a show command passes over silently: there is no such file.
    bool missing() const { return code == ENOENT; }
};

// What a read saw of a file: enough to tell later whether it is still that file with those
// bytes. Missing: it did not exist; Unreadable: it existed but could not be read.
struct FileStamp
{
    enum class State
    {
        Missing,
        Unreadable,
        Read
    } state = State::Missing;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 hash = 0; // of the bytes read

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// Reads the whole file; no size limit. Folders, devices, named pipes and the kernel's own
// pseudo files are refused. Running out of memory is reported (ENOMEM), never fatal.
std::optional<QByteArray> readFile(const QString &path, FileError *error = nullptr,
                                   FileStamp *stamp = nullptr);

// Lines of text end at CR LF or at a lone CR; a lone LF is an ordinary character; the last
// line may lack a break, and a final break adds no empty line. Returns the text with every
// line followed by CR LF (empty text for no lines).
QString normalizeLineBreaks(QStringView text);

// Reads a text file in code page 932 as normalizeLineBreaks() describes.
std::optional<QString> readTextFile(const QString &path, FileError *error = nullptr,
                                    FileStamp *stamp = nullptr);

// nullopt while the file at path is still what `stamp` saw (or still missing when it was
// missing); otherwise a FileError whose Japanese reason says what changed.
std::optional<FileError> checkUnchanged(const QString &path, const FileStamp &stamp);

struct WriteOptions
{
    // For a file that does not exist yet; an existing file keeps its own permissions.
    QFileDevice::Permissions newFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // When set, the write is refused (nothing written) unless the file is still what this
    // stamp saw; a file that was missing then must still be missing, and is created.
    const FileStamp *unchangedSince = nullptr;
    // The name at the path is replaced by the new file whatever it is linked to: a symbolic
    // link is replaced itself and whatever it named is never written, and other names of a
    // hard-linked file keep the old content. Otherwise a symbolic link stays a link and the
    // file it names gets the new content, and so do all names of a file with several.
    bool replaceLinks = false;
    // When set, receives the stamp of the file as written, as a read of it would give: a
    // caller can go on guarding later writes without reading the file again.
    FileStamp *writtenStamp = nullptr;
};

// Replaces the file's whole content, all or nothing: the bytes go to a temporary file in the
// same folder, which is flushed to disk and renamed over the old file, and the folder is
// synced. On failure the old file is left exactly as it was and no temporary file remains.
// An existing file keeps its permissions (and, where allowed, its owner). A path that exists
// and is not a regular file is refused, and so is a file the caller may not write (renaming
// would otherwise replace a read-only file). A file with a second name (a hard link), which a
// rename would split from the new content, is rewritten in place instead, every name keeping
// it: its old content is first copied durably beside it (".<name>.velmora-backup.XXXXXX",
// owner-only) and put back should the rewrite fail; the copy goes once the new content is on
// disk (see restoreInterruptedOverwrites). The file is locked against Velmora's own appends
// meanwhile. Should only the final folder sync fail, the new content is already in place and
// the failure is still reported; writing again is harmless.
std::optional<FileError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                             const WriteOptions &options = {});

// Appends to the end of the file, creating it (owner-only) when missing, all or nothing (a
// new file is made whole and then given its name, where the file system allows):
// the file is locked for the whole call, the bytes are flushed to disk before it returns,
// and on failure exactly the bytes this call wrote are cut off again, as long as they are
// still the file's last bytes; no path is ever removed. A note beside the file records the
// append while it runs, so that an append cut short (the program killed, the power gone)
// is cut back before the next append builds on it. Only the new bytes are written, however
// long the file. A path that is not a regular file is refused.
std::optional<FileError> appendToFile(const QString &path, QByteArrayView bytes);

// Cuts back appends that were cut short in the folder's files, as the next append would.
// Called at start-up once the folder's lock is held.
void repairInterruptedAppends(const QString &folder);

// Settles the copies that in-place overwrites (of hard-linked files) left in the folder when
// they were cut short: where the file may be torn, the old content is put back over it, and
// the copy removed; where the file was not yet touched or already holds all of the new
// content, the copy is only removed. A copy whose file is gone or was replaced stays.
void restoreInterruptedOverwrites(const QString &folder);

// Removes leftover temporary files of Velmora's own atomic writes (its exact naming
// pattern, for month files, the password file and any file written atomically) in the
// folder, after restoreInterruptedOverwrites(); touches nothing else. Called at start-up
// once the folder's lock is held.
void removeLeftoverTemporaries(const QString &folder);

} // namespace platform
