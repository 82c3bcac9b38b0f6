#include "diary/monthfile.h"
#include "platform/appfolder.h"
#include "storage/errnoreason.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

// Velmora's own messages read like the window texts they stand beside: short, plain Japanese
// with full-width punctuation and no programmer's words. docs/messages.md lists every one of
// them for review; every Japanese text in the sources is either there or one of the fixed
// window texts listed beside them.
class tst_Messages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void voiceRulesCatchFaults_data();
    void voiceRulesCatchFaults();
    void sourceTextsAreListedAndInVoice();
    void listedMessagesAreInVoice();
    void composedMessagesAreInVoice_data();
    void composedMessagesAreInVoice();
    void folderMessageNamesFolder();

private:
    QStringList m_messages; // the table's messages, `{…}` standing for what is filled in
    QStringList m_fixed;    // the window texts that stay word for word
};

namespace {

bool isJapanese(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF01 && u <= 0xFFEF);
}

bool hasJapanese(QStringView text)
{
    return std::any_of(text.begin(), text.end(), isJapanese);
}

// What a message must not hold; empty when it reads right.
QStringList voiceFaults(const QString &message)
{
    QStringList faults;
    if (!hasJapanese(message))
        return faults;
    for (const QChar c : u"?!():"_s)
        if (message.contains(c))
            faults << u"half-width "_s + c;
    // Words a user of a diary does not speak; "パス" alone, not in "パスワード".
    static const QStringList words = {
        u"NUL"_s,       u"BOM"_s,        u"U+"_s,         u"UTF"_s,
        u"Shift_JIS"_s, u"errno"_s,      u"サロゲート"_s, u"シンボリックリンク"_s,
        u"制御文字"_s,  u"接合子"_s,     u"書記素"_s,     u"私用領域"_s,
        u"セレクタ"_s,  u"バイト順"_s,   u"システム"_s,   u"エンコード"_s,
        u"デコード"_s,  u"ロックされ"_s, u"値が 0"_s,     u"文字コード"_s,
    };
    for (const QString &word : words)
        if (message.contains(word))
            faults << word;
    static const QRegularExpression path(u"パス(?!ワード)"_s);
    if (message.contains(path))
        faults << u"パス"_s;
    // One spelling for one word.
    static const QRegularExpression memory(u"メモリ(?!ー)"_s);
    if (message.contains(memory))
        faults << u"メモリ (メモリー)"_s;
    return faults;
}

// Every string literal of a C++ source outside comments, adjacent literals joined and
// escapes read, as the program holds it.
QStringList literals(const QString &source)
{
    QStringList found;
    QString current;
    bool open = false; // a literal was read and may continue
    const qsizetype n = source.size();
    qsizetype i = 0;
    const auto close = [&] {
        if (open)
            found << current.replace(u"\r\n"_s, u"\n"_s);
        current.clear();
        open = false;
    };
    while (i < n) {
        const QChar c = source[i];
        if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            i = source.indexOf(u'\n', i);
            if (i < 0)
                break;
            continue;
        }
        if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            i = source.indexOf(u"*/"_s, i + 2);
            if (i < 0)
                break;
            i += 2;
            continue;
        }
        if (c == u'\'') {
            // A character literal: skip it, escapes included.
            ++i;
            while (i < n && source[i] != u'\'')
                i += source[i] == u'\\' ? 2 : 1;
            ++i;
            close();
            continue;
        }
        if (c == u'"') {
            ++i;
            while (i < n && source[i] != u'"') {
                if (source[i] == u'\\' && i + 1 < n) {
                    const QChar e = source[i + 1];
                    current += e == u'n' ? u'\n' : e == u'r' ? u'\r' : e == u't' ? u'\t' : e;
                    i += 2;
                } else {
                    current += source[i++];
                }
            }
            ++i;
            open = true;
            // A user-defined suffix (_s) belongs to the literal.
            while (i < n && (source[i].isLetterOrNumber() || source[i] == u'_'))
                ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // An encoding prefix (u, u8, U, L) directly before a quote continues a literal.
        if (c.isLetterOrNumber() || c == u'_') {
            qsizetype j = i;
            while (j < n && (source[j].isLetterOrNumber() || source[j] == u'_'))
                ++j;
            const QStringView word = QStringView(source).sliced(i, j - i);
            if (j < n && source[j] == u'"' &&
                (word == u"u" || word == u"u8" || word == u"U" || word == u"L")) {
                i = j;
                continue;
            }
            close();
            i = j;
            continue;
        }
        close();
        ++i;
    }
    close();
    return found;
}

