/*
 * Runs one measurement in a fresh process and prints its results as "key value" lines on stdout,
 * each time taken from monotonicNs. runChildMode reads the mode from argv[2] and builds the
 * QApplication. Modes starting with "typing-" are handed to runTypingChild. The other modes run
 * either the program's own start-up, through BenchEnvironment and WindowRuntime, or a bare floor
 * made of plain Qt widgets. Every known non-typing mode ends through finish, so destructors never
 * run and teardown never counts toward a figure. The "app" line is printed in every mode, before
 * any mode-specific work.
 */
#include "children.h"

#include "benchenvironment.h"
#include "diary/frmNikki.h"
#include "floors.h"
#include "harness.h"
#include "platform/display.h"
#include "platform/qtsetup.h"
#include "platform/richtextbox.h"
#include "platform/windowruntime.h"
#include "typing.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace bench {

void setUpLikeVelmora()
{
    // The name and version are set before prepareApplication runs, the same order that children.h
    // gives for the program's own main().
    QCoreApplication::setApplicationName(u"Velmora"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    platform::prepareApplication();
}

namespace {

[[noreturn]] void finish()
{
    // Tearing the windows down is no part of any figure.
    std::fflush(stdout);
    // _Exit skips destructors and atexit handlers, and it need not flush stdio buffers. That is
    // why stdout is flushed first: without the flush, the parent could read none of the printed
    // lines.
    std::_Exit(EXIT_SUCCESS);
}

frmNikki *startVelmora(platform::WindowRuntime &runtime)
{
    // The caller reads the clock as soon as this returns, so the time it prints includes the
    // forced first paint of the main window.
    frmNikki *window = runtime.showModeless<frmNikki>();
    paintNow(window);
    return window;
}

} // namespace

int runChildMode(int argc, char **argv)
{
    // argv[1] holds "--child". argv[2] is the mode, argv[3] is an optional folder or file, and
    // argv[4] is the caret place for the typing modes.
    if (argc < 3)
        return EXIT_FAILURE;
    const char *mode = argv[2];
    const QString argument = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    // Velmora's display check and early font loading are part of its start-up, as in its
    // main(); the floor starts Qt bare.
    const bool velmora = std::strstr(mode, "velmora") != nullptr;
    // The floor gets a plain DisplayCheck(true), so the display.close() after QApplication is
    // built runs on both paths.
    platform::DisplayCheck display =
        velmora ? platform::prepareDisplay() : platform::DisplayCheck(true);
    if (velmora)
        platform::startLoadingFontConfiguration();
    QApplication app(argc, argv);
    display.close();
    // Milestones for finding where start-up time goes; the table uses only "painted".
    std::printf("app %lld\n", static_cast<long long>(monotonicNs()));
    // Typing modes return through runTypingChild rather than finish. When argv[4] is absent, the
    // caret place defaults to "end".
    if (std::strncmp(mode, "typing-", 7) == 0)
        return runTypingChild(mode, argument,
                              argc > 4 ? QString::fromLocal8Bit(argv[4]) : u"end"_s);
    const bool unseenGate = std::strcmp(mode, "startup-velmora-unseen-gate") == 0;
    if (std::strcmp(mode, "startup-velmora") == 0 || std::strcmp(mode, "memory-velmora") == 0 ||
        unseenGate) {
        setUpLikeVelmora();
        std::printf("setup %lld\n", static_cast<long long>(monotonicNs()));
        BenchEnvironment env;
        env.folder = argument;
        // With paintGate off, runModal closes the gate window without painting it. gatePaintedNs
        // then marks only the gate window's creation, which leaves the main window's cost on its
        // own.
        env.paintGate = !unseenGate;
        platform::WindowRuntime runtime(env);
        frmNikki *window = startVelmora(runtime);
        const qint64 painted = monotonicNs();
        // The start-up modes stop here after printing the gate and painted times. The memory mode
        // goes on to show the month in env.folder and report the peak resident size.
        if (std::strcmp(mode, "memory-velmora") != 0) {
            std::printf("gate %lld\npainted %lld\n", static_cast<long long>(env.gatePaintedNs),
                        static_cast<long long>(painted));
            finish();
        }
        window->mnuOpen_Click();
        paintNow(window);
        // The parent treats any non-zero message count as a failure, and it compares chars with
        // the floor child's count.
        std::printf("hwm %lld\nchars %lld\nmessages %d\n", static_cast<long long>(peakResidentKb()),
                    static_cast<long long>(window->RichTextBox1->textLength()), env.messages);
        finish();
    }
    if (std::strcmp(mode, "startup-floor") == 0) {
        floor::Window window(u"2001年3月4日"_s);
        window.edit->setPlainText(u"2001年3月4日\n"_s);
        paintNow(&window);
        std::printf("painted %lld\n", static_cast<long long>(monotonicNs()));
        finish();
    }
    if (std::strcmp(mode, "startup-floor-gate") == 0) {
        // A bare modal dialog painted and closed, then the bare main window.
        {
            // The block scope destroys the dialog before the main window is built, just as
            // runModal closes the gate before the program's main window paints.
            QDialog dialog;
            dialog.setWindowModality(Qt::ApplicationModal);
            auto *layout = new QVBoxLayout(&dialog);
            layout->addWidget(new QLineEdit(&dialog));
            layout->addWidget(new QPushButton(u"OK"_s, &dialog));
            paintNow(&dialog);
            std::printf("gate %lld\n", static_cast<long long>(monotonicNs()));
            dialog.close();
        }
        floor::Window window(u"2001年3月4日"_s);
        window.edit->setPlainText(u"2001年3月4日\n"_s);
        paintNow(&window);
        std::printf("painted %lld\n", static_cast<long long>(monotonicNs()));
        finish();
    }
    if (std::strcmp(mode, "memory-floor") == 0) {
        QPlainTextEdit edit;
        edit.setFont(floor::editorFont());
        edit.resize(floor::mainWindowSize());
        {
            // The block scope frees the decoded QString before painting, so only the editor's own
            // copy of the text counts toward the peak.
            const QString text = floor::decode(floor::readWhole(argument));
            edit.setPlainText(text);
        }
        // The caret is put at the end so this child matches the program's shown month, whose caret
        // Run::window checks is at the end.
        edit.moveCursor(QTextCursor::End);
        paintNow(&edit);
        // Worked example: "ab\ncd" has 2 blocks and characterCount 6, which includes the final
        // paragraph separator. 6 + 2 - 2 = 6, the length of "ab\r\ncd".
        std::printf("hwm %lld\nchars %lld\n", static_cast<long long>(peakResidentKb()),
                    // As the editor counts them: CR LF for each break between blocks.
                    static_cast<long long>(edit.document()->characterCount() +
                                           edit.document()->blockCount() - 2));
        finish();
    }
    // An unrecognised mode prints to stderr and returns failure, so the parent sees a failed
    // child.
    std::fprintf(stderr, "velmora_bench: unknown child mode %s\n", mode);
    return EXIT_FAILURE;
}

} // namespace bench
