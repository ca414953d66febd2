#include "Controller.h"

#include "ControllerProtocol.h"
#include "InstrumentRequest.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>

using namespace ControllerCommand;

namespace {

// The register's name for the regulator blocks; empty for any other.
QString tagOf(int reg)
{
    switch (reg) {
    case ControllerRegister::CtrlVol0:
    case ControllerRegister::CtrlVol1:
    case ControllerRegister::CtrlLoad0:
    case ControllerRegister::CtrlShear0:
        return QString::fromLatin1(ControllerRegister::find(reg)->name);
    default:
        return QString();
    }
}

} // namespace

Controller::Controller(int reg, InstrumentClient *client, QObject *parent)
    : InstrumentFunction(reg, 1, client, parent), m_tag(tagOf(reg))
{
}

bool Controller::setTarget(double target, Answered answered)
{
    if (!std::isfinite(target)) {
        // A NaN target would make the regulator chase nothing; never write one.
        qWarning().noquote() << instrumentName() << m_tag << "bool Controller::setTarget(double)"
                             << "refused: the target is not a finite number";
        return false;
    }
    const bool force = m_tag == QLatin1String("CtrlLoad0") || m_tag == QLatin1String("CtrlShear0");
    // The log line the program has always written, the answer's handler aside.
    qDebug().noquote() << instrumentName() << m_tag << "bool Controller::setTarget(double)"
                       << tr("target=%1(%2)").arg(target, 0, 'g').arg(force ? QStringLiteral("H") : QStringLiteral("Pa"));
    return sendRegulation(ControllerSet, QVariant(target), std::move(answered));
}

bool Controller::lockFast(Answered answered)
{
    qDebug().noquote() << instrumentName() << m_tag << "bool Controller::lockFast()";
    return lock(LockFast, std::move(answered));
}

bool Controller::lockAccurate()
{
    qDebug().noquote() << instrumentName() << m_tag << Q_FUNC_INFO;
    return lock(LockAccurate);
}

bool Controller::unlock(Answered answered)
{
    qDebug().noquote() << instrumentName() << m_tag << Q_FUNC_INFO;
    return lock(Unlock, std::move(answered));
}

bool Controller::lock(int mode, Answered answered)
{
    return sendRegulation(ControllerLock, QVariant(mode), std::move(answered));
}

bool Controller::sendRegulation(quint8 code, const QVariant &value, Answered answered)
{
    const QPointer<Controller> guarded(this);
    const bool ok = sendSetCommand(word(code), value, [guarded, answered](int error) {
        if (guarded) {
            guarded->m_regulationsUnanswered = std::max(0, guarded->m_regulationsUnanswered - 1);
            // Taken (a duplicate's twin was): what the board reports next is
            // news. A command not taken leaves the regulation as it was.
            if (error == InstrumentRequest::NoError || error == InstrumentRequest::Duplicate)
                guarded->m_newRegulation = true;
        }
        if (answered)
            answered(error);
    });
    if (ok)
        ++m_regulationsUnanswered;
    return ok;
}

bool Controller::setKp(double value)
{
    if (std::isfinite(value))
        qDebug().noquote() << instrumentName() << m_tag << Q_FUNC_INFO << QStringLiteral("value=%1").arg(value, 0, 'g');
    return sendValue(ControllerSetKp, value, Q_FUNC_INFO);
}

bool Controller::setKi(double value)
{
    return sendValue(ControllerSetKi, value, Q_FUNC_INFO);
}

bool Controller::setKd(double value)
{
    if (std::isfinite(value))
        qDebug().noquote() << instrumentName() << m_tag << Q_FUNC_INFO << QStringLiteral("value=%1").arg(value, 0, 'g');
    return sendValue(ControllerSetKd, value, Q_FUNC_INFO);
}

bool Controller::sendValue(quint8 code, double value, const char *function)
{
    if (!std::isfinite(value)) {
        qWarning().noquote() << instrumentName() << m_tag << function << "refused: the value is not a finite number";
        return false;
    }
    return sendSetCommand(word(code), QVariant(value));
}

bool Controller::requestStatus()
{
    return sendGetCommand(word(ControllerStatus));
}

void Controller::emitCachedValues(int mask)
{
    if (mask & 1)
        emit statusChanged(m_status);
}

void Controller::poll()
{
    if (subscriberCount(1) > 0)
        requestStatus();
}

void Controller::onRequestFinished()
{
    InstrumentRequest *request = takeFinishedRequest();
    if (!request)
        return;

    if (request->error() == InstrumentRequest::Duplicate || request->error() == InstrumentRequest::Withheld)
        return; // its identical twin ran and reported, or the restart it waited on is reported
    // A target or lock the board refused was answered: the unit hears it
    // (StepperUnit::commandRefused), and the connection stands.
    const quint8 code = codeOf(request->command());
    if (request->isRefused() && (code == ControllerSet || code == ControllerLock))
        return;
    if (request->error() != InstrumentRequest::NoError) {
        emit errorOccured(1);
        return;
    }
    if (code != ControllerStatus)
        return;

    qint32 status;
    if (!resultToInt(request->result(), status)) {
        emit errorOccured(1); // a short answer is a failed read
        return;
    }
    // Answered before the board had the new target or mode: of the old regulation.
    if (m_regulationsUnanswered > 0)
        return;
    if (status != m_status || m_newRegulation) {
        m_newRegulation = false;
        m_status = status;
        emit statusChanged(m_status);
    }
    emit statusRead(status);
}
