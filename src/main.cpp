#include "diary/frmNikki.h"
#include "platform/fonts.h"
#include "platform/qtenvironment.h"
#include "platform/windowruntime.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt's own answer to a missing display is a plugin error and an abort; a person starting
// the diary deserves one plain sentence instead.
bool displayAvailable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, vnc, ...: a platform that needs no display server
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return false;
    // A local display ":N" has its socket in /tmp/.X11-unix; remote ones cannot be checked.
    static const QRegularExpression local(QStringLiteral("^:(\\d+)"));
    const QRegularExpressionMatch match = local.match(display);
    return !match.hasMatch() ||
           QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + match.captured(1));
}

} // namespace

int main(int argc, char *argv[])
{
    if (!displayAvailable()) {
        std::fputs("Velmora needs a graphical desktop, and this session has no display to show "
                   "its window on.\n",
                   stderr);
        return EXIT_FAILURE;
    }

    QApplication app(argc, argv);
    // The name message boxes show; no display name, so captions stay exactly as designed.
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    platform::installApplicationFonts();

    platform::QtEnvironment env;
    platform::WindowRuntime runtime(env);
    runtime.showModeless<frmNikki>();
    return app.exec();
}
