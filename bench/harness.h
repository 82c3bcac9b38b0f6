#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for this process and its children.
qint64 monotonicNs();

template <class F> double timeMs(F &&f)
{
    const qint64 start = monotonicNs();
    f();
    return double(monotonicNs() - start) / 1e6;
}

double median(std::vector<double> values);
// The value below which `fraction` of the values lie (nearest rank).
double percentile(std::vector<double> values, double fraction);
// "min–max" of the runs, for a row whose spread should be seen.
QString spreadText(const std::vector<double> &values, const QString &unit);

// Runs `action` from the event loop and returns the longest gap, in ms, between two ticks of a
// 1 ms timer from just before it until `after` has passed since it returned: the time the
// window could not answer.
double longestPauseAround(const std::function<void()> &action, std::chrono::milliseconds after);

// "Painted": shown, exposed by the platform, painted synchronously into the backing store
// and flushed, then the queued events run. Velmora and every floor are painted this way.
void paintNow(QWidget *window);

// Peak resident memory of this process so far, in kB (VmHWM).
qint64 peakResidentKb();

struct Pair
{
    std::vector<double> velmora;
    std::vector<double> floor;
};

// Alternates Velmora and the floor run by run, so that drift in a shared machine falls on
// both. The prepare steps run untimed before each timed call.
Pair measurePairs(int runs, const std::function<void()> &velmora,
                  const std::function<void()> &floor,
                  const std::function<void()> &prepareVelmora = {},
                  const std::function<void()> &prepareFloor = {});

enum class Goal
{
    None,        // shown for information
    RatioAtMost, // Velmora / floor at most the limit
    ValueAtMost, // Velmora's own figure (its worst run, where recorded) at most the limit
    // Velmora's worst run at most the limit in ms, or at most `ratioLimit` times the floor's
    // worst run: a pause the machine put on both sides is not Velmora's.
    WorstAtMost,
};

struct Row
{
    Row() = default;
    Row(QString figure, QString unit, std::optional<double> velmora = std::nullopt,
        std::optional<double> floor = std::nullopt)
        : figure(std::move(figure)), unit(std::move(unit)), velmora(velmora), floor(floor)
    {}

    QString figure;
    QString unit;                  // "ms" or "MB"
    std::optional<double> velmora; // the median of the runs
    std::optional<double> floor;
    // The worst of Velmora's runs, for a figure that varies from run to run: shown beside the
    // median, and what a ValueAtMost goal is held to.
    std::optional<double> worst;
    std::optional<double> floorWorst; // the same for the floor
    QString spread;                   // the runs' range, shown for a figure held to its median
    QString floorNote;                // a second floor printed beside the first
    int runs = 0;
    Goal goal = Goal::None;
    double limit = 0;
    double ratioLimit = 0; // WorstAtMost only
    QString note;          // why a row has no figures

    Row &measured(int n)
    {
        runs = n;
        return *this;
    }
    // The goal: Velmora at most `ratio` times its floor.
    Row &atMost(double ratio)
    {
        goal = Goal::RatioAtMost;
        limit = ratio;
        return *this;
    }

    // Velmora / floor: of the medians, or of the worst runs for WorstAtMost.
    std::optional<double> ratio() const;
    std::optional<bool> met() const;
};

// One Markdown table, ready for the terminal and for README.
QString formatTable(const std::vector<Row> &rows);

struct ChildRun
{
    bool ok = false;
    qint64 spawnedNs = 0;                    // monotonicNs() just before the child was spawned
    QList<QPair<QByteArray, qint64>> values; // "key value" lines the child printed
    QString error;

    std::optional<qint64> value(const QByteArray &key) const;
};

// Runs this program again with `args`, the variables in `environment` set on top of ours;
// the child is killed once `timeoutMs` has passed.
ChildRun runChild(const QStringList &args, const QList<QPair<QByteArray, QByteArray>> &environment,
                  int timeoutMs);

} // namespace bench
