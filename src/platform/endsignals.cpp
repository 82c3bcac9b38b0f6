/*
 * Turns SIGTERM and SIGHUP into endRequested through a pipe shared by the whole file. onEndSignal
 * writes one byte per signal, and readPipe drains those bytes in the event loop. The destructor
 * restores the saved actions before closing the pipe, so no handler writes to a closed descriptor.
 * An instance that finds the pipe already open stays inactive.
 */
#include "platform/endsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_formerTerm;
struct sigaction g_formerHup;

extern "C" void onEndSignal(int number)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request to end: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (g_pipe[0] < 0)
            g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_formerTerm);
    ::sigaction(SIGHUP, &action, &g_formerHup);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    ::sigaction(SIGTERM, &g_formerTerm, nullptr);
    ::sigaction(SIGHUP, &g_formerHup, nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void EndSignals::readPipe()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop stops at an empty pipe instead of stalling the
    // event loop.
    while (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT endRequested(int(byte));
}

} // namespace platform
