/*
 * Sends motion commands to a drive of the board and keeps the last position and status it
 * answered. Commands and requests only return whether they were sent; answers to reads arrive
 * later in onRequestFinished(), polled or not. Changes are signalled from there, and setZero()
 * also changes the position ahead of any answer.
 */
#include "Stepper.h"

#include "ControllerProtocol.h"
#include "InstrumentRequest.h"

#include <QDebug>
#include <cmath>

using namespace ControllerCommand;

namespace {
constexpr int EndStopBits = 0x3;
constexpr int FreeRunBit = 0x4;
} // namespace

Stepper::Stepper(int reg, InstrumentClient *client, QObject *parent)
    : InstrumentFunction(reg, 2, client, parent)
{
}

bool Stepper::setSpeed(double stepsPerSecond, Answered answered)
{
    if (!std::isfinite(stepsPerSecond)) {
        qDebug().noquote() << instrumentName() << Q_FUNC_INFO << "Задано число не валидной скорости";
        return false;
    }
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << tr("speed=%1").arg(stepsPerSecond, 0, 'g');
    return sendSetCommand(word(StepperSpeed), QVariant(stepsPerSecond), std::move(answered));
}

bool Stepper::stop(Answered answered)
{
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO;
    return sendSimpleCommand(word(StepperStop), std::move(answered));
}

// A position answered before the board took the zero is of the old zero:
// the counter reads 0 from now on (onRequestFinished).
bool Stepper::setZero()
{
    const bool ok = sendZeroCommand(word(StepperNull));
    if (ok)
        m_positionKnown = true;
    // Storing 0 right away also keeps the next answer of 0 from looking like a restarted board in
    // onRequestFinished().
    if (ok && m_position != 0) {
        m_position = 0;
        emit positionChanged(0);
    }
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << tr("success=%1").arg(ok ? 1 : 0);
    return ok;
}

bool Stepper::move(int steps)
{
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << tr("position=%1").arg(steps);
    return sendSetCommand(word(StepperMove), QVariant(steps));
}

bool Stepper::moveTo(int position)
{
    qDebug().noquote() << instrumentName() << Q_FUNC_INFO << tr("position=%1").arg(position);
    return sendSetCommand(word(StepperMoveTo), QVariant(position));
}

bool Stepper::requestPosition()
{
    return sendGetCommand(word(StepperPos));
}

bool Stepper::requestStatus()
{
    return sendGetCommand(word(StepperStatus));
}

bool Stepper::readStatus(Answered answered)
{
    return sendGetCommand(word(StepperStatus), std::move(answered));
}

void Stepper::emitCachedValues(int mask)
{
    // Sent whether or not the value changed, so a late subscriber starts from the cached state.
    if (mask & 1)
        emit positionChanged(m_position);
    if (mask & 2)
        emit statusChanged(m_status);
}

void Stepper::poll()
{
    if (subscriberCount(1) > 0)
        requestPosition();
    if (subscriberCount(2) > 0)
        requestStatus();
}

void Stepper::onRequestFinished()
{
    InstrumentRequest *request = takeFinishedRequest();
    if (!request)
        return;
    if (request->error() != InstrumentRequest::NoError)
        return;

    qint32 value;
    switch (codeOf(request->command())) {
    case StepperPos:
        // Leaving here skips positionRead() too, so its listeners are not told of a position that
        // counts from the old zero.
        if (zeroOnItsWay() || !resultToInt(request->result(), value))
            break;
        // A counter back at 0 from elsewhere is what a board that restarted reads.
        if (value == 0 && m_positionKnown && m_position != 0)
            emit restartSuspected();
        // Comes after the restart check, which needs a position known from before. From 1200, an
        // answer of 0 emits restartSuspected(), positionChanged(0) and positionRead(); a second 0
        // emits positionRead() alone.
        m_positionKnown = true;
        if (value != m_position) {
            m_position = value;
            emit positionChanged(m_position);
        }
        emit positionRead();
        break;
    case StepperStatus:
        if (!resultToInt(request->result(), value))
            break;
        // Read before the mask below removes the bit. A word of 0x6 gives m_runsFree true and
        // status 2; if 0x2 follows, m_runsFree turns false but statusChanged() stays silent, as
        // the end stops are the same.
        m_runsFree = (value & FreeRunBit) != 0;
        value &= EndStopBits;
        if (value != m_status) {
            m_status = value;
            emit statusChanged(m_status);
        }
        break;
    default:
        break;
    }
}
