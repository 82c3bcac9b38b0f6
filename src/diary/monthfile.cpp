#include "diary/monthfile.h"

#include "platform/codepage.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace diary {

namespace {

// More than this many different characters would only bury the message; the user finds the
// rest once these are fixed.
constexpr int kListedCharacters = 20;

QString describeCharacter(char32_t c)
{
    const QString code = u"U+%1"_s.arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    // Invisible and control characters are shown by their code alone.
    if (!QChar::isPrint(c) || QChar::isSpace(c))
        return code;
    return u"「"_s + QString::fromUcs4(&c, 1) + u"」("_s + code + u')';
}

std::optional<SaveFailure> ioFailure(const QString &path, platform::FileError error)
{
    if (error.path.isEmpty())
        error.path = path;
    return SaveFailure{{}, std::move(error)};
}

// Encodes the text followed by `lineEnds` CR LF pairs, in one buffer.
platform::cp932::Encoded encodeWithBreaks(QStringView text, int lineEnds)
{
    platform::cp932::Encoded encoded = platform::cp932::encode(text);
    if (encoded.ok()) {
        for (int i = 0; i < lineEnds; ++i)
            encoded.bytes.append("\r\n", 2);
    }
    return encoded;
}

} // namespace

QString SaveFailure::message() const
{
    QString text = u"日記を保存できませんでした。\n\n"_s;
    if (!unencodable.isEmpty()) {
        QStringList listed;
        int remaining = 0;
        for (const char32_t c : unencodable.toUcs4()) {
            if (listed.size() < kListedCharacters)
                listed << describeCharacter(c);
            else
                ++remaining;
        }
        text += u"次の文字は日記ファイル(Shift_JIS)に保存できません:\n"_s + listed.join(u"、"_s);
        if (remaining > 0)
            text += u"、ほか %1 文字"_s.arg(remaining);
        text += u"\n\nこれらの文字を消すか別の文字に置き換えてから、もう一度保存してください。"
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
    const platform::cp932::Encoded encoded = encodeWithBreaks(text, 2);
    if (!encoded.ok())
        return SaveFailure{encoded.unencodable, std::nullopt};
    if (std::optional<platform::FileError> error = platform::appendToFile(path, encoded.bytes))
        return ioFailure(path, std::move(*error));
    return std::nullopt;
}

std::optional<SaveFailure> overwriteMonthFile(const QString &path, QStringView text)
{
    const platform::cp932::Encoded encoded = encodeWithBreaks(text, 1);
    if (!encoded.ok())
        return SaveFailure{encoded.unencodable, std::nullopt};
    if (std::optional<platform::FileError> error =
            platform::writeFileAtomically(path, encoded.bytes))
        return ioFailure(path, std::move(*error));
    return std::nullopt;
}

std::optional<QString> readMonthFile(const QString &path, platform::FileError *error)
{
    return platform::readTextFile(path, error);
}

} // namespace diary
