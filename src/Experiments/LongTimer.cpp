/*
 * Runs a wait of any qint64 length on one single-shot QTimer, whose interval is an int, by cutting
 * the span into pieces. Each piece's end arms the next, and timeout() goes out only once nothing
 * is left.
 */
#include "LongTimer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

LongTimer::LongTimer(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // A coarse timer may end a day-long piece over an hour late.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &LongTimer::onPieceTimeout);
}

qint64 LongTimer::spanMs(double milliseconds)
{
    // Beyond this a double no longer holds whole milliseconds; nobody waits that long.
    constexpr double Longest = 9.0e15;
    if (!std::isfinite(milliseconds) && milliseconds > 0)
        return qint64(Longest);
    // The negated test also catches NaN, which gives 0 like negative spans.
    if (!(milliseconds > 0.0))
        return 0;
    return qint64(std::llround(std::min(milliseconds, Longest)));
}

void LongTimer::start(qint64 spanMs)
{
    m_spanMs = qMax<qint64>(0, spanMs);
    m_leftAfterPieceMs = m_spanMs;
    armPiece();
}

void LongTimer::stop()
{
    m_timer->stop();
    m_leftAfterPieceMs = 0;
}

bool LongTimer::isActive() const
{
    return m_timer->isActive();
}

qint64 LongTimer::remainingTime() const
{
    if (!m_timer->isActive())
        return 0;
    // The stored remainder excludes the running piece, so the timer's own rest is added.
    return m_leftAfterPieceMs + qMax(0, m_timer->remainingTime());
}

int LongTimer::pieceInterval() const
{
    return m_timer->interval();
}

void LongTimer::armPiece()
{
    const qint64 piece = qMin(m_leftAfterPieceMs, PieceMs);
    // A span of 2.5 pieces leaves 1.5, then 0.5, then 0.
    m_leftAfterPieceMs -= piece;
    m_timer->start(int(piece));
}

void LongTimer::onPieceTimeout()
{
    m_timer->stop();
    if (m_leftAfterPieceMs > 0) {
        armPiece();
        return;
    }
    // Rearming precedes the signal, so a slot's stop() or start() has the last word.
    if (!m_singleShot)
        start(m_spanMs);
    emit timeout();
}
