#include "storage/replace.h"

#include "storage/inplace.h"
#include "storage/io.h"

#include <QFile>
#include <cerrno>
#include <cstdio> // renameat2
#include <fcntl.h>
#include <unistd.h>

namespace storage {

namespace {

// Velmora's own temporary files: "." + the file's name + this + six random characters.
constexpr char kTemporaryInfix[] = ".velmora-tmp.";

} // namespace

std::optional<FileError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                             const WriteOptions &options)
{
    const auto fail = [&](int code) { return io::failure(path, code, Access::Write); };

    QByteArray target = QFile::encodeName(path);
    if (!options.replaceLinks) {
        if (const std::optional<int> code = io::resolveLinks(target))
            return fail(*code);
    }

    // Lock the file that is there, so that no append of Velmora's lands in it between the
    // check below and the rename, to vanish with it.
    struct stat old;
    bool exists = false;
    io::Descriptor locked;
    {
        struct stat seen;
        if (::lstat(target.constData(), &seen) != 0) {
            if (errno != ENOENT)
                return fail(errno);
        } else if (S_ISLNK(seen.st_mode)) {
            // Only with replaceLinks: the link goes, whatever it names stays as it is.
        } else if (!S_ISREG(seen.st_mode)) {
            return io::notRegularFile(path, seen);
        } else {
            // Only a file with several names is ever rewritten in place.
            if (seen.st_nlink > 1 && !options.replaceLinks)
                inplace::settleBackupsOf(target);
            int code = io::openLocked(target, O_RDONLY, locked, old);
            if (code == EACCES)
                code = io::openLocked(target, O_WRONLY, locked, old);
            if (code == -1)
                return io::notRegularFile(path);
            if (code != 0 && code != ENOENT)
                return fail(code);
            exists = code == 0;
        }
    }
    // Renaming would replace a file the user made read-only; refuse as opening it would.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return fail(errno);
    if (options.unchangedSince) {
        if (std::optional<FileError> changed = guard::compareWithStamp(
                path, *options.unchangedSince, exists ? &old : nullptr, locked.get()))
            return changed;
    }
    // A rename would leave the file's other names (hard links) with the old content.
    if (exists && old.st_nlink > 1 && !options.replaceLinks)
        return inplace::overwrite(path, target, old, bytes, options.writtenStamp);

    const QByteArray folder = io::folderOf(target);
    QByteArray temporary = folder + "/." + io::nameOf(target) + kTemporaryInfix + "XXXXXX";
    io::Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errno);

    const auto discard = [&](int code) {
        fd.reset();
        ::unlink(temporary.constData());
        return fail(code);
    };

    if (const int code = io::writeAll(fd.get(), bytes))
        return discard(code);
    const mode_t mode = exists ? (old.st_mode & 07777) : io::modeBits(options.newFilePermissions);
    if (::fchmod(fd.get(), mode) != 0)
        return discard(errno);
    // Keep the owner when root (or a group member) rewrites another's file; where this is
    // not permitted the file simply belongs to the writer, as a new file would.
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) == 0)
            ::fchmod(fd.get(), mode); // chown clears set-id bits
    }
    // fsync rather than fdatasync: the permissions must reach the disk with the data.
    if (::fsync(fd.get()) != 0)
        return discard(errno);
    // Neither the rename nor the close changes what the stamp compares.
    FileStamp written{FileStamp::State::Read};
    if (options.writtenStamp) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return discard(errno);
        guard::fillStamp(written, st);
        written.hash = contentHash(bytes);
    }
    if (const int code = io::closeChecked(fd))
        return discard(code);
    // A file that was missing when shown must not be replaced should it appear meanwhile.
    const bool mustBeNew =
        options.unchangedSince && options.unchangedSince->state == FileStamp::State::Missing;
    int renamed = mustBeNew ? ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD,
                                          target.constData(), RENAME_NOREPLACE)
                            : ::rename(temporary.constData(), target.constData());
    if (renamed != 0 && mustBeNew && errno == EINVAL) // not supported by this file system
        renamed = ::rename(temporary.constData(), target.constData());
    if (renamed != 0) {
        if (mustBeNew && errno == EEXIST) {
            ::unlink(temporary.constData());
            const FileStamp missing; // the file appeared: nothing else is compared
            struct stat appeared = {};
            return guard::compareWithStamp(path, missing, &appeared, -1).value_or(fail(EEXIST));
        }
        return discard(errno);
    }
    if (options.writtenStamp)
        *options.writtenStamp = written;
    // The new content is in place; only its surviving a power cut is still open. A failure
    // is reported all the same, and writing again is harmless.
    if (const int code = io::syncFolder(folder))
        return fail(code);
    return std::nullopt;
}

} // namespace storage
