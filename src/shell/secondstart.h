#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace shell {

// How a second start on a folder reaches the Velmora already running there: a local socket
// whose name comes from the folder's canonical path and the user. The socket lives in
// Linux's abstract namespace, so nothing is written outside the diary's folder and nothing
// is left behind by a crash; as anyone could connect to such a name, each side checks that
// the other runs as the same user. The name is a hash, so it does not show the diary's path
// to other users.
//
// The protocol is one line from the second start, "show\n"; the running one brings its
// window forward. No answer is awaited: a running Velmora busy with a long save still gets
// the request when it is done, and the second start ends at once.

// The socket's name for a folder.
QString instanceServerName(const QString &applicationFolder);

class InstanceServer : public QObject
{
    Q_OBJECT

public:
    explicit InstanceServer(QObject *parent = nullptr);
    // Starts answering second starts on the folder; false when the name is taken.
    bool listen(const QString &applicationFolder);

Q_SIGNALS:
    // A second start, by this user, asks for the running window.
    void showRequested();

private:
    void accept();

    QLocalServer *m_server = nullptr;
};

// Asks the Velmora that runs on the folder to bring its window forward; false when none
// listens there, or when the one listening runs as another user.
bool askRunningToShow(const QString &applicationFolder);

} // namespace shell
