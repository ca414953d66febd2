/*
 * Puts an axial force on the specimen through the load frame and ends once the frame reports that
 * it holds it. The pressure, speed and test type are set beforehand: begin() reads the type and
 * the pressure, so a later change does not reach the frame by itself. begin() refuses a type
 * without this state, sets the drainage through the pore volumeter, then releases the frame and
 * gives it the force. From there control returns through the frame's state signal, whose Locked
 * state calls stop(). checkSanity() and begin() share the helpers for friction, area and type, so
 * both judge by the same limits.
 */
#include "ConsolidationAnisotropicOperation.h"

#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Specimen.h"
#include "TriaxialTestType.h"
#include "Volumeter.h"


using namespace Measurements;

ConsolidationAnisotropicOperation::ConsolidationAnisotropicOperation(ProcessVariables *processVariables,
                                                                     Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_loadFrame(unitsOf(processVariables).loadFrame)
    , m_poreVolumeter(unitsOf(processVariables).poreVolumeter)
{
}

void ConsolidationAnisotropicOperation::setAnisotropicPressure(Pressure pressure)
{
    m_anisotropicPressure = pressure;
}

void ConsolidationAnisotropicOperation::setAnisotropicSpeed(Speed speed)
{
    m_anisotropicSpeed = speed;
}

void ConsolidationAnisotropicOperation::setExperimentType(int type)
{
    m_experimentType = type;
}

// Without a frame or its configuration the friction of a default UnitConfig stands in, so the
// lower limit of the pressure can still be worked out.
Force ConsolidationAnisotropicOperation::frictionForce() const
{
    const UnitConfig *config = m_loadFrame ? m_loadFrame->unitConfig() : nullptr;
    return config ? config->friction : UnitConfig(QString()).friction;
}

Area ConsolidationAnisotropicOperation::specimenArea() const
{
    const Specimen *specimen = processVariables() ? processVariables()->specimen() : nullptr;
    return specimen ? specimen->area() : Area();
}

// An empty string means the type is allowed. The Unset value -1 matches no named case and ends in
// the default message.
QString ConsolidationAnisotropicOperation::typeRefusal() const
{
    switch (TriaxialTestType(m_experimentType)) {
    case TriaxialTestType::ConsolidatedUndrained:
    case TriaxialTestType::DrainedStrength:
        return QString();
    case TriaxialTestType::Unconsolidated:
        return tr("Для неконсолидированного недренированного эксперимента анизотропное состояние не проводится!");
    default:
        return tr("Анизотропное состояние не задано для этого типа испытания");
    }
}

AbstractOperation::SanityCheckResult ConsolidationAnisotropicOperation::checkSanity() const
{
    SanityCheckResult result = AbstractOperation::checkSanity();
    const Area area = specimenArea();
    const Force friction = frictionForce();
    // The comparison is made between forces. On an area of 0.001 m², 10 kPa gives 10 N; against a
    // friction of 15 N that is refused, and the message names 15 kPa as the least pressure.
    if (m_anisotropicPressure.toForce(area) < friction) {
        result.error = true;
        // The lowest pressure the frame can hold: its friction over the area.
        result.messages << tr("Давление анизотропного состояния не может быть меньше %1 кПа!")
                               .arg(Pressure::fromForceAndArea(friction, area).toKilopascals(), 0, 'g', 6);
    }
    if (!(processVariables()->naturalPressure() > Pressure::fromPascals(0.0))) {
        result.error = true;
        result.messages << tr("Напряжение от собственного веса грунта не может быть равно 0 кПа!");
    }
    const QString refusal = typeRefusal();
    if (!refusal.isEmpty()) {
        result.error = true;
        result.messages << refusal;
    }
    return result;
}

void ConsolidationAnisotropicOperation::connectSlots()
{
    // The unique connection keeps a repeated call from adding a second one, which would run the
    // handler twice for one state change.
    if (m_loadFrame)
        connect(m_loadFrame, &StepperUnit::stateChanged, this,
                &ConsolidationAnisotropicOperation::onLoadFrameStateChanged, Qt::UniqueConnection);
}

void ConsolidationAnisotropicOperation::disconnectSlots()
{
    if (m_loadFrame)
        disconnect(m_loadFrame, &StepperUnit::stateChanged, this,
                   &ConsolidationAnisotropicOperation::onLoadFrameStateChanged);
}

bool ConsolidationAnisotropicOperation::begin()
{
    if (!m_loadFrame || !m_poreVolumeter)
        return false;
    // A chained stage starts without the sanity check: say why nothing happens.
    const QString refusal = typeRefusal();
    if (!refusal.isEmpty()) {
        fail(refusal);
        return false;
    }
    // The type check above has left two types, so the else branch is the drained strength test.
    // The drainage is set before the frame gets its force.
    if (m_experimentType == int(TriaxialTestType::ConsolidatedUndrained))
        m_poreVolumeter->holdPressure();
    else
        m_poreVolumeter->unlock();

    const Area area = specimenArea();
    const Force friction = frictionForce();
    // Where checkSanity() refuses a pressure below the friction, this raises it to the limit: 10
    // kPa becomes 15 kPa in the case of 15 N over 0.001 m². The member itself is changed, so the
    // log below reports the raised value.
    if (m_anisotropicPressure.toForce(area) < friction)
        setAnisotropicPressure(Pressure::fromForceAndArea(friction, area));

    // The force is sent only after a successful unlock. If either command fails, the method
    // returns before the log announces the stage.
    if (!(m_loadFrame->unlock() && m_loadFrame->setForce(m_anisotropicPressure.toForce(area))))
        return false;
    logger()->info(tr("Приведение образца в анизотропное состояние..."));
    logger()->info(tr("Давление анизотропного состояния %1 кПа.")
                       .arg(m_anisotropicPressure.toKilopascals(), 0, 'g', 6));
    return true;
}

void ConsolidationAnisotropicOperation::onLoadFrameStateChanged(int state)
{
    // Locked is the frame's sign that the force is held. The running check keeps a lock reported
    // outside the stage from stopping it again.
    if (state != StepperUnit::Locked || !isRunning())
        return;
    logger()->info(tr("Приведение образца в анизотропное состояние завершено."));
    stop();
}

bool ConsolidationAnisotropicOperation::stopUnits()
{
    // With no frame there is nothing to release, and that counts as success.
    return m_loadFrame ? m_loadFrame->unlock() : true;
}

bool ConsolidationAnisotropicOperation::setSpeedScaling(bool on)
{
    // Here a missing frame is a failure, unlike in stopUnits(), because the requested speed cannot
    // be applied.
    if (!m_loadFrame)
        return false;
    return on ? m_loadFrame->setSpeedScaling(m_anisotropicSpeed.toMillimetersPerMinute())
              : m_loadFrame->resetSpeedScaling();
}
