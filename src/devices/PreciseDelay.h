#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// A single-shot delay of a few milliseconds that ends close to the asked
// time, never before it. Qt's own timers sleep in whole milliseconds rounded
// up, which adds up to a millisecond to every bus transaction; on Linux the
// delay is a timerfd watched by the event loop instead, elsewhere a precise
// QTimer.
//
// Waking a sleeping thread takes tens of microseconds on an idle machine, and
// that came on top of every bus transaction's write delay. So the timerfd
// fires a little early (WakeLeadNs) and the rest of the delay is waited out
// on the clock: at most that lead of busy waiting per delay, none when the
// wake-up itself came later than the asked time.
class PreciseDelay : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 WakeLeadNs = 100000;

    explicit PreciseDelay(QObject *parent = nullptr);
    ~PreciseDelay() override;

    // (Re)starts the delay; a pending one is replaced.
    void start(int milliseconds);
    void stop();
    bool isActive() const { return m_active; }

signals:
    void timeout();

private:
    void expire();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
    bool m_active = false;
    qint64 m_deadlineNs = 0;  // CLOCK_MONOTONIC
};
