/*
 * Assembles the triaxial test stages (saturation, two kinds of consolidation, deviator shear) from
 * operations sorted into initial, main and finishing lists. Each stage's constructor registers its
 * curves, creates the operations, fills the lists, enables a starting selection and subscribes the
 * sensors last. Operations are found again by their position in a list, so the order of a list and
 * the class's enumerators must agree. On a rerun that keeps the set-up, the shared base switches
 * off preparation that has already passed, and each stage decides which positions that covers.
 * Operator commands are forwarded to main operations by the same positions.
 */
#include "TriaxialExperiments.h"

#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedSaturationOperation.h"
#include "ApproachOperations.h"
#include "CellPressureOperation.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationAnisotropicOperation.h"
#include "ConsolidationOperation.h"
#include "Instrument.h"
#include "KinematicCompressionOperation.h"
#include "KinematicPressurisedOperations.h"
#include "LoadAdjustOperation.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ParkLoadingOperation.h"
#include "ProcessVariables.h"
#include "ResetPressureOperation.h"
#include "SaveResultOperation.h"
#include "SimpleSaturationOperation.h"
#include "StaticDeviatorOperation.h"
#include "Volumeter.h"
#include "ZeroOperations.h"

#include <QDebug>

#include <algorithm>
#include <initializer_list>

using namespace Measurements;

namespace {

// The NOOP macro only marks the text for translation; the lookup happens in adjustmentTip()
// through tr(). The context named here has to stay equal to the class name, or tr() finds no
// translation and shows the source text.
const char *const AdjustmentTipTitle = QT_TRANSLATE_NOOP("TriaxialSaturationExperiment",
                                                         "Автоматическая подстройка силовой рамы");
const char *const AdjustmentTipText =
    QT_TRANSLATE_NOOP("TriaxialSaturationExperiment",
                      "<p>1) Шток камеры должен прилегать к образцу</p>"
                      "<p>2) Расстояние от силовой рамы до штока - 1...5 мм</p>");

const QStringList ExtraDeviatorSeries{QStringLiteral("ShearPressure"), QStringLiteral("ShearDeform"),
                                      QStringLiteral("PorePressureAux")};
// What the saturation and the consolidation stages always poll.
const QList<UnitPolling::Unit> ChamberStagePolling{UnitPolling::LoadFrameSensors, UnitPolling::CellSensors,
                                                   UnitPolling::CellStepper, UnitPolling::PoreSensors};
// Both consolidation stages add these with read-all-sensors.
const QStringList ExtraConsolidationSeries{QStringLiteral("VerticalDeform"), QStringLiteral("ShearPressure"),
                                           QStringLiteral("ShearDeform"), QStringLiteral("PorePressureAux"),
                                           QStringLiteral("PoreVolume")};

// QList::value() gives null for a position outside the list, and qobject_cast gives null for null
// or for another type. A list whose order no longer fits the enumerators therefore shows up as a
// null accessor result, which callers have to check. A cast to a base class also accepts the
// operations derived from it.
template <typename Operation>
Operation *listElement(const QList<AbstractOperation *> &list, int index)
{
    return qobject_cast<Operation *>(list.value(index));
}

// Only switches on: an operation not named in the call keeps the state it already had. The
// constructors that need one off say so with setEnabled(false).
void enable(std::initializer_list<AbstractOperation *> operations)
{
    for (AbstractOperation *operation : operations)
        operation->setEnabled(true);
}

// The board lost its drive positions when the load frame and both volumeters read exactly 0 mm.
QList<const StepperUnit *> triaxialDrives(const Instrument *instrument)
{
    // Without an instrument the drives come from a default-constructed InstrumentUnits, so the
    // list has three entries either way.
    const InstrumentUnits units = instrument ? instrument->units() : InstrumentUnits();
    return {units.loadFrame, units.cellVolumeter, units.poreVolumeter};
}

} // namespace

// ---- TriaxialStageExperiment

TriaxialStageExperiment::TriaxialStageExperiment(ProcessVariables *processVariables,
                                                 const QList<UnitPolling::Unit> &polled, UnitPolling::Extras extras,
                                                 QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
    setPolledUnits(polled, extras);
    // What the failed run got through is kept, with what the runs before
    // it had: the rerun leaves only that out.
    connect(this, &ExperimentSequencer::failed, this,
            [this] { m_prepared = std::max(m_prepared, initialPassedAtFailure()); });
}

