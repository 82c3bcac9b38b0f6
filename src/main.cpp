#include "diary/frmNikki.h"
#include "platform/appfolder.h"
#include "platform/display.h"
#include "platform/qtenvironment.h"
#include "platform/qtsetup.h"
#include "platform/windowruntime.h"
#include "storage/append.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace {

void printLine(const QString &text)
{
    std::fputs((text.toUtf8() + '\n').constData(), stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's own answer to a display it cannot reach is a plugin error and an abort; a person
    // starting the diary deserves one plain sentence instead.
    platform::DisplayCheck display = platform::prepareDisplay();
    if (!display.usable()) {
        printLine(platform::noDisplayMessage());
        return EXIT_FAILURE;
    }

    platform::preventBusAutolaunch();
    platform::startLoadingFontConfiguration();
    QApplication app(argc, argv);
    display.close();
    // The name message boxes show; no display name, so captions stay exactly as designed.
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    platform::prepareApplication();

    // Every file of the diary is addressed through the folder's name: one that does not name
    // the folder exactly would read and write somewhere else.
    const QByteArray folderBytes = platform::executableFolderBytes();
    const std::optional<QString> folder = platform::folderName(folderBytes);
    if (!folder) {
        const QString message = platform::unusableFolderMessage(folderBytes);
        printLine(message);
        QMessageBox box(QMessageBox::NoIcon, QString(), message, QMessageBox::Ok);
        box.exec();
        return EXIT_FAILURE;
    }

    platform::QtEnvironment env(*folder);
    platform::WindowRuntime runtime(env);
    runtime.showModeless<frmNikki>();
    const int code = app.exec();
    // The last save's month is on disk when the program ends, not only its note.
    storage::finishAppends();
    return code;
}
