#include "shell/passwordgate.h"

#include "platform/windowruntime.h"

namespace shell {

QString readStoredPasswordLine(const QString &)
{
    return {};
}

void runPasswordGate(platform::WindowRuntime &, const QString &) {}

} // namespace shell
