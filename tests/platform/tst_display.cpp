/*
 * Tests platform::choosePlatform against table rows of the platform variable, the Wayland display
 * name, the session type and three probe answers, and platform::connectsToX against a real Xvfb
 * server. Each row's DisplayProbe is built from lambdas returning that row's booleans, so no
 * display is contacted while choosing. The socket test starts Xvfb, reads the display number it
 * reports, deletes its socket file and expects connectsToX to succeed while the server runs and
 * fail once it has ended.
 */
#include "platform/display.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// Which platform Qt starts with: the session's choice where it can be reached, another
// display that answers where it cannot, and nothing (the one-sentence message) when no
// display answers at all.
class tst_Display : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choosePlatform_data();
    void choosePlatform();
    void liveXServerWithoutSocketFile();
};

void tst_Display::choosePlatform_data()
{
    QTest::addColumn<QByteArray>("qpaPlatform");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<bool>("xAnswers");
    QTest::addColumn<bool>("waylandAnswers");
    QTest::addColumn<bool>("waylandPlugin");
    QTest::addColumn<QByteArray>("expected"); // empty: no display

    // An X session whose server answers gives xcb.
    QTest::newRow("nominal: X session") << ""_ba
                                        << ""_ba
                                        << "x11"_ba << true << false << true << "xcb"_ba;
    QTest::newRow("nominal: Wayland session")
        << ""_ba
        << "wayland-0"_ba
        << "wayland"_ba << true << true << true << "wayland"_ba;
    QTest::newRow("nominal: offscreen asks no server")
        << "offscreen"_ba
        << ""_ba
        << ""_ba << false << false << false << "offscreen"_ba;
    // Text after the colon is passed along unchanged with the platform name.
    QTest::newRow("nominal: a platform's arguments are kept")
        << "xcb:nograb"_ba
        << ""_ba
        << ""_ba << true << false << false << "xcb:nograb"_ba;
    // In a semicolon-separated list the first entry whose display answers wins; here Wayland does
    // not, so xcb is chosen.
    QTest::newRow("nominal: Qt's own list, first that answers")
        << "wayland;xcb"_ba
        << "wayland-0"_ba
        << ""_ba << true << false << true << "xcb"_ba;
    QTest::newRow("robustness: dead WAYLAND_DISPLAY, live X")
        << ""_ba
        << "wayland-1"_ba
        << ""_ba << true << false << true << "xcb"_ba;
    QTest::newRow("robustness: QT_QPA_PLATFORM=wayland on an X session")
        << "wayland"_ba
        << ""_ba
        << "x11"_ba << true << false << true << "xcb"_ba;
    // Wayland answering is not enough without a plugin for it; X is used instead.
    QTest::newRow("robustness: Wayland answers but Qt has no plugin for it")
        << ""_ba
        << "wayland-0"_ba
        << "wayland"_ba << true << true << false << "xcb"_ba;
    QTest::newRow("robustness: QT_QPA_PLATFORM=xcb, X gone, Wayland live")
        << "xcb"_ba
        << "wayland-0"_ba
        << ""_ba << false << true << true << "wayland"_ba;
    // With nothing answering no platform is chosen, even though a Wayland plugin exists.
    QTest::newRow("robustness: no display at all") << ""_ba
                                                   << ""_ba
                                                   << ""_ba << false << false << true << ""_ba;
    QTest::newRow("robustness: QT_QPA_PLATFORM=wayland, nothing answers")
        << "wayland"_ba
        << "wayland-0"_ba
        << ""_ba << false << false << true << ""_ba;
    QTest::newRow("robustness: Wayland without plugin and no X")
        << ""_ba
        << "wayland-0"_ba
        << "wayland"_ba << false << true << false << ""_ba;
}

void tst_Display::choosePlatform()
{
    QFETCH(QByteArray, qpaPlatform);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, sessionType);
    QFETCH(bool, xAnswers);
    QFETCH(bool, waylandAnswers);
    QFETCH(bool, waylandPlugin);
    QFETCH(QByteArray, expected);

    // The lambdas capture the fetched row values by reference; those locals outlive the
    // choosePlatform call that uses them.
    const platform::DisplayProbe probe{[&] { return xAnswers; }, [&] { return waylandAnswers; },
                                       [&] { return waylandPlugin; }};
    const std::optional<QByteArray> chosen =
        platform::choosePlatform({qpaPlatform, waylandDisplay, sessionType}, probe);
    // No choice maps to an empty array, which is what the empty expected column stands for.
    QCOMPARE(chosen.value_or(QByteArray()), expected);
}

// libxcb reaches a local X server through its abstract socket first; the socket file in
// /tmp/.X11-unix may be gone (another system sharing /tmp removed it) while the server runs.
void tst_Display::liveXServerWithoutSocketFile()
{
    // Without Xvfb the row is skipped rather than failed.
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    QProcess server;
    server.setProgram(xvfb);
    // With -displayfd 1 the server writes the display number it picked to its standard output;
    // -nolisten tcp leaves only local connections.
    server.setArguments(
        {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"64x64x24"_s});
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start();
    QVERIFY(server.waitForStarted());
    QByteArray number;
    // Reads until a newline arrives or the server stops, waiting at most 10 seconds at a time and
    // giving up on a timeout.
    while (!number.contains('\n') && server.state() == QProcess::Running) {
        if (server.waitForReadyRead(10'000))
            number += server.readAllStandardOutput();
        else
            break;
    }
    number = number.trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb gave no display number");
    // A reported "99" becomes the display name ":99".
    const QByteArray display = ':' + number;

    // The row fails if the socket file is not there to remove, so the next check really runs
    // without it.
    QVERIFY(QFile::remove(u"/tmp/.X11-unix/X"_s + QString::fromLatin1(number)));
    QVERIFY(platform::connectsToX(display));

    server.terminate();
    QVERIFY(server.waitForFinished());
    // The check after the server ends shows connectsToX fails when no server answers.
    QVERIFY(!platform::connectsToX(display));
}

// No GUI application object is made, so the test itself loads no platform plugin.
QTEST_GUILESS_MAIN(tst_Display)
#include "tst_display.moc"
