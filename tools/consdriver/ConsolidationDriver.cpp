/*
 * Plays a prepared list of points into an experiment series, by timer or by direct call. Both ways
 * end in feed(), which advances the one cursor m_next, so timed and manual feeding can be mixed
 * without repeating a point. The series is held by plain pointer and must outlive the feeding.
 */
#include "ConsolidationDriver.h"

#include "ExperimentData.h"

ConsolidationDriver::ConsolidationDriver(ExperimentData *series, QVector<ConsOracle::Point> points, QObject *parent)
    : QObject(parent)
    , m_series(series)
    , m_points(std::move(points))
    , m_start(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))
{
    connect(&m_timer, &QTimer::timeout, this, &ConsolidationDriver::tick);
}

void ConsolidationDriver::start(int intervalMs, int pointsPerTick)
{
    m_perTick = qMax(1, pointsPerTick);
    m_timer.start(intervalMs);
}

void ConsolidationDriver::stop()
{
    m_timer.stop();
}

bool ConsolidationDriver::feed(int count)
{
    if (remaining() == 0)
        return false;
    for (int i = 0; i < count && m_next < m_points.size(); ++i) {
        const ConsOracle::Point &p = m_points.at(m_next);
        const int index = m_next++;
        m_series->addPoint(p.eps, m_start.addSecs(p.seconds));
        emit pointFed(index);
    }
    if (remaining() == 0) {
        m_timer.stop();
        emit finished();
    }
    return true;
}

QVector<ConsOracle::Point> ConsolidationDriver::evenly(const ConsOracle::Step &step, int n)
{
    const double endSeconds = step.endFactor * step.t90() * 60.0;
    QVector<ConsOracle::Point> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        ConsOracle::Point p;
        // Truncated to whole seconds: the first point falls at 1 s, and times repeat once n
        // exceeds the seconds available. qMax keeps n = 1 from dividing by zero.
        p.seconds = qint64(1 + double(i) * (endSeconds - 1) / qMax(1, n - 1));
        p.tMin = p.seconds / 60.0;
        p.eps = step.eps(p.tMin);
        points.append(p);
    }
    return points;
}

void ConsolidationDriver::tick()
{
    feed(m_perTick);
}
