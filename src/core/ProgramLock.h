#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One running copy of the program per settings folder: the lock file
// "korven.lock" beside "settings.ini", held from start-up to exit. A second
// copy on the same folder does not get it and must leave the instruments,
// ports and restore files to the first. A lock left by a copy that no longer
// runs (it crashed, the computer lost power) does not count.
//
// Taken before the application name changes: the owner of a lock is
// recognised by the name of its executable.
class ProgramLock
{
public:
    // Tries to take the lock in `folder` (ApplicationDir::path() when empty).
    explicit ProgramLock(const QString &folder = QString());
    ~ProgramLock();
    ProgramLock(const ProgramLock &) = delete;
    ProgramLock &operator=(const ProgramLock &) = delete;

    bool isHeld() const { return m_held; }
    // The process that holds the lock when this copy does not (0 unknown).
    qint64 ownerPid() const { return m_ownerPid; }
    QString filePath() const { return m_path; }

    static constexpr const char *FileName = "korven.lock";

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_path;
    qint64 m_ownerPid = 0;
    bool m_held = false;
};
