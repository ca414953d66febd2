#pragma once

// Feeds a generated consolidation curve into an experiment series, one point
// at a time, on a timer or at once: the series' times are a start time plus
// the curve's whole seconds, as a logger records them. A processor attached
// to the series sees the points as it sees those of a running test.

#include "ConsOracle.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVector>

class ExperimentData;

class ConsolidationDriver : public QObject
{
    Q_OBJECT

public:
    ConsolidationDriver(ExperimentData *series, QVector<ConsOracle::Point> points, QObject *parent = nullptr);

    // Points per timer tick and the tick in milliseconds.
    void start(int intervalMs, int pointsPerTick = 1);
    void stop();
    // Feeds the next `count` points at once; false when none was left.
    bool feed(int count = 1);
    void feedAll() { feed(remaining()); }
    int fed() const { return m_next; }
    // The step's noiseless curve at n times evenly spread (whole seconds)
    // from the start to its end.
    static QVector<ConsOracle::Point> evenly(const ConsOracle::Step &step, int n);
    int remaining() const { return m_points.size() - m_next; }
    const QVector<ConsOracle::Point> &points() const { return m_points; }

signals:
    void pointFed(int index);
    void finished();

private:
    void tick();

    ExperimentData *m_series;
    QVector<ConsOracle::Point> m_points;
    QDateTime m_start;
    int m_next = 0;
    int m_perTick = 1;
    QTimer m_timer;
};
