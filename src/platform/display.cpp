#include "platform/display.h"

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

QByteArray pluginName(const QByteArray &entry)
{
    const qsizetype colon = entry.indexOf(':');
    return (colon < 0 ? entry : entry.left(colon)).trimmed();
}

bool isWayland(const QByteArray &entry)
{
    return pluginName(entry).startsWith("wayland");
}

bool isX(const QByteArray &entry)
{
    return pluginName(entry) == "xcb";
}

// A Wayland compositor is reached through a Unix socket in XDG_RUNTIME_DIR (or at the
// absolute path WAYLAND_DISPLAY names); a socket that accepts a connection has a compositor
// behind it, a stale one does not.
bool connectsToWaylandSocket(const QByteArray &waylandDisplay)
{
    QByteArray path = waylandDisplay.isEmpty() ? QByteArrayLiteral("wayland-0") : waylandDisplay;
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool waylandPluginInstalled()
{
    for (const QString &folder : QCoreApplication::libraryPaths())
        if (!QDir(folder + QStringLiteral("/platforms"))
                 .entryList({QStringLiteral("libqwayland*")}, QDir::Files)
                 .isEmpty())
            return true;
    return false;
}

} // namespace

std::optional<QByteArray> choosePlatform(const DisplaySession &session, const DisplayProbe &probe)
{
    QList<QByteArray> tries;
    for (const QByteArray &entry : session.qpaPlatform.split(';'))
        if (!entry.trimmed().isEmpty())
            tries << entry.trimmed();
    // Then the session's own servers, Wayland first where the session is a Wayland one, and
    // X last of all: a Wayland desktop runs an X server for older programs too.
    if ((!session.waylandDisplay.isEmpty() || session.sessionType == "wayland") &&
        !std::any_of(tries.cbegin(), tries.cend(), isWayland))
        tries << QByteArrayLiteral("wayland");
    if (!std::any_of(tries.cbegin(), tries.cend(), isX))
        tries << QByteArrayLiteral("xcb");

    for (const QByteArray &entry : std::as_const(tries)) {
        if (isX(entry)) {
            if (probe.connectsToX())
                return entry;
        } else if (isWayland(entry)) {
            if (probe.hasWaylandPlugin() && probe.connectsToWayland())
                return entry;
        } else {
            // offscreen, minimal, vnc, eglfs, ...: no display server to ask; Qt reports itself.
            return entry;
        }
    }
    return std::nullopt;
}

bool connectsToX(const QByteArray &display)
{
    xcb_connection_t *connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

void DisplayCheck::close()
{
    if (m_xConnection)
        xcb_disconnect(static_cast<xcb_connection_t *>(m_xConnection));
    m_xConnection = nullptr;
}

DisplayCheck prepareDisplay()
{
    const DisplaySession session{qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                 qgetenv("XDG_SESSION_TYPE")};
    xcb_connection_t *x = nullptr;
    const auto connectX = [&] {
        // The connection Qt's xcb plugin will make, with the same choice of socket (the
        // abstract one first), host and authority file.
        if (!x)
            x = xcb_connect(nullptr, nullptr);
        return xcb_connection_has_error(x) == 0;
    };
    const DisplayProbe probe{connectX,
                             [&] { return connectsToWaylandSocket(session.waylandDisplay); },
                             waylandPluginInstalled};
    const std::optional<QByteArray> platform = choosePlatform(session, probe);
    if (!platform || !isX(*platform)) {
        if (x)
            xcb_disconnect(x);
        x = nullptr;
    }
    if (!platform)
        return DisplayCheck(false);
    qputenv("QT_QPA_PLATFORM", *platform);
    return DisplayCheck(true, x);
}

QString noDisplayMessage()
{
    return QStringLiteral(
        "ウィンドウを表示できる画面に接続できないため、Velmora を起動できません。");
}

} // namespace platform
