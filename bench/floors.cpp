/*
 * Gives the floor side of each comparison: plain glibc iconv between code page 932 and UTF-16,
 * whole-file reads, overwrite and append made durable with POSIX calls, and a bare main window
 * with Velmora's size and font. The two iconv handles are built on first use and then shared by
 * every decode and encode call, and each conversion resets their state first. overwriteFromEditor
 * and appendDurably both encode through the shared encoder and write through writeAll.
 */
#include "floors.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bench::floor {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *kUtf16 = "UTF-16LE";
#else
constexpr const char *kUtf16 = "UTF-16BE";
#endif

// Built once on first call and kept for the life of the process, so later conversions pay no
// iconv_open.
Iconv &decoder()
{
    static Iconv cd(kUtf16, "CP932");
    return cd;
}

Iconv &encoder()
{
    static Iconv cd("CP932", kUtf16);
    return cd;
}

// Loops because write may accept fewer bytes than asked; EINTR retries, and a zero return counts
// as failure so the loop cannot spin.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

Iconv::Iconv(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}

Iconv::~Iconv()
{
    if (valid())
        iconv_close(m_cd);
}

bool Iconv::convert(const char *in, size_t inLeft, char *&out, size_t &outLeft)
{
    // A call with all null pointers resets the shift state, so the shared handle starts clean even
    // when an earlier conversion stopped halfway.
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char *input = const_cast<char *>(in);
    // On failure, out and outLeft have still advanced past whatever was converted.
    return iconv(m_cd, &input, &inLeft, &out, &outLeft) != size_t(-1);
}

QString decode(QByteArrayView bytes)
{
    // One CP932 byte never yields more than one UTF-16 unit, so bytes.size() units is enough.
    // Example: 10 bytes give 20 bytes of room; 7 units of output leave 6, and truncation keeps 10
    // − 3 = 7.
    QString text(bytes.size(), Qt::Uninitialized);
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = size_t(bytes.size()) * 2;
    if (!decoder().convert(bytes.data(), size_t(bytes.size()), out, outLeft))
        return {};
    text.truncate(bytes.size() - qsizetype(outLeft / 2));
    return text;
}

QByteArray encode(QStringView text)
{
    // A UTF-16 unit takes at most two CP932 bytes. Example: 3 ASCII letters and 2 kanji need 7 of
    // the 10 bytes, leaving 3, so 10 − 3 = 7 are kept.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char *out = bytes.data();
    size_t outLeft = size_t(bytes.size());
    if (!encoder().convert(reinterpret_cast<const char *>(text.utf16()), size_t(text.size()) * 2,
                           out, outLeft))
        return {};
    bytes.truncate(bytes.size() - qsizetype(outLeft));
    return bytes;
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool overwriteFromEditor(const QString &path, const QPlainTextEdit &edit)
{
    QString text = edit.toPlainText();
    // Every break becomes CR LF, and one more CR LF ends the file.
    text.replace(u'\n', u"\r\n"_s);
    text += u"\r\n"_s;
    const QByteArray bytes = encode(text);
    // Frees the converted copy before the disk work.
    text = QString();
    const QByteArray target = QFile::encodeName(path);
    // The temporary file sits in the same folder, so rename stays within one filesystem and
    // replaces path in a single step.
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    // The descriptor is closed even when writing or syncing failed; rename happens only after both
    // succeeded.
    if (::close(fd) != 0 || !ok || ::rename(temporary.constData(), target.constData()) != 0)
        return false;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    // Syncing the folder makes the rename itself durable, not only the file's contents.
    const bool synced = ::fsync(dir) == 0;
    return ::close(dir) == 0 && synced;
}

bool appendDurably(const QString &path, QStringView text)
{
    const QByteArray bytes = encode(text);
    // Without O_CREAT the file must already exist, and open fails otherwise.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

QSize mainWindowSize()
{
    // 8970 × 7125 twips of inner area at 15 twips a pixel.
    return {598, 475};
}

QFont editorFont()
{
    QFont font(u"IPAPGothic"_s);
    font.setPointSizeF(12);
    return font;
}

Window::Window(const QString &statusText)
{
    // An empty item becomes a separator.
    const auto menu = [this](const QString &title, const QStringList &items) {
        QMenu *m = menuBar()->addMenu(title);
        for (const QString &item : items) {
            if (item.isEmpty())
                m->addSeparator();
            else
                m->addAction(item);
        }
    };
    menu(u"ファイル"_s,
         {u"今月の日記を表示"_s, u"他の月の日記を表示"_s, QString(), u"日記を上書き保存"_s,
          QString(), u"初期画面に戻る"_s, QString(), u"終了"_s});
    menuBar()->addAction(u"日記を書く"_s);
    menuBar()->addAction(u"日記を保存"_s);
    menu(u"カレンダー"_s, {u"カレンダーを表示"_s});
    menu(u"編集"_s, {u"コピー"_s, u"切り取り"_s, u"貼り付け"_s});
    menu(u"フォント"_s, {u"フォント変更"_s, u"カラー変更"_s});
    menu(u"背景色"_s, {u"白"_s, u"灰色"_s, u"黄色"_s, u"茶色"_s});
    menu(u"ヘルプ"_s, {u"使い方"_s, QString(), u"バージョン情報"_s});

    edit = new QPlainTextEdit(this);
    edit->setFont(editorFont());
    setCentralWidget(edit);
    statusBar()->addPermanentWidget(new QLabel(statusText), 1);
    const QSize inner = mainWindowSize();
    // Adds the menu bar's height at that width to the inner height.
    resize(inner.width(), inner.height() + menuBar()->heightForWidth(inner.width()));
}

} // namespace bench::floor
