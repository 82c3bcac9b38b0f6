/*
 * Computes a 64-bit content hash and uses it, with the file's size, to decide whether a file still
 * holds what was shown. The hash is taken block by block, each block's XXH64 being seeded with the
 * hash so far. contentHash does this over bytes in memory and hashFrom over a descriptor, and both
 * split at kHashBlock, so the same content gives the same number either way. fillStamp records
 * identity, size and time, and compareWithStamp checks the stamp's state, then the size, and only
 * then rereads the file to compare hashes.
 */
#include "storage/stamp.h"

#include "storage/io.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace storage {

namespace {

// XXH64: fast, and fixed by its published definition, unlike qHash, whose value depends on
// the process's seed and on the CPU's instructions.
constexpr quint64 kP1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 kP3 = 0x165667B19E3779F9ULL;
constexpr quint64 kP4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 kP5 = 0x27D4EB2F165667C5ULL;

// Every call here passes r between 1 and 31, which keeps both shifts below 64.
quint64 rotl(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// Little-endian reads give the same hash whatever the CPU's byte order.
quint64 read64(const uchar *p)
{
    return qFromLittleEndian<quint64>(p);
}

quint64 read32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

quint64 round(quint64 acc, quint64 input)
{
    acc += input * kP2;
    acc = rotl(acc, 31);
    return acc * kP1;
}

quint64 mergeRound(quint64 acc, quint64 value)
{
    acc ^= round(0, value);
    return acc * kP1 + kP4;
}

// Stripes of 32 bytes feed four accumulators; the remaining bytes, fewer than 32, are folded 8,
// then 4, then 1 at a time, and the closing shifts and multiplies mix the result. For example, 45
// bytes take one stripe, one 8-byte step, one 4-byte step and one single byte.
quint64 xxh64(QByteArrayView bytes, quint64 seed)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    quint64 h;
    if (bytes.size() >= 32) {
        quint64 v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
        for (const uchar *limit = end - 32; p <= limit; p += 32) {
            v1 = round(v1, read64(p));
            v2 = round(v2, read64(p + 8));
            v3 = round(v3, read64(p + 16));
            v4 = round(v4, read64(p + 24));
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = mergeRound(h, v1);
        h = mergeRound(h, v2);
        h = mergeRound(h, v3);
        h = mergeRound(h, v4);
    } else {
        h = seed + kP5;
    }
    h += quint64(bytes.size());
    for (; p + 8 <= end; p += 8) {
        h ^= round(0, read64(p));
        h = rotl(h, 27) * kP1 + kP4;
    }
    if (p + 4 <= end) {
        h ^= read32(p) * kP1;
        h = rotl(h, 23) * kP2 + kP3;
        p += 4;
    }
    for (; p < end; ++p) {
        h ^= *p * kP5;
        h = rotl(h, 11) * kP1;
    }
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

constexpr quint64 kHashSeed = 0;

const QString kNothingWritten = u"ファイルには何も書き込んでいません。"_s;

// Code 0 because no system call failed; the fixed note that nothing was written follows the given
// reason.
FileError changedSinceShown(const QString &path, const QString &what)
{
    return FileError{path, 0, what + kNothingWritten};
}

} // namespace

namespace guard {

quint64 hashStep(quint64 hash, QByteArrayView block)
{
    return xxh64(block, hash);
}

// Rewinds first, so the hash covers the whole file whatever the descriptor's position. The inner
// loop fills a block unless end of file comes, so short reads do not move the block boundaries. An
// empty file still hashes one empty block, and a file of exactly kHashBlock bytes ends on a
// second, empty read that is not hashed.
int hashFrom(int fd, quint64 &hash)
{
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    QByteArray block(kHashBlock, Qt::Uninitialized);
    hash = kHashSeed;
    bool first = true;
    for (;;) {
        qsizetype filled = 0;
        while (filled < kHashBlock) {
            const ssize_t got =
                ::read(fd, block.data() + filled, static_cast<size_t>(kHashBlock - filled));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (got == 0)
                break;
            filled += got;
        }
        if (filled > 0 || first)
            hash = hashStep(hash, QByteArrayView(block).first(filled));
        first = false;
        if (filled < kHashBlock)
            return 0;
    }
}

// Hash and state are left to the caller, who sets them from the bytes actually read.
void fillStamp(FileStamp &stamp, const struct stat &st)
{
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = io::modifiedNs(st);
}

// Unreadable always refuses, and Missing passes only while there is still no file. For Read, a
// vanished file refuses, then a size difference refuses without reading anything, and only equal
// sizes cost a full rehash through fd.
std::optional<FileError> compareWithStamp(const QString &path, const FileStamp &stamp,
                                          const struct stat *current, int fd)
{
    switch (stamp.state) {
    case FileStamp::State::Unreadable:
        return changedSinceShown(path,
                                 u"表示したときにこのファイルを読み取れなかったため、上書きすると"
                                 u"読めなかった内容が失われるおそれがあります。"_s);
    case FileStamp::State::Missing:
        if (!current)
            return std::nullopt;
        return changedSinceShown(path, u"表示した後に、このファイルが作られました。"
                                       u"上書きするとその内容が失われます。"_s);
    case FileStamp::State::Read:
        break;
    }
    if (!current)
        return changedSinceShown(
            path, u"表示した後に、このファイルが削除されたか名前が変えられました。"_s);
    const QString changed = u"表示した後に、このファイルの内容がほかで変更されました。"
                            u"上書きするとその変更が失われます。"_s;
    // Only the bytes count: a touch, a copy back or a sync tool's identical rewrite (a new
    // inode, a new time) changes nothing the user could lose, and a stamp restored after a
    // restart or on another computer has other device and inode numbers.
    if (current->st_size != stamp.size)
        return changedSinceShown(path, changed);
    quint64 hash = 0;
    int code;
    // hashFrom allocates its block, so an allocation failure becomes ENOMEM; any failure refuses
    // the write, since equality cannot be shown.
    try {
        code = hashFrom(fd, hash);
    } catch (const std::bad_alloc &) {
        code = ENOMEM;
    }
    if (code != 0) {
        FileError error = io::failure(path, code, Access::Read);
        error.reason += u"\n表示したときと同じ内容か確かめられないため、"_s + kNothingWritten;
        return error;
    }
    if (hash != stamp.hash)
        return changedSinceShown(path, changed);
    return std::nullopt;
}

} // namespace guard

// Steps over the bytes in kHashBlock slices, the last possibly short: two and a half blocks take
// three steps (full, full, half), the same split that hashFrom's reads give.
quint64 contentHash(QByteArrayView bytes)
{
    // Empty bytes are one empty block, as hashFrom() reads an empty file.
    quint64 hash = kHashSeed;
    qsizetype at = 0;
    do {
        hash = guard::hashStep(hash, bytes.sliced(at, qMin(guard::kHashBlock, bytes.size() - at)));
        at += guard::kHashBlock;
    } while (at < bytes.size());
    return hash;
}

} // namespace storage
