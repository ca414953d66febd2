#include "TriaxialExperiments.h"

#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedSaturationOperation.h"
#include "ApproachOperations.h"
#include "AuxDevices.h"
#include "CellPressureOperation.h"
#include "Instrument.h"
#include "KinematicCompressionOperation.h"
#include "KinematicPressurisedOperations.h"
#include "LoadAdjustOperation.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ParkLoadingOperation.h"
#include "ProcessVariables.h"
#include "ResetPressureOperation.h"
#include "ResumeReason.h"
#include "SaveResultOperation.h"
#include "SimpleSaturationOperation.h"
#include "StaticDeviatorOperation.h"
#include "Volumeter.h"
#include "ZeroOperations.h"

#include <QDebug>

#include <initializer_list>

using namespace Measurements;

namespace {

using State = ExperimentSequencer::State;

const char *const AdjustmentTipTitle = QT_TRANSLATE_NOOP("TriaxialSaturationExperiment",
                                                         "Автоматическая подстройка силовой рамы");
const char *const AdjustmentTipText =
    QT_TRANSLATE_NOOP("TriaxialSaturationExperiment",
                      "<p>1) Шток камеры должен прилегать к образцу</p>"
                      "<p>2) Расстояние от силовой рамы до штока - 1...5 мм</p>");

const QStringList ExtraDeviatorSeries{QStringLiteral("ShearPressure"), QStringLiteral("ShearDeform"),
                                      QStringLiteral("PorePressureAux")};

template <typename Operation>
Operation *listElement(const QList<AbstractOperation *> &list, int index)
{
    return qobject_cast<Operation *>(list.value(index));
}

void enable(std::initializer_list<AbstractOperation *> operations)
{
    for (AbstractOperation *operation : operations)
        operation->setEnabled(true);
}

// The units a stage polls, in the order it switches them.
enum class Poll { LoadFrameSensors, CellSensors, CellStepper, PoreSensors, PoreStepper, ShearSensors, AuxSensors };

void switchPolling(Instrument *instrument, std::initializer_list<Poll> polls, bool on)
{
    if (!instrument)
        return;
    const InstrumentUnits units = instrument->units();
    for (Poll poll : polls) {
        switch (poll) {
        case Poll::LoadFrameSensors:
            if (units.loadFrame)
                units.loadFrame->subscribeSensors(on);
            break;
        case Poll::CellSensors:
            if (units.cellVolumeter)
                units.cellVolumeter->subscribeSensors(on);
            break;
        case Poll::CellStepper:
            if (units.cellVolumeter)
                units.cellVolumeter->subscribeStepper(on);
            break;
        case Poll::PoreSensors:
            if (units.poreVolumeter)
                units.poreVolumeter->subscribeSensors(on);
            break;
        case Poll::PoreStepper:
            if (units.poreVolumeter)
                units.poreVolumeter->subscribeStepper(on);
            break;
        case Poll::ShearSensors:
            if (units.shearDevice)
                units.shearDevice->subscribeSensors(on);
            break;
        case Poll::AuxSensors:
            if (units.auxDevices)
                units.auxDevices->subscribeSensors(on);
            break;
        }
    }
}

// The loadings shared by the soil and the rock deviator stages: main [0] to [3].
QList<AbstractOperation *> deviatorLoadings(ExperimentSequencer *experiment)
{
    ProcessVariables *pv = experiment->processVariables();
    Logger *log = experiment->logger();
    return {new StaticDeviatorOperation(pv, log, experiment), new KinematicDeviatorOperation(pv, log, experiment),
            new AdvancedKinematicDeviatorOperation(pv, log, experiment),
            new KinematicPressurisedDeviatorOperation(pv, log, experiment)};
}

// The operator's next step goes to the running stepped loading: the static
// one at main [0], the stepped kinematic one at main [2].
void deviatorNextStep(const ExperimentSequencer *experiment)
{
    if (experiment->state() != State::Running)
        return;
    const QList<AbstractOperation *> main = experiment->mainOperations();
    switch (experiment->currentOperationIndex()) {
    case 0:
        if (auto *operation = listElement<StaticLoadingOperation>(main, 0))
            operation->nextStep();
        break;
    case 2:
        if (auto *operation = listElement<AdvancedKinematicDeviatorOperation>(main, 2))
            operation->nextStep();
        break;
    default:
        break;
    }
}

void deviatorAutoMode(const ExperimentSequencer *experiment, bool enabled)
{
    const QList<AbstractOperation *> main = experiment->mainOperations();
    if (auto *operation = listElement<StaticLoadingOperation>(main, 0))
        operation->autoModeExit(enabled);
    if (auto *operation = listElement<AdvancedKinematicDeviatorOperation>(main, 2))
        operation->setAutoMode(enabled);
}

// The operations of main [0] to [3] that store the extra values.
void deviatorReadAllSensors(const ExperimentSequencer *experiment)
{
    const QList<AbstractOperation *> main = experiment->mainOperations();
    if (auto *operation = listElement<StaticLoadingOperation>(main, 0))
        operation->setReadAllSensorsState(true);
    if (auto *operation = listElement<KinematicLoadingOperation>(main, 1))
        operation->setReadAllSensorsState(true);
    if (auto *operation = listElement<AdvancedKinematicDeviatorOperation>(main, 2))
        operation->setReadAllSensorsState(true);
    if (auto *operation = listElement<KinematicPressurisedLoadingOperation>(main, 3))
        operation->setReadAllSensorsState(true);
}

} // namespace

