/*
 * Reads the password file's first line at start-up and picks the gate window from it: frmFirst
 * when nothing is stored, frmStart otherwise, shown modally.
 */
#include "shell/passwordgate.h"

#include "password/frmFirst.h"
#include "password/frmStart.h"
#include "password/passwordfile.h"
#include "platform/codepage.h"

#include "platform/windowruntime.h"

namespace shell {

QString readStoredPasswordLine(const QString &applicationFolder)
{
    std::optional<QByteArray> bytes = password::readPasswordFileBytes(applicationFolder);
    if (!bytes)
        return {};
    // Only whether a first line is there matters; it is not decoded here.
    const qsizetype end = bytes->indexOf('\r');
    // Only the bytes before the first carriage return are decoded as CP932, and without one the
    // whole file is.
    QString line =
        platform::cp932::decode(QByteArrayView(*bytes).first(end < 0 ? bytes->size() : end));
    password::wipe(*bytes);
    return line;
}

void runPasswordGate(platform::WindowRuntime &runtime, const QString &storedPasswordLine)
{
    if (storedPasswordLine.isEmpty())
        runtime.showModal<frmFirst>();
    else
        runtime.showModal<frmStart>();
}

} // namespace shell
