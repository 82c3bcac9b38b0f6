#include "diary/monthfile.h"

#include "platform/codepage.h"
#include "platform/textcodec.h"
#include "storage/stamp.h"
#include "storage/replace.h"
#include "storage/append.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace diary {

namespace {

// More than this many different characters would only bury the message; the user finds the
// rest once these are fixed.
constexpr int kListedCharacters = 20;

// What an invisible character is, since the user cannot see it to find it.
QString invisibleName(char32_t c)
{
    switch (c) {
    case 0x00A0:
        return u"改行しないスペース"_s;
    case 0x00AD:
        return u"ソフトハイフン"_s;
    case 0x034F:
        return u"書記素結合子"_s;
    case 0x061C:
    case 0x200E:
    case 0x200F:
    case 0x202A:
    case 0x202B:
    case 0x202C:
    case 0x202D:
    case 0x202E:
    case 0x2066:
    case 0x2067:
    case 0x2068:
    case 0x2069:
        return u"文字の向きを指定する制御文字"_s;
    case 0x180E:
        return u"モンゴル語の母音区切り"_s;
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x205F:
        return u"幅の違うスペース"_s;
    case 0x200B:
        return u"ゼロ幅スペース"_s;
    case 0x200C:
        return u"ゼロ幅非接合子"_s;
    case 0x200D:
        return u"ゼロ幅接合子"_s;
    case 0x2028:
        return u"行区切り"_s;
    case 0x2029:
        return u"段落区切り"_s;
    case 0x202F:
        return u"狭い改行しないスペース"_s;
    case 0x2060:
        return u"単語結合子"_s;
    case 0x3164:
    case 0xFFA0:
        return u"ハングルの空白文字"_s;
    case 0xFEFF:
        return u"バイト順マーク(BOM)"_s;
    case 0xFFFC:
        return u"オブジェクト置換文字"_s;
    default:
        break;
    }
    if (c == u'\t')
        return u"タブ"_s;
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return u"異体字セレクタ"_s;
    if (c >= 0xE0000 && c <= 0xE007F)
        return u"タグ文字"_s;
    if (c >= 0xD800 && c <= 0xDFFF)
        return u"壊れた文字(対になっていないサロゲート)"_s;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
        return u"制御文字"_s;
    case QChar::Other_Format:
        return u"表示されない書式制御文字"_s;
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return u"スペース"_s;
    case QChar::Other_PrivateUse:
        return u"私用領域の文字"_s;
    case QChar::Other_NotAssigned:
        return u"未定義の文字"_s;
    default:
        return {};
    }
}

QString describeCharacter(char32_t c)
{
    const QString code = u"U+%1"_s.arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    if (const QString name = invisibleName(c); !name.isEmpty())
        return code + u' ' + name;
    if (!QChar::isPrint(c))
        return code;
    return u"「"_s + QString::fromUcs4(&c, 1) + u"」("_s + code + u')';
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
    const platform::cp932::Encoded encoded = platform::encodeWithBreaks(text, 2);
    if (!encoded.ok())
        return SaveFailure{encoded.unencodable, std::nullopt};
    if (std::optional<storage::FileError> error = storage::appendToFile(path, encoded.bytes))
        return ioFailure(path, std::move(*error));
    return std::nullopt;
}

std::optional<SaveFailure> overwriteMonthFile(const QString &path, QStringView text,
                                              const storage::FileStamp *shown,
                                              storage::FileStamp *written)
{
    const platform::cp932::Encoded encoded = platform::encodeWithBreaks(text, 1);
    if (!encoded.ok())
        return SaveFailure{encoded.unencodable, std::nullopt};
    storage::WriteOptions options;
    options.unchangedSince = shown;
    options.writtenStamp = written;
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
