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
    // A scan that stored nothing (the readings were not current): the
    // countdown afresh with the same interval, but of at least `floorMs` of
    // real time, since no reading comes back sooner than a poll period; a
    // skipped scan at the zero interval of a step's start would come round
    // at once, again and again.
    void retry(int floorMs);

    // The interval that follows the given one.
    static Measurements::TimeInterval nextInterval(const Measurements::TimeInterval &interval);

private:
    // The interval in real milliseconds (whole, truncated).
    int intervalMs() const;

    Measurements::TimeInterval m_interval;
};