void TriaxialStageExperiment::onCurrentStepChanged()
{
    emit operationCurrentStepChanged();
}

QList<const StepperUnit *> TriaxialStageExperiment::watchedDrives() const
{
    return triaxialDrives(instrument());
}

// The flag and the count are stored first because the calls below depend on them:
// leaveOutPrepared() compares positions with m_prepared, and leavesOut() answers false while the
// flag is off. The signal comes last, so that a listener asking leavesOut() sees the finished
// selection.
void TriaxialStageExperiment::keepSetUpOnRerun(int prepared)
{
    m_keepSetUp = true;
    m_prepared = prepared;
    leaveSetUpOut();
    emit setUpKept();
}

// True just for operations that leaveOutPrepared() switched off itself. One that is disabled for
// another reason is not reported here, which keeps the two cases apart for the caller.
bool TriaxialStageExperiment::leavesOut(const AbstractOperation *operation) const
{
    return m_keepSetUp && operation && m_leftOut.contains(operation);
}

// Takes the count as given, even a smaller one, whereas the handler of a failed run can only raise
// it: with 5 stored, a rerun that fails after 2 leaves 5 in place. A negative count stands for all
// of the preparation.
void TriaxialStageExperiment::setPreparedOperations(int prepared)
{
    m_prepared = prepared;
}

// With six initial operations, a count of 4 gives false, while 6 or any negative count gives true.
bool TriaxialStageExperiment::preparationPassed() const
{
    return m_prepared < 0 || m_prepared >= initialOperations().size();
}

// The base class opens the file first; if that fails, neither the sensors nor the selection of
// operations is touched.
bool TriaxialStageExperiment::openDataFile()
{
    if (!AbstractExperiment::openDataFile())
        return false;
    // Each start reads with every poll of the stage live: those the
    // instrument cleared at an error since are taken up again.
    subscribeSensors(true);
    // The selection is made anew at each start, because a failure may have raised m_prepared since
    // the last one without switching anything off. Repeating it does no harm: the operations are
    // disabled again and listed once.
    if (m_keepSetUp)
        leaveSetUpOut();
    return true;
}

// Switches off those of the given initial positions that lie below the prepared count. With
// m_prepared at 3 and positions 0 to 5, operations 0, 1 and 2 are left out and 3 to 5 still run; a
// negative count leaves out all the given ones. Positions the caller does not name are untouched,
// which is how a stage keeps an operation running on each rerun.
void TriaxialStageExperiment::leaveOutPrepared(const QList<int> &positions)
{
    const QList<AbstractOperation *> initial = initialOperations();
    for (int position : positions) {
        AbstractOperation *operation = initial.value(position);
        // A position beyond the end of the list yields null and is skipped.
        if (operation && (m_prepared < 0 || position < m_prepared)) {
            operation->setEnabled(false);
            // keepSetUpOnRerun() and each later openDataFile() come through here, so without this
            // check the same operation would be appended again at each start.
            if (!m_leftOut.contains(operation))
                m_leftOut.append(operation);
        }
    }
}

void TriaxialStageExperiment::subscribeSensors(bool on)
{
    polling().switchTo(instrument(), on, readAllSensors());
}

// Shared course of the read-all-sensors switch; tellOperations is the part a stage supplies, and
// it is called before this method returns. Switching on adds the curves first, then tells the
// operations, then stores the flag and restarts the polling. Switching off does only the last two:
// curves already added stay in the logger, and the operations are not told.
void TriaxialStageExperiment::switchReadAllSensors(bool on, const QStringList &extraSeries,
                                                   const std::function<void()> &tellOperations)
{
    if (on) {
        logger()->addCurves(extraSeries);
        tellOperations();
    }
    // The flag must be stored as well as passed to the restart, because subscribeSensors() reads
    // it back at the next start of the stage.
    setReadAllSensors(on);
    polling().restart(instrument(), on);
}

// ---- TriaxialAutoExperiment

TriaxialAutoExperiment::TriaxialAutoExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
}

// This class does not derive from TriaxialStageExperiment, so it names the drives itself; the
// shared helper keeps both lists the same.
QList<const StepperUnit *> TriaxialAutoExperiment::watchedDrives() const
{
    return triaxialDrives(instrument());
}

