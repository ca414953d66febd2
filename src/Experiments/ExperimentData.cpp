#include "ExperimentData.h"

#include <cmath>
#include <limits>

namespace {
constexpr double LargestFinite = std::numeric_limits<double>::max();
} // namespace

ExperimentData::ExperimentData(QObject *parent)
    : QObject(parent), m_min(LargestFinite), m_max(-LargestFinite)
{
}

// Milliseconds since the epoch; an invalid time sorts before every valid one.
qint64 ExperimentData::timeKey(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : InvalidTimeKey;
}

void ExperimentData::addPoint(double value, const QDateTime &time)
{
    const double stored = value + m_baseValue;
    m_points.append(Point{stored, time});
    m_keys.append(timeKey(time));
    if (!m_indexStale)
        indexAppend(m_points.size() - 1);
    if (!m_extremesStale)
        includeInExtremes(stored);
    emit pointInserted();
}

void ExperimentData::replacePoint(const Point &point, int index)
{
    if (index < 0 || index >= m_points.size())
        return;
    m_points[index] = point;
    m_keys[index] = timeKey(point.time);
    ++m_revision;
    // Rare: the replaced point may have been an extreme or a record of the
    // index, so both are rebuilt once on their next use.
    m_indexStale = true;
    m_extremesStale = true;
    emit pointInserted();
}

void ExperimentData::markBreak()
{
    const int next = m_points.size();
    if (next == 0 || (!m_breaks.isEmpty() && m_breaks.last() == next))
        return;
    m_breaks.append(next);
}

void ExperimentData::setClock(const QDateTime &start, double minutes)
{
    const qint64 key = timeKey(start);
    if (key == m_clockStart && minutes == m_clockMinutes)
        return;
    m_clockStart = key;
    m_clockMinutes = minutes;
    ++m_revision;
}

void ExperimentData::clear()
{
    ++m_revision;
    m_points.clear();
    m_breaks.clear();
    m_keys.clear();
    m_records.clear();
    m_indexStale = false;
    m_min = LargestFinite;
    m_max = -LargestFinite;
    m_extremesStale = false;
}

void ExperimentData::release()
{
    clear();
    m_points.squeeze();
    m_breaks.squeeze();
    m_keys.squeeze();
    m_records.squeeze();
}

ExperimentData::Point ExperimentData::lastPoint() const
{
    return m_points.isEmpty() ? Point() : m_points.last();
}

void ExperimentData::indexAppend(int index) const
{
    // Points not earlier than the new one can no longer be the latest point
    // at or before any moment; equal times keep the higher index.
    const qint64 key = m_keys.at(index);
    while (!m_records.isEmpty() && m_keys.at(m_records.last()) >= key)
        m_records.removeLast();
    m_records.append(index);
}

void ExperimentData::rebuildIndex() const
{
    m_records.clear();
    for (int i = 0; i < m_points.size(); ++i)
        indexAppend(i);
    m_indexStale = false;
}

ExperimentData::Point ExperimentData::pointBefore(const Measurements::TimeInterval &span) const
{
    return pointBeforeSeconds(span.toSeconds());
}

ExperimentData::Point ExperimentData::pointBeforeLong(const Measurements::TimeLongInterval &span) const
{
    return pointBeforeSeconds(span.toSeconds());
}

ExperimentData::Point ExperimentData::pointBeforeSeconds(double spanSeconds) const
{
    if (m_points.isEmpty())
        return Point();
    if (spanSeconds == 0.0)
        return m_points.last();
    if (std::isnan(spanSeconds))
        return Point();
    if (m_indexStale)
        rebuildIndex();

    // The target moment: the last point's time moved back by the span in
    // whole seconds (truncated toward zero), clamped to the key range.
    const double wholeSeconds = std::trunc(spanSeconds);
    const qint64 lastKey = m_keys.last();
    qint64 target;
    if (lastKey == InvalidTimeKey) {
        target = InvalidTimeKey;
    } else {
        const double shifted = double(lastKey) - wholeSeconds * 1000.0;
        if (shifted <= double(InvalidTimeKey) + 1.0)
            target = InvalidTimeKey;
        else if (shifted >= double(std::numeric_limits<qint64>::max()))
            target = std::numeric_limits<qint64>::max();
        else
            target = lastKey - qint64(wholeSeconds) * 1000;
    }

    // Largest record with key <= target. Search from the end with growing
    // steps, so that the cost depends on how far back the answer lies, not
    // on the length of the series.
    const int *records = m_records.constData();
    const qint64 *keys = m_keys.constData();
    auto keyOf = [&](int record) { return keys[records[record]]; };
    if (keyOf(0) > target)
        return Point();
    int hi = m_records.size() - 1;
    if (keyOf(hi) <= target)
        return m_points.at(records[hi]);
    int step = 1;
    int lo = hi - step;
    while (lo > 0 && keyOf(lo) > target) {
        hi = lo;
        step *= 2;
        lo = hi - step;
    }
    if (lo < 0)
        lo = 0;
    // Now keyOf(lo) <= target < keyOf(hi).
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (keyOf(mid) <= target)
            lo = mid;
        else
            hi = mid;
    }
    return m_points.at(records[lo]);
}

QVector<double> ExperimentData::values() const
{
    QVector<double> result;
    result.reserve(m_points.size());
    for (const Point &p : m_points)
        result.append(p.value);
    return result;
}

void ExperimentData::includeInExtremes(double value) const
{
    // A comparison with NaN is false, so NaN values never replace the extremes.
    if (value < m_min)
        m_min = value;
    if (value > m_max)
        m_max = value;
}

void ExperimentData::rebuildExtremes() const
{
    m_min = LargestFinite;
    m_max = -LargestFinite;
    for (const Point &p : m_points)
        includeInExtremes(p.value);
    m_extremesStale = false;
}

double ExperimentData::minValue() const
{
    if (m_points.isEmpty())
        return 0.0;
    if (m_extremesStale)
        rebuildExtremes();
    return m_min;
}

double ExperimentData::maxValue() const
{
    if (m_points.isEmpty())
        return 0.0;
    if (m_extremesStale)
        rebuildExtremes();
    return m_max;
}

double ExperimentData::lastIncrement() const
{
    const int n = m_points.size();
    if (n < 2)
        return 0.0;
    return m_points.at(n - 1).value - m_points.at(n - 2).value;
}

QDateTime ExperimentData::firstPointTime() const
{
    return m_points.isEmpty() ? QDateTime() : m_points.first().time;
}

QDateTime ExperimentData::lastPointTime() const
{
    return m_points.isEmpty() ? QDateTime() : m_points.last().time;
}

Measurements::TimeInterval ExperimentData::duration() const
{
    if (m_points.isEmpty())
        return Measurements::TimeInterval(0.0);
    return Measurements::TimeInterval(double(m_points.first().time.secsTo(m_points.last().time)));
}
