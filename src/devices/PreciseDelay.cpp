#include "PreciseDelay.h"

#include <QSocketNotifier>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace
#endif

PreciseDelay::PreciseDelay(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PreciseDelay::expire);
        return;
    }
#endif
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &PreciseDelay::expire);
}

PreciseDelay::~PreciseDelay()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
#endif
}

void PreciseDelay::start(int milliseconds)
{
    m_active = true;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        const qint64 ns = qMax(qint64(1), 1000000LL * milliseconds);
        m_deadlineNs = monotonicNs() + ns;
        const qint64 wake = m_deadlineNs - qMin(WakeLeadNs, ns - 1);
        itimerspec when{};
        when.it_value.tv_sec = time_t(wake / 1000000000LL);
        when.it_value.tv_nsec = long(wake % 1000000000LL);
        ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr);
        return;
    }
#endif
    m_timer->start(milliseconds);
}

void PreciseDelay::stop()
{
    // An idle delay has nothing armed or pending: its expiry was read when it
    // fired, or the last stop disarmed it. Stopping it costs no system call,
    // which matters on the bus's path from a reply to the next request.
    if (!m_active)
        return;
    m_active = false;
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        const itimerspec disarm{};
        ::timerfd_settime(m_fd, 0, &disarm, nullptr);
        quint64 expirations = 0;
        (void)::read(m_fd, &expirations, sizeof expirations);
        return;
    }
#endif
    m_timer->stop();
}

void PreciseDelay::expire()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0) {
        quint64 expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
            return; // disarmed or re-armed meanwhile
        if (!m_active)
            return;
        // Woken up to WakeLeadNs early on purpose: the rest on the clock.
        while (monotonicNs() < m_deadlineNs)
            continue;
    }
#endif
    if (!m_active)
        return;
    m_active = false;
    emit timeout();
}
