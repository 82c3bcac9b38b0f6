#include "platform/qtsetup.h"

#include "platform/fonts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>
#include <fontconfig/fontconfig.h>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Joined before fonts are used, or at the latest when the program ends.
struct FontConfigurationLoad
{
    std::thread thread;
    ~FontConfigurationLoad() { wait(); }
    void wait()
    {
        if (thread.joinable())
            thread.join();
    }
};

FontConfigurationLoad fontConfigurationLoad;

} // namespace

void startLoadingFontConfiguration()
{
    // Parsing the configuration and mapping the caches is several milliseconds of work that
    // needs nothing from Qt; fontconfig loads its configuration once, whichever thread asks
    // first. Without a thread the first look-up simply loads it itself.
    if (fontConfigurationLoad.thread.joinable())
        return;
    try {
        fontConfigurationLoad.thread = std::thread([] { FcInit(); });
    } catch (const std::system_error &) {
    }
}

void preventBusAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // libdbus looks for the bus of a systemd user session before it falls back to starting
    // one of its own.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return;
    // An address that refuses at once: the bus users give up quietly.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
}

void prepareApplication()
{
    disableSettingsFiles();
    // Qt's own dialogs under every platform theme. Under the gtk3 theme a file dialog would
    // otherwise be GTK's, which records the diary's file names in the desktop's recent files
    // and its settings in dconf; even merely made ready and never shown, it sets up folders
    // for its bookmarks, recent files and input method in the home folder.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Without the translation Qt's dialogs speak English, and the program still runs.
    loadQtJapanese(qtTranslationsFolder());
    fontConfigurationLoad.wait();
    installApplicationFonts();
}

bool loadQtJapanese(const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    // qtbase_ja holds the widgets' texts; qt_ja is only a list of the module files.
    if (!translator->load(QStringLiteral("qtbase_ja"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

QString qtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void disableSettingsFiles()
{
    // Qt's dialogs open QSettings in the native format of the user scope. Before it writes,
    // QSettings creates the folder of its file and tries a temporary file and a lock file
    // there; under a path that can never be a folder all of that fails without touching the
    // disk, and the settings live only as long as the dialog.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
}

} // namespace platform
