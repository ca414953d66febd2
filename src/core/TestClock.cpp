/*
 * Builds each stamp from a wall-clock anchor plus the steady time elapsed since, with all state
 * behind one lock. The first now() after start or setSources() sets the anchor; later calls
 * compare stamp and wall clock, so a clock change is noticed only when a stamp is taken.
 */
#include "TestClock.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <mutex>

namespace {

struct ClockState
{
    std::mutex lock;
    std::function<QDateTime()> wall;
    std::function<qint64()> steady;
    QElapsedTimer timer;
    bool anchored = false;
    QDateTime anchorWall;
    qint64 anchorSteady = 0;
    // The wall clock less the stamp at the last reading.
    qint64 lastOffset = 0;
    int changes = 0;
    qint64 lastChange = 0;
    double rate = 1.0;
};

ClockState &state()
{
    static ClockState s;
    return s;
}

QDateTime wallNow(ClockState &s)
{
    return s.wall ? s.wall() : QDateTime::currentDateTime();
}

qint64 steadyNow(ClockState &s)
{
    if (s.steady)
        return s.steady();
    if (!s.timer.isValid())
        s.timer.start();
    return s.timer.elapsed();
}

} // namespace

namespace TestClock {

QDateTime now()
{
    ClockState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const qint64 steady = steadyNow(s);
    const QDateTime wall = wallNow(s);
    if (!s.anchored) {
        s.anchored = true;
        s.anchorWall = wall;
        s.anchorSteady = steady;
        s.lastOffset = 0;
    }
    const QDateTime stamp = s.anchorWall.addMSecs(steady - s.anchorSteady);
    const qint64 offset = stamp.msecsTo(wall);
    // Set back one hour, the offset goes from 0 to -3600000: one change of -3600 seconds. The next
    // call finds the same offset and counts nothing.
    if (std::abs(offset - s.lastOffset) > ChangeThresholdMs) {
        ++s.changes;
        s.lastChange = (offset - s.lastOffset) / 1000;
    }
    s.lastOffset = offset;
    return stamp;
}

int changeCount()
{
    std::lock_guard<std::mutex> guard(state().lock);
    return state().changes;
}

qint64 lastChangeSeconds()
{
    std::lock_guard<std::mutex> guard(state().lock);
    return state().lastChange;
}

double rate()
{
    std::lock_guard<std::mutex> guard(state().lock);
    return state().rate;
}

// Both functions run under the lock, so they must not call TestClock themselves. The change count
// and last change are kept.
void setSources(std::function<QDateTime()> wall, std::function<qint64()> steadyMs, double rate)
{
    ClockState &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.wall = std::move(wall);
    s.steady = std::move(steadyMs);
    s.anchored = false;
    s.rate = rate > 0.0 ? rate : 1.0;
}

} // namespace TestClock
