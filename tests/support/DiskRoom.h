#pragma once

// A small "file system" under a folder for the tests of a full disk: the
// files below the folder share a room of bytes that every write uses up,
// that a test fills and frees while the writers go on. Nothing is mounted:
// the writers' own seam (FileWrites) asks the room. Link core.

#include "FileWrites.h"

#include <QDir>
#include <QMutex>
#include <QString>

#include <limits>
#include <memory>

namespace TestSupport {

class DiskRoom
{
public:
    static constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

    explicit DiskRoom(const QString &folder, qint64 bytes = Unlimited)
        : m_state(std::make_shared<State>())
    {
        m_state->prefix = QDir(folder).absolutePath() + QLatin1Char('/');
        m_state->room = bytes;
        const std::shared_ptr<State> state = m_state;
        FileWrites::setRoom([state](const QString &path, qint64 size) -> qint64 {
            if (!QDir(path).absolutePath().startsWith(state->prefix))
                return -1;
            QMutexLocker locker(&state->mutex);
            const qint64 granted = std::min(state->room, size);
            if (state->room != Unlimited)
                state->room -= granted;
            if (granted < size)
                ++state->refusals;
            return granted;
        });
    }
    ~DiskRoom() { FileWrites::setRoom({}); }
    DiskRoom(const DiskRoom &) = delete;
    DiskRoom &operator=(const DiskRoom &) = delete;

    // The disk full but for `bytes`.
    void fill(qint64 bytes = 0) { set(bytes); }
    // Space again.
    void free() { set(Unlimited); }
    // The writes that found too little room so far.
    int refusals() const
    {
        QMutexLocker locker(&m_state->mutex);
        return m_state->refusals;
    }

private:
    struct State
    {
        QMutex mutex;
        QString prefix;
        qint64 room = Unlimited;
        int refusals = 0;
    };
    void set(qint64 bytes)
    {
        QMutexLocker locker(&m_state->mutex);
        m_state->room = bytes;
    }
    std::shared_ptr<State> m_state;
};

} // namespace TestSupport
