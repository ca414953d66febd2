/*
 * Runs the two stages that bring the cell to a target pressure, by a volumeter or by a hand pump.
 * A shared base holds the target, unlocks the load frame, sends the pressure command and opens the
 * transition interval. After that the runs are driven by signals: one stage waits for the
 * pressure, then makes the load frame hold the piston force and ends when the frame locks. The
 * other ends as soon as a volumeter locks or a timed scan finds the pore pressure at the target.
 * Neither sends the units a command at its end, so they go on holding.
 */
#include "CellPressureOperation.h"

#include "AuxDevices.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "Volumeter.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

using namespace Measurements;

namespace {

// Six significant digits without trailing zeros: 50.0 gives "50" and 123.4567 gives "123.457".
QString kilopascals(const Pressure &pressure)
{
    return QString::number(pressure.toKilopascals(), 'g', 6);
}

// The regulator's scaling for a run under the operation, from the unit's configuration.
double experimentScaling(const StepperUnit *unit)
{
    // A missing unit or configuration falls back to the value of a default-built UnitConfig, so
    // the caller gets a scaling in every case.
    const UnitConfig *config = unit ? unit->unitConfig() : nullptr;
    return config ? config->pidScallingExperiment : UnitConfig(QString()).pidScallingExperiment;
}

} // namespace

// ---- AbstractCellPressureOperation

