#include "FileWrites.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QMutex>
#include <QSaveFile>

namespace {

QMutex roomMutex;
FileWrites::Room &roomHook()
{
    static FileWrites::Room hook;
    return hook;
}

// The bytes of `size` the hook lets the file take (all without a hook).
qint64 allowed(const QString &path, qint64 size)
{
    QMutexLocker locker(&roomMutex);
    if (!roomHook())
        return size;
    const qint64 room = roomHook()(path, size);
    return room < 0 ? size : std::min(room, size);
}

} // namespace

void FileWrites::setRoom(Room room)
{
    QMutexLocker locker(&roomMutex);
    roomHook() = std::move(room);
}

QString FileWrites::noSpaceReason()
{
    return QStringLiteral("No space left on device");
}

qint64 FileWrites::write(QFileDevice &file, const QByteArray &data, QString *reason)
{
    const qint64 room = allowed(file.fileName(), data.size());
    const qint64 written = room > 0 ? file.write(data.constData(), room) : 0;
    if (written == data.size())
        return written;
    if (reason)
        *reason = written < room ? file.errorString() : noSpaceReason();
    return std::max<qint64>(written, 0);
}

bool FileWrites::replace(const QString &path, const QByteArray &content, QString *reason)
{
    QSaveFile file(path);
    // Unbuffered: a write the system refuses (a full disk) fails here, where
    // it is seen, and not in the flush of the commit, which would rename a
    // short file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    QString shortBy;
    if (write(file, content, &shortBy) != content.size()) {
        file.cancelWriting();
        if (reason)
            *reason = shortBy;
        return false;
    }
    // commit() syncs the new file to the disk before it is renamed over the
    // old one.
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

QString FileWrites::describe(const QString &reason)
{
    if (reason.contains(QLatin1String("No space"), Qt::CaseInsensitive)
        || reason.contains(QLatin1String("quota"), Qt::CaseInsensitive))
        return QCoreApplication::translate("FileWrites", "Нет места на диске");
    return reason;
}
