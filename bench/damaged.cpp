/*
 * Times the showing of months that have no line breaks, against a bare QPlainTextEdit that shows
 * the same bytes with a break every 78 bytes. One program window and one floor window are built
 * once and reused. For each month, both files are written first. Each run then resets and reopens
 * the month in the program window, and resets and reloads the floor, recording the show time and
 * the longest event-loop pause around it. Only one window is shown at a time. After the runs, the
 * shown text is checked against the file's bytes, and two rows per month are appended.
 */
#include "damaged.h"

#include "benchenvironment.h"
#include "diary/frmNikki.h"
#include "floors.h"
#include "platform/richtextbox.h"
#include "platform/windowruntime.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bench {

namespace {

// 10 MB per damaged month, for both the NUL-filled month and the single-line month.
constexpr qsizetype kMonthBytes = 10 * 1024 * 1024;
constexpr qsizetype kFloorLine = 78;

// Fails on an open error or a short write. The system-wide sync after close puts the data on disk,
// so the timed read that follows does not compete with pending writes.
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

// The same bytes with CR LF after every 78 of them: what the floor shows.
QByteArray withBreaks(QByteArrayView bytes)
{
    QByteArray out;
    // Each full 78-byte slice gains 2 bytes, and a short tail gains 2 more. For 10 MB: 10485760 /
    // 78 = 134432 full slices plus 64 bytes left over, so the output gains 134433 × 2 = 268866
    // bytes, exactly the reserve.
    out.reserve(bytes.size() + bytes.size() / kFloorLine * 2 + 2);
    // The last slice may be shorter than 78 bytes, and it still gets CR LF. Output therefore
    // always ends with a break, and an empty input gives an empty output.
    for (qsizetype at = 0; at < bytes.size(); at += kFloorLine) {
        out.append(bytes.sliced(at, std::min(kFloorLine, bytes.size() - at)));
        out.append("\r\n");
    }
    return out;
}

} // namespace

bool damagedMonths(const QString &dataDir, bool quick, std::vector<Row> &rows)
{
    const QString folder = dataDir + u"/damaged"_s;
    QDir().mkpath(folder);
    BenchEnvironment env;
    env.folder = folder;
    // today() gives 2001-03-04, and the month file below is named 200103.ntd to agree with it.
    env.date = QDate(2001, 3, 4);
    const QString month = folder + u"/200103.ntd"_s;
    const QString floorMonth = folder + u"/floor.ntd"_s;

    platform::WindowRuntime runtime(env);
    frmNikki *w = runtime.showModeless<frmNikki>();
    paintNow(w);
    // The floor window is built and painted once, then hidden until its turn, so each timed show
    // has its window alone on the screen.
    floor::Window fw(u"2001年3月4日"_s);
    fw.edit->setPlainText(u"2001年3月4日\n"_s);
    paintNow(&fw);
    fw.hide();

    const struct
    {
        QString label;
        QByteArray bytes;
    } months[] = {
        {u"10 MB of NUL bytes"_s, QByteArray(kMonthBytes, '\0')},
        {u"a 10 MB single-line month"_s, QByteArray(kMonthBytes, 'a')},
    };
    const int runs = quick ? 1 : 3;
    for (const auto &m : months) {
        std::fprintf(stderr, "  show %s (%d runs)\n", qPrintable(m.label), runs);
        // Both files are written before any run. A failed write returns false at once, with no
        // rows for this month.
        if (!writeFile(month, m.bytes) || !writeFile(floorMonth, withBreaks(m.bytes)))
            return false;
        std::vector<double> velmoraShow, floorShow, velmoraPause, floorPause;
        for (int i = 0; i < runs; ++i) {
            w->show();
            // Closing and repainting first, untimed, means each timed mnuOpen_Click starts from
            // the same state.
            w->mnuClose_Click();
            paintNow(w);
            velmoraPause.push_back(longestPauseAround(
                [&] {
                    velmoraShow.push_back(timeMs([&] {
                        w->mnuOpen_Click();
                        paintNow(w);
                    }));
                },
                std::chrono::milliseconds(500)));
            w->hide();

            fw.show();
            // The floor is reset to a single heading line before each load, which mirrors the
            // close step on the program side.
            fw.edit->setPlainText(u"2001年3月4日\n"_s);
            paintNow(&fw);
            floorPause.push_back(longestPauseAround(
                [&] {
                    floorShow.push_back(timeMs([&] {
                        fw.edit->setPlainText(floor::decode(floor::readWhole(floorMonth)));
                        paintNow(&fw);
                    }));
                },
                std::chrono::milliseconds(500)));
            fw.hide();
        }
        // Shown and read back, the bytes are the file's (the reader adds the final CR LF).
        if (w->RichTextBox1->text() != floor::decode(m.bytes) + u"\r\n"_s)
            return false;
        const QString floorLabel = u" (floor: the same bytes, a break every 78)"_s;
        rows.push_back(Row{u"Show "_s + m.label + u", painted"_s + floorLabel, u"ms"_s,
                           median(velmoraShow), median(floorShow)}
                           .measured(runs));
        // The pause row takes the worst run, not the median, for each side, and atMost(1.5) is
        // applied to it.
        Row pause{u"Longest event-loop pause while showing "_s + m.label + floorLabel, u"ms"_s,
                  *std::max_element(velmoraPause.begin(), velmoraPause.end()),
                  *std::max_element(floorPause.begin(), floorPause.end())};
        rows.push_back(pause.measured(runs).atMost(1.5));
    }
    // After all the months, the program window is closed and both files are removed, so the
    // damaged folder is left without month files.
    w->mnuClose_Click();
    QFile::remove(month);
    QFile::remove(floorMonth);
    return true;
}

} // namespace bench
