#include "storage/replace.h"

#include "storage/append.h"
#include "storage/inplace.h"
#include "storage/io.h"

#include <QFile>
#include <cerrno>
#include <cstdio> // renameat2
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

namespace {

// A new content has no name until it is complete and on disk (O_TMPFILE); it then gets
// "." + the file's name + this + the 16 hex digits of its XXH64 for the moment before the
// rename, so that start-up can prove a leftover is Velmora's own, whole, and removable.
// Where the file system has no O_TMPFILE, six random characters stand for the hash: such a
// leftover cannot be proven and stays.
using io::kTemporaryInfix;

// The bytes another program appended to the old file (the fd still open on it) between the
// check and the rename; empty when it did not grow.
QByteArray grownSince(int fd, qint64 checkedSize)
{
    struct stat now;
    if (fd < 0 || ::fstat(fd, &now) != 0 || now.st_size <= checkedSize)
        return {};
    QByteArray tail(now.st_size - checkedSize, Qt::Uninitialized);
    if (io::preadAll(fd, tail, checkedSize) != 0)
        return {};
    return tail;
}

} // namespace

std::optional<FileError> writeFileAtomically(const QString &path, QByteArrayView bytes,
                                             const WriteOptions &options)
{
    const auto fail = [&](int code) { return io::failure(path, code, Access::Write); };
    // A month replaced under a committed append not yet settled would no longer prove it.
    finishAppends();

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
    const QByteArray prefix = folder + "/." + io::nameOf(target) + kTemporaryInfix;
    QByteArray temporary;
    io::Descriptor fd(io::openRetrying(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    const bool unnamed = fd.get() >= 0;
    if (!unnamed) {
        temporary = prefix + "XXXXXX";
        fd.reset(::mkostemp(temporary.data(), O_CLOEXEC));
        if (fd.get() < 0)
            return fail(errno);
    }

    const auto discard = [&](int code) {
        fd.reset();
        if (!temporary.isEmpty())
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
    // The stamp and the temporary's name take the same hash: one pass over the bytes.
    const quint64 hash = options.writtenStamp || unnamed ? contentHash(bytes) : 0;
    // Neither the rename nor the close changes what the stamp compares.
    FileStamp written{FileStamp::State::Read};
    if (options.writtenStamp) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0)
            return discard(errno);
        guard::fillStamp(written, st);
        written.hash = hash;
    }
    if (unnamed) {
        temporary = prefix + QByteArray::number(hash, 16).rightJustified(16, '0');
        int linked = io::linkUnnamed(fd.get(), temporary);
        if (linked == EEXIST) {
            // An earlier leftover of these same bytes.
            ::unlink(temporary.constData());
            linked = io::linkUnnamed(fd.get(), temporary);
        }
        if (linked != 0) {
            temporary.clear();
            return discard(linked);
        }
    }
    if (const int code = io::closeChecked(fd))
        return discard(code);
    // The guard's answer must still hold at the rename: another program may have written
    // since (without Velmora's lock); then nothing is replaced.
    if (options.unchangedSince && exists) {
        struct stat now;
        if (::fstat(locked.get(), &now) != 0 || now.st_size != old.st_size ||
            io::modifiedNs(now) != io::modifiedNs(old)) {
            if (std::optional<FileError> changed =
                    guard::compareWithStamp(path, *options.unchangedSince, &now, locked.get())) {
                ::unlink(temporary.constData());
                return changed;
            }
        }
    }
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
    const int synced = io::syncFolder(folder);
    // Bytes another program appended to the old file in the last moment (it had the file open
    // before the rename) are not lost: they follow the new content, and the caller says so.
    if (const QByteArray grown = exists ? grownSince(locked.get(), old.st_size) : QByteArray();
        !grown.isEmpty()) {
        io::Descriptor again(io::openRetrying(target, O_WRONLY | O_APPEND | O_CLOEXEC));
        int code = again.get() < 0 ? errno : io::writeAll(again.get(), grown);
        if (code == 0 && ::fsync(again.get()) != 0)
            code = errno;
        if (code != 0) {
            FileError error = fail(code);
            error.reason += u"\n上書きの間にほかのプログラムが書き足した内容を残せませんでした。"_s;
            return error;
        }
        if (options.keptForeignBytes)
            *options.keptForeignBytes = grown.size();
        // The stamp stays that of the caller's bytes alone: the file now holds more than the
        // caller has, and a later guarded write must not pass over it.
    }
    if (synced != 0)
        return fail(synced);
    return std::nullopt;
}

} // namespace storage
