#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMainWindow>
#include <QString>
#include <QStringView>
#include <iconv.h>

class QPlainTextEdit;

// The least that Qt, glibc and the disk can do for each figure: what any program showing,
// converting or saving the same text would have to do at the very least.
namespace bench::floor {

// glibc iconv between code page 932 and UTF-16, one call per conversion.
class Iconv
{
public:
    Iconv(const char *to, const char *from);
    ~Iconv();
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Returns false when the conversion stopped early.
    bool convert(const char *in, size_t inLeft, char *&out, size_t &outLeft);

private:
    iconv_t m_cd;
};

// Valid code page 932 to text, in one call.
QString decode(QByteArrayView bytes);
// Text to code page 932, in one call; an empty result when a character has no code.
QByteArray encode(QStringView text);

QByteArray readWhole(const QString &path);

// Read the text back from the editor, CR LF its breaks, encode, write a temporary file beside
// `path`, fdatasync it, rename it over `path`, fsync the folder.
bool overwriteFromEditor(const QString &path, const QPlainTextEdit &edit);
// Encode, append, fdatasync.
bool appendDurably(const QString &path, QStringView text);

// The size of Velmora's main window, so that floors lay out and paint as much.
QSize mainWindowSize();
QFont editorFont();

// A bare main window: the same menu tree as Velmora's, a status bar with one label and a
// QPlainTextEdit filling the rest; nothing wired.
class Window : public QMainWindow
{
public:
    explicit Window(const QString &statusText);
    QPlainTextEdit *edit = nullptr;
};

} // namespace bench::floor
