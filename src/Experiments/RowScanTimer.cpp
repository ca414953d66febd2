#include "RowScanTimer.h"

#include <QTimerEvent>

#include <utility>

RowScanTimer::RowScanTimer(QObject *parent)
    : QTimer(parent)
{
}

void RowScanTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId()) {
        QTimer::timerEvent(event);
        return;
    }
    if (gateOpen()) {
        m_holding = false;
        handOn();
        return;
    }
    if (!m_holding) {
        m_holding = true;
        m_dueInterval = interval();
    }
    const int floor = m_gate.floorMs ? m_gate.floorMs() : 0;
    if (interval() < floor) {
        QTimer::start(floor);
        m_floorRaised = true;
    }
    emit scanHeld();
}

bool RowScanTimer::heldDue()
{
    if (m_holding && !isActive())
        m_holding = false;
    return m_holding && gateOpen();
}

void RowScanTimer::release()
{
    if (m_firing || !heldDue())
        return;
    // Not from inside the read that opened the gate: the scan may command
    // the units of the instrument that is telling of its read.
    m_firing = true;
    QMetaObject::invokeMethod(this, &RowScanTimer::fireHeld, Qt::QueuedConnection);
}

void RowScanTimer::dropHeld()
{
    m_holding = false;
    m_floorRaised = false;
}

void RowScanTimer::fireHeld()
{
    m_firing = false;
    if (!heldDue())
        return;
    m_holding = false;
    handOn();
}

void RowScanTimer::handOn()
{
    // A period keeps its beat (a late round of readings does not push every
    // later scan back); one raised to the floor while held runs on from this
    // timeout at its own interval. A single shot ends with it.
    if (std::exchange(m_floorRaised, false))
        QTimer::start(m_dueInterval);
    QTimerEvent due(timerId());
    QTimer::timerEvent(&due);
}