// ---- TriaxialAutoExperiment

TriaxialAutoExperiment::TriaxialAutoExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
}

// The base's error count, critical flag and connection-lost flags belong to
// onInstrumentConnectionRestored; this experiment has no operations.
void TriaxialAutoExperiment::onSoftRestoreTimerTimeout()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    const InstrumentUnits units = instrument() ? instrument()->units() : InstrumentUnits();
    const ResumeReason reason = resumeReason({units.loadFrame, units.cellVolumeter, units.poreVolumeter});
    for (StepperUnit *unit : {static_cast<StepperUnit *>(units.loadFrame), static_cast<StepperUnit *>(units.cellVolumeter),
                              static_cast<StepperUnit *>(units.poreVolumeter)}) {
        if (unit)
            unit->requestStatus();
    }
    emit reconnectionEvent(int(reason));
}

// ---- TriaxialSaturationExperiment

const HelpTip &TriaxialSaturationExperiment::adjustmentTip()
{
    static const HelpTip tip(tr(AdjustmentTipTitle), tr(AdjustmentTipText));
    return tip;
}

TriaxialSaturationExperiment::TriaxialSaturationExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
    ProcessVariables *pv = this->processVariables();
    Logger *log = logger();
    log->addCurves({QStringLiteral("CellPressure"), QStringLiteral("PorePressure"),
                    QStringLiteral("CellPressureSummary"), QStringLiteral("PorePressureSummary"),
                    QStringLiteral("BetaCoordinatesX"), QStringLiteral("BetaCoordinatesY")});

    auto *adjustment = new LoadFrameAdjustOperation(pv, log, this);
    adjustment->setHelpTip(adjustmentTip());
    auto *deformZero = DeformZeroOperation::forLoadFrame(pv, log, this);
    auto *simple = new SimpleSaturationOperation(pv, log, this);
    auto *advanced = new AdvancedSaturationOperation(pv, log, this);
    auto *save = new SaveResultOperation(pv, log, this);

    setInitialOperations({adjustment, deformZero});
    setMainOperations({simple, advanced});
    setFinishingOperations({save});
    enable({adjustment, deformZero, simple, save});
    subscribeSensors(true);
}

TriaxialSaturationExperiment::~TriaxialSaturationExperiment()
{
    subscribeSensors(false);
}

SimpleSaturationOperation *TriaxialSaturationExperiment::simpleSaturationOperation() const
{
    return listElement<SimpleSaturationOperation>(mainOperations(), SimpleSaturation);
}

AdvancedSaturationOperation *TriaxialSaturationExperiment::advancedSaturationOperation() const
{
    return listElement<AdvancedSaturationOperation>(mainOperations(), AdvancedSaturation);
}

