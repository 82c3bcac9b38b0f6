#include "diary/frmNikki.h"
#include "platform/fonts.h"
#include "platform/qtenvironment.h"
#include "platform/windowruntime.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

namespace {

bool displayAvailable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, vnc, ...: the user chose a platform without a display server
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    if (!displayAvailable()) {
        std::fputs("Velmora needs a graphical desktop, and no display was found "
                   "(DISPLAY and WAYLAND_DISPLAY are not set).\n",
                   stderr);
        return EXIT_FAILURE;
    }

    QApplication app(argc, argv);
    // The name message boxes show; no display name, so captions stay exactly as designed.
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    platform::installFontSubstitutions();

    platform::QtEnvironment env;
    platform::WindowRuntime runtime(env);
    runtime.showModeless<frmNikki>();
    return app.exec();
}
