#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QtGlobal>

namespace TestSupport {

// How long the event loop was kept from running since this was made: a
// short tick that comes late adds its lateness. A wait measured on the
// clock, less this, is the time the program had to act in: a machine under
// load starves the test and the program alike, and a bound on how soon the
// program acts holds for that time only.
class LoopStall
{
public:
    LoopStall()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(TickMs);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] {
            const qint64 now = m_clock.elapsed();
            m_stalledMs += lateness(now);
            m_last = now;
        });
        m_clock.start();
        m_tick.start();
    }
    LoopStall(const LoopStall &) = delete;
    LoopStall &operator=(const LoopStall &) = delete;

    qint64 stalledMs() const { return m_stalledMs + lateness(m_clock.elapsed()); }

    // Something that came `elapsedMs` after its cause on the clock came no
    // sooner than `leastMs` and, the stall left out, no later than `mostMs`.
    bool cameWithin(qint64 elapsedMs, qint64 leastMs, qint64 mostMs) const
    {
        return elapsedMs >= leastMs && elapsedMs - stalledMs() <= mostMs;
    }
    QString came(qint64 elapsedMs) const
    {
        return QStringLiteral("came after %1 ms, %2 ms of them with the program kept from running")
            .arg(elapsedMs)
            .arg(stalledMs());
    }

private:
    static constexpr int TickMs = 50;
    static constexpr int SlackMs = 20;

    qint64 lateness(qint64 now) const { return qMax<qint64>(0, now - m_last - TickMs - SlackMs); }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_stalledMs = 0;
};

} // namespace TestSupport