AbstractCellPressureOperation::AbstractCellPressureOperation(ProcessVariables *processVariables, Logger *logger,
                                                             QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_loadFrame(unitsOf(processVariables).loadFrame)
    , m_cellVolumeter(unitsOf(processVariables).cellVolumeter)
    , m_auxDevices(unitsOf(processVariables).auxDevices)
{
}

// Only stores the target. The sensor handler and the scan compare against the stored value when
// they run, so a change during a run moves their end condition without sending a new command to
// the volumeter.
void AbstractCellPressureOperation::setTargetCellPressure(double pressureKPa)
{
    m_targetPressure = Pressure::fromKilopascals(pressureKPa);
}

// Needs a non-null frame and volumeter, which both begin() methods check first.
bool AbstractCellPressureOperation::startPressure(Volumeter *driven, const Pressure &command)
{
    // The unlock goes first, and its failure keeps the pressure command from being sent. The
    // transition interval begins only after both have succeeded, so a false return leaves none
    // open.
    if (!(m_loadFrame->unlock() && driven->setPressure(command)))
        return false;
    processVariables()->beginTransitionInterval();
    // The message names the cell's target, not the command: with a coefficient of 4 and a target
    // of 200 kPa it says 200 while the volumeter is asked for 50.
    logger()->info(tr("Установка всестороннего давления %1 кПа...").arg(kilopascals(m_targetPressure)));
    return true;
}

// Asks about command(), the pressure the volumeter would really get, not the cell's target. With
// no driven volumeter the answer is empty, which means no refusal.
QString AbstractCellPressureOperation::pressureRefusal(const LoadsBefore &) const
{
    const Volumeter *driven = drivenVolumeter();
    return driven ? targetRefusalOf(driven, command().toPascals()) : QString();
}

bool AbstractCellPressureOperation::askForHandPump()
{
    if (!m_loadFrame->unlock())
        return false;
    logger()->info(tr("Установите всестороннее давление %1 кПа...").arg(kilopascals(m_targetPressure)));
    return true;
}

// The cell pressure (and a compensation) stays applied for the operations that follow.
bool AbstractCellPressureOperation::stopUnits()
{
    return true;
}

// ---- CellPressureOperation

CellPressureOperation::CellPressureOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractCellPressureOperation(processVariables, logger, parent)
{
}

// Accepts any int; a value outside the enum is only turned down in begin().
void CellPressureOperation::setOperationMode(int type)
{
    m_operationMode = type;
}

// A coefficient of 1.0 makes the multiplier's command equal to the target.
double CellPressureOperation::multiplicationCoefficient() const
{
    const UnitConfig *config = m_cellVolumeter ? m_cellVolumeter->unitConfig() : nullptr;
    return config ? config->volumeterMultiplicationCoefficient : 1.0;
}

// A multiplier whose coefficient is not above 0 cannot divide the target;
// empty when the setup is usable.
QString CellPressureOperation::multiplierRefusal() const
{
    // Written as c > 0.0 so that a NaN coefficient is refused along with zero and negative ones.
    const double c = multiplicationCoefficient();
    if (m_operationMode != Multiplier || c > 0.0)
        return QString();
    return tr("Недопустимый коэффициент передачи давления: %1").arg(c, 0, 'g', 6);
}

Volumeter *CellPressureOperation::drivenVolumeter() const
{
    return m_operationMode == WithoutMultiplier || m_operationMode == Multiplier ? m_cellVolumeter : nullptr;
}

Pressure CellPressureOperation::command() const
{
    // A coefficient not above 0 is the multiplier's refusal, not the volumeter's.
    const double c = multiplicationCoefficient();
    // A target of 300 kPa with a coefficient of 3 gives a command of 100 kPa. With an unusable
    // coefficient the plain target is returned, but begin() fails on multiplierRefusal() before
    // sending it.
    if (m_operationMode == Multiplier && c > 0.0)
        return m_targetPressure / c;
    return m_targetPressure;
}

// Adds to the base class's result, so errors and messages already found there are kept.
AbstractOperation::SanityCheckResult CellPressureOperation::checkSanity() const
{
    SanityCheckResult result = AbstractOperation::checkSanity();
    const QString refusal = multiplierRefusal();
    if (!refusal.isEmpty()) {
        result.error = true;
        result.messages << refusal;
    }
    return result;
}

// Unique connections keep a repeated call from making a handler run twice for one signal. Units
// that are absent are skipped.
void CellPressureOperation::connectSlots()
{
    if (m_loadFrame)
        connect(m_loadFrame, &StepperUnit::stateChanged, this, &CellPressureOperation::onLoadFrameStateChanged,
                Qt::UniqueConnection);
    if (m_cellVolumeter)
        connect(m_cellVolumeter, &StepperUnit::stateChanged, this,
                &CellPressureOperation::onCellVolumeterStateChanged, Qt::UniqueConnection);
    if (m_auxDevices)
        connect(m_auxDevices, &AuxDevices::auxPressureChanged, this, &CellPressureOperation::onAuxPressureChanged,
                Qt::UniqueConnection);
}

void CellPressureOperation::disconnectSlots()
{
    if (m_loadFrame)
        disconnect(m_loadFrame, &StepperUnit::stateChanged, this, &CellPressureOperation::onLoadFrameStateChanged);
    if (m_cellVolumeter)
        disconnect(m_cellVolumeter, &StepperUnit::stateChanged, this,
                   &CellPressureOperation::onCellVolumeterStateChanged);
    if (m_auxDevices)
        disconnect(m_auxDevices, &AuxDevices::auxPressureChanged, this, &CellPressureOperation::onAuxPressureChanged);
}

bool CellPressureOperation::begin()
{
    if (!m_loadFrame || !m_cellVolumeter)
        return false;
    switch (m_operationMode) {
    case WithoutMultiplier:
    case Multiplier: {
        // A chained stage starts without the sanity check: say why nothing happens.
        const QString refusal = multiplierRefusal();
        if (!refusal.isEmpty()) {
            fail(refusal);
            return false;
        }
        return startPressure(m_cellVolumeter, command());
    }
    case HandPump:
        return askForHandPump();
    default:
        qWarning().noquote() << tracePrefix(Q_FUNC_INFO) << "unknown pressure setup" << m_operationMode;
        return false;
    }
}

void CellPressureOperation::onCellVolumeterStateChanged(int state)
{
    if (state != StepperUnit::Locked || !isRunning())
        return;
    // Closes the interval opened in startPressure(), before the compensation starts: the
    // transition covers the pressure rise only.
    processVariables()->endTransitionInterval();
    logger()->info(tr("Установка всестороннего давления выполнена"));
    compensate();
}

void CellPressureOperation::onAuxPressureChanged(Pressure pressure)
{
    // Sensor reports count only in the hand pump mode; with a volumeter driving, its own state
    // ends the rise. A pressure equal to the target is enough.
    if (m_operationMode != HandPump || !isRunning() || !(pressure >= m_targetPressure))
        return;
    logger()->info(tr("Установка всестороннего давления выполнена"));
    // One trigger per run: later reports are not delivered.
    disconnect(m_auxDevices, &AuxDevices::auxPressureChanged, this, &CellPressureOperation::onAuxPressureChanged);
    compensate();
}

// The piston force is read here, once the pressure is reached, rather than at the start. Success
// leaves the operation running until onLoadFrameStateChanged() sees the frame lock; a command that
// is not sent fails it.
void CellPressureOperation::compensate()
{
    if (m_loadFrame->setForce(processVariables()->pistonForce()))
        logger()->info(tr("Компенсация вертикального усилия..."));
    else
        fail();
}

void CellPressureOperation::onLoadFrameStateChanged(int state)
{
    if (state != StepperUnit::Locked || !isRunning())
        return;
    logger()->info(tr("Компенсация вертикального усилия выполнена"));
    stop();
}

// The frame gets a fixed scaling and the volumeter its configured one. In both directions a
// failure on the frame leaves the volumeter's scaling untouched.
bool CellPressureOperation::setSpeedScaling(bool on)
{
    if (!m_loadFrame || !m_cellVolumeter)
        return false;
    if (on)
        return m_loadFrame->setSpeedScaling(LoadFrameSpeedScaling)
               && m_cellVolumeter->setSpeedScaling(experimentScaling(m_cellVolumeter));
    return m_loadFrame->resetSpeedScaling() && m_cellVolumeter->resetSpeedScaling();
}

// ---- CellSimplePressureOperation

CellSimplePressureOperation::CellSimplePressureOperation(ProcessVariables *processVariables, Logger *logger,
                                                         QObject *parent)
    : AbstractCellPressureOperation(processVariables, logger, parent)
    , m_poreVolumeter(unitsOf(processVariables).poreVolumeter)
    , m_pressureTimer(new QTimer(this))
{
    m_pressureTimer->setInterval(ScanIntervalMs);
}

void CellSimplePressureOperation::setOperationMode(CellSimplePressureOperation::OperationMode type)
{
    m_operationMode = type;
}

void CellSimplePressureOperation::connectSlots()
{
    // Both volumeters share one handler that does not ask which of them sent the signal, so either
    // one locking ends the run, whatever the mode.
    for (Volumeter *volumeter : {m_cellVolumeter, m_poreVolumeter}) {
        if (volumeter)
            connect(volumeter, &StepperUnit::stateChanged, this,
                    &CellSimplePressureOperation::onCellVolumeterStateChanged, Qt::UniqueConnection);
    }
    connect(m_pressureTimer, &QTimer::timeout, this, &CellSimplePressureOperation::onScanTimeout,
            Qt::UniqueConnection);
}

void CellSimplePressureOperation::disconnectSlots()
{
    for (Volumeter *volumeter : {m_cellVolumeter, m_poreVolumeter}) {
        if (volumeter)
            disconnect(volumeter, &StepperUnit::stateChanged, this,
                       &CellSimplePressureOperation::onCellVolumeterStateChanged);
    }
    disconnect(m_pressureTimer, &QTimer::timeout, this, &CellSimplePressureOperation::onScanTimeout);
}

bool CellSimplePressureOperation::begin()
{
    m_pressureTimer->start(ScanIntervalMs);
    if (!m_loadFrame || !m_cellVolumeter || !m_poreVolumeter)
        return false;
    switch (m_operationMode) {
    case WithoutMultiplier:
    case Multiplier:
        // The full target is sent in both modes, with no division by a coefficient.
        // drivenVolumeter() cannot be null here: these modes pick one of the two volumeters
        // checked above.
        return startPressure(drivenVolumeter(), m_targetPressure);
    case HandPump:
        // Watches no pressure: a volumeter holding its target or the
        // experiment ends the run.
        return askForHandPump();
    default:
        qWarning().noquote() << tracePrefix(Q_FUNC_INFO) << "unknown pressure setup" << int(m_operationMode);
        return false;
    }
}

// pressureRefusal() in the base class also goes through this choice, so in the multiplier mode the
// target is checked against the pore volumeter.
Volumeter *CellSimplePressureOperation::drivenVolumeter() const
{
    switch (m_operationMode) {
    case WithoutMultiplier:
        return m_cellVolumeter;
    case Multiplier:
        return m_poreVolumeter;
    default:
        return nullptr;
    }
}

void CellSimplePressureOperation::onCellVolumeterStateChanged(int state)
{
    if (state == StepperUnit::Locked && isRunning())
        stopOperation();
}

// A second way to end the multiplier mode, without waiting for the volumeter to lock. With a
// target of 50 kPa, a scan that reads 49.9 waits for the next one and a scan that reads 50 ends
// the run.
void CellSimplePressureOperation::onScanTimeout()
{
    if (m_operationMode != Multiplier || !isRunning())
        return;
    if (m_poreVolumeter->pressure() >= m_targetPressure)
        stopOperation();
}

// The common end for the state handler and the scan. The timer is stopped first so that no further
// scan comes once the run is ending.
bool CellSimplePressureOperation::stopOperation()
{
    m_pressureTimer->stop();
    processVariables()->endTransitionInterval();
    logger()->info(tr("Установка всестороннего давления выполнена"));
    stop();
    return true;
}

// The volumeters' gains are left as the run set them.
bool CellSimplePressureOperation::setSpeedScaling(bool on)
{
    if (!on)
        return true;
    if (!m_cellVolumeter || !m_poreVolumeter)
        return false;
    // Each volumeter takes the scaling of its own configuration. Both are set whichever one is
    // driven, and the load frame's scaling is left alone.
    return m_cellVolumeter->setSpeedScaling(experimentScaling(m_cellVolumeter))
           && m_poreVolumeter->setSpeedScaling(experimentScaling(m_poreVolumeter));
}
