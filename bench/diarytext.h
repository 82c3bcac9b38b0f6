#pragma once

#include <QDate>
#include <QString>
#include <vector>

namespace bench {

// Month files as the append save writes them: entries of a date heading (2001年3月4日) and
// lines of 20 to 80 characters, mostly kanji and kana with some ASCII, each entry followed by
// an empty line, every break CR LF.
struct DiaryText
{
    QString text;
    // After each entry: its end in characters of `text` and in bytes of code page 932.
    struct Boundary
    {
        qsizetype chars;
        qsizetype bytes;
    };
    std::vector<Boundary> entries;

    // The text up to the first entry end at or past `bytes` of code page 932.
    QStringView prefix(qsizetype bytes) const;
};

// Entries from `first` on, day by day, until the code page 932 form holds `bytes` or more.
DiaryText generateDiary(qsizetype bytes, QDate first, unsigned seed);

// One entry as the editor holds it before the append save: the heading and lines of about
// `bytes` in code page 932 together, with no break after the last line.
QString generateEntry(qsizetype bytes, QDate date, unsigned seed);

} // namespace bench
