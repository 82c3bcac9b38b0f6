#include "platform/qtenvironment.h"
#include "platform/windowruntime.h"

#include <QDir>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>

// How the running program ends ("終了", the close box, キャンセル at the gate): at once for
// the user, with no window handler running afterwards, yet through Qt's event loops, so that
// QApplication's end hands the clipboard to the desktop.
class tst_ProgramEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endBeforeMainLoopStillEnds();
    void endInsideModalWindowLeavesEveryLoop();
    void programLeavesThroughApplicationEnd();
};

namespace {

// Counts the handlers the user could still reach.
class Window : public QWidget
{
public:
    int handlerRuns = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++handlerRuns; }
    void closeEvent(QCloseEvent *) override { ++handlerRuns; }
};

// A main loop that does not end within this time is a failure, not a hang.
void failAfterDeadline()
{
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
}

} // namespace

void tst_ProgramEnd::endBeforeMainLoopStillEnds()
{
    // キャンセル at the gate ends the program while start-up still runs, before the main loop.
    platform::QtEnvironment env(QDir::tempPath());
    platform::WindowRuntime runtime(env);
    Window main;
    main.show();
    runtime.endProgram();
    QVERIFY(runtime.ending());
    QVERIFY(!main.isVisible());

    failAfterDeadline();
    QCOMPARE(QCoreApplication::exec(), 0);
}

void tst_ProgramEnd::endInsideModalWindowLeavesEveryLoop()
{
    platform::QtEnvironment env(QDir::tempPath());
    platform::WindowRuntime runtime(env);
    Window main;
    main.show();
    Window gate;
    bool modalReturned = false;

    QTimer::singleShot(0, &main, [&] {
        QTimer::singleShot(0, &gate, [&] {
            runtime.endProgram();
            // What the user does in the moment after: none of it reaches a window.
            QCoreApplication::postEvent(&main, new QKeyEvent(QEvent::KeyPress, Qt::Key_A,
                                                             Qt::NoModifier, QStringLiteral("a")));
            QCoreApplication::postEvent(&main, new QCloseEvent);
        });
        env.runModal(&gate);
        modalReturned = true;
    });
    failAfterDeadline();
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(modalReturned);
    QVERIFY(!main.isVisible());
    QVERIFY(!gate.isVisible());
    QCOMPARE(main.handlerRuns, 0);
    QCOMPARE(gate.handlerRuns, 0);
}

void tst_ProgramEnd::programLeavesThroughApplicationEnd()
{
    // A program of its own, as main.cpp runs it: ending it must come back out of exec() and
    // through QApplication's destructor rather than stop the process on the spot.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TST_PROGRAMEND_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("main loop left\napplication ended\n"));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("TST_PROGRAMEND_CHILD")) {
        {
            QApplication app(argc, argv);
            platform::QtEnvironment env(QDir::tempPath());
            platform::WindowRuntime runtime(env);
            QWidget window;
            window.show();
            QTimer::singleShot(0, &window, [&] { runtime.endProgram(); });
            const int code = QCoreApplication::exec();
            std::printf("main loop left\n");
            if (code != 0)
                return code;
        }
        std::printf("application ended\n");
        return 0;
    }
    QApplication app(argc, argv);
    tst_ProgramEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programend.moc"
