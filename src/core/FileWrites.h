#pragma once

// The writes of the files a test keeps (data rows, restore records, the
// set-up beside the data, settings.ini, templates) go through here, so that a
// full disk or a refused write is seen where it happens: the caller gets the number of
// bytes the file took and the reason, never a silent loss. Tests give the
// file system a limited room (tests/support DiskRoom) to fill and free it.

#include <QByteArray>
#include <QString>
#include <functional>

class QFileDevice;

namespace FileWrites {

// How many of `size` bytes the file at `path` may still take; a negative
// answer or no hook: as many as the file system takes.
using Room = std::function<qint64(const QString &path, qint64 size)>;
void setRoom(Room room);

// The reason a write ran short when the room ran out.
QString noSpaceReason();

// Writes `data` at the file's position: the bytes written (0 when none), and
// the reason in `reason` when fewer than all of them were.
qint64 write(QFileDevice &file, const QByteArray &data, QString *reason = nullptr);

// Replaces the file at `path` by `content`: the new file reaches the disk
// whole before it takes the old one's place; when it cannot, the old file
// stays as it was and `reason` says why.
bool replace(const QString &path, const QByteArray &content, QString *reason = nullptr);

// The operator's words for a reason: "Нет места на диске" when the disk is
// full, the system's text otherwise.
QString describe(const QString &reason);

} // namespace FileWrites
