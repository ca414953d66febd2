#pragma once

#include "Measurements.h"
#include "RowScanTimer.h"

class Logger;

// The scan timer of the stepped operations: restarted at a zero interval when
// a step begins, lengthened in bands after every stored scan, so readings are
// dense right after a load change and grow sparse as the step goes on.
//
// Every scan is one row of the data file, whose time column counts whole
// seconds: no scan comes before a row taken then would carry a later time
// than the row before it (the step's last row, written just before its
// first scan, or a row of the operation before). The countdown is precise,
// never early, so an interval of a second or more always reaches the next
// second.
class IncrementalTimer : public RowScanTimer
{
    Q_OBJECT

public:
    // rows: the logger the scans write their rows to; may be null.
    explicit IncrementalTimer(const Logger *rows = nullptr, QObject *parent = nullptr);

    // The interval the next start() uses.
    Measurements::TimeInterval scanInterval() const { return m_interval; }

    // Starts the countdown afresh with the current interval (whole milliseconds,
    // truncated) of the test time (TestClock), at least until the time column
    // has moved past the last row; the interval itself is left as it is.
    void start();
    // Interval 0 s, then start(): the first timeout follows at once, or as
    // soon as a row may carry a later time than the last one.
    void restart();
    // Lengthens the interval by its band, then start().
    void advance();
    // A step taken up again `spent` after it began (a resumed test): its
    // first scan comes as after restart(), the ones after it go on with the
    // intervals the schedule had reached by then, as sparse as the step's
    // age asks. A restart() forgets it.
    void resumeSchedule(const Measurements::TimeInterval &spent);
    // A scan that stored nothing (the readings were not current): the
    // countdown afresh with the same interval, but of at least `floorMs` of
    // real time, since no reading comes back sooner than a poll period; a
    // skipped scan at the zero interval of a step's start would come round
    // at once, again and again.
    void retry(int floorMs);

    // A row taken now would carry the time of the last row: a scan now
    // waits (start()), a reading at a step's end is the row of that second.
    bool rowTimeTaken() const;

    // The interval that follows the given one.
    static Measurements::TimeInterval nextInterval(const Measurements::TimeInterval &interval);
    // The interval the schedule has reached `spent` after a step began.
    static Measurements::TimeInterval intervalAt(const Measurements::TimeInterval &spent);

private:
    // The interval in real milliseconds (whole, truncated).
    int intervalMs() const;
    // Real milliseconds until a row may carry a later time than the last one.
    int rowWaitMs() const;

    const Logger *m_rows;
    Measurements::TimeInterval m_interval;
    // The interval a resumed step's schedule had reached, for the next advance().
    Measurements::TimeInterval m_resumedInterval{-1.0};
};
