#pragma once

#include <QDate>
#include <QString>

namespace platform {

class Environment;

// The application folder: the executable's folder with exactly one trailing separator, so
// that file names are appended directly ("…/Velmora/" + "Psword.psw").
QString applicationFolder(const QString &executableFolder);

// MyPath of every window: the application folder of the running program.
QString MyPath(const platform::Environment &env);

// "2001年3月4日": four-digit year, month and day without leading zeros, no spaces.
QString dateHeading(QDate date);

} // namespace platform
