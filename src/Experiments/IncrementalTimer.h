#pragma once

#include "Measurements.h"

#include <QTimer>

// The scan timer of the stepped operations: restarted at a zero interval when
// a step begins, lengthened in bands after every stored scan, so readings are
// dense right after a load change and grow sparse as the step goes on.
class IncrementalTimer : public QTimer
{
    Q_OBJECT

public:
    explicit IncrementalTimer(QObject *parent = nullptr);

    // The interval the next start() uses.
    Measurements::TimeInterval scanInterval() const { return m_interval; }

    // Starts the countdown afresh with the current interval (whole milliseconds,
    // truncated) of the test time (TestClock); the interval itself is left as
    // it is.
    void start();
    // Interval 0 s, then start(): the first timeout follows at once.
    void restart();
    // Lengthens the interval by its band, then start().
    void advance();

    // The interval that follows the given one.
    static Measurements::TimeInterval nextInterval(const Measurements::TimeInterval &interval);

private:
    Measurements::TimeInterval m_interval;
};
