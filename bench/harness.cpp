/*
 * Measures time for the benchmark and turns the results into a table. monotonicNs is the clock
 * behind the pause sampler, the spawn stamp and the child deadline. Rows judge their own goal
 * through ratio and met, and formatTable turns those verdicts into aligned Markdown-style lines.
 * runChild starts this same executable again with chosen arguments and environment, and collects
 * the "key value" lines it prints on stdout.
 */
#include "harness.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace bench {

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A 1 ms precise timer records the gap between ticks; ticks cannot fire while the action blocks
// the loop, so a 40 ms stall gives a result near 40.0. The action runs 10 ms after the loop
// starts, and the loop quits `after` later.
double longestPauseAround(const std::function<void()> &action, std::chrono::milliseconds after)
{
    qint64 last = monotonicNs();
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = monotonicNs();
        worst = std::max(worst, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(10, &loop, [&] {
        action();
        QTimer::singleShot(after, &loop, &QEventLoop::quit);
    });
    tick.start();
    loop.exec();
    return double(worst) / 1e6;
}

// Works on a sorted copy; an even count averages the middle two, so {1, 2, 3, 4} gives 2.5. Empty
// input gives NaN.
double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Nearest rank: 20 values at 0.95 give rank ceil(19) = 19, which is values[18]. The clamp maps
// fraction 0 to the smallest value and keeps rank within size.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const auto rank = size_t(std::ceil(fraction * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// Waits up to 10 s for exposure, then repaints at once and drains pending events so painting has
// finished before the call returns.
void paintNow(QWidget *window)
{
    if (!window->isVisible())
        window->show();
    if (!QTest::qWaitForWindowExposed(window, 10'000))
        qWarning("bench: window %s was never exposed", qPrintable(window->objectName()));
    window->repaint();
    QCoreApplication::processEvents();
}

// A line like "VmHWM:    12345 kB" yields 12345 after the label is cut and the first field is
// taken; -1 when the file or line is missing.
qint64 peakResidentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

Pair measurePairs(int runs, const std::function<void()> &velmora,
                  const std::function<void()> &floor, const std::function<void()> &prepareVelmora,
                  const std::function<void()> &prepareFloor)
{
    Pair pair;
    for (int i = 0; i < runs; ++i) {
        // Start with the other side every second run: neither always goes first.
        for (int side = 0; side < 2; ++side) {
            // Even runs start with Velmora, odd runs with the floor. The prepare calls run outside
            // timeMs, and each run adds one sample to each side.
            const bool velmoraNow = (side == 0) == (i % 2 == 0);
            if (velmoraNow) {
                if (prepareVelmora)
                    prepareVelmora();
                pair.velmora.push_back(timeMs(velmora));
            } else {
                if (prepareFloor)
                    prepareFloor();
                pair.floor.push_back(timeMs(floor));
            }
        }
    }
    return pair;
}

// WorstAtMost compares the worst figures, every other goal compares velmora with floor; for
// example 3.0 against 1.5 gives 2. Missing values or a floor of zero or less give no ratio.
std::optional<double> Row::ratio() const
{
    if (goal == Goal::WorstAtMost) {
        if (!worst || !floorWorst || *floorWorst <= 0)
            return std::nullopt;
        return *worst / *floorWorst;
    }
    if (!velmora || !floor || *floor <= 0)
        return std::nullopt;
    return *velmora / *floor;
}

std::optional<bool> Row::met() const
{
    switch (goal) {
    case Goal::None:
        return std::nullopt;
    case Goal::RatioAtMost:
        if (const auto r = ratio())
            return *r <= limit;
        return std::nullopt;
    // A worst figure, when present, is judged ahead of velmora.
    case Goal::ValueAtMost:
        if (worst)
            return *worst <= limit;
        if (velmora)
            return *velmora <= limit;
        return std::nullopt;
    case Goal::WorstAtMost:
        if (!worst)
            return std::nullopt;
        // Either bound passes: with worst 30, limit 16, floor worst 12 and ratioLimit 3, 30 > 16
        // but 30 ≤ 36, so the row is met.
        return *worst <= limit || (floorWorst && *worst <= *floorWorst * ratioLimit);
    }
    return std::nullopt;
}

namespace {

QString figureText(std::optional<double> value, const QString &unit)
{
    if (!value)
        return u"—"_s;
    const double v = *value;
    // Fewer decimals as the value grows: 123.4 gives "123", 12.34 gives "12.3", 1.234 gives
    // "1.23", 0.1234 gives "0.123".
    const int decimals = v >= 100 ? 0 : v >= 10 ? 1 : v >= 1 ? 2 : 3;
    return QString::number(v, 'f', decimals) + u' ' + unit;
}

QString goalText(const Row &row)
{
    switch (row.goal) {
    case Goal::None:
        return u"(info)"_s;
    case Goal::RatioAtMost:
        return u"≤ "_s + QString::number(row.limit, 'g', 3) + u"×"_s;
    case Goal::ValueAtMost:
        return u"≤ "_s + QString::number(row.limit, 'g', 3) + u' ' + row.unit;
    case Goal::WorstAtMost:
        return u"worst ≤ "_s + QString::number(row.limit, 'g', 3) + u' ' + row.unit + u" or ≤ "_s +
               QString::number(row.ratioLimit, 'g', 3) + u"× floor's worst"_s;
    }
    return {};
}

} // namespace

QString spreadText(const std::vector<double> &values, const QString &unit)
{
    if (values.empty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The low end drops its space and unit, so 1.2 and 1.5 ms read "1.20–1.50 ms".
    return figureText(*low, unit).chopped(unit.size() + 1) + u"–"_s + figureText(*high, unit);
}

QString formatTable(const std::vector<Row> &rows)
{
    QList<QStringList> cells;
    cells << QStringList{u"Figure"_s, u"Velmora"_s, u"Floor or reference"_s, u"Ratio"_s, u"Goal"_s,
                         u"Met"_s,    u"Runs"_s};
    for (const Row &row : rows) {
        QString floor = figureText(row.floor, row.unit);
        if (row.floorWorst)
            floor += u"; worst "_s + figureText(row.floorWorst, row.unit);
        // With no floor value the note stands alone; a note in parentheses follows after a space,
        // any other after a semicolon.
        if (!row.floorNote.isEmpty())
            floor = !row.floor                       ? row.floorNote
                    : row.floorNote.startsWith(u'(') ? floor + u' ' + row.floorNote
                                                     : floor + u"; "_s + row.floorNote;
        QString met = u"—"_s;
        // A row's note replaces the yes/NO verdict.
        if (!row.note.isEmpty())
            met = row.note;
        else if (const auto ok = row.met())
            met = *ok ? u"yes"_s : u"NO"_s;
        const auto ratio = row.ratio();
        QString velmora = figureText(row.velmora, row.unit);
        if (row.worst)
            velmora += u"; worst "_s + figureText(row.worst, row.unit);
        if (!row.spread.isEmpty())
            velmora += u" ("_s + row.spread + u')';
        cells << QStringList{row.figure,
                             velmora,
                             floor,
                             ratio ? QString::number(*ratio, 'f', *ratio < 0.01 ? 4 : 2) + u"×"_s
                                   : u"—"_s,
                             goalText(row),
                             met,
                             row.runs > 0 ? QString::number(row.runs) : u"—"_s};
    }
    // Pad to the widest cell of each column; wide characters are few and only in notes.
    QList<qsizetype> widths(cells.first().size(), 0);
    // Widths count UTF-16 units.
    for (const QStringList &line : cells)
        for (qsizetype c = 0; c < line.size(); ++c)
            widths[c] = std::max(widths[c], line[c].size());
    QString out;
    for (qsizetype l = 0; l < cells.size(); ++l) {
        QString text = u"|"_s;
        // The first column is left-justified and the rest right-justified, each padded by one
        // space on both sides.
        for (qsizetype c = 0; c < cells[l].size(); ++c)
            text += u' ' +
                    (c == 0 ? cells[l][c].leftJustified(widths[c])
                            : cells[l][c].rightJustified(widths[c])) +
                    u" |"_s;
        out += text + u'\n';
        if (l == 0) {
            QString rule = u"|"_s;
            // Width plus one dashes and a colon match each padded cell, and the colon's side marks
            // the alignment as in a Markdown table.
            for (qsizetype c = 0; c < widths.size(); ++c)
                rule += (c == 0 ? u":"_s + QString(widths[c] + 1, u'-')
                                : QString(widths[c] + 1, u'-') + u":"_s) +
                        u"|"_s;
            out += rule + u'\n';
        }
    }
    return out;
}

// Linear search; the first entry with that key wins.
std::optional<qint64> ChildRun::value(const QByteArray &key) const
{
    for (const auto &[k, v] : values)
        if (k == key)
            return v;
    return std::nullopt;
}

ChildRun runChild(const QStringList &args, const QList<QPair<QByteArray, QByteArray>> &environment,
                  int timeoutMs)
{
    ChildRun run;
    int fds[2];
    // O_CLOEXEC keeps the pipe out of the child except for the dup2 onto stdout, since the
    // duplicated descriptor does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.error = u"pipe: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return run;
    }

    // argStore owns the bytes that argv points into, so it must outlive posix_spawn; argv[0] is
    // fixed.
    QList<QByteArray> argStore{QByteArrayLiteral("velmora_bench")};
    for (const QString &arg : args)
        argStore << arg.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    QList<QByteArray> envStore;
    // Inherited entries whose name is overridden are dropped, then every override is appended, so
    // each overridden name appears once.
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        const bool overridden = std::any_of(environment.begin(), environment.end(),
                                            [&](const auto &kv) { return kv.first == name; });
        if (!overridden)
            envStore << entry;
    }
    for (const auto &[name, value] : environment)
        envStore << name + '=' + value;
    std::vector<char *> envp;
    for (QByteArray &entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);

    pid_t pid = -1;
    // Taken just before the spawn; CLOCK_MONOTONIC is shared by processes on one machine, so a
    // child's stamps can be set against it.
    run.spawnedNs = monotonicNs();
    const int spawned =
        posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        run.error = u"spawn: "_s + QString::fromLocal8Bit(std::strerror(spawned));
        return run;
    }

    QByteArray output;
    const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1'000'000;
    bool timedOut = false;
    for (;;) {
        // The time left is recomputed each pass, so reads and EINTR retries never extend the total
        // timeout.
        const qint64 left = (deadline - monotonicNs()) / 1'000'000;
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll error other than EINTR ends reading without counting as a timeout.
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, got);
    }
    ::close(fds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // Only lines of exactly two space-separated fields count; they are parsed even when the child
    // failed.
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            run.values.append({parts[0], parts[1].toLongLong()});
    }
    // A timeout takes precedence; otherwise a signal or a nonzero exit status counts as failure.
    if (timedOut)
        run.error = u"child timed out"_s;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.error = u"child failed"_s;
    else
        run.ok = true;
    return run;
}

} // namespace bench
