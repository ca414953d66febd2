#include "ProgramLock.h"

#include "ApplicationDir.h"

#include <QDir>
#include <QLockFile>

ProgramLock::ProgramLock(const QString &folder)
    : m_path(QDir(folder.isEmpty() ? ApplicationDir::path() : folder).filePath(QLatin1String(FileName)))
{
    m_lock = std::make_unique<QLockFile>(m_path);
    // The program runs for weeks: a lock is stale only when its process is gone.
    m_lock->setStaleLockTime(0);
    m_held = m_lock->tryLock(0);
    if (!m_held) {
        QString host, application;
        m_lock->getLockInfo(&m_ownerPid, &host, &application);
    }
}

ProgramLock::~ProgramLock() = default;
