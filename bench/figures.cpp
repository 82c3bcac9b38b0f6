#include "figures.h"

#include "benchenvironment.h"
#include "damaged.h"
#include "diary/frmNikki.h"
#include "diary/monthfile.h"
#include "diary/recovery.h"
#include "diarytext.h"
#include "floors.h"
#include "platform/appfolder.h"
#include "platform/codepage.h"
#include "platform/richtextbox.h"
#include "platform/windowruntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr qsizetype kKB = 1024;
constexpr qsizetype kMB = 1024 * 1024;
const QDate kToday(2001, 3, 4);
const QString kMonthFile = u"200103.ntd"_s;
const QString kHeading = u"2001年3月4日"_s;

void progress(const char *what)
{
    std::fprintf(stderr, "  %s\n", what);
}

bool fail(const char *what)
{
    std::fprintf(stderr, "velmora_bench: %s\n", what);
    return false;
}

bool writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size())
        return false;
    file.close();
    ::sync();
    return true;
}

// Cuts a file back to `length` and puts that on disk, so that every timed append starts alike.
void truncateDurably(const QString &path, qsizetype length)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::ftruncate(fd, length) == 0)
        ::fsync(fd);
    ::close(fd);
    ::sync();
}

// The longest gap between two ticks of a 1 ms timer while the event loop runs for `span`.
double longestPauseMs(std::chrono::milliseconds span)
{
    return longestPauseAround([] {}, span);
}

QString sizeLabel(qsizetype bytes)
{
    return bytes >= kMB ? QString::number(bytes / kMB) + u" MB"_s
                        : QString::number(bytes / kKB) + u" KB"_s;
}

class Run
{
public:
    explicit Run(const Options &options) : m_options(options) {}

    bool prepare();
    bool startup(const QString &label, const QList<QPair<QByteArray, QByteArray>> &platform,
                 bool unseenGate = false);
    void startupSkipped(const QString &why);
    bool memory();
    bool codec();
    bool window();

    std::vector<Row> rows;

private:
    int runs(int full) const { return m_options.quick ? std::max(1, full / 3) | 1 : full; }
    QByteArrayView bytesOf(qsizetype size) const;
    QStringView textOf(qsizetype size) const { return m_diary.prefix(size); }
    QString path(const QString &folder, const QString &name = QString()) const
    {
        return m_options.dataDir + u'/' + folder + (name.isEmpty() ? QString() : u'/' + name);
    }

    Options m_options;
    DiaryText m_diary;
    QByteArray m_bytes; // the whole diary in code page 932
};

bool Run::prepare()
{
    if (m_options.startupOnly)
        return QDir().mkpath(path(u"startup"_s));
    progress("generating diary text (50 MB)");
    m_diary = generateDiary(50 * kMB, QDate(1990, 1, 1), 20010304);
    const platform::cp932::Encoded encoded = platform::cp932::encode(m_diary.text);
    if (!encoded.ok())
        return fail("the generated text holds characters code page 932 cannot store");
    m_bytes = encoded.bytes;
    // Once: glibc's own CP932 table must give the very same bytes.
    if (floor::encode(m_diary.text) != m_bytes)
        return fail("platform::cp932::encode and glibc iconv disagree on the diary text");
    if (m_bytes.size() != m_diary.entries.back().bytes)
        return fail("the generated text is not one or two bytes a character");
    for (const QString &folder : {u"velmora"_s, u"floor"_s, u"startup"_s, u"memory"_s})
        QDir().mkpath(path(folder));
    return writeFile(path(u"memory"_s, kMonthFile), bytesOf(10 * kMB));
}

QByteArrayView Run::bytesOf(qsizetype size) const
{
    for (const DiaryText::Boundary &b : m_diary.entries)
        if (b.bytes >= size)
            return QByteArrayView(m_bytes).first(b.bytes);
    return m_bytes;
}

