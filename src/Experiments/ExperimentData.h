#pragma once

// One time series of an experiment: (value, time) points in insertion order
// with a base value added to every value inserted after it was set. The
// experiment's Logger keeps each series under its name.
//
// Tests run for weeks with a point every few seconds, so nothing here called
// per point or per scan copies the series or walks all of it: the look-back
// search uses an index of the points that can answer it (kept as points
// arrive) and the extremes are kept up to date as points arrive.

#include "Measurements.h"

#include <QDateTime>
#include <QObject>
#include <QVector>

#include <limits>

class ExperimentData : public QObject
{
    Q_OBJECT

public:
    struct Point
    {
        double value = 0.0;
        QDateTime time;
        bool isValid() const { return time.isValid(); }
    };

    explicit ExperimentData(QObject *parent = nullptr);

    void addPoint(double value, const QDateTime &time);
    void replacePoint(const Point &point, int index);
    // The recording broke off after the last point (its readings stopped
    // being current, the program was away): the next point does not
    // continue the curve from it. Nothing before the first point or when the
    // last point ends a piece already, so an outage breaks the curve once.
    void markBreak();
    // The indexes of the points that begin a new piece of the curve,
    // ascending; an index may equal size() (the break waits for its point).
    const QVector<int> &breaks() const { return m_breaks; }
    // The test's clock the points are timed on: it read `minutes` at
    // `start`. A plot counts its time on that clock, as the data file's rows
    // do; unset (an invalid start), from the first point. A change redraws
    // the curves as a rewrite does (revision).
    void setClock(const QDateTime &start, double minutes);
    qint64 clockStartKey() const { return m_clockStart; }
    double clockMinutes() const { return m_clockMinutes; }
    void setBaseValue(double baseValue) { m_baseValue = baseValue; }
    double baseValue() const { return m_baseValue; }
    void clear();
    void release();

    int size() const { return m_points.size(); }
    bool isEmpty() const { return m_points.isEmpty(); }
    Point pointAt(int index) const { return m_points.at(index); }
    // Read-only access for readers that walk many points (the live plots):
    // the value, and the time as milliseconds since the epoch as kept when the
    // point arrived (InvalidTimeKey for an invalid time). No copies.
    double valueAt(int index) const { return m_points.at(index).value; }
    qint64 timeKeyAt(int index) const { return m_keys.at(index); }
    static constexpr qint64 InvalidTimeKey = std::numeric_limits<qint64>::min();
    // Grows whenever points are removed or replaced (clear, release,
    // replacePoint), never on an append: a reader that keeps something
    // derived from the points it has seen can tell an append from a rewrite.
    quint64 revision() const { return m_revision; }
    Point pointFromEnd(int n) const { return m_points.at(m_points.size() - 1 - n); }
    Point lastPoint() const;
    // The latest point (highest index) whose time is not after the last
    // point's time minus the span, the span truncated to whole seconds; the
    // last point for a span of exactly 0; the empty point when none qualifies.
    Point pointBefore(const Measurements::TimeInterval &span) const;
    Point pointBeforeLong(const Measurements::TimeLongInterval &span) const;
    QVector<double> values() const;
    double minValue() const;
    double maxValue() const;
    double lastIncrement() const;
    QDateTime firstPointTime() const;
    QDateTime lastPointTime() const;
    Measurements::TimeInterval duration() const;

signals:
    void pointInserted();

private:
    static qint64 timeKey(const QDateTime &time);
    Point pointBeforeSeconds(double spanSeconds) const;
    void indexAppend(int index) const;
    void rebuildIndex() const;
    void rebuildExtremes() const;
    void includeInExtremes(double value) const;

    QVector<Point> m_points;
    QVector<int> m_breaks;
    double m_baseValue = 0.0;
    quint64 m_revision = 0;
    qint64 m_clockStart = InvalidTimeKey;
    double m_clockMinutes = 0.0;

    // The time of every point as a key, converted once when the point arrives.
    QVector<qint64> m_keys;
    // Indexes of the points that are strictly earlier than every later point
    // (ascending in index and in time). The latest point not after a moment
    // is always one of them, so the look-back search is a search in their
    // ascending keys. In the usual case of points in time order this holds
    // every point; a point that is out of order drops the later points that
    // are not earlier than it.
    mutable QVector<int> m_records;
    mutable bool m_indexStale = false;

    mutable double m_min;
    mutable double m_max;
    mutable bool m_extremesStale = false;
};

Q_DECLARE_METATYPE(ExperimentData::Point)
