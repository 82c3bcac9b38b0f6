// velmora_bench: Velmora's speed and memory beside the least Qt and the disk can do, one table.
// Run through scripts/bench.sh, which builds it in Release and brings up Xvfb.
#include "children.h"
#include "figures.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The offscreen platform's remarks about what it cannot do would bury the table. With
// VELMORA_BENCH_DEBUG set, debug output passes, e.g. what QT_LOGGING_RULES turns on in a child
// ("qt.text.font.match.debug=true" shows each font lookup of a start-up).
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static const bool debug = qEnvironmentVariableIsSet("VELMORA_BENCH_DEBUG");
    if ((type == QtDebugMsg && !debug) || type == QtInfoMsg ||
        message.startsWith(u"This plugin does not support"_s) ||
        message.startsWith(u"QStandardPaths:"_s))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(quietMessages);
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return bench::runChildMode(argc, argv);

    bench::Options options;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--quick")
            options.quick = true;
        else if (arg == "--damaged-only")
            options.damagedOnly = true;
        else if (arg == "--typing-only")
            options.typingOnly = true;
        else if (arg == "--startup-only")
            options.startupOnly = true;
        else if (arg == "--window-only")
            options.windowOnly = true;
        else if (arg == "--display" && i + 1 < argc)
            options.xDisplay = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--data" && i + 1 < argc)
            options.dataDir = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(
                stderr,
                "usage: velmora_bench [--quick] [--startup-only] [--typing-only] [--window-only] "
                "[--damaged-only] [--display :N] [--data DIR]\n"
                "  --startup-only: only the start-up rows, in about 20 s\n"
                "  --typing-only: only the typing rows (needs --display)\n"
                "  --window-only: only the main window's rows in process (show, saves, pauses)\n"
                "  --damaged-only: only the months without line breaks\n");
            return 2;
        }
    }
    if (options.dataDir.isEmpty())
        options.dataDir = QDir::currentPath() + u"/bench-data"_s;
    QDir(options.dataDir).removeRecursively();
    QDir().mkpath(options.dataDir);

    // The in-process figures paint offscreen; the start-up children get their own platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::setUpLikeVelmora();

    const std::vector<bench::Row> rows = bench::runFigures(options);
    QDir(options.dataDir).removeRecursively();
    if (rows.empty())
        return 1;
    QTextStream(stdout) << bench::formatTable(rows);
    return 0;
}
