/*
 * Produces diary text that is the same for the same seed, since every choice comes from one
 * mt19937. Writer appends date headings, lines of random words drawn from fixed character pools,
 * and CR LF breaks. As it goes, it keeps a byte count that treats every non-ASCII character as two
 * bytes of code page 932. generateDiary calls it entry by entry and records each entry's end in
 * characters and in bytes, so that DiaryText::prefix can cut the text at an entry boundary for a
 * wanted size. generateEntry builds one entry the same way.
 */
#include "diarytext.h"

#include <random>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

// Frequent characters of everyday Japanese prose; every one of them is in code page 932.
const QString kHiragana =
    u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわを"
    u"んがぎぐげござじずぜぞだでどばびぶべぼぱっゃゅょ"
    u"のにはをがでとたしていたるもなかったです"_s;
const QString kKanji =
    u"日記今天気雨晴曇朝昼夜友達学校会社仕事家族母父兄弟姉妹電話手紙本読書映画音楽食事料理"
    u"買物散歩公園駅電車時間午前後週月年春夏秋冬花桜海山川空風雪寒暑楽嬉悲思出話聞見行来帰"
    u"休明新古大小多少長短高安早遅近遠先生自分気持元東京都市町村道店屋部窓机紙茶飯肉魚野菜"
    u"果物病院薬体頭心顔目耳口足手紅葉誕祝旅写真計画予定約束試験勉強宿題練習運動試合勝負"_s;
const QStringList kKatakana = {u"コーヒー"_s, u"パン"_s,       u"テレビ"_s, u"メール"_s,
                               u"パソコン"_s, u"バス"_s,       u"ケーキ"_s, u"レストラン"_s,
                               u"デパート"_s, u"アルバイト"_s, u"ゲーム"_s, u"ニュース"_s};
// word() puts a space on each side of these words, so every one of their characters counts as one
// byte.
const QStringList kAscii = {u"OK"_s,   u"PC"_s,      u"CD"_s,   u"TV"_s,  u"10"_s,   u"3"_s,
                            u"2001"_s, u"Windows"_s, u"mail"_s, u"DVD"_s, u"7:30"_s, u"pm"_s};

class Writer
{
public:
    explicit Writer(unsigned seed) : m_rng(seed) {}

    QString text;
    // Kept in step with text by every put: 1 byte below U+0080, otherwise 2.
    qsizetype bytes = 0;

    void heading(QDate date)
    {
        put(QString::number(date.year()) + u"年"_s + QString::number(date.month()) + u"月"_s +
            QString::number(date.day()) + u"日"_s);
    }
    void lineBreak() { put(u"\r\n"); }

    // A line of 20 to 80 characters, ended by a full stop.
    void line()
    {
        // pick(61) gives 0 to 60, so a line has 20 to 80 characters, the final stop included.
        const qsizetype length = 20 + pick(61);
        const qsizetype start = text.size();
        // Words fill length - 1 characters, each cut to the room left, so the stop lands exactly
        // at position length. Example: with length 20 and 17 characters written, the room is 2,
        // and a drawn コーヒー is put as コー.
        while (text.size() - start < length - 1)
            word(length - 1 - (text.size() - start));
        // One line in six, on average, ends with ！ instead of 。.
        put(pick(6) == 0 ? u"！" : u"。");
    }

    // `count` more lines, each after a break.
    void lines(qsizetype count)
    {
        for (qsizetype i = 0; i < count; ++i) {
            lineBreak();
            line();
        }
    }

    // Returns 0 to n - 1; n must be positive.
    int pick(int n) { return int(m_rng() % unsigned(n)); }

private:
    void put(QStringView s)
    {
        text += s;
        for (QChar c : s)
            bytes += c.unicode() < 0x80 ? 1 : 2;
    }
    void put(QChar c)
    {
        text += c;
        bytes += c.unicode() < 0x80 ? 1 : 2;
    }

    // One word of at most `room` characters.
    void word(qsizetype room)
    {
        // The weights are 45 for one to four hiragana, 30 for one to three kanji, 8 for a katakana
        // word, 7 for an ASCII word with spaces, 7 for 、, and 3 for two kanji in 「」.
        const int kind = pick(100);
        QString w;
        if (kind < 45) {
            for (int i = 1 + pick(4); i > 0; --i)
                w += kHiragana[pick(int(kHiragana.size()))];
        } else if (kind < 75) {
            for (int i = 1 + pick(3); i > 0; --i)
                w += kKanji[pick(int(kKanji.size()))];
        } else if (kind < 83) {
            w = kKatakana[pick(int(kKatakana.size()))];
        } else if (kind < 90) {
            w = u' ' + kAscii[pick(int(kAscii.size()))] + u' ';
        } else if (kind < 97) {
            w = u"、"_s;
        } else {
            w = u"「"_s + kKanji[pick(int(kKanji.size()))] + kKanji[pick(int(kKanji.size()))] +
                u"」"_s;
        }
        // The cut keeps the line from overrunning the length line() chose.
        put(QStringView(w).first(std::min(w.size(), room)));
    }

    std::mt19937 m_rng;
};

} // namespace

// Returns the text up to the first entry end at or past wanted. Example: entries ending at 900 and
// 1900 bytes with wanted = 1000 give the text through the second entry. A wanted size beyond the
// last entry gives the whole text.
QStringView DiaryText::prefix(qsizetype wanted) const
{
    for (const Boundary &b : entries)
        if (b.bytes >= wanted)
            return QStringView(text).first(b.chars);
    return text;
}

DiaryText generateDiary(qsizetype bytes, QDate first, unsigned seed)
{
    Writer w(seed);
    // About 1.9 bytes a character.
    w.text.reserve(bytes / 19 * 10 + 4096);
    DiaryText diary;
    QDate date = first;
    // The loop stops after the entry that reaches the wanted size. The text therefore always ends
    // at an entry end and is at least that many bytes long.
    while (w.bytes < bytes) {
        w.heading(date);
        w.lines(3 + w.pick(10));
        w.lineBreak();
        w.lineBreak();
        // The boundary falls after the two breaks: one ends the last line, the other is the empty
        // line.
        diary.entries.push_back({w.text.size(), w.bytes});
        date = date.addDays(1);
    }
    diary.text = std::move(w.text);
    return diary;
}

QString generateEntry(qsizetype bytes, QDate date, unsigned seed)
{
    Writer w(seed);
    w.heading(date);
    // Each lines(1) call starts with a break, so the entry ends on its last line with no break
    // after it.
    while (w.bytes < bytes)
        w.lines(1);
    return w.text;
}

} // namespace bench
