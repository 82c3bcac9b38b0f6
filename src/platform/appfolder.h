#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

namespace platform {

class Environment;

// The application folder: the executable's folder with exactly one trailing separator, so
// that file names are appended directly ("…/Velmora/" + "Psword.psw").
QString applicationFolder(const QString &executableFolder);

// The folder of the running executable as the system names it, byte for byte (Linux:
// /proc/self/exe); empty when it cannot be read.
QByteArray executableFolderBytes();

// The folder as text when the text names exactly those bytes again, so that every file
// addressed through it is the one in that folder; nullopt for a name Qt cannot hold (bytes
// that are not UTF-8, as a folder unpacked from a Windows archive often has) and for
// anything but an absolute path.
std::optional<QString> folderName(const QByteArray &folderBytes);

// The message for a folder whose name folderName() refuses; it names the folder.
QString unusableFolderMessage(const QByteArray &folderBytes);

// MyPath of every window: the application folder of the running program.
QString MyPath(const platform::Environment &env);

// "2001年3月4日": four-digit year, month and day without leading zeros, no spaces.
QString dateHeading(QDate date);

} // namespace platform
