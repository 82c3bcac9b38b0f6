#include "diary/recovery.h"

#include "storage/errnoreason.h"
#include "storage/replace.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace diary {

namespace {

constexpr QByteArrayView kMagic = "Velmora unsaved text 1";
constexpr QByteArrayView kNewEntry = "new-entry";
constexpr QByteArrayView kShownFile = "shown-file";

// Header lines are "key value"; the path goes as hex of its bytes so that any name survives.
std::optional<QByteArrayView> field(QByteArrayView line, QByteArrayView key)
{
    if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != ' ')
        return std::nullopt;
    return line.sliced(key.size() + 1);
}

std::optional<qint64> number(std::optional<QByteArrayView> field)
{
    if (!field)
        return std::nullopt;
    const QByteArrayView digits = *field;
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Bytes of a month file the code page cannot read live in the editor as lone surrogates,
// which UTF-8 cannot carry: the text holds U+FFFD in their place and a header line lists
// each one's position and value, so that an overwrite after a restore writes them back.
constexpr QChar kReplacement = QChar(0xfffd);

QByteArray loneSurrogates(QString &text)
{
    QByteArray list;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        if (!list.isEmpty())
            list += ' ';
        list += QByteArray::number(i) + ':' + QByteArray::number(c.unicode(), 16);
        text[i] = kReplacement;
    }
    return list;
}

bool restoreLoneSurrogates(QString &text, QByteArrayView list)
{
    qsizetype previous = -1;
    for (const QByteArray &entry : list.toByteArray().split(' ')) {
        const QList<QByteArray> parts = entry.split(':');
        if (parts.size() != 2)
            return false;
        const auto position = number(QByteArrayView(parts[0]));
        bool ok = false;
        const uint value = parts[1].toUInt(&ok, 16);
        if (!position || *position <= previous || *position >= text.size() ||
            text[*position] != kReplacement || !ok || !QChar::isSurrogate(value))
            return false;
        text[*position] = QChar(char16_t(value));
        previous = *position;
    }
    return true;
}

} // namespace

QString recoveryFilePath(const QString &applicationFolder)
{
    return applicationFolder + u".Velmora-unsaved.txt"_s;
}

QByteArray encodeUnsavedText(const UnsavedText &unsaved, const QString &folder)
{
    QString plain = unsaved.text;
    const QByteArray lone = loneSurrogates(plain);
    const QByteArray text = plain.toUtf8();
    QByteArray menus;
    for (const bool on : unsaved.menus)
        menus += on ? '1' : '0';
    QByteArray bytes;
    bytes.reserve(text.size() + 256);
    bytes += kMagic;
    bytes += "\ncontext ";
    bytes += unsaved.context == UnsavedText::Context::ShownFile ? kShownFile : kNewEntry;
    QString name = unsaved.filePath;
    if (!folder.isEmpty() && name.startsWith(folder) && !name.sliced(folder.size()).contains(u'/'))
        name = name.sliced(folder.size());
    bytes += "\npath " + QFile::encodeName(name).toHex();
    const storage::FileStamp &stamp = unsaved.shownStamp;
    // Device and inode as 0: they would name another file after a reboot or on another computer.
    bytes += "\nstamp " + QByteArray::number(int(stamp.state)) + " 0 0 " +
             QByteArray::number(stamp.size) + ' ' + QByteArray::number(stamp.modifiedNs) + ' ' +
             QByteArray::number(stamp.hash);
    bytes += "\ncaret " + QByteArray::number(unsaved.caret);
    bytes += "\nmenus " + menus;
    // Written only when needed, so that copies without such bytes read as before.
    if (!lone.isEmpty())
        bytes += "\nlone " + lone;
    bytes += "\nlength " + QByteArray::number(text.size());
    bytes += "\n\n";
    bytes += text;
    return bytes;
}

