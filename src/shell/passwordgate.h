#pragma once

#include <QString>

namespace platform {
class WindowRuntime;
}

namespace shell {

// The first line of the password file as start-up reads it: empty when the file is missing,
// unreadable or empty.
QString readStoredPasswordLine(const QString &applicationFolder);

// Start-up's password gate: returns once the user may see the diary. A user who cancels
// ends the program from inside the gate's window.
void runPasswordGate(platform::WindowRuntime &runtime, const QString &storedPasswordLine);

} // namespace shell
