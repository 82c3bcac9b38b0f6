#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace platform {

// What the session says about its displays, from the environment.
struct DisplaySession
{
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM: Qt's list of platforms to try, ';' between
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE
};

// The answers of the outside world, asked only when needed.
struct DisplayProbe
{
    std::function<bool()> connectsToX;
    std::function<bool()> connectsToWayland;
    std::function<bool()> hasWaylandPlugin;
};

// The platform Qt is to start with ("xcb", "wayland", "offscreen", with any arguments the
// session gave it), or nullopt when no display can be reached. The session's own choice comes
// first; a display server that does not answer is passed over for one that does, since Qt
// would abort on it instead.
std::optional<QByteArray> choosePlatform(const DisplaySession &session, const DisplayProbe &probe);

// True when the X server named by `display` (DISPLAY's form; empty: DISPLAY itself) accepts a
// connection.
bool connectsToX(const QByteArray &display = {});

// The outcome of prepareDisplay(). It keeps the check's connection to the X server open until
// close() or its end: an X server with no other client resets as the last one leaves and
// refuses connections meanwhile, so closing before Qt has connected could make Qt fail.
class DisplayCheck
{
public:
    explicit DisplayCheck(bool usable, void *xConnection = nullptr)
        : m_usable(usable), m_xConnection(xConnection)
    {}
    DisplayCheck(const DisplayCheck &) = delete;
    DisplayCheck &operator=(const DisplayCheck &) = delete;
    ~DisplayCheck() { close(); }

    bool usable() const { return m_usable; }
    void close();

private:
    bool m_usable;
    void *m_xConnection;
};

// Picks the platform for this session and hands it to Qt through QT_QPA_PLATFORM; not usable
// when no display can be reached. Call before the application object is made, and close the
// check once it is.
DisplayCheck prepareDisplay();

// The one sentence for a session without a usable display.
QString noDisplayMessage();

} // namespace platform