std::optional<UnsavedText> decodeUnsavedText(QByteArrayView bytes, const QString &folder)
{
    const qsizetype headerEnd = bytes.indexOf("\n\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = bytes.first(headerEnd).toByteArray().split('\n');
    const bool hasLone = lines.size() == 8;
    if ((lines.size() != 7 && !hasLone) || lines[0] != kMagic)
        return std::nullopt;

    UnsavedText unsaved;
    const auto context = field(lines[1], "context");
    if (context == kShownFile)
        unsaved.context = UnsavedText::Context::ShownFile;
    else if (context != kNewEntry)
        return std::nullopt;

    const auto path = field(lines[2], "path");
    if (!path && lines[2] != "path")
        return std::nullopt;
    if (path) {
        const QByteArray name = QByteArray::fromHex(path->toByteArray());
        if (name.toHex() != path->toByteArray())
            return std::nullopt;
        unsaved.filePath = QFile::decodeName(name);
        // A name alone is a file of the copy's own folder, wherever that folder is now.
        if (!folder.isEmpty() && !unsaved.filePath.startsWith(u'/'))
            unsaved.filePath.prepend(folder);
    }

    const auto stamp = field(lines[3], "stamp");
    if (!stamp)
        return std::nullopt;
    const QList<QByteArray> parts = stamp->toByteArray().split(' ');
    if (parts.size() != 6)
        return std::nullopt;
    bool ok[6] = {};
    const int state = parts[0].toInt(&ok[0]);
    parts[1].toULongLong(&ok[1]); // device and inode: checked for form, never used
    parts[2].toULongLong(&ok[2]);
    unsaved.shownStamp.size = parts[3].toLongLong(&ok[3]);
    unsaved.shownStamp.modifiedNs = parts[4].toLongLong(&ok[4]);
    unsaved.shownStamp.hash = parts[5].toULongLong(&ok[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || state < 0 ||
        state > int(storage::FileStamp::State::Read))
        return std::nullopt;
    unsaved.shownStamp.state = storage::FileStamp::State(state);

    const auto caret = number(field(lines[4], "caret"));
    const auto menus = field(lines[5], "menus");
    const auto lone = hasLone ? field(lines[6], "lone") : std::nullopt;
    if (hasLone && !lone)
        return std::nullopt;
    const auto length = number(field(lines[hasLone ? 7 : 6], "length"));
    if (!caret || *caret > std::numeric_limits<int>::max() || !menus ||
        menus->size() != qsizetype(unsaved.menus.size()) || !length)
        return std::nullopt;
    unsaved.caret = int(*caret);
    for (std::size_t i = 0; i < unsaved.menus.size(); ++i) {
        const char c = (*menus)[qsizetype(i)];
        if (c != '0' && c != '1')
            return std::nullopt;
        unsaved.menus[i] = c == '1';
    }

    const QByteArrayView text = bytes.sliced(headerEnd + 2);
    if (text.size() != *length)
        return std::nullopt;
    unsaved.text = QString::fromUtf8(text);
    if (lone && !restoreLoneSurrogates(unsaved.text, *lone))
        return std::nullopt;
    return unsaved;
}

std::optional<QString> keepAside(const QString &path, const QString &kind,
                                 storage::FileError *error)
{
    const QByteArray from = QFile::encodeName(path);
    for (int number = 1; number < 1000; ++number) {
        const QString aside =
            path + u'.' + kind + (number == 1 ? QString() : QString::number(number));
        const QByteArray to = QFile::encodeName(aside);
        // Never over an earlier one: the kernel refuses a taken name where it can; where the
        // file system cannot (EINVAL), the name is looked at first, under the folder's lock.
        int result =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            struct stat st;
            if (::lstat(to.constData(), &st) == 0) {
                errno = EEXIST;
            } else if (errno == ENOENT) {
                result = ::rename(from.constData(), to.constData());
            }
        }
        if (result == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (error)
            *error = storage::FileError{path, errno,
                                        storage::reasonForErrno(errno, storage::Access::Write)};
        return std::nullopt;
    }
    if (error)
        *error = storage::FileError{path, EEXIST,
                                    storage::reasonForErrno(EEXIST, storage::Access::Write)};
    return std::nullopt;
}

RecoveryWriter::RecoveryWriter(QString path, QString folder, Written written)
    : m_path(std::move(path)), m_folder(std::move(folder)), m_written(std::move(written))
{}

RecoveryWriter::~RecoveryWriter()
{
    finish();
    if (m_thread.joinable())
        m_thread.join();
}

void RecoveryWriter::write(UnsavedText unsaved, quint64 ticket)
{
    std::unique_lock lock(m_mutex);
    m_pending = std::move(unsaved);
    m_pendingTicket = ticket;
    m_mayExist = true;
    if (m_busy)
        return; // the running write picks it up when it is done
    m_busy = true;
    lock.unlock();
    if (m_thread.joinable())
        m_thread.join(); // ended already: it cleared m_busy as its last step
    m_thread = std::thread(&RecoveryWriter::run, this);
}

void RecoveryWriter::run()
{
    std::unique_lock lock(m_mutex);
    while (m_pending) {
        const UnsavedText unsaved = std::move(*m_pending);
        const quint64 ticket = m_pendingTicket;
        m_pending.reset();
        lock.unlock();
        // Encoding a long text happens here too, away from the typing.
        std::optional<storage::FileError> failure;
        try {
            failure = writeCopy(unsaved);
        } catch (const std::bad_alloc &) {
            failure = storage::FileError{m_path, ENOMEM,
                                         storage::reasonForErrno(ENOMEM, storage::Access::Write)};
        }
        if (m_written)
            m_written(ticket, std::move(failure));
        lock.lock();
    }
    m_busy = false;
    m_idle.notify_all();
}

void RecoveryWriter::finish()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy; });
}

std::optional<storage::FileError> RecoveryWriter::writeNow(const UnsavedText &unsaved)
{
    {
        std::unique_lock lock(m_mutex);
        m_pending.reset();
        m_idle.wait(lock, [this] { return !m_busy; });
        m_mayExist = true;
    }
    return writeCopy(unsaved);
}

std::optional<storage::FileError> RecoveryWriter::writeCopy(const UnsavedText &unsaved) const
{
    storage::WriteOptions options;
    options.replaceLinks = true;
    return storage::writeFileAtomically(m_path, encodeUnsavedText(unsaved, m_folder), options);
}

void RecoveryWriter::remove()
{
    std::unique_lock lock(m_mutex);
    m_pending.reset();
    m_idle.wait(lock, [this] { return !m_busy; });
    // Each save removes the copy: after the first, there is none to remove.
    if (!m_mayExist)
        return;
    // A copy that cannot be removed does no harm: the next start offers it once more.
    if (std::remove(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT)
        m_mayExist = false;
}

} // namespace diary