SaveResultOperation *TriaxialSaturationExperiment::saveResultOperation() const
{
    return listElement<SaveResultOperation>(finishingOperations(), SaveResult);
}

void TriaxialSaturationExperiment::nextStep()
{
    if (state() != State::Running)
        return;
    switch (currentOperationIndex()) {
    case SimpleSaturation:
        if (SimpleSaturationOperation *operation = simpleSaturationOperation())
            operation->nextStep();
        break;
    case AdvancedSaturation:
        if (AdvancedSaturationOperation *operation = advancedSaturationOperation())
            operation->nextStep();
        break;
    default:
        break;
    }
}

void TriaxialSaturationExperiment::setAutoMode(bool enabled)
{
    if (SimpleSaturationOperation *operation = simpleSaturationOperation())
        operation->autoModeExit(enabled);
    if (AdvancedSaturationOperation *operation = advancedSaturationOperation())
        operation->autoModeExit(enabled);
}

void TriaxialSaturationExperiment::setReadAllSensorsState(bool on)
{
    if (on) {
        logger()->addCurves({QStringLiteral("VerticalPressure"), QStringLiteral("VerticalDeform"),
                             QStringLiteral("ShearPressure"), QStringLiteral("ShearDeform"),
                             QStringLiteral("PorePressureAux"), QStringLiteral("CellVolume"),
                             QStringLiteral("PoreVolume")});
        if (SimpleSaturationOperation *operation = simpleSaturationOperation())
            operation->setReadAllSensorsState(true);
        if (AdvancedSaturationOperation *operation = advancedSaturationOperation())
            operation->setReadAllSensorsState(true);
    }
    // Polled afresh with the new set: switching on widens the polling without
    // counting a unit twice, switching off ends every poll of the stage.
    subscribeSensors(false);
    setReadAllSensors(on);
    subscribeSensors(on);
}

void TriaxialSaturationExperiment::onCurrentStepChanged()
{
    emit operationCurrentStepChanged();
}

void TriaxialSaturationExperiment::subscribeSensors(bool on)
{
    if (on == m_polling)
        return;
    m_polling = on;
    switchPolling(instrument(), {Poll::LoadFrameSensors, Poll::CellSensors, Poll::CellStepper, Poll::PoreSensors},
                  on);
    if (readAllSensors())
        switchPolling(instrument(), {Poll::ShearSensors, Poll::AuxSensors}, on);
}

// ---- TriaxialShearExperiment

TriaxialShearExperiment::TriaxialShearExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
    ProcessVariables *pv = this->processVariables();
    Logger *log = logger();
    log->addCurves({QStringLiteral("VerticalPressure"), QStringLiteral("VerticalDeform"),
                    QStringLiteral("VerticalDeformRelative"), QStringLiteral("VerticalPressureSummary"),
                    QStringLiteral("VerticalDeformSummary"), QStringLiteral("VerticalDeformRelativeSummary"),
                    QStringLiteral("CellPressure"), QStringLiteral("PorePressure"), QStringLiteral("CellVolume"),
                    QStringLiteral("CellVolumeRelative"), QStringLiteral("PoreVolume")});

    auto *adjustment = new LoadFrameAdjustOperation(pv, log, this);
    auto *gap = new GapCorrectionOperation(pv, log, this);
    auto *forceZero = LoadingForceZeroOperation::forLoadFrame(pv, log, this);
    auto *deformAdjust = new DeformAdjustOperation(pv, log, this);
    auto *drainage = new DrainageSelectOperation(pv, log, this);
    auto *cellPressure = new CellPressureOperation(pv, log, this);
    auto *deformZero = DeformZeroOperation::forLoadFrame(pv, log, this);
    auto *volumeZero = new VolumeDeformZeroOperation(pv, log, this);
    auto *poreReset = ResetPressureOperation::forPoreVolumeter(pv, log, this);
    auto *cellReset = ResetPressureOperation::forCellVolumeter(pv, log, this);
    auto *parking = ParkLoadingOperation::forLoadFrame(pv, log, this);
    auto *forceReset = LoadingForceResetOperation::forLoadFrame(pv, log, this);

    setInitialOperations(
        {adjustment, gap, forceZero, deformAdjust, drainage, cellPressure, deformZero, volumeZero});
    setMainOperations(deviatorLoadings(this));
    setFinishingOperations({poreReset, cellReset, parking, forceReset});
    adjustment->setEnabled(false);
    enable({gap, forceZero, deformAdjust, drainage, deformZero, volumeZero, forceReset});
    subscribeSensors(true);
}

