#include "shell/instancelock.h"

#include <QLockFile>

using namespace Qt::StringLiterals;

namespace shell {

QString folderLockPath(const QString &applicationFolder)
{
    return applicationFolder + u".Velmora.lock"_s;
}

FolderLock::FolderLock(const QString &applicationFolder)
    : m_lock(std::make_unique<QLockFile>(folderLockPath(applicationFolder)))
{
    // Never stale by age: a running diary may stay open for days. A lock whose process is
    // gone is still recognised and taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_state = State::Held;
        return;
    }
    m_state =
        m_lock->error() == QLockFile::LockFailedError ? State::HeldByOther : State::Unavailable;
}

FolderLock::~FolderLock() = default;

} // namespace shell
