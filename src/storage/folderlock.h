#pragma once

#include <QString>

namespace storage {

// One Velmora per diary folder. The lock is the kernel's, held on open files for as long as
// the program runs, so it ends with the process however the process ends: nothing on disk
// says "locked", and a file left behind by a crash, another computer or an older version
// never keeps the user out.
//
// Two locks are taken. The folder itself is locked with flock(), which needs nothing written
// and works whatever lies in the folder; it keeps out a second Velmora on this computer. The
// file ".Velmora.lock" carries an open-file-description lock (fcntl F_OFD_SETLK), which
// network file systems pass on to their server; it keeps out a Velmora on another computer
// that shares the folder. The file's content is never read or written.
class FolderLock
{
public:
    enum class State
    {
        Held,        // this run holds the folder
        HeldByOther, // another running Velmora holds it
        Unavailable, // no lock can be had here: the diary still opens
    };
    // Why ".Velmora.lock" could not carry its lock, when something is wrong with it. The
    // folder's own lock still keeps a second Velmora out on this computer.
    enum class Problem
    {
        None,
        Directory,
        Link,
        NotAFile, // a device, a pipe or a socket
        NoAccess, // a file this user may not open for writing
    };

    explicit FolderLock(const QString &applicationFolder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    State state() const { return m_state; }
    Problem problem() const { return m_problem; }

private:
    void release();

    int m_folderFd = -1;
    int m_fileFd = -1;
    State m_state = State::Unavailable;
    Problem m_problem = Problem::None;
};

// The lock file's path for a folder.
QString folderLockPath(const QString &applicationFolder);

} // namespace storage
