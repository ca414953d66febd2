#include "SetCommandGate.h"

#include <QDebug>
#include <QMetaObject>
#include <QObject>

#include <algorithm>

bool SetCommandGate::acquire(QObject *holder, std::function<void()> granted)
{
    if (!m_holder || m_holder == holder) {
        m_holder = holder;
        return true;
    }
    const bool waiting = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                     [holder](const Waiter &waiter) { return waiter.holder == holder; });
    if (!waiting)
        m_waiting.append({holder, std::move(granted)});
    return false;
}

void SetCommandGate::release(QObject *holder)
{
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [holder](const Waiter &waiter) { return waiter.holder == holder; }),
                    m_waiting.end());
    if (m_holder != holder)
        return;
    m_holder = nullptr;
    // The holder's set command is over, carried out or not (a try the board
    // left unanswered is made again from its first stage): the next one on
    // the port starts from its first stage.
    m_expectedStage = 0;
    while (!m_waiting.isEmpty() && !m_holder) {
        Waiter next = m_waiting.takeFirst();
        if (!next.holder)
            continue;
        m_holder = next.holder;
        QMetaObject::invokeMethod(next.holder.data(), std::move(next.granted), Qt::QueuedConnection);
    }
}

void SetCommandGate::traceSetCommandStage(int stage)
{
    if (stage != m_expectedStage)
        qDebug() << Q_FUNC_INFO << "stop";

    switch (stage) {
    case 0: m_expectedStage = 1; break;
    case 1: m_expectedStage = 2; break;
    case 2: m_expectedStage = 0; break;
    default: break;
    }
}
