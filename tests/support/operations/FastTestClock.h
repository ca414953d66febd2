#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// The test clock (TestClock) running `rate` times faster than real time
// while the object lives, the wall clock following it (no clock change is
// seen): a test's laboratory hours pass in real minutes, and the scan
// schedules keep to the laboratory time. A simulated board run with
// `--time-scale` at the same rate keeps pace with it.
class FastTestClock
{
public:
    explicit FastTestClock(double rate);
    // The system's clocks again.
    ~FastTestClock();
    FastTestClock(const FastTestClock &) = delete;
    FastTestClock &operator=(const FastTestClock &) = delete;

    double rate() const { return m_rate; }

private:
    QElapsedTimer m_real;
    QDateTime m_start;
    double m_rate;
};
