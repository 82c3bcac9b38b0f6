/*
 * Checks that platform::QtEnvironment::runModal returns only once the window it runs has closed. A
 * minimised window must keep it waiting. Closing must end it whether the window deletes itself on
 * close or is only hidden. Timers queued before runModal do the minimising and the closing from
 * inside its event loop.
 */
#include "platform/qtenvironment.h"

#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

// The real environment's modal run: it must last exactly as long as its window is open.
class tst_QtEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modalRunOutlastsMinimising();
    void modalRunEndsWhenWindowCloses_data();
    void modalRunEndsWhenWindowCloses();
};

void tst_QtEnvironment::modalRunOutlastsMinimising()
{
    platform::QtEnvironment env(QDir::tempPath());
    QWidget window;
    bool openAfterMinimising = false;
    // A zero delay runs this only once runModal's loop turns. The flag is set just before the
    // close, so a runModal that returned at the minimising leaves it false.
    QTimer::singleShot(0, &window, [&] {
        window.showMinimized();
        QTimer::singleShot(100, &window, [&] {
            openAfterMinimising = true;
            window.close();
        });
    });
    env.runModal(&window);
    QVERIFY2(openAfterMinimising, "a minimised password window let start-up go on");
}

void tst_QtEnvironment::modalRunEndsWhenWindowCloses_data()
{
    QTest::addColumn<bool>("deleteOnClose");
    QTest::newRow("nominal: closed and deleted") << true;
    QTest::newRow("nominal: hidden") << false;
}

void tst_QtEnvironment::modalRunEndsWhenWindowCloses()
{
    QFETCH(bool, deleteOnClose);
    platform::QtEnvironment env(QDir::tempPath());
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    QPointer<QWidget> guard(window);
    QTimer::singleShot(0, window, [window] { window->close(); });
    env.runModal(window);
    // Deletion on close is deferred, so flushing DeferredDelete makes the guard null in the
    // deleting row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(guard.isNull(), deleteOnClose);
    // In the hidden row the window still exists and is freed here; otherwise the guard is null and
    // deleting null does nothing.
    delete guard.data();
}

QTEST_MAIN(tst_QtEnvironment)
#include "tst_qtenvironment.moc"
