#pragma once

#include <QString>

namespace platform {

// Where the session has no D-Bus session bus, keeps Qt's D-Bus users (the accessibility bridge,
// the platform theme) from having libdbus start one: that writes under ~/.dbus and leaves a
// bus daemon running after the program ends. Call before the application object is made.
void preventBusAutolaunch();

// Starts reading fontconfig's configuration and font caches on a thread of its own while the
// application object is made, so that they are ready by the first font look-up instead of
// holding it up; prepareApplication() waits for it. Call just before the application object
// is made and after the last change to the environment: fontconfig reads it on that thread,
// and reading it while another thread adds to it is unsafe.
void startLoadingFontConfiguration();

// Start-up after the application object exists: no settings files, Qt's own dialogs rather
// than the desktop's, Qt's texts in Japanese, the program's fonts.
void prepareApplication();

// Loads Qt's Japanese translation of its own texts (dialog buttons, context menus) from
// `folder`, whatever the locale: every other text of the program is Japanese in any locale.
// False, with nothing installed, when the translation is not there; Qt's texts stay English.
// Needs the application object.
bool loadQtJapanese(const QString &folder);

// The folder Qt's own translations are installed in.
QString qtTranslationsFolder();

// Makes every QSettings that Qt's dialogs open (the file dialog's history, the colour
// dialog's custom colours) read and write nothing: the program keeps no configuration file,
// and writes nothing outside its own folder. Call before any dialog is made.
void disableSettingsFiles();

} // namespace platform
