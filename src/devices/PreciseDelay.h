#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// A single-shot delay of a few milliseconds that ends close to the asked
// time. Qt's own timers sleep in whole milliseconds rounded up, which adds up
// to a millisecond to every bus transaction; on Linux the delay is a timerfd
// watched by the event loop instead, elsewhere a precise QTimer.
class PreciseDelay : public QObject
{
    Q_OBJECT
public:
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
};
