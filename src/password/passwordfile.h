#pragma once

#include "storage/fileerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

// "Psword.psw": the optional password, one encoded number per character. The encoding only
// hides the password from a casual look; it is not a hash and protects nothing from anyone
// who can read the file. Existing diaries rely on it byte for byte.
namespace password {

inline constexpr QStringView kFileName = u"Psword.psw";

// application folder + "Psword.psw".
QString passwordFilePath(const QString &applicationFolder);

// The character a single-byte code stands for in code page 932, or nullopt where the code
// page has none (0x80, 0xA0, 0xFD-0xFF) or the byte only leads a double-byte character.
std::optional<QChar> characterOfCode(int code);

// The single-byte code of a character, or nullopt when the file cannot hold it (kanji,
// full-width forms, anything that would not read back as the same character).
std::optional<uchar> codeOfCharacter(QChar character);

// Whether the file can hold every character of the password.
bool canStore(QStringView password);

// The file's bytes: per character " <(code + 4) * 5 + 53> " and CR LF; an empty password
// gives no bytes. nullopt when a character cannot be stored.
std::optional<QByteArray> encodePassword(QStringView password);

// Why a password file cannot be trusted.
enum class Damage
{
    None,
    Unreadable,  // gone, a folder, no permission...
    NotANumber,  // a line that is not a whole number (an empty line included)
    UnevenValue, // no longer reported: values between the written ones are rounded
    NoCharacter, // out of range, or decodes to a code the code page gives no character for
};

struct StoredPassword
{
    QString password; // meaningful only when ok()
    Damage damage = Damage::None;
    int line = 0;              // the first damaged line, counted from 1
    storage::FileError error; // for Damage::Unreadable

    bool ok() const { return damage == Damage::None; }
};

// Decodes a whole password file. Lines end at CR LF or a lone CR (a final break adds no
// line); spaces and tabs around a number are ignored. A whole number between two written
// values is decoded as real numbers and rounded to the nearest code, a tie to the even one.
StoredPassword decodePasswordFile(QByteArrayView bytes);

// Replaces "Psword.psw" all or nothing, readable and writable by the owner only. Refuses
// (nothing written) a password with characters the file cannot hold. A "Psword.psw" that is a
// link is replaced itself: the file it named, perhaps another program's, is never written.
std::optional<storage::FileError> WritePasswordFile(const QString &applicationFolder,
                                                     QStringView password);

// The bytes of "Psword.psw" (through a symbolic link too). A file of its own that others may
// read is first narrowed to its owner.
std::optional<QByteArray> readPasswordFileBytes(const QString &applicationFolder,
                                                storage::FileError *error = nullptr);

// Reads and decodes the whole of "Psword.psw", as readPasswordFileBytes() reads it.
StoredPassword ReadPasswordFile(const QString &applicationFolder);

// Overwrites the text before letting it go, so the password does not linger in freed memory
// longer than needed (best effort: copies Qt made elsewhere are beyond reach).
void wipe(QString &text);
void wipe(QByteArray &bytes);

} // namespace password