bool Run::startup(const QString &label, const QList<QPair<QByteArray, QByteArray>> &platform,
                  bool unseenGate)
{
    progress(qPrintable(u"start-up, "_s + label + (unseenGate ? u", gate unseen"_s : QString())));
    const QStringList velmoraArgs{
        u"--child"_s, unseenGate ? u"startup-velmora-unseen-gate"_s : u"startup-velmora"_s,
        path(u"startup"_s)};
    const QStringList floorArgs{u"--child"_s, u"startup-floor"_s};
    std::vector<double> velmora, floor, gate;
    const int n = runs(unseenGate ? 9 : 15);
    // One untimed pair first: the font caches and the binary come into memory.
    for (int i = -1; i < n; ++i) {
        for (int side = 0; side < 2; ++side) {
            const bool velmoraNow = (side == 0) == (i % 2 == 0);
            const ChildRun child = runChild(velmoraNow ? velmoraArgs : floorArgs, platform, 60'000);
            const auto painted = child.value("painted");
            if (!child.ok || !painted) {
                rows.push_back({u"Start-up to the first window painted, "_s + label, u"ms"_s});
                rows.back().note = u"child failed: "_s + child.error;
                return true;
            }
            if (i < 0)
                continue;
            const double ms = double(*painted - child.spawnedNs) / 1e6;
            if (velmoraNow) {
                velmora.push_back(ms);
                gate.push_back(double(child.value("gate").value_or(0) - child.spawnedNs) / 1e6);
            } else {
                floor.push_back(ms);
            }
        }
    }
    if (unseenGate) {
        // Tells the password window's share from the main window's.
        rows.push_back(Row{u"  main window painted, password window closed unseen"_s, u"ms"_s,
                           median(velmora), median(floor)}
                           .measured(n));
        return true;
    }
    // The first window a user sees is the password window: the real start-up path up to it
    // painted is the figure with the goal; the main window, painted once the password window
    // has closed, follows for information.
    Row gateRow{u"Start-up to the first window painted, "_s + label, u"ms"_s, median(gate),
                median(floor)};
    rows.push_back(gateRow.measured(n).atMost(1.2));
    rows.push_back(Row{u"  then the main window painted, after the password window"_s, u"ms"_s,
                       median(velmora), median(floor)}
                       .measured(n));
    return true;
}

void Run::startupSkipped(const QString &why)
{
    rows.push_back({u"Start-up to the first window painted, under Xvfb"_s, u"ms"_s});
    rows.back().goal = Goal::RatioAtMost;
    rows.back().limit = 1.2;
    rows.back().note = u"skipped: "_s + why;
}

bool Run::memory()
{
    progress("peak memory, 10 MB month shown");
    const QList<QPair<QByteArray, QByteArray>> offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
    std::vector<double> velmora, floor;
    const int n = runs(3);
    for (int i = 0; i < n; ++i) {
        const ChildRun v =
            runChild({u"--child"_s, u"memory-velmora"_s, path(u"memory"_s)}, offscreen, 120'000);
        const ChildRun f = runChild(
            {u"--child"_s, u"memory-floor"_s, path(u"memory"_s, kMonthFile)}, offscreen, 120'000);
        if (!v.ok || !f.ok || !v.value("hwm") || !f.value("hwm"))
            return fail("a memory child failed");
        velmora.push_back(double(*v.value("hwm")) / 1024);
        floor.push_back(double(*f.value("hwm")) / 1024);
    }
    rows.push_back(
        Row{u"Peak memory, 10 MB month shown (VmHWM)"_s, u"MB"_s, median(velmora), median(floor)}
            .measured(n)
            .atMost(1.2));
    return true;
}

bool Run::codec()
{
    struct Size
    {
        qsizetype bytes;
        int runs;
    };
    std::vector<Row> decodeRows;
    for (const Size size :
         {Size{100 * kKB, 101}, Size{kMB, 31}, Size{10 * kMB, 9}, Size{50 * kMB, 3}}) {
        progress(qPrintable(u"decode "_s + sizeLabel(size.bytes)));
        const QByteArrayView in = bytesOf(size.bytes);
        if (platform::cp932::decode(in) != floor::decode(in) ||
            floor::decode(in) != textOf(size.bytes))
            return fail("platform::cp932::decode and glibc iconv disagree");
        const int n = runs(size.runs);
        const Pair pair = measurePairs(
            n, [&] { platform::cp932::decode(in); }, [&] { floor::decode(in); });
        std::vector<double> copies;
        for (int i = 0; i < n; ++i) {
            copies.push_back(timeMs([&] {
                QByteArray out(in.size(), Qt::Uninitialized);
                std::memcpy(out.data(), in.data(), size_t(in.size()));
            }));
        }
        Row row{u"CP932 decode, "_s + sizeLabel(size.bytes) +
                    u" (reference: iconv; floor: memcpy)"_s,
                u"ms"_s, median(pair.velmora), median(pair.floor)};
        row.floorNote = u"memcpy "_s + QString::number(median(copies), 'f', 3) + u" ms"_s;
        row.measured(n);
        if (size.bytes == 10 * kMB)
            row.atMost(1.0);
        decodeRows.push_back(row);
    }
    // The goal row first, the other sizes after it.
    std::stable_partition(decodeRows.begin(), decodeRows.end(),
                          [](const Row &r) { return r.goal != Goal::None; });
    rows.insert(rows.end(), decodeRows.begin(), decodeRows.end());

    {
        progress("encode 10 MB");
        const QStringView text = textOf(10 * kMB);
        const int n = runs(9);
        const Pair pair = measurePairs(
            n, [&] { platform::cp932::encode(text); }, [&] { floor::encode(text); });
        rows.push_back(Row{u"CP932 encode, 10 MB (reference: iconv)"_s, u"ms"_s,
                           median(pair.velmora), median(pair.floor)}
                           .measured(n));
    }

    for (const Size size : {Size{10 * kMB, 7}, Size{50 * kMB, 3}}) {
        progress(qPrintable(u"read a month file "_s + sizeLabel(size.bytes)));
        const QString file = path(u"floor"_s, u"read.ntd"_s);
        if (!writeFile(file, bytesOf(size.bytes)))
            return fail("cannot write the month file to read");
        const int n = runs(size.runs);
        const Pair pair = measurePairs(
            n, [&] { diary::readMonthFile(file); }, [&] { floor::decode(floor::readWhole(file)); });
        rows.push_back(
            Row{u"Read a month file, "_s + sizeLabel(size.bytes) + u" (reference: read + iconv)"_s,
                u"ms"_s, median(pair.velmora), median(pair.floor)}
                .measured(n));
        QFile::remove(file);
    }
    return true;
}

bool Run::window()
{
    progress("main window: start-up in process");
    BenchEnvironment env;
    env.folder = path(u"velmora"_s);
    env.date = kToday;
    platform::WindowRuntime runtime(env);
    frmNikki *w = runtime.showModeless<frmNikki>();
    paintNow(w);
    floor::Window fw(kHeading);
    fw.edit->setPlainText(kHeading + u'\n');
    paintNow(&fw);

    const QString velmoraMonth = path(u"velmora"_s, kMonthFile);
    const QString floorMonth = path(u"floor"_s, kMonthFile);
    const auto toEntry = [&] {
        w->mnuClose_Click();
        paintNow(w);
    };
    const auto floorToEntry = [&] {
        fw.edit->setPlainText(kHeading + u'\n');
        paintNow(&fw);
    };
    const auto show = [&] {
        w->mnuOpen_Click();
        paintNow(w);
    };
    const auto floorShow = [&] {
        const QString text = floor::decode(floor::readWhole(floorMonth));
        fw.edit->setPlainText(text);
        fw.edit->moveCursor(QTextCursor::End);
        paintNow(&fw);
    };

    // Showing this month.
    for (const auto &[size, full] : {std::pair{kMB, 11}, std::pair{10 * kMB, 5}}) {
        progress(qPrintable(u"show a month, "_s + sizeLabel(size)));
        if (!writeFile(velmoraMonth, bytesOf(size)) || !writeFile(floorMonth, bytesOf(size)))
            return fail("cannot write the month files");
        const int n = runs(full);
        const Pair pair = measurePairs(n, show, floorShow, toEntry, floorToEntry);
        // Lengths as the editor counts them: CR LF for each break between blocks.
        const QTextDocument *floorShown = fw.edit->document();
        const qsizetype floorLength = floorShown->characterCount() + floorShown->blockCount() - 2;
        const platform::RichTextBox *shown = w->RichTextBox1;
        if (shown->textLength() != floorLength || shown->caretPosition() != shown->textLength() ||
            !fw.edit->textCursor().atEnd())
            return fail("the shown month differs between Velmora and its floor");
        rows.push_back(
            Row{u"Show a month (今月の日記を表示), "_s + sizeLabel(size) + u", painted"_s, u"ms"_s,
                median(pair.velmora), median(pair.floor)}
                .measured(n)
                .atMost(1.25));
    }

    // The 10 s after showing 10 MB, each window alone on the screen. One 10 s sample varies
    // a lot on a shared machine, so the runs alternate and the goal holds the worst of them.
    const std::chrono::seconds span(m_options.quick ? 3 : 10);
    const int pauses = runs(5);
    progress(qPrintable(
        u"longest pause after showing 10 MB (2 × %1 × %2 s)"_s.arg(pauses).arg(span.count())));
    std::vector<double> velmoraPauses, floorPauses;
    for (int i = 0; i < pauses; ++i) {
        fw.hide();
        toEntry();
        show();
        velmoraPauses.push_back(longestPauseMs(span));
        w->hide();
        floorToEntry();
        floorShow();
        floorPauses.push_back(longestPauseMs(span));
    }
    fw.hide();
    paintNow(w);
    Row pause{u"Longest event-loop pause in the "_s + QString::number(span.count()) +
                  u" s after showing 10 MB"_s,
              u"ms"_s, median(velmoraPauses), median(floorPauses)};
    pause.worst = *std::max_element(velmoraPauses.begin(), velmoraPauses.end());
    pause.runs = pauses;
    pause.goal = Goal::ValueAtMost;
    pause.limit = 50;

    // The same, with one character typed at the end of the shown month: a second and a half
    // later the recovery copy of the whole 10 MB text is read and written, and typing must
    // not feel it. The floor types into a bare editor that keeps no copy.
    progress(
        qPrintable(u"longest pause after typing into 10 MB, recovery copy written (2 × %1 × %2 s)"_s
                       .arg(pauses)
                       .arg(span.count())));
    const QString copy = diary::recoveryFilePath(platform::MyPath(env));
    const auto typeOne = [](QWidget *editor) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QCoreApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QCoreApplication::sendEvent(editor, &release);
    };
    std::vector<double> typedPauses, floorTypedPauses;
    for (int i = 0; i < pauses; ++i) {
        fw.hide();
        toEntry();
        show();
        typeOne(w->RichTextBox1);
        typedPauses.push_back(longestPauseMs(span));
        if (!QFile::exists(copy))
            return fail("no recovery copy was written after typing");
        w->hide();
        floorToEntry();
        floorShow();
        typeOne(fw.edit);
        floorTypedPauses.push_back(longestPauseMs(span));
    }
    fw.hide();
    toEntry();
    show();
    paintNow(w);
    Row typedPause{u"Longest event-loop pause in the "_s + QString::number(span.count()) +
                       u" s after typing into the shown 10 MB (recovery copy written)"_s,
                   u"ms"_s, median(typedPauses), median(floorTypedPauses)};
    typedPause.worst = *std::max_element(typedPauses.begin(), typedPauses.end());
    typedPause.runs = pauses;
    typedPause.goal = Goal::ValueAtMost;
    typedPause.limit = 50;

    // The editor now holds the 10 MB month.
    progress("overwrite-save 10 MB");
    const QString shownText = w->RichTextBox1->text() + u"\r\n"_s;
    {
        const int n = runs(7);
        // An overwrite switches itself off until the file is shown again, and replaces the file
        // the show read: each one starts from the month as shown, like the user's.
        const auto showAgain = [&] {
            writeFile(velmoraMonth, bytesOf(10 * kMB));
            show();
            ::sync();
        };
        const Pair pair = measurePairs(
            n, [&] { w->mnuReSave_Click(); },
            [&] { floor::overwriteDurably(floorMonth, shownText); }, showAgain, [] { ::sync(); });
        if (env.messages != env.beeps || env.beeps != n)
            return fail("an overwrite-save failed");
        if (floor::readWhole(velmoraMonth) != floor::readWhole(floorMonth))
            return fail("the overwrite-saves wrote different files");
        rows.push_back(Row{u"Overwrite-save (日記を上書き保存) 10 MB, durable"_s, u"ms"_s,
                           median(pair.velmora), median(pair.floor)}
                           .measured(n)
                           .atMost(1.5));
    }

    progress("append-save 2 KB to 1 MB");
    {
        const QByteArrayView month = bytesOf(kMB);
        if (!writeFile(velmoraMonth, month) || !writeFile(floorMonth, month))
            return fail("cannot write the month files");
        const QString entry = generateEntry(2 * kKB, kToday, 4);
        w->mnuDaialy_Click();
        w->RichTextBox1->setText(entry);
        const QString appended = entry + u"\r\n\r\n"_s;
        const int before = env.beeps;
        const int n = runs(15);
        const Pair pair = measurePairs(
            n, [&] { w->mnuFailSave_Click(); }, [&] { floor::appendDurably(floorMonth, appended); },
            [&] { truncateDurably(velmoraMonth, month.size()); },
            [&] { truncateDurably(floorMonth, month.size()); });
        if (env.messages != env.beeps || env.beeps - before != n)
            return fail("an append-save failed");
        const QByteArray written = floor::readWhole(velmoraMonth);
        if (written != floor::readWhole(floorMonth) || !written.startsWith(month))
            return fail("the append-saves wrote different files");
        rows.push_back(Row{u"Append-save (日記を保存) of a 2 KB entry to a 1 MB month, durable"_s,
                           u"ms"_s, median(pair.velmora), median(pair.floor)}
                           .measured(n)
                           .atMost(1.5));
    }

    progress("read back the editor text, 10 MB");
    {
        if (!writeFile(velmoraMonth, bytesOf(10 * kMB)))
            return fail("cannot write the month file");
        show();
        platform::RichTextBox *editor = w->RichTextBox1;
        // The reference reads the same document plainly, from the edit inside the editor.
        const QPlainTextEdit *inside = editor->findChild<QPlainTextEdit *>();
        const qsizetype breaks = inside->document()->blockCount() - 1;
        if (editor->text().size() != inside->toPlainText().size() + breaks)
            return fail("text() and toPlainText() disagree");
        const int n = runs(9);
        const Pair pair = measurePairs(
            n, [&] { editor->text(); }, [&] { inside->toPlainText(); });
        rows.push_back(
            Row{u"Read back the editor text with CR LF, 10 MB (reference: toPlainText)"_s, u"ms"_s,
                median(pair.velmora), median(pair.floor)}
                .measured(n)
                .atMost(1.5));
    }
    rows.push_back(pause);
    rows.push_back(typedPause);
    return true;
}

} // namespace

std::vector<Row> runFigures(const Options &options)
{
    Run run(options);
    if (options.damagedOnly) {
        if (!damagedMonths(options.dataDir, options.quick, run.rows))
            return {};
        return std::move(run.rows);
    }
    if (!run.prepare())
        return {};
    if (!run.startup(u"offscreen"_s, {{"QT_QPA_PLATFORM", "offscreen"}}) ||
        !run.startup(u"offscreen"_s, {{"QT_QPA_PLATFORM", "offscreen"}}, true))
        return {};
    if (options.xDisplay.isEmpty())
        run.startupSkipped(u"no X server (Xvfb not installed?)"_s);
    else if (!run.startup(u"under Xvfb"_s, {{"QT_QPA_PLATFORM", "xcb"},
                                            {"DISPLAY", options.xDisplay.toLocal8Bit()}}))
        return {};
    if (options.startupOnly)
        return std::move(run.rows);
    if (!run.window() || !run.memory() || !run.codec())
        return {};
    if (!damagedMonths(options.dataDir, options.quick, run.rows))
        return {};
    return std::move(run.rows);
}

} // namespace bench
