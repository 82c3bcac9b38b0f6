#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace shell {

// One Velmora per diary folder: a lock file in the application folder, held while the
// program runs. A lock left by a run that crashed or was killed is taken over.
class FolderLock
{
public:
    enum class State
    {
        Held,        // this run holds the folder
        HeldByOther, // another running Velmora holds it
        Unavailable, // no lock can be made here (a read-only folder): the diary still opens
    };

    explicit FolderLock(const QString &applicationFolder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    State state() const { return m_state; }

private:
    std::unique_ptr<QLockFile> m_lock;
    State m_state = State::Unavailable;
};

// The lock file's path for a folder.
QString folderLockPath(const QString &applicationFolder);

} // namespace shell