TriaxialShearExperiment::~TriaxialShearExperiment()
{
    subscribeSensors(false);
}

CellPressureOperation *TriaxialShearExperiment::cellPressureOperation() const
{
    return listElement<CellPressureOperation>(initialOperations(), CellPressure);
}

StaticLoadingOperation *TriaxialShearExperiment::staticLoadingOperation() const
{
    return listElement<StaticLoadingOperation>(mainOperations(), StaticDeviator);
}

KinematicLoadingOperation *TriaxialShearExperiment::kinematicLoadingOperation() const
{
    return listElement<KinematicLoadingOperation>(mainOperations(), KinematicDeviator);
}

AdvancedKinematicDeviatorOperation *TriaxialShearExperiment::advancedKinematicDeviatorOperation() const
{
    return listElement<AdvancedKinematicDeviatorOperation>(mainOperations(), AdvancedKinematicDeviator);
}

KinematicPressurisedLoadingOperation *TriaxialShearExperiment::kinematicPressurisedLoadingOperation() const
{
    return listElement<KinematicPressurisedLoadingOperation>(mainOperations(), PressurisedDeviator);
}

void TriaxialShearExperiment::nextStep()
{
    deviatorNextStep(this);
}

void TriaxialShearExperiment::setAutoMode(bool enabled)
{
    deviatorAutoMode(this, enabled);
}

void TriaxialShearExperiment::setReadAllSensorsState(bool on)
{
    if (on) {
        logger()->addCurves(ExtraDeviatorSeries);
        deviatorReadAllSensors(this);
    }
    // Polled afresh with the new set: switching on widens the polling without
    // counting a unit twice, switching off ends every poll of the stage.
    subscribeSensors(false);
    setReadAllSensors(on);
    subscribeSensors(on);
}

void TriaxialShearExperiment::onCurrentStepChanged()
{
    emit operationCurrentStepChanged();
}

void TriaxialShearExperiment::onOperationStarted()
{
    emit operationStarted();
}

void TriaxialShearExperiment::subscribeSensors(bool on)
{
    if (on == m_polling)
        return;
    m_polling = on;
    switchPolling(instrument(),
                  {Poll::CellSensors, Poll::CellStepper, Poll::PoreSensors, Poll::PoreStepper, Poll::LoadFrameSensors},
                  on);
    if (readAllSensors())
        switchPolling(instrument(), {Poll::ShearSensors, Poll::AuxSensors}, on);
}

// ---- TriaxialRockyShearExperiment

TriaxialRockyShearExperiment::TriaxialRockyShearExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
    ProcessVariables *pv = this->processVariables();
    Logger *log = logger();
    log->addCurves({QStringLiteral("VerticalPressure"), QStringLiteral("VerticalDeform"),
                    QStringLiteral("VerticalDeformRelative"), QStringLiteral("VerticalPressureSummary"),
                    QStringLiteral("VerticalDeformSummary"), QStringLiteral("VerticalDeformRelativeSummary"),
                    QStringLiteral("CellPressure"), QStringLiteral("PorePressure"), QStringLiteral("CellVolume"),
                    QStringLiteral("CellVolumeRelative")});

    auto *cellPressure = new CellSimplePressureOperation(pv, log, this);
    auto *gap = new GapCorrectionOperation(pv, log, this);
    gap->setGap(Length::fromMillimeters(GapMm));
    auto *forceZero = LoadingForceZeroOperation::forLoadFrame(pv, log, this);
    auto *adjustment = new LoadFrameAdjustOperation(pv, log, this);
    auto *deformZero = DeformZeroOperation::forLoadFrame(pv, log, this);
    auto *volumeZero = new VolumeDeformZeroOperation(pv, log, this);
    QList<AbstractOperation *> main = deviatorLoadings(this);
    main << new KinematicUnPressurisedDeviatorOperation(pv, log, this);
    auto *cellReset = ResetPressureOperation::forCellVolumeter(pv, log, this);
    auto *parking = ParkLoadingOperation::forLoadFrame(pv, log, this);
    auto *forceReset = LoadingForceResetOperation::forLoadFrame(pv, log, this);

    setInitialOperations({cellPressure, gap, forceZero, adjustment, deformZero, volumeZero});
    setMainOperations(main);
    setFinishingOperations({cellReset, parking, forceReset});
    enable({gap, forceZero, adjustment, deformZero, volumeZero, forceReset});
    subscribeSensors(true);
}

