/*
 * Answers with the override folder when one is set, else with the one QCoreApplication reports,
 * under a mutex.
 */
#include "ApplicationDir.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &overrideLock()
{
    // Built at first use, whatever order the program's other statics start in.
    static QMutex lock;
    return lock;
}
QString &overridePath()
{
    static QString path;
    return path;
}
} // namespace

namespace ApplicationDir {

QString path()
{
    QMutexLocker locker(&overrideLock());
    if (!overridePath().isEmpty())
        return overridePath();
    return QCoreApplication::applicationDirPath();
}

void setOverride(const QString &dir)
{
    QMutexLocker locker(&overrideLock());
    overridePath() = dir;
}

} // namespace ApplicationDir
