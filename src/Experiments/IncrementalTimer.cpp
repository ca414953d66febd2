#include "IncrementalTimer.h"

#include "Logger.h"
#include "TestClock.h"

#include <algorithm>
#include <cmath>

IncrementalTimer::IncrementalTimer(const Logger *rows, QObject *parent)
    : RowScanTimer(parent)
    , m_rows(rows)
{
    setSingleShot(false);
    // A coarse timer may end its countdown up to a twentieth early: a scan a
    // second after the last would then share its second.
    setTimerType(Qt::PreciseTimer);
}

// The schedule is kept in the test's time: a test that runs its time faster
// scans as often in that time as a real one does.
int IncrementalTimer::intervalMs() const
{
    return int(std::trunc(m_interval.toSeconds() * 1000.0 / TestClock::rate()));
}

int IncrementalTimer::rowWaitMs() const
{
    if (!m_rows)
        return 0;
    const qint64 testMs = m_rows->msToNextRowTime(TestClock::now());
    return testMs > 0 ? int(std::ceil(double(testMs) / TestClock::rate())) : 0;
}

bool IncrementalTimer::rowTimeTaken() const
{
    return m_rows && m_rows->msToNextRowTime(TestClock::now()) > 0;
}

void IncrementalTimer::start()
{
    QTimer::start(std::max(intervalMs(), rowWaitMs()));
}

void IncrementalTimer::retry(int floorMs)
{
    QTimer::start(std::max({floorMs, 1, intervalMs(), rowWaitMs()}));
}

void IncrementalTimer::restart()
{
    m_interval = Measurements::TimeInterval(0.0);
    m_resumedInterval = Measurements::TimeInterval(-1.0);
    start();
}

void IncrementalTimer::advance()
{
    if (m_resumedInterval.toSeconds() >= 0.0)
        m_interval = m_resumedInterval;
    m_resumedInterval = Measurements::TimeInterval(-1.0);
    m_interval = nextInterval(m_interval);
    start();
}

void IncrementalTimer::resumeSchedule(const Measurements::TimeInterval &spent)
{
    m_resumedInterval = intervalAt(spent);
}

Measurements::TimeInterval IncrementalTimer::intervalAt(const Measurements::TimeInterval &spent)
{
    const double seconds = spent.toSeconds();
    Measurements::TimeInterval interval(0.0);
    double at = 0.0;
    while (std::isfinite(seconds)) {
        const Measurements::TimeInterval next = nextInterval(interval);
        if (at + next.toSeconds() > seconds)
            break;
        at += next.toSeconds();
        interval = next;
    }
    return interval;
}

Measurements::TimeInterval IncrementalTimer::nextInterval(const Measurements::TimeInterval &interval)
{
    const double seconds = interval.toSeconds();
    const long long whole = std::isfinite(seconds) ? (long long)std::trunc(seconds) : 0;
    if (whole >= 3600)
        return Measurements::TimeInterval(1800.0);

    struct Band
    {
        long long below;
        double step;
    };
    static const Band bands[] = {{15, 1}, {30, 2}, {60, 5}, {120, 10}, {300, 30}, {600, 45}, {3600, 3}};
    double step = 1.0; // a negative interval grows like the first band
    for (const Band &band : bands) {
        if (whole < band.below) {
            step = band.step;
            break;
        }
    }
    return Measurements::TimeInterval((std::isfinite(seconds) ? seconds : 0.0) + step);
}