TriaxialRockyShearExperiment::~TriaxialRockyShearExperiment()
{
    subscribeSensors(false);
}

CellSimplePressureOperation *TriaxialRockyShearExperiment::cellSimplePressureOperation() const
{
    return listElement<CellSimplePressureOperation>(initialOperations(), CellPressure);
}

StaticLoadingOperation *TriaxialRockyShearExperiment::staticLoadingOperation() const
{
    return listElement<StaticLoadingOperation>(mainOperations(), StaticDeviator);
}

KinematicLoadingOperation *TriaxialRockyShearExperiment::kinematicLoadingOperation() const
{
    return listElement<KinematicLoadingOperation>(mainOperations(), KinematicDeviator);
}

AdvancedKinematicDeviatorOperation *TriaxialRockyShearExperiment::advancedKinematicDeviatorOperation() const
{
    return listElement<AdvancedKinematicDeviatorOperation>(mainOperations(), AdvancedKinematicDeviator);
}

KinematicPressurisedLoadingOperation *TriaxialRockyShearExperiment::kinematicPressurisedLoadingOperation() const
{
    return listElement<KinematicPressurisedLoadingOperation>(mainOperations(), PressurisedDeviator);
}

KinematicPressurisedDeviatorOperation *TriaxialRockyShearExperiment::kinematicPressurisedDeviatorOperation() const
{
    return listElement<KinematicPressurisedDeviatorOperation>(mainOperations(), PressurisedDeviator);
}

KinematicUnPressurisedLoadingOperation *TriaxialRockyShearExperiment::kinematicUnPressurisedLoadingOperation() const
{
    return listElement<KinematicUnPressurisedLoadingOperation>(mainOperations(), UnPressurisedDeviator);
}

void TriaxialRockyShearExperiment::nextStep()
{
    deviatorNextStep(this);
}

void TriaxialRockyShearExperiment::setAutoMode(bool enabled)
{
    deviatorAutoMode(this, enabled);
}

void TriaxialRockyShearExperiment::setReadAllSensorsState(bool on)
{
    if (on) {
        logger()->addCurves(ExtraDeviatorSeries);
        deviatorReadAllSensors(this);
        if (auto *operation = kinematicUnPressurisedLoadingOperation())
            operation->setReadAllSensorsState(true);
    }
    // Polled afresh with the new set: switching on widens the polling without
    // counting a unit twice, switching off ends every poll of the stage.
    subscribeSensors(false);
    setReadAllSensors(on);
    subscribeSensors(on);
}

void TriaxialRockyShearExperiment::onCurrentStepChanged()
{
    emit operationCurrentStepChanged();
}

void TriaxialRockyShearExperiment::onOperationStarted()
{
    emit operationStarted();
}

void TriaxialRockyShearExperiment::subscribeSensors(bool on)
{
    if (on == m_polling)
        return;
    m_polling = on;
    switchPolling(instrument(), {Poll::CellSensors, Poll::CellStepper, Poll::LoadFrameSensors, Poll::PoreSensors},
                  on);
    if (readAllSensors())
        switchPolling(instrument(), {Poll::ShearSensors, Poll::AuxSensors}, on);
}
