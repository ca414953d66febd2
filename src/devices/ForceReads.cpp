/*
 * Reads a load frame's force in a loop while it moves down and stops the drive at a reading above
 * the maximum. In ForceReadChain each answer schedules the next read until goOn() turns false.
 * ManualFrameDrive supplies goOn() from m_watching, which moveDown() and the frame's signals set
 * through watch(); the readings themselves arrive by forceChanged. ForceFirstHold works apart from
 * both.
 */
#include "ForceReads.h"

#include "LoadFrame.h"

#include <QDebug>
#include <QTimer>

#include <utility>

ForceReadChain::ForceReadChain(LoadFrame *frame, std::function<bool()> goOn, QObject *parent)
    : QObject(parent), m_frame(frame), m_goOn(std::move(goOn))
{
}

void ForceReadChain::read()
{
    if (m_asked || !m_frame || !m_goOn())
        return;
    const QPointer<ForceReadChain> guarded(this);
    // The answer may come after the chain is deleted; the QPointer is then null and the answer is
    // dropped.
    m_asked = m_frame->readForce([guarded](bool read) {
        if (guarded)
            guarded->onAnswered(read);
    });
}

void ForceReadChain::onAnswered(bool read)
{
    m_asked = false;
    // Even at 0 ms the next read waits for the event loop, where read() checks goOn() afresh.
    QTimer::singleShot(read ? 0 : RetryMs, this, &ForceReadChain::read);
}

ForceFirstHold::ForceFirstHold(LoadFrame *frame)
    : m_frame(frame)
{
}

ForceFirstHold::~ForceFirstHold()
{
    hold(false);
}

void ForceFirstHold::hold(bool on)
{
    // A repeated call with the same value stops here, so the destructor releases only a hold still
    // taken.
    if (on == m_held || (on && !m_frame))
        return;
    m_held = on;
    if (m_frame)
        m_frame->putForceFirst(on);
}

ManualFrameDrive::ManualFrameDrive(LoadFrame *frame, QObject *parent)
    : QObject(parent), m_frame(frame), m_reads(new ForceReadChain(frame, [this] { return m_watching; }, this))
{
    if (!frame)
        return;
    connect(frame, &LoadFrame::forceChanged, this, &ManualFrameDrive::onForceChanged);
    connect(frame, &StepperUnit::stateChanged, this, &ManualFrameDrive::onStateChanged);
    connect(frame, &StepperUnit::motionRefused, this, &ManualFrameDrive::onMotionRefused);
    // A frame already moving down is watched too, with m_byHand left false.
    watch(frame->state() == StepperUnit::MovingDown);
}

bool ManualFrameDrive::moveDown(Measurements::Speed speed)
{
    if (!m_frame)
        return false;
    if (m_frame->isOverloaded()) {
        qDebug().noquote() << m_frame->logHead() << Q_FUNC_INFO
                           << QStringLiteral("refused: the force %1 N is above the maximum %2 N")
                                  .arg(m_frame->force().toNewtons())
                                  .arg(m_frame->maxTarget());
        emit overloadRefused(m_frame->force());
        return false;
    }
    if (!m_frame->moveDown(speed))
        return false;
    m_byHand = true;
    watch(true);
    return true;
}

void ManualFrameDrive::watch(bool on)
{
    m_watching = on;
    m_stopAsked = false;
    // Restarts a chain that has ended; does nothing while a read is unanswered.
    m_reads->read();
}

void ManualFrameDrive::onForceChanged(Measurements::Force force)
{
    if (!m_watching || m_stopAsked || !m_frame->isOverloaded())
        return;
    qWarning().noquote() << m_frame->logHead() << Q_FUNC_INFO
                         << QStringLiteral("a drive by hand stopped: the force %1 N is above the maximum %2 N")
                                .arg(force.toNewtons())
                                .arg(m_frame->maxTarget());
    // When stop() returns false the flag stays clear, so the next overloaded reading asks again.
    m_stopAsked = m_frame->stop();
    if (m_byHand)
        m_frame->leaveOverloadTo(this);
    emit overloadStopped(force);
}

void ManualFrameDrive::onStateChanged(int state)
{
    if (state != StepperUnit::MovingDown)
        m_byHand = false;
    watch(state == StepperUnit::MovingDown);
}

void ManualFrameDrive::onMotionRefused(int state)
{
    // A refused stop leaves the drive running: the next reading above the
    // maximum asks again.
    if (state != StepperUnit::MovingDown)
        m_byHand = false;
    watch(state == StepperUnit::MovingDown);
}
