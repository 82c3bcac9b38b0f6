#include "password/passwordfile.h"

#include "platform/codepage.h"
#include "storage/read.h"
#include "storage/replace.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace password {

namespace {

constexpr int kPreOffset = 4;
constexpr int kFactor = 5;
constexpr int kPostOffset = 53;

// The stored value is computed in signed 16-bit steps; for single-byte codes no step can
// leave that range, so plain int arithmetic gives the same numbers.
static_assert((255 + kPreOffset) * kFactor + kPostOffset <= 32767);

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Takes read access from group and others on the file itself, never through a link: the
// password must not stay readable by every local user.
void narrowToOwner(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 07700);
    ::close(fd);
}

} // namespace

QString passwordFilePath(const QString &applicationFolder)
{
    return applicationFolder + kFileName.toString();
}

std::optional<QChar> characterOfCode(int code)
{
    if (code < 0 || code > 255)
        return std::nullopt;
    const char byte = char(code);
    const QString decoded = platform::cp932::decode(QByteArrayView(&byte, 1));
    // A byte the code page rejects, or a lead byte without its trail, comes back as a lone
    // surrogate.
    if (decoded.size() != 1 || decoded.front().isSurrogate())
        return std::nullopt;
    return decoded.front();
}

std::optional<uchar> codeOfCharacter(QChar character)
{
    if (character.isSurrogate())
        return std::nullopt;
    const platform::cp932::Encoded encoded = platform::cp932::encode(QStringView(&character, 1));
    if (!encoded.ok() || encoded.bytes.size() != 1)
        return std::nullopt;
    const auto code = uchar(encoded.bytes.front());
    // The encoder maps some look-alikes to their code-page twins; a character that would not
    // read back as itself could never be typed to match again.
    if (characterOfCode(code) != character)
        return std::nullopt;
    return code;
}

bool canStore(QStringView password)
{
    return std::all_of(password.begin(), password.end(),
                       [](QChar character) { return codeOfCharacter(character).has_value(); });
}

std::optional<QByteArray> encodePassword(QStringView password)
{
    QByteArray bytes;
    bytes.reserve(password.size() * 8);
    for (const QChar character : password) {
        const std::optional<uchar> code = codeOfCharacter(character);
        if (!code) {
            wipe(bytes);
            return std::nullopt;
        }
        const int value = (int(*code) + kPreOffset) * kFactor + kPostOffset;
        bytes += ' ';
        bytes += QByteArray::number(value);
        bytes += " \r\n";
    }
    return bytes;
}

StoredPassword decodePasswordFile(QByteArrayView bytes)
{
    StoredPassword result;
    int lineNumber = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r')
            ++end;
        const QByteArrayView line = bytes.sliced(start, end - start).trimmed();
        start = end + 1;
        if (start < bytes.size() && bytes[start - 1] == '\r' && bytes[start] == '\n')
            ++start;
        ++lineNumber;

        auto damaged = [&](Damage damage) {
            wipe(result.password);
            result.damage = damage;
            result.line = lineNumber;
            return result;
        };
        bool isNumber = false;
        const qlonglong value = line.toLongLong(&isNumber);
        if (!isNumber)
            return damaged(Damage::NotANumber);
        // Every stored value fits in 16 bits; bounding it first keeps the arithmetic safe.
        if (value < -32768 || value > 32767)
            return damaged(Damage::NoCharacter);
        // Exact for every value Velmora writes; anything between is rounded to the nearest
        // code, a tie to the even one (the default rounding mode of nearbyint).
        const double code = std::nearbyint((double(value) - kPostOffset) / kFactor - kPreOffset);
        const std::optional<QChar> character = characterOfCode(int(code));
        if (!character)
            return damaged(Damage::NoCharacter);
        result.password += *character;
    }
    return result;
}

std::optional<storage::FileError> WritePasswordFile(const QString &applicationFolder,
                                                     QStringView password)
{
    const QString path = passwordFilePath(applicationFolder);
    std::optional<QByteArray> bytes = encodePassword(password);
    if (!bytes) {
        // The offending characters are not named: they are part of the password.
        return storage::FileError{path, 0, QStringLiteral("パスワードに使えない文字があります")};
    }
    // A file that is already there passes its permissions on to the new one, and an empty one
    // left by an earlier start may be readable by everyone: narrow it first, so the password
    // is never readable by others, not even for a moment.
    narrowToOwner(path);
    storage::WriteOptions options;
    options.newFilePermissions = kOwnerOnly;
    options.replaceLinks = true;
    std::optional<storage::FileError> failure =
        storage::writeFileAtomically(path, *bytes, options);
    wipe(*bytes);
    return failure;
}

std::optional<QByteArray> readPasswordFileBytes(const QString &applicationFolder,
                                                storage::FileError *error)
{
    const QString path = passwordFilePath(applicationFolder);
    narrowToOwner(path);
    return storage::readFile(path, error);
}

StoredPassword ReadPasswordFile(const QString &applicationFolder)
{
    const QString path = passwordFilePath(applicationFolder);
    storage::FileError error;
    std::optional<QByteArray> bytes = readPasswordFileBytes(applicationFolder, &error);
    if (!bytes) {
        StoredPassword result;
        result.damage = Damage::Unreadable;
        if (error.path.isEmpty())
            error.path = path;
        result.error = error;
        return result;
    }
    StoredPassword result = decodePasswordFile(*bytes);
    wipe(*bytes);
    return result;
}

void wipe(QString &text)
{
    if (text.isDetached())
        text.fill(QChar(0));
    text.clear();
}

void wipe(QByteArray &bytes)
{
    if (bytes.isDetached())
        bytes.fill('\0');
    bytes.clear();
}

} // namespace password