// The pieces of a text between what is filled in: "%1" in the sources, "{…}" in the table.
QStringList pieces(const QString &text)
{
    static const QRegularExpression placeholder(u"%\\d|\\{[^}]*\\}"_s);
    QStringList result;
    for (const QString &piece : text.split(placeholder, Qt::SkipEmptyParts))
        if (hasJapanese(piece))
            result << piece;
    return result;
}

bool within(const QString &piece, const QStringList &texts)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString &text) {
        const QStringList parts = pieces(text);
        return std::any_of(parts.begin(), parts.end(),
                           [&](const QString &part) { return part.contains(piece); });
    });
}

} // namespace

void tst_Messages::initTestCase()
{
    // The table's rows name each text in a code span of their last column; `\n` is a line
    // break.
    QFile table(QStringLiteral(VELMORA_SOURCE_DIR "/docs/messages.md"));
    QVERIFY2(table.open(QIODevice::ReadOnly), qPrintable(table.fileName()));
    QStringList *section = nullptr;
    static const QRegularExpression span(u"`([^`]+)`"_s);
    for (const QString &line : QString::fromUtf8(table.readAll()).split(u'\n')) {
        if (line.startsWith(u"## Messages"_s))
            section = &m_messages;
        else if (line.startsWith(u"## Fixed texts"_s))
            section = &m_fixed;
        else if (line.startsWith(u"#"_s))
            section = nullptr;
        if (!section || !line.startsWith(u'|'))
            continue;
        const QString last = line.section(u'|', -2, -2);
        for (auto it = span.globalMatch(last); it.hasNext();)
            *section << it.next().captured(1).replace(u"\\n"_s, u"\n"_s);
    }
    QVERIFY(m_messages.size() > 10);
    QVERIFY(m_fixed.size() > 10);
}

void tst_Messages::voiceRulesCatchFaults_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("right");
    QTest::newRow("nominal: the save message") << u"** ファイルに 保存されました。 **"_s << true;
    QTest::newRow("nominal: full-width question and brackets")
        << u"読み込みますか？（時間がかかります）"_s << true;
    QTest::newRow("nominal: a password is no path") << u"パスワードが違います"_s << true;
    QTest::newRow("nominal: Latin text alone may use ASCII") << u"Velmora (2)?"_s << true;
    QTest::newRow("robustness: half-width question mark") << u"読み込みますか?"_s << false;
    QTest::newRow("robustness: half-width brackets") << u"番号(3)"_s << false;
    QTest::newRow("robustness: half-width colon") << u"次のファイル:"_s << false;
    QTest::newRow("robustness: NUL") << u"NUL 文字があります。"_s << false;
    QTest::newRow("robustness: a path") << u"パスの途中"_s << false;
    QTest::newRow("robustness: a code point") << u"U+200B があります。"_s << false;
    QTest::newRow("robustness: two spellings of memory")
        << u"メモリーが足りません。メモリが足りません。"_s << false;
}

void tst_Messages::voiceRulesCatchFaults()
{
    QFETCH(QString, message);
    QFETCH(bool, right);
    QCOMPARE(voiceFaults(message).isEmpty(), right);
}