// ---- TriaxialSaturationExperiment

const HelpTip &TriaxialSaturationExperiment::adjustmentTip()
{
    // Built at the first call and kept, so the texts stay in the language that was active then. A
    // translator installed later does not change them.
    static const HelpTip tip(tr(AdjustmentTipTitle), tr(AdjustmentTipText));
    return tip;
}

TriaxialSaturationExperiment::TriaxialSaturationExperiment(ProcessVariables *processVariables, QObject *parent)
    : TriaxialStageExperiment(processVariables, ChamberStagePolling, UnitPolling::WidenedByReadAll, parent)
{
    // The constructor's parameter hides the method of the same name, so this-> is needed to call
    // the base class's accessor.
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

    // The positions are used elsewhere: DeformZero has to be 1 here, and in the main list
    // SimpleSaturation has to be 0 and AdvancedSaturation 1. Inserting or reordering an operation
    // means changing the enumerators with it.
    setInitialOperations({adjustment, deformZero});
    setMainOperations({simple, advanced});
    setFinishingOperations({save});
    // Of the two saturations just the simple one is switched on here; the advanced one is not
    // named and keeps its own starting state.
    enable({adjustment, deformZero, simple, save});
    subscribeSensors(true);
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

// The load frame adjustment is not in the list, so it runs again on each rerun, even when it has
// passed before. With two initial operations, a count of 1 leaves out nothing: position 1 is not
// below 1, and the method returns before the saturation is marked as begun.
void TriaxialSaturationExperiment::leaveSetUpOut()
{
    leaveOutPrepared({DeformZero});
    if (!preparationPassed())
        return;
    // The adjustment zeroes no force once the saturation has begun.
    processVariables()->setSaturationStarted(true);
    if (SimpleSaturationOperation *simple = simpleSaturationOperation())
        simple->setRestoredState(true);
}

// With no main operation running the index matches neither branch and the request is dropped.
void TriaxialSaturationExperiment::nextStep()
{
    const int running = runningMainIndex();
    if (running == SimpleSaturation)
        forwardNextStep<SimpleSaturationOperation>(running);
    else if (running == AdvancedSaturation)
        forwardNextStep<AdvancedSaturationOperation>(running);
}

// Both saturations get the mode, whichever of them is running or enabled, so the choice also holds
// for the one that has not started.
void TriaxialSaturationExperiment::setAutoMode(bool enabled)
{
    withMainOperation<SimpleSaturationOperation>(SimpleSaturation, [enabled](auto *o) { o->autoModeExit(enabled); });
    withMainOperation<AdvancedSaturationOperation>(AdvancedSaturation, [enabled](auto *o) { o->autoModeExit(enabled); });
}

void TriaxialSaturationExperiment::setReadAllSensorsState(bool on)
{
    // None of these is among the curves the constructor adds; here the volume curves are part of
    // the extras, while the consolidation stages have CellVolume from the start.
    const QStringList extra{QStringLiteral("VerticalPressure"), QStringLiteral("VerticalDeform"),
                            QStringLiteral("ShearPressure"),    QStringLiteral("ShearDeform"),
                            QStringLiteral("PorePressureAux"),  QStringLiteral("CellVolume"),
                            QStringLiteral("PoreVolume")};
    switchReadAllSensors(on, extra, [this] {
        withMainOperation<SimpleSaturationOperation>(SimpleSaturation, [](auto *o) { o->setReadAllSensorsState(true); });
        withMainOperation<AdvancedSaturationOperation>(AdvancedSaturation,
                                                       [](auto *o) { o->setReadAllSensorsState(true); });
    });
}

// ---- TriaxialConsolidationExperiment

TriaxialConsolidationExperiment::TriaxialConsolidationExperiment(ProcessVariables *processVariables, QObject *parent)
    : TriaxialStageExperiment(processVariables, ChamberStagePolling, UnitPolling::WidenedByReadAll, parent)
{
    ProcessVariables *pv = this->processVariables();
    Logger *log = logger();
    log->addCurves({QStringLiteral("CellPressure"), QStringLiteral("PorePressure"), QStringLiteral("VerticalPressure"),
                    QStringLiteral("CellVolume"), QStringLiteral("CellVolumeRelative")});

    // The consolidation takes its three units as constructor arguments, so they are looked up
    // here, once, at construction. The other operations of this stage are given just the process
    // variables and the logger.
    const InstrumentUnits units = AbstractOperation::unitsOf(pv);
    auto *adjustment = new LoadFrameAdjustOperation(pv, log, this);
    auto *cellPressure = new CellPressureOperation(pv, log, this);
    auto *gap = new GapCorrectionOperation(pv, log, this);
    auto *forceZero = LoadingForceZeroOperation::forLoadFrame(pv, log, this);
    auto *deformZero = DeformZeroOperation::forLoadFrame(pv, log, this);
    auto *volumeZero = new VolumeDeformZeroOperation(pv, log, this);
    auto *consolidation =
        new ConsolidationOperation(units.loadFrame, units.cellVolumeter, units.poreVolumeter, pv, log, this);
    auto *anisotropic = new ConsolidationAnisotropicOperation(pv, log, this);

    // These positions are what leaveSetUpOut() counts by: Adjustment 0, CellPressure 1,
    // GapCorrection 2, ForceZero 3, DeformZero 4, VolumeDeformZero 5. In the main list
    // Consolidation is 0 and Anisotropic 1.
    setInitialOperations({adjustment, cellPressure, gap, forceZero, deformZero, volumeZero});
    setMainOperations({consolidation, anisotropic});
    enable({deformZero, consolidation});
    // Switched off in so many words, so the stage does not depend on the state this operation is
    // created with; the shear stages switch the same kind of operation on.
    volumeZero->setEnabled(false);
    // The stage may run alone: it reads its units from the start like the other stages.
    subscribeSensors(true);
}

// Returns the base type, so no cast is made: a wrong order of the list would hand out another
// operation here instead of null.
AbstractOperation *TriaxialConsolidationExperiment::loadFrameAdjustOperation() const
{
    return initialOperations().value(Adjustment);
}

CellPressureOperation *TriaxialConsolidationExperiment::cellPressureOperation() const
{
    return listElement<CellPressureOperation>(initialOperations(), CellPressure);
}

ConsolidationOperation *TriaxialConsolidationExperiment::consolidationOperation() const
{
    return listElement<ConsolidationOperation>(mainOperations(), Consolidation);
}

ConsolidationAnisotropicOperation *TriaxialConsolidationExperiment::consolidationAnisotropicOperation() const
{
    return listElement<ConsolidationAnisotropicOperation>(mainOperations(), Anisotropic);
}

void TriaxialConsolidationExperiment::setExperimentType(int type)
{
    withMainOperation<ConsolidationAnisotropicOperation>(Anisotropic, [type](auto *o) { o->setExperimentType(type); });
}

void TriaxialConsolidationExperiment::setAnisotropicSpeed(Speed speed)
{
    withMainOperation<ConsolidationAnisotropicOperation>(Anisotropic, [speed](auto *o) { o->setAnisotropicSpeed(speed); });
}

// The saturation is marked as begun before the check, even when the preparation broke off
// half-way, unlike in the saturation stage. With a count of 4, the first four operations are left
// out, DeformZero and VolumeDeformZero still run, and the method returns early. The consolidation
// is told that its record has started only once all six have passed.
void TriaxialConsolidationExperiment::leaveSetUpOut()
{
    processVariables()->setSaturationStarted(true);
    leaveOutPrepared({Adjustment, CellPressure, GapCorrection, ForceZero, DeformZero, VolumeDeformZero});
    if (!preparationPassed())
        return;
    if (ConsolidationOperation *consolidation = consolidationOperation())
        consolidation->setRecordStarted(true);
}

// Whatever runs, the step goes to the consolidation.
void TriaxialConsolidationExperiment::nextStep()
{
    // A negative index means that no main operation is running; the request is then ignored rather
    // than kept for later.
    if (runningMainIndex() >= 0)
        forwardNextStep<ConsolidationOperation>(Consolidation);
}

void TriaxialConsolidationExperiment::setReadAllSensorsState(bool on)
{
    switchReadAllSensors(on, ExtraConsolidationSeries, [this] {
        withMainOperation<ConsolidationOperation>(Consolidation, [](auto *o) { o->setReadAllSensorsState(true); });
    });
}

// ---- TriaxialConsolidationAltExperiment

TriaxialConsolidationAltExperiment::TriaxialConsolidationAltExperiment(ProcessVariables *processVariables,
                                                                       QObject *parent)
    : TriaxialStageExperiment(processVariables,
                              {UnitPolling::LoadFrameSensors, UnitPolling::CellSensors, UnitPolling::CellStepper},
                              UnitPolling::NeverWidened, parent)
{
    ProcessVariables *pv = this->processVariables();
    Logger *log = logger();
    log->addCurves({QStringLiteral("CellPressure"), QStringLiteral("VerticalPressure"), QStringLiteral("CellVolume"),
                    QStringLiteral("CellVolumeRelative")});

    const InstrumentUnits units = AbstractOperation::unitsOf(pv);
    auto *adjustment = new LoadFrameAdjustOperation(pv, log, this);
    auto *compaction =
        new ConsolidationAltOperation(units.loadFrame, units.cellVolumeter, units.poreVolumeter, pv, log, this);

    // The adjustment is the whole preparation here, so a count of 0 means not passed, and 1 or a
    // negative count means passed.
    setInitialOperations({adjustment});
    setMainOperations({compaction});
    // The adjustment is created but not named here, so this constructor leaves its state alone.
    enable({compaction});
    subscribeSensors(true);
}

ConsolidationAltOperation *TriaxialConsolidationAltExperiment::consolidationAltOperation() const
{
    return listElement<ConsolidationAltOperation>(mainOperations(), ConsolidationAlt);
}

void TriaxialConsolidationAltExperiment::leaveSetUpOut()
{
    // The adjustment zeroes no force on the specimen under pressure.
    processVariables()->setSaturationStarted(true);
    leaveOutPrepared({Adjustment});
    if (!preparationPassed())
        return;
    // Reached when the adjustment counts as passed. The compaction is then told that its record
    // has started, as TriaxialConsolidationExperiment does with its own main operation.
    if (ConsolidationAltOperation *compaction = consolidationAltOperation())
        compaction->setRecordStarted(true);
}

void TriaxialConsolidationAltExperiment::nextStep()
{
    if (runningMainIndex() >= 0)
        forwardNextStep<ConsolidationAltOperation>(ConsolidationAlt);
}

void TriaxialConsolidationAltExperiment::setAutoMode(bool enabled)
{
    withMainOperation<ConsolidationAltOperation>(ConsolidationAlt, [enabled](auto *o) { o->setAutoMode(enabled); });
}

void TriaxialConsolidationAltExperiment::setReadAllSensorsState(bool on)
{
    switchReadAllSensors(on, ExtraConsolidationSeries, [this] {
        withMainOperation<ConsolidationAltOperation>(ConsolidationAlt, [](auto *o) { o->setReadAllSensorsState(true); });
    });
}

// ---- TriaxialDeviatorExperiment

TriaxialDeviatorExperiment::TriaxialDeviatorExperiment(ProcessVariables *processVariables,
                                                       const QList<UnitPolling::Unit> &polled, QObject *parent)
    : TriaxialStageExperiment(processVariables, polled, UnitPolling::WidenedByReadAll, parent)
{
}

// Creates a new set of operations at each call, so a derived constructor calls it once and passes
// the result to setMainOperations(). The order is fixed by the accessors and by nextStep():
// StaticDeviator 0, KinematicDeviator 1, AdvancedKinematicDeviator 2, PressurisedDeviator 3. A
// stage with a further loading has to append it after these.
QList<AbstractOperation *> TriaxialDeviatorExperiment::deviatorLoadings()
{
    ProcessVariables *pv = processVariables();
    Logger *log = logger();
    return {new StaticDeviatorOperation(pv, log, this), new KinematicDeviatorOperation(pv, log, this),
            new AdvancedKinematicDeviatorOperation(pv, log, this), new KinematicPressurisedDeviatorOperation(pv, log, this)};
}

StaticLoadingOperation *TriaxialDeviatorExperiment::staticLoadingOperation() const
{
    // The list holds a StaticDeviatorOperation; the accessor asks for the more general loading
    // type, so callers do not depend on the deviator variant.
    return listElement<StaticLoadingOperation>(mainOperations(), StaticDeviator);
}

KinematicLoadingOperation *TriaxialDeviatorExperiment::kinematicLoadingOperation() const
{
    return listElement<KinematicLoadingOperation>(mainOperations(), KinematicDeviator);
}

AdvancedKinematicDeviatorOperation *TriaxialDeviatorExperiment::advancedKinematicDeviatorOperation() const
{
    return listElement<AdvancedKinematicDeviatorOperation>(mainOperations(), AdvancedKinematicDeviator);
}

KinematicPressurisedLoadingOperation *TriaxialDeviatorExperiment::kinematicPressurisedLoadingOperation() const
{
    return listElement<KinematicPressurisedLoadingOperation>(mainOperations(), PressurisedDeviator);
}

// The operator's next step goes to the running stepped loading: the static
// one at main [0], the stepped kinematic one at main [2].
void TriaxialDeviatorExperiment::nextStep()
{
    const int running = runningMainIndex();
    // The other loadings have no branch: when one of them is running, the request does nothing.
    if (running == StaticDeviator)
        forwardNextStep<StaticLoadingOperation>(running);
    else if (running == AdvancedKinematicDeviator)
        forwardNextStep<AdvancedKinematicDeviatorOperation>(running);
}

// Only the two stepped loadings take the mode, the same two that nextStep() serves. They take it
// through different methods, autoModeExit() for the static one and setAutoMode() for the kinematic
// one.
void TriaxialDeviatorExperiment::setAutoMode(bool enabled)
{
    withMainOperation<StaticLoadingOperation>(StaticDeviator, [enabled](auto *o) { o->autoModeExit(enabled); });
    withMainOperation<AdvancedKinematicDeviatorOperation>(AdvancedKinematicDeviator,
                                                          [enabled](auto *o) { o->setAutoMode(enabled); });
}

void TriaxialDeviatorExperiment::setReadAllSensorsState(bool on)
{
    switchReadAllSensors(on, ExtraDeviatorSeries, [this] {
        // Goes by type instead of by position, so the same code serves the four loadings of
        // TriaxialShearExperiment and the five of TriaxialRockyShearExperiment. The first cast
        // that fits wins, and a loading of a type not listed is passed over, so a new kind of
        // loading needs its own branch.
        for (AbstractOperation *operation : mainOperations()) {
            if (auto *loading = qobject_cast<StaticLoadingOperation *>(operation))
                loading->setReadAllSensorsState(true);
            else if (auto *loading = qobject_cast<KinematicLoadingOperation *>(operation))
                loading->setReadAllSensorsState(true);
            else if (auto *loading = qobject_cast<AdvancedKinematicDeviatorOperation *>(operation))
                loading->setReadAllSensorsState(true);
            else if (auto *loading = qobject_cast<KinematicPressurisedLoadingOperation *>(operation))
                loading->setReadAllSensorsState(true);
            else if (auto *loading = qobject_cast<KinematicUnPressurisedLoadingOperation *>(operation))
                loading->setReadAllSensorsState(true);
        }
    });
}

void TriaxialDeviatorExperiment::onOperationStarted()
{
    emit operationStarted();
}

// ---- TriaxialShearExperiment

TriaxialShearExperiment::TriaxialShearExperiment(ProcessVariables *processVariables, QObject *parent)
    : TriaxialDeviatorExperiment(processVariables,
                                 {UnitPolling::CellSensors, UnitPolling::CellStepper, UnitPolling::PoreSensors,
                                  UnitPolling::PoreStepper, UnitPolling::LoadFrameSensors},
                                 parent)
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

    // leaveSetUpOut() names these by position: Adjustment 0, GapCorrection 1, ForceZero 2,
    // DeformAdjust 3, then the drainage at 4, CellPressure 5, DeformZero 6, VolumeDeformZero 7.
    setInitialOperations(
        {adjustment, gap, forceZero, deformAdjust, drainage, cellPressure, deformZero, volumeZero});
    setMainOperations(deviatorLoadings());
    setFinishingOperations({poreReset, cellReset, parking, forceReset});
    // Off here, while the rocky shear stage switches its adjustment on.
    adjustment->setEnabled(false);
    // No loading is named, nor the cell pressure, the two pressure resets or the parking: those
    // keep the state they were created with.
    enable({gap, forceZero, deformAdjust, drainage, deformZero, volumeZero, forceReset});
    subscribeSensors(true);
}

