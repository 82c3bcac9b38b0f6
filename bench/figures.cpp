/*
 * Runs the benchmark's figures and collects them as Rows. runFigures builds a Run, and
 * Run::prepare generates the diary text once and encodes it to code page 932. The later steps take
 * their sizes from that text through bytesOf and textOf, which cut at the same entry boundary in
 * bytes and in characters. Start-up, peak memory and typing run in child processes. Showing,
 * saving, event-loop pauses and read-back run in this process, against a frmNikki window and a
 * floor::Window. Each step appends rows and returns false on a failed check, and any false makes
 * runFigures return no rows at all.
 */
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
#include "platform/textcodec.h"
#include "platform/windowruntime.h"
#include "storage/append.h"
#include "storage/stamp.h"
#include "typing.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

constexpr qsizetype kKB = 1024;
constexpr qsizetype kMB = 1024 * 1024;
// The date and kMonthFile agree on March 2001, and kHeading is that day's heading.
const QDate kToday(2001, 3, 4);
const QString kMonthFile = u"200103.ntd"_s;
const QString kHeading = u"2001年3月4日"_s;

// Each step with the seconds since the run began, to see where a run's time goes.
void progress(const char *what)
{
    // The start is set on the first call, so the first progress line reads 0 s.
    static const qint64 start = monotonicNs();
    std::fprintf(stderr, "  [%5.0f s] %s\n", double(monotonicNs() - start) / 1e9, what);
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
    // The file is opened without O_CREAT, so a missing file is left alone. fsync runs only when
    // the truncation succeeded.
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

// A 10 s sample varies a lot on a shared machine: both worst runs are shown, and Velmora's is
// held to 50 ms unless the floor's worst run shows that the machine stalled both alike.
void holdWorstPause(Row &row, const std::vector<double> &velmora, const std::vector<double> &floor,
                    int runs)
{
    // max_element is dereferenced, so both vectors need at least one run.
    row.worst = *std::max_element(velmora.begin(), velmora.end());
    row.floorWorst = *std::max_element(floor.begin(), floor.end());
    row.runs = runs;
    row.goal = Goal::WorstAtMost;
    row.limit = 50;
    row.ratioLimit = 1.2;
}

QString sizeLabel(qsizetype bytes)
{
    // Whole units by integer division: 102400 bytes gives "100 KB", and 1.5 MB would give "1 MB".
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
    bool typing();

    std::vector<Row> rows;

private:
    // The quick count is full / 3, at least 1, made odd so that a median is one run's value.
    // Examples: 15 gives 5, 31 gives 11, 7 gives 3, 3 gives 1.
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
    // Start-up alone needs only the folder the children write into, so no text is generated.
    if (m_options.startupOnly)
        return QDir().mkpath(path(u"startup"_s));
    // 200 MB is the largest size any step cuts from the text. Typing alone needs its 10 MB month
    // and the million-character line.
    const qsizetype largest = m_options.typingOnly ? 11 * kMB : 200 * kMB;
    progress(qPrintable(u"generating diary text ("_s + sizeLabel(largest) + u')'));
    // A fixed first date and seed make every run write the same bytes.
    m_diary = generateDiary(largest, QDate(1990, 1, 1), 20010304);
    const platform::cp932::Encoded encoded = platform::cp932::encode(m_diary.text);
    if (!encoded.ok())
        return fail("the generated text holds characters code page 932 cannot store");
    m_bytes = encoded.bytes;
    // Once: glibc's own CP932 table must give the very same bytes.
    if (floor::encode(m_diary.text) != m_bytes)
        return fail("platform::cp932::encode and glibc iconv disagree on the diary text");
    // The Writer's running count must equal the real encoding's length. Otherwise bytesOf and
    // textOf would cut at different places, and the decode checks in codec() would fail.
    if (m_bytes.size() != m_diary.entries.back().bytes)
        return fail("the generated text is not one or two bytes a character");
    for (const QString &folder : {u"velmora"_s, u"floor"_s, u"startup"_s, u"memory"_s})
        QDir().mkpath(path(folder));
    return true;
}

// Cuts at the same first entry end at or past size as DiaryText::prefix, so bytesOf(n) is
// textOf(n) encoded.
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
    // Velmora; the bare main window; a bare dialog shown and closed, then the bare main window.
    const std::array<QStringList, 3> args{
        QStringList{u"--child"_s,
                    unseenGate ? u"startup-velmora-unseen-gate"_s : u"startup-velmora"_s,
                    path(u"startup"_s)},
        QStringList{u"--child"_s, u"startup-floor"_s},
        QStringList{u"--child"_s, u"startup-floor-gate"_s}};
    // With the gate unseen, only the program and the bare floor are run; the floor with a dialog
    // is left out.
    const int kinds = unseenGate ? 2 : 3;
    std::vector<double> velmora, gate, floor, floorGate;
    const int n = runs(unseenGate ? 9 : 15);
    // One untimed round first: the font caches and the binary come into memory. Each round
    // starts with another kind, so that none always follows the same one.
    for (int i = -1; i < n; ++i) {
        for (int k = 0; k < kinds; ++k) {
            // The rotation gives orders 0,1,2 in rounds -1 and 0, then 1,2,0, then 2,0,1, and so
            // on.
            const int kind = (k + std::max(i, 0)) % kinds;
            const ChildRun child = runChild(args[size_t(kind)], platform, 60'000);
            const auto painted = child.value("painted");
            // A failed child or a missing "painted" line gives a row with a note. The method
            // returns true, so the other figures still run.
            if (!child.ok || !painted) {
                rows.push_back({u"Start-up to the first window painted, "_s + label, u"ms"_s});
                rows.back().note = u"child failed: "_s + child.error;
                return true;
            }
            if (i < 0)
                continue;
            // Times count from the spawn, so process creation and library loading are part of each
            // figure.
            const double ms = double(*painted - child.spawnedNs) / 1e6;
            if (kind == 0) {
                velmora.push_back(ms);
                gate.push_back(double(child.value("gate").value_or(0) - child.spawnedNs) / 1e6);
            } else if (kind == 1) {
                floor.push_back(ms);
            } else {
                floorGate.push_back(ms);
            }
        }
    }
    const auto withSpread = [](Row row, const std::vector<double> &v,
                               const std::vector<double> &f) {
        row.spread = spreadText(v, row.unit);
        row.floorNote = u"("_s + spreadText(f, row.unit) + u')';
        return row;
    };
    if (unseenGate) {
        // Tells the password window's share from the main window's.
        rows.push_back(withSpread(Row{u"  main window painted, password window closed unseen"_s,
                                      u"ms"_s, median(velmora), median(floor)}
                                      .measured(n),
                                  velmora, floor));
        return true;
    }
    // The first window a user sees is the password window, set beside a bare main window;
    // the main window, painted once the password window has closed, beside a bare dialog
    // shown and closed before a bare main window.
    rows.push_back(withSpread(Row{u"Start-up to the first window painted, "_s + label, u"ms"_s,
                                  median(gate), median(floor)}
                                  .measured(n)
                                  .atMost(1.2),
                              gate, floor));
    rows.push_back(withSpread(
        Row{u"  then the main window painted, after the password window (floor: a bare dialog "
            u"first)"_s,
            u"ms"_s, median(velmora), median(floorGate)}
            .measured(n)
            .atMost(1.2),
        velmora, floorGate));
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
    const QList<QPair<QByteArray, QByteArray>> offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
    // Each size comes with its full run count. 200 MB is run once, even outside quick mode.
    for (const auto &[size, full] :
         {std::pair{100 * kKB, 3}, std::pair{kMB, 3}, std::pair{10 * kMB, 3},
          std::pair{50 * kMB, 3}, std::pair{200 * kMB, 1}}) {
        const QString label = sizeLabel(size);
        progress(qPrintable(u"peak memory, "_s + label + u" month shown"_s));
        if (!writeFile(path(u"memory"_s, kMonthFile), bytesOf(size)))
            return fail("cannot write the month file");
        std::vector<double> velmora, floor;
        const int n = full == 1 ? 1 : runs(full);
        for (int i = 0; i < n; ++i) {
            // Both children run offscreen. The program's child gets the folder, the floor's child
            // gets the file itself.
            const ChildRun v = runChild({u"--child"_s, u"memory-velmora"_s, path(u"memory"_s)},
                                        offscreen, 300'000);
            const ChildRun f =
                runChild({u"--child"_s, u"memory-floor"_s, path(u"memory"_s, kMonthFile)},
                         offscreen, 300'000);
            if (!v.ok || !f.ok || !v.value("hwm") || !f.value("hwm"))
                return fail("a memory child failed");
            // A missing "messages" line counts as 1 and fails. The chars check holds both children
            // to the same shown text, CR LF counted.
            if (v.value("messages").value_or(1) != 0 || v.value("chars") != f.value("chars"))
                return fail("the month shown for peak memory differs between Velmora and its "
                            "floor, or Velmora told of a failure");
            // VmHWM comes in KB; dividing by 1024 gives MB.
            velmora.push_back(double(*v.value("hwm")) / 1024);
            floor.push_back(double(*f.value("hwm")) / 1024);
        }
        rows.push_back(Row{u"Peak memory, "_s + label + u" month shown (VmHWM)"_s, u"MB"_s,
                           median(velmora), median(floor)}
                           .measured(n)
                           .atMost(1.2));
    }
    QFile::remove(path(u"memory"_s, kMonthFile));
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
        // A three-way check: the program's decoder must match iconv, and both must match the
        // generated text for the same entries.
        if (platform::cp932::decode(in) != floor::decode(in) ||
            floor::decode(in) != textOf(size.bytes))
            return fail("platform::cp932::decode and glibc iconv disagree");
        const int n = runs(size.runs);
        const Pair pair = measurePairs(
            n, [&] { platform::cp932::decode(in); }, [&] { floor::decode(in); });
        std::vector<double> copies;
        for (int i = 0; i < n; ++i) {
            copies.push_back(timeMs([&] {
                // A copy of the same bytes into a new buffer, shown only as a note beside the
                // pair.
                QByteArray out(in.size(), Qt::Uninitialized);
                std::memcpy(out.data(), in.data(), size_t(in.size()));
            }));
        }
        Row row{u"CP932 decode, "_s + sizeLabel(size.bytes) +
                    u" (reference: iconv; floor: memcpy)"_s,
                u"ms"_s, median(pair.velmora), median(pair.floor)};
        row.floorNote = u"memcpy "_s + QString::number(median(copies), 'f', 3) + u" ms"_s;
        row.measured(n);
        // Only the 10 MB size carries a goal.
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
        // The same file serves both sizes. It is rewritten for each size and removed after it.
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
    // These reset steps run untimed between timed shows: the program closes the month, and the
    // floor goes back to a single heading line.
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
        // The caret goes to the end to match the program's shown month, which the check below
        // requires.
        fw.edit->moveCursor(QTextCursor::End);
        paintNow(&fw);
    };

    // Each size: show this month, then overwrite-save it. An overwrite switches itself off
    // until the file is shown again and replaces the file the show read: each one starts from
    // the month as shown, like the user's, and the floor's editor holds the same text.
    struct Size
    {
        qsizetype bytes;
        int showRuns;
        int overwriteRuns;
    };
    std::vector<Row> showRows, overwriteRows;
    for (const Size size : {Size{100 * kKB, 21, 15}, Size{kMB, 11, 11}, Size{10 * kMB, 5, 7},
                            Size{50 * kMB, 3, 3}, Size{200 * kMB, 1, 1}}) {
        const QString label = sizeLabel(size.bytes);
        progress(qPrintable(u"show a month, "_s + label));
        if (!writeFile(velmoraMonth, bytesOf(size.bytes)) ||
            !writeFile(floorMonth, bytesOf(size.bytes)))
            return fail("cannot write the month files");
        int n = size.showRuns == 1 ? 1 : runs(size.showRuns);
        const Pair pair = measurePairs(n, show, floorShow, toEntry, floorToEntry);
        // Lengths as the editor counts them: CR LF for each break between blocks.
        const QTextDocument *floorShown = fw.edit->document();
        // Same count as in children.cpp: 3 blocks holding 7 characters give characterCount 10 (7 +
        // 2 separators + 1 final). 10 + 3 - 2 = 11, which is 7 plus two CR LF.
        const qsizetype floorLength = floorShown->characterCount() + floorShown->blockCount() - 2;
        const platform::RichTextBox *shown = w->RichTextBox1;
        if (shown->textLength() != floorLength || shown->caretPosition() != shown->textLength() ||
            !fw.edit->textCursor().atEnd()) {
            return fail("the shown month differs between Velmora and its floor");
        }
        showRows.push_back(Row{u"Show a month (今月の日記を表示), "_s + label + u", painted"_s,
                               u"ms"_s, median(pair.velmora), median(pair.floor)}
                               .measured(n)
                               .atMost(1.0));

        progress(qPrintable(u"overwrite-save "_s + label));
        n = size.overwriteRuns == 1 ? 1 : runs(size.overwriteRuns);
        const int beeps = env.beeps;
        const auto showAgain = [&] {
            // Rewriting the original bytes before showing again undoes the previous save's
            // content, so every timed save writes the same month.
            writeFile(velmoraMonth, bytesOf(size.bytes));
            show();
            ::sync();
        };
        const Pair saves = measurePairs(
            n, [&] { w->mnuReSave_Click(); },
            [&] { floor::overwriteFromEditor(floorMonth, *fw.edit); }, showAgain, [] { ::sync(); });
        // Every message must have come with a beep, and each of the n saves must have beeped
        // exactly once. Any other count fails the step.
        if (env.messages != env.beeps || env.beeps - beeps != n)
            return fail("an overwrite-save failed");
        // After the last save, both files must hold identical bytes.
        if (floor::readWhole(velmoraMonth) != floor::readWhole(floorMonth))
            return fail("the overwrite-saves wrote different files");
        overwriteRows.push_back(
            Row{u"Overwrite-save (日記を上書き保存) "_s + label + u", durable"_s, u"ms"_s,
                median(saves.velmora), median(saves.floor)}
                .measured(n)
                .atMost(1.2));
        // The step breakdown is taken only at 10 MB and 200 MB. The row holds text only, with no
        // values to compare.
        if (size.bytes == 10 * kMB || size.bytes == 200 * kMB) {
            // Where Velmora's time goes beyond the floor's: each step of its overwrite alone.
            std::vector<double> readBack, encode, guard, hash;
            for (int i = 0; i < n; ++i) {
                QString text;
                readBack.push_back(timeMs([&] { text = w->RichTextBox1->text(); }));
                platform::cp932::Encoded encoded;
                encode.push_back(timeMs([&] { encoded = platform::encodeWithBreaks(text, 1); }));
                guard.push_back(timeMs([&] {
                    // Opens the month file and hashes it with storage::guard::hashFrom, the check
                    // labelled "guard" in the row below.
                    const int fd =
                        ::open(QFile::encodeName(velmoraMonth).constData(), O_RDONLY | O_CLOEXEC);
                    quint64 hash = 0;
                    storage::guard::hashFrom(fd, hash);
                    ::close(fd);
                }));
                hash.push_back(timeMs([&] { storage::contentHash(encoded.bytes); }));
            }
            const auto ms = [](const std::vector<double> &v) {
                return QString::number(median(v), 'f', 1) + u" ms"_s;
            };
            Row parts{u"  its steps: read back "_s + ms(readBack) + u", encode with CR LF "_s +
                          ms(encode) + u", guard (re-hash of the shown file) "_s + ms(guard) +
                          u", hash of the new bytes "_s + ms(hash),
                      u"ms"_s};
            parts.measured(n);
            overwriteRows.push_back(parts);
        }
    }
    // Show rows come before overwrite rows, each group in size order. The two pause rows are
    // appended at the very end.
    rows.insert(rows.end(), showRows.begin(), showRows.end());
    rows.insert(rows.end(), overwriteRows.begin(), overwriteRows.end());
    // Both files go back to 10 MB for the pause figures that follow.
    if (!writeFile(velmoraMonth, bytesOf(10 * kMB)) || !writeFile(floorMonth, bytesOf(10 * kMB)))
        return fail("cannot write the month files");

    // The 10 s after showing 10 MB, each window alone on the screen. One 10 s sample varies
    // a lot on a shared machine, so the runs alternate and the goal holds the worst of them.
    const std::chrono::seconds span(m_options.quick ? 3 : 10);
    const int pauses = runs(5);
    progress(qPrintable(
        u"longest pause after showing 10 MB (2 × %1 × %2 s)"_s.arg(pauses).arg(span.count())));
    std::vector<double> velmoraPauses, floorPauses;
    // The runs alternate sides, each with the other window hidden, so both see the machine's load
    // at similar moments.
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
    holdWorstPause(pause, velmoraPauses, floorPauses, pauses);

    // The same, with one character typed at the end of the shown month: a second and a half
    // later the recovery copy of the whole 10 MB text is read and written, and typing must
    // not feel it. The floor types into a bare editor that keeps no copy.
    progress(
        qPrintable(u"longest pause after typing into 10 MB, recovery copy written (2 × %1 × %2 s)"_s
                       .arg(pauses)
                       .arg(span.count())));
    const QString copy = diary::recoveryFilePath(platform::MyPath(env));
    // The key events are sent straight to the widget, not through the window system, so only the
    // editor's handling and what it schedules are measured.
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
        // The copy must exist once the span has passed. Even the quick 3 s span is longer than the
        // second and a half the comment gives.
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
    holdWorstPause(typedPause, typedPauses, floorTypedPauses, pauses);

    progress("append-save 2 KB to 1 MB");
    {
        const QByteArrayView month = bytesOf(kMB);
        if (!writeFile(velmoraMonth, month) || !writeFile(floorMonth, month))
            return fail("cannot write the month files");
        const QString entry = generateEntry(2 * kKB, kToday, 4);
        w->mnuDaialy_Click();
        w->RichTextBox1->setText(entry);
        // The floor appends the entry and two CR LF. The check after the runs requires both files
        // to end up byte-equal.
        const QString appended = entry + u"\r\n\r\n"_s;
        const int before = env.beeps;
        const int n = runs(15);
        // Velmora's save answers once its note holds the entry, synced; the month's own sync
        // follows once the save has answered, and is let finish, untimed, before either side runs.
        const Pair pair = measurePairs(
            n, [&] { w->mnuFailSave_Click(); }, [&] { floor::appendDurably(floorMonth, appended); },
            [&] {
                storage::finishAppends();
                // Each side's month is cut back to 1 MB after every append, untimed, so all
                // appends land on the same file.
                truncateDurably(velmoraMonth, month.size());
            },
            [&] {
                storage::finishAppends();
                truncateDurably(floorMonth, month.size());
            });
        // Pending appends are finished before the files are read for the check.
        storage::finishAppends();
        if (env.messages != env.beeps || env.beeps - before != n)
            return fail("an append-save failed");
        const QByteArray written = floor::readWhole(velmoraMonth);
        if (written != floor::readWhole(floorMonth) || !written.startsWith(month))
            return fail("the append-saves wrote different files");
        rows.push_back(Row{u"Append-save (日記を保存) of a 2 KB entry to a 1 MB month, durable"_s,
                           u"ms"_s, median(pair.velmora), median(pair.floor)}
                           .measured(n)
                           .atMost(1.1));
    }

    progress("read back the editor text, 10 MB");
    {
        if (!writeFile(velmoraMonth, bytesOf(10 * kMB)))
            return fail("cannot write the month file");
        show();
        platform::RichTextBox *editor = w->RichTextBox1;
        // The reference reads the same document plainly, from the edit inside the editor.
        const QPlainTextEdit *inside = editor->findChild<QPlainTextEdit *>();
        // text() writes CR LF where toPlainText writes LF, one more character per break. Example:
        // 3 blocks give 2 breaks, so text() is 2 characters longer.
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

bool Run::typing()
{
    struct Case
    {
        QString label;
        QByteArray month;
        const char *caret;
    };
    // One line of a million characters under a heading: text pasted without breaks.
    QString line = m_diary.text.left(1'200'000);
    line.remove(u'\r');
    line.remove(u'\n');
    line.truncate(1'000'000);
    const QByteArray singleLine = platform::cp932::encode(kHeading + u"\r\n"_s + line).bytes;
    const QByteArray month10 = bytesOf(10 * kMB).toByteArray();
    const std::vector<Case> cases{
        {u"10 MB month, caret at the start"_s, month10, "start"},
        {u"10 MB month, caret in the middle"_s, month10, "middle"},
        {u"10 MB month, caret at the end"_s, month10, "end"},
        {u"100 KB month, caret at the end"_s, bytesOf(100 * kKB).toByteArray(), "end"},
        {u"a single line of a million characters, caret at its end"_s, singleLine, "end"},
    };
    const int keys = m_options.quick ? 60 : 200;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const QString title = u"Typing, key press to repaint (XTest to X Damage), "_s + c.label;
        // Without an X display, each case gets a skipped row and no files are written.
        if (m_options.xDisplay.isEmpty()) {
            rows.push_back({title, u"ms"_s});
            rows.back().note = u"skipped: no X server"_s;
            continue;
        }
        progress(qPrintable(u"typing: "_s + c.label));
        const QString folder = path(u"typing-"_s + QString::number(i));
        // A fresh folder for each case, so no file left by an earlier case is read.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (!writeFile(folder + u'/' + kMonthFile, c.month) ||
            !writeFile(path(u"floor"_s, kMonthFile), c.month))
            return fail("cannot write the month files");
        const Typing typed =
            measureTyping(m_options.xDisplay,
                          {u"--child"_s, u"typing-velmora"_s, folder, QString::fromLatin1(c.caret)},
                          {u"--child"_s, u"typing-floor"_s, path(u"floor"_s, kMonthFile),
                           QString::fromLatin1(c.caret)},
                          keys);
        if (!typed.error.isEmpty()) {
            rows.push_back({title, u"ms"_s});
            rows.back().note = typed.error;
            continue;
        }
        // Each case yields two rows, the median and the 95th percentile, both over the same key
        // presses.
        rows.push_back(
            Row{title + u", median"_s, u"ms"_s, median(typed.velmora), median(typed.floor)}
                .measured(keys)
                .atMost(1.1));
        rows.push_back(Row{u"  the same, 95th percentile"_s, u"ms"_s,
                           percentile(typed.velmora, 0.95), percentile(typed.floor, 0.95)}
                           .measured(keys)
                           .atMost(1.1));
    }
    return true;
}

} // namespace

std::vector<Row> runFigures(const Options &options)
{
    Run run(options);
    // The damaged months write their own bytes, so this path needs no generated text and skips
    // prepare.
    if (options.damagedOnly) {
        if (!damagedMonths(options.dataDir, options.quick, run.rows))
            return {};
        return std::move(run.rows);
    }
    if (!run.prepare())
        return {};
    if (options.typingOnly) {
        if (!run.typing())
            return {};
        return std::move(run.rows);
    }
    if (options.windowOnly) {
        if (!run.window())
            return {};
        return std::move(run.rows);
    }
    // Two offscreen start-up passes: the full one with three kinds, then the one with the gate
    // closed unseen.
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
    // The remaining steps run in this order, with the damaged months last. The first failure ends
    // the run with no rows.
    if (!run.window() || !run.typing() || !run.memory() || !run.codec())
        return {};
    if (!damagedMonths(options.dataDir, options.quick, run.rows))
        return {};
    return std::move(run.rows);
}

} // namespace bench
