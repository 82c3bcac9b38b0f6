#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// SIGTERM and SIGHUP (a shutdown, a closed terminal, `kill`) as a Qt signal on the
// user-interface thread, so that the program can put unsaved text on disk before it ends.
// The handler only writes the signal's number into a pipe, which is all a signal handler may
// safely do; the pipe's reader runs in the event loop. One at a time; the signals' former
// handling comes back when it is destroyed.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

    // False when the pipe could not be made; the signals then end the program as before.
    bool active() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void endRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
