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
    // The same clock in every process given the same `origin`: the test time
    // was the real time at that moment and has run `rate` times faster since,
    // so a program killed and started again goes on with the same time.
    FastTestClock(double rate, const QDateTime &origin);
    // The test time of a real moment on the clock of that origin.
    static QDateTime testTime(double rate, const QDateTime &origin, const QDateTime &real);
    // The system's clocks again.
    ~FastTestClock();
    FastTestClock(const FastTestClock &) = delete;
    FastTestClock &operator=(const FastTestClock &) = delete;

    double rate() const { return m_rate; }

private:
    void install();

    QElapsedTimer m_real;
    qint64 m_realBeforeMs = 0;
    QDateTime m_start;
    double m_rate;
};
