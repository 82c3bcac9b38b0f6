#pragma once

#include <QString>
#include <QTest>

// Checks that root's rights would pass through (a folder without write permission, a file
// nobody may read) run as root in a child: the test executable, copied where an unprivileged
// user can run it, runs the current test function's current row as user nobody through
// runuser. CI runs as root, so this is how such rows run there at all.
struct UnprivilegedRun
{
    enum class Result
    {
        Passed,
        Failed,
        Skipped,
        Impossible
    };
    Result result = Result::Impossible;
    QString output; // the child's report, or why no child could run
};

// Runs the current row as nobody; Impossible when not root, already the child, or runuser or
// the user is missing.
UnprivilegedRun rerunUnprivileged();

// For a row that cannot check what it means to with root's rights: as root, runs it as nobody
// and takes over the child's verdict; otherwise (or when that cannot be done) skips with `why`.
#define VELMORA_RUN_UNPRIVILEGED_OR_SKIP(why)                                                      \
    do {                                                                                           \
        const UnprivilegedRun run_ = rerunUnprivileged();                                          \
        switch (run_.result) {                                                                     \
        case UnprivilegedRun::Result::Passed:                                                      \
            qInfo("passed as user nobody");                                                        \
            return;                                                                                \
        case UnprivilegedRun::Result::Failed:                                                      \
            QFAIL(qPrintable(QStringLiteral("as user nobody:\n") + run_.output));                  \
        case UnprivilegedRun::Result::Skipped:                                                     \
        case UnprivilegedRun::Result::Impossible:                                                  \
            QSKIP(qPrintable(QString::fromUtf8(why) + QStringLiteral(" (") + run_.output + u')')); \
        }                                                                                          \
    } while (false)