void tst_Messages::sourceTextsAreListedAndInVoice()
{
    QStringList faults;
    QDirIterator it(QStringLiteral(VELMORA_SOURCE_DIR "/src"), {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString name =
            QDir(QStringLiteral(VELMORA_SOURCE_DIR)).relativeFilePath(file.fileName());
        for (const QString &text : literals(QString::fromUtf8(file.readAll()))) {
            const QStringList parts = pieces(text);
            if (parts.isEmpty())
                continue;
            ++seen;
            const bool fixed = std::all_of(parts.begin(), parts.end(),
                                           [&](const QString &p) { return within(p, m_fixed); });
            if (fixed)
                continue;
            for (const QString &part : parts)
                if (!within(part, m_messages))
                    faults << name + u": not in docs/messages.md: "_s + part;
            const QStringList wrong = voiceFaults(text);
            if (!wrong.isEmpty())
                faults << name + u": "_s + wrong.join(u", "_s) + u": "_s + text;
        }
    }
    // The desktop menu's Japanese name and comment.
    QFile desktop(QStringLiteral(VELMORA_SOURCE_DIR "/resources/velmora.desktop"));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    static const QRegularExpression entry(u"^(Name|GenericName|Comment)\\[ja\\]=(.*)$"_s,
                                          QRegularExpression::MultilineOption);
    for (auto match = entry.globalMatch(QString::fromUtf8(desktop.readAll())); match.hasNext();) {
        const QString text = match.next().captured(2);
        ++seen;
        if (!within(text, m_messages))
            faults << u"velmora.desktop: not in docs/messages.md: "_s + text;
        if (const QStringList wrong = voiceFaults(text); !wrong.isEmpty())
            faults << u"velmora.desktop: "_s + wrong.join(u", "_s) + u": "_s + text;
    }
    QVERIFY(seen > 50); // the sources were found and read
    for (const QString &fault : std::as_const(faults))
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), "the texts above are not in docs/messages.md or break its rules");
}

void tst_Messages::listedMessagesAreInVoice()
{
    QStringList faults;
    for (const QString &message : std::as_const(m_messages))
        if (const QStringList wrong = voiceFaults(message); !wrong.isEmpty())
            faults << wrong.join(u", "_s) + u": "_s + message;
    QVERIFY2(faults.isEmpty(), qPrintable(u"\n"_s + faults.join(u"\n"_s)));
}

void tst_Messages::composedMessagesAreInVoice_data()
{
    // Texts put together at run time from pieces the sources alone do not show whole.
    QTest::addColumn<QString>("message");
    for (int code = 1; code < 134; ++code)
        for (const storage::Access access : {storage::Access::Read, storage::Access::Write})
            QTest::addRow("errno %d %s", code, access == storage::Access::Read ? "read" : "write")
                << storage::reasonForErrno(code, access);
    QTest::addRow("unknown errno") << storage::reasonForErrno(4321, storage::Access::Read);
    const auto unsavable = [](const QString &text) {
        return diary::SaveFailure{text, std::nullopt}.message();
    };
    QTest::addRow("unsavable visible character") << unsavable(u"😀"_s);
    QTest::addRow("unsavable invisible characters")
        << unsavable(u"\u200b\u200d\u200e\ufeff\u00a0\u0085\u00ad\t\uf8ff\U000e0001\ufe0f"_s);
    QString many;
    for (char32_t c = 0x1F600; c < 0x1F640; ++c)
        many += QString::fromUcs4(&c, 1);
    QTest::addRow("unsavable, more than listed") << unsavable(many);
    QTest::addRow("unusable folder")
        << platform::unusableFolderMessage(QByteArrayLiteral("/home/user/\x93\xfa\x8b\x4c"));
}

void tst_Messages::composedMessagesAreInVoice()
{
    QFETCH(QString, message);
    QVERIFY(hasJapanese(message));
    QVERIFY2(voiceFaults(message).isEmpty(),
             qPrintable(voiceFaults(message).join(u", "_s) + u": "_s + message));
}

void tst_Messages::folderMessageNamesFolder()
{
    // The folder as a file manager shows a name it cannot read: what can be read, and a mark
    // for each byte it cannot.
    const QString message =
        platform::unusableFolderMessage(QByteArrayLiteral("/home/user/\x93\xfa\x8b\x4c/diary"));
    QVERIFY2(message.contains(u"「/home/user/\ufffd\ufffd\ufffdL/diary」"_s), qPrintable(message));
    // It says which names work, so a Japanese name is not given up for nothing.
    QVERIFY2(message.contains(u"日本語の名前"_s), qPrintable(message));
}

QTEST_GUILESS_MAIN(tst_Messages)
#include "tst_messages.moc"