CellPressureOperation *TriaxialShearExperiment::cellPressureOperation() const
{
    return listElement<CellPressureOperation>(initialOperations(), CellPressure);
}

// The drainage selection, position 4, is missing from the list on purpose of the loop in
// leaveOutPrepared(): it is never switched off there and runs on each rerun. With a count of 5,
// positions 0 to 3 are left out, and the drainage, CellPressure, DeformZero and VolumeDeformZero
// run. No check for passed preparation follows, since no main operation has to be told.
void TriaxialShearExperiment::leaveSetUpOut()
{
    processVariables()->setSaturationStarted(true);
    leaveOutPrepared({Adjustment, GapCorrection, ForceZero, DeformAdjust, CellPressure, DeformZero, VolumeDeformZero});
}

// ---- TriaxialRockyShearExperiment

TriaxialRockyShearExperiment::TriaxialRockyShearExperiment(ProcessVariables *processVariables, QObject *parent)
    : TriaxialDeviatorExperiment(processVariables,
                                 {UnitPolling::CellSensors, UnitPolling::CellStepper, UnitPolling::LoadFrameSensors,
                                  UnitPolling::PoreSensors},
                                 parent)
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
    // This stage sets its own gap, GapMm in millimeters; TriaxialShearExperiment leaves the
    // operation's gap as it is.
    gap->setGap(Length::fromMillimeters(GapMm));
    auto *forceZero = LoadingForceZeroOperation::forLoadFrame(pv, log, this);
    auto *adjustment = new LoadFrameAdjustOperation(pv, log, this);
    auto *deformZero = DeformZeroOperation::forLoadFrame(pv, log, this);
    auto *volumeZero = new VolumeDeformZeroOperation(pv, log, this);
    QList<AbstractOperation *> main = deviatorLoadings();
    // Appended last, at position 4, so that positions 0 to 3 stay valid for the accessors and the
    // forwarding inherited from TriaxialDeviatorExperiment.
    main << new KinematicUnPressurisedDeviatorOperation(pv, log, this);
    auto *cellReset = ResetPressureOperation::forCellVolumeter(pv, log, this);
    auto *parking = ParkLoadingOperation::forLoadFrame(pv, log, this);
    auto *forceReset = LoadingForceResetOperation::forLoadFrame(pv, log, this);

    // The order differs from the other shear stage: the cell pressure comes first, at 0, and the
    // adjustment fourth, at 3. The enumerators of the two classes are therefore not
    // interchangeable.
    setInitialOperations({cellPressure, gap, forceZero, adjustment, deformZero, volumeZero});
    setMainOperations(main);
    // There is no reset for the pore volumeter, in line with the polled units, which do not
    // include the pore stepper.
    setFinishingOperations({cellReset, parking, forceReset});
    enable({gap, forceZero, adjustment, deformZero, volumeZero, forceReset});
    subscribeSensors(true);
}

void TriaxialRockyShearExperiment::leaveSetUpOut()
{
    processVariables()->setSaturationStarted(true);
    // All six initial operations are named, so a count of 6 or a negative one leaves no
    // preparation to run. With a count of 2, the cell pressure and the gap are left out and the
    // rest runs from the force zeroing on.
    leaveOutPrepared({CellPressure, GapCorrection, ForceZero, Adjustment, DeformZero, VolumeDeformZero});
}

CellSimplePressureOperation *TriaxialRockyShearExperiment::cellSimplePressureOperation() const
{
    return listElement<CellSimplePressureOperation>(initialOperations(), CellPressure);
}

KinematicPressurisedDeviatorOperation *TriaxialRockyShearExperiment::kinematicPressurisedDeviatorOperation() const
{
    // Looks at the same position as the inherited kinematicPressurisedLoadingOperation(), but
    // returns the concrete deviator type.
    return listElement<KinematicPressurisedDeviatorOperation>(mainOperations(), PressurisedDeviator);
}

KinematicUnPressurisedLoadingOperation *TriaxialRockyShearExperiment::kinematicUnPressurisedLoadingOperation() const
{
    return listElement<KinematicUnPressurisedLoadingOperation>(mainOperations(), UnPressurisedDeviator);
}
