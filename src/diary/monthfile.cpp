#include "diary/monthfile.h"

#include "platform/codepage.h"
#include "platform/textcodec.h"
#include "storage/append.h"
#include "storage/replace.h"
#include "storage/stamp.h"

#include <QFile>
#include <QList>

using namespace Qt::StringLiterals;

namespace diary {

namespace {

// More than this many different characters would only bury the message; the user finds the
// rest once these are fixed.
constexpr int kListedCharacters = 20;

// What an invisible character is, in a word a user knows, since it cannot be shown to be
// found.
QString invisibleName(char32_t c)
{
    if (c == u'\t')
        return u"タブ"_s;
    if (c == 0x200B)
        return u"幅のないスペース"_s;
    if (c >= 0xD800 && c <= 0xDFFF)
        return u"壊れた文字"_s;
    // Joiners, direction marks, variation selectors and the like draw nothing of their own.
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
        (c >= 0xE0000 && c <= 0xE007F) || c == 0x034F || c == 0x061C || c == 0xFFFC)
        return u"見えない文字"_s;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
        return u"特殊なスペース"_s;
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return u"特殊な改行"_s;
    case QChar::Other_Control:
    case QChar::Other_Format:
        return u"見えない文字"_s;
    case QChar::Other_PrivateUse:
        return u"外字"_s;
    case QChar::Other_NotAssigned:
        return u"使えない文字"_s;
    default:
        break;
    }
    // Letters that fill a space but show none.
    if (c == 0x180E || c == 0x3164 || c == 0xFFA0)
        return u"特殊なスペース"_s;
    return {};
}

QString describeCharacter(char32_t c)
{
    if (const QString name = invisibleName(c); !name.isEmpty())
        return name;
    if (!QChar::isPrint(c))
        return u"見えない文字"_s;
    return u"「"_s + QString::fromUcs4(&c, 1) + u"」"_s;
}

std::optional<SaveFailure> ioFailure(const QString &path, storage::FileError error)
{
    if (error.path.isEmpty())
        error.path = path;
    return SaveFailure{{}, std::move(error)};
}

} // namespace

QString SaveFailure::message() const
{
    QString text = u"日記を保存できませんでした。\n\n"_s;
    if (!unencodable.isEmpty()) {
        QStringList listed;
        int remaining = 0;
        for (const char32_t c : unencodable.toUcs4()) {
            // Invisible characters of one kind read alike: the kind is named once.
            const QString described = describeCharacter(c);
            if (listed.contains(described))
                continue;
            if (listed.size() < kListedCharacters)
                listed << described;
            else
                ++remaining;
        }
        text += u"次の文字は日記ファイルに保存できません。\n"_s + listed.join(u"、"_s);
        if (remaining > 0)
            text += u"、ほか %1 文字"_s.arg(remaining);
        text += u"\n\nこれらの文字を消すか、ほかの文字に置き換えてから、もう一度保存してください。"
                u"ファイルは変更されていません。"_s;
        return text;
    }
    if (ioError) {
        text += ioError->path + u'\n';
        text +=
            ioError->reason.isEmpty() ? u"原因のわからないエラーが起きました。"_s : ioError->reason;
        // The reason itself says so in the rare case that the file could not be put back.
        text += u"\n\n画面の日記はそのまま残っています。"
                u"原因を取り除いてから、もう一度保存してください。"_s;
    }
    return text;
}

QString monthFilePath(const QString &applicationFolder, QDate date)
{
    return applicationFolder + date.toString(u"yyyyMM"_s) + u".ntd"_s;
}

std::optional<SaveFailure> appendMonthFile(const QString &path, QStringView text)
{
    // Refuse before touching the file: a half-converted entry must never reach it.
    const platform::cp932::Encoded encoded = platform::encodeWithBreaks(text, 2);
    if (!encoded.ok())
        return SaveFailure{encoded.unencodable, std::nullopt};
    if (std::optional<storage::FileError> error = storage::appendToFile(path, encoded.bytes))
        return ioFailure(path, std::move(*error));
    return std::nullopt;
}

bool monthEndsWithEntry(const QString &path, QStringView text)
{
    const platform::cp932::Encoded encoded = platform::encodeWithBreaks(text, 2);
    QFile file(path);
    if (!encoded.ok() || !file.open(QIODevice::ReadOnly) || file.size() < encoded.bytes.size() ||
        !file.seek(file.size() - encoded.bytes.size()))
        return false;
    return file.read(encoded.bytes.size()) == encoded.bytes;
}

std::optional<SaveFailure> overwriteMonthFile(const QString &path, QStringView text,
                                              const storage::FileStamp *shown,
                                              storage::FileStamp *written, qint64 *keptForeignBytes)
{
    const platform::cp932::Encoded encoded = platform::encodeWithBreaks(text, 1);
    if (!encoded.ok())
        return SaveFailure{encoded.unencodable, std::nullopt};
    storage::WriteOptions options;
    options.unchangedSince = shown;
    options.writtenStamp = written;
    options.keptForeignBytes = keptForeignBytes;
    if (std::optional<storage::FileError> error =
            storage::writeFileAtomically(path, encoded.bytes, options))
        return ioFailure(path, std::move(*error));
    return std::nullopt;
}

std::optional<QString> readMonthFile(const QString &path, storage::FileError *error,
                                     storage::FileStamp *stamp)
{
    return platform::readTextFile(path, error, stamp);
}

} // namespace diary
