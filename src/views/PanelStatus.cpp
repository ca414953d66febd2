/*
 * Collects the state of a run into the record that a later resume works from. The common part is
 * built first, from the sequencer, its logger, the instrument and the process variables; the
 * fields of the running step or of a kinematic target are then added to the same record by
 * separate calls. Units are tied to their record fields through tables of pointers to members, so
 * one loop serves whatever units the instrument has. The instrument and the run are only read
 * here, and only the record is written.
 */
#include "PanelStatus.h"

#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "PanelRestoreFile.h"
#include "RelaxationLoadingModel.h"
#include "RestartWatch.h"
#include "ResumeTime.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "Volumeter.h"

#include <QDateTime>
#include <algorithm>

using Measurements::Length;
using Measurements::Pressure;

namespace PanelStatus {

namespace {

// The running step's number, and its criterion and timed duration from the
// row that describes it (a step not yet begun is the first); false, with
// nothing of a row written, when the table has no such row.
template <typename Model>
bool readRunningRow(ExperimentManager::Experiment *s, const Model &model, int step, typename Model::Step *running)
{
    // The step is stored as given, even when negative or outside the table; only the row lookup is
    // clamped. Step -1 is recorded as -1 but described by row 0.
    s->step = step;
    const int row = std::max(0, step);
    if (!ResumeTime::stepInTable(row, model.stepCount()))
        return false;
    *running = model.step(row);
    s->criterion = running->criterion;
    // Other criteria leave durationTime as it was; for a stabilisation step the callers put the
    // stabilisation time there.
    if (running->criterion == StepCells::Duration)
        s->durationTime = running->duration.toMinutes();
    return true;
}

} // namespace

// The experiment must have a logger, which is used without a check. Step fields are not filled
// here, apart from the begin time passed in.
ExperimentManager::Experiment head(const ExperimentSequencer &experiment, const QString &instrument,
                                   ExperimentType type, const PanelRestoreFile &file, double stepBeginTime,
                                   const QDateTime &now)
{
    ExperimentManager::Experiment s;
    Logger *logger = experiment.logger();
    s.instrumentName = instrument;
    s.type = int(type);
    s.protocolName = logger->relativeFileName();
    s.templateName = file.companionName();
    s.fileName = file.name();
    s.state = int(experiment.state());
    s.stage = -1;
    s.operationIndex = experiment.currentOperationIndex();
    s.stepBeginTime = stepBeginTime;
    // Minutes of test time at the caller's `now`, not at the moment this line runs.
    s.timeReal = logger->elapsedTime(now).toMinutes();
    s.outages = logger->outages();
    s.earlierFiles = logger->earlierFiles();
    s.verticalPressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("VerticalPressure")));
    s.verticalDeform = Length::fromMillimeters(logger->lastValue(QStringLiteral("VerticalDeform")));
    s.specimen = experiment.specimen();
    // Has to follow the assignment of the state, which decides whether a hold is recorded.
    setRestartHold(&s, experiment.restartWatch());
    setAims(&s, experiment.instrument());
    setOwnLoads(&s, experiment.processVariables());
    setForceZeros(&s, experiment.processVariables());
    return s;
}

void setRestartHold(ExperimentManager::Experiment *status, const RestartWatch *watch)
{
    using State = ExperimentChain::State;
    const bool underWay = status->state == int(State::Preparing) || status->state == int(State::Running)
                          || status->state == int(State::Finishing);
    // A hold counts only for a run under way: with an idle or ended run the losses stay as they
    // were in the record.
    if (watch && watch->isHeld() && underWay)
        status->restartLosses = watch->losses();
}

QVector<UnitAim> unitAims(const Instrument *instrument)
{
    using E = ExperimentManager::Experiment;
    if (!instrument)
        return {};
    const InstrumentUnits units = instrument->units();
    QVector<UnitAim> aims{{units.loadFrame, &E::loadFrameAim},
                          {units.shearDevice, &E::shearDeviceAim},
                          {units.cellVolumeter, &E::cellVolumeterAim},
                          {units.poreVolumeter, &E::poreVolumeterAim}};
    // Units the instrument lacks are dropped, so callers may dereference each pointer left. With
    // only a load frame and a cell volumeter, two pairs remain, in that order.
    aims.erase(std::remove_if(aims.begin(), aims.end(), [](const UnitAim &aim) { return !aim.first; }), aims.end());
    return aims;
}

void setAims(ExperimentManager::Experiment *status, const Instrument *instrument)
{
    for (const UnitAim &aim : unitAims(instrument))
        status->*aim.second = aim.first->aimSide();
}

namespace {

// Own loads and force zeros share this table and differ only in the two flags passed in, hence the
// one pair type for both.
QVector<UnitOwnLoad> loadingUnitMarks(const Instrument *instrument, bool ExperimentManager::Experiment::*frameMark,
                                      bool ExperimentManager::Experiment::*deviceMark)
{
    if (!instrument)
        return {};
    const InstrumentUnits units = instrument->units();
    QVector<UnitOwnLoad> marks{{units.loadFrame, frameMark}, {units.shearDevice, deviceMark}};
    marks.erase(std::remove_if(marks.begin(), marks.end(), [](const UnitOwnLoad &mark) { return !mark.first; }),
                marks.end());
    return marks;
}

} // namespace

QVector<UnitOwnLoad> unitOwnLoads(const Instrument *instrument)
{
    using E = ExperimentManager::Experiment;
    return loadingUnitMarks(instrument, &E::loadFrameOwnLoad, &E::shearDeviceOwnLoad);
}

void setOwnLoads(ExperimentManager::Experiment *status, const ProcessVariables *variables)
{
    if (!variables)
        return;
    // Only the test's own units: each frame of the double test marks its own.
    const QList<LoadFrame *> units = variables->loadUnits();
    // A unit of the instrument outside this test gets false written, and its load is not asked
    // for.
    for (const UnitOwnLoad &mark : unitOwnLoads(variables->instrument()))
        status->*mark.second = units.contains(mark.first) && variables->carriesOwnLoad(mark.first);
}

QVector<UnitOwnLoad> unitZeros(const Instrument *instrument)
{
    using E = ExperimentManager::Experiment;
    return loadingUnitMarks(instrument, &E::loadFrameZeroed, &E::shearDeviceZeroed);
}

// Unlike the own loads, the marks are not narrowed to the test's own units.
void setForceZeros(ExperimentManager::Experiment *status, const ProcessVariables *variables)
{
    if (!variables)
        return;
    for (const UnitOwnLoad &mark : unitZeros(variables->instrument()))
        status->*mark.second = variables->forceZeroAnswered(mark.first);
}

void setRunningStep(ExperimentManager::Experiment *s, const SteppedLoadingModel &model, int step)
{
    SteppedLoadingModel::Step running;
    if (!readRunningRow(s, model, step, &running) || running.criterion != StepCells::Stabilisation)
        return;
    s->stabilisationType = running.stabilisationType;
    // The number's meaning depends on the type stored beside it: 0.05 is millimetres for an
    // absolute stabilisation, but the plain relative value otherwise.
    s->stabilisationParameter = running.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation
                                    ? running.stabilisationAbsolute.toMillimeters()
                                    : running.stabilisationRelative;
    s->durationTime = running.stabilisationTime.toMinutes();
}

void setRunningStep(ExperimentManager::Experiment *s, const StaticLoadingOperation &loading)
{
    if (const SteppedLoadingModel *model = loading.model())
        setRunningStep(s, *model, loading.currentStep());
    // Recorded even when the loading has no model and no step could be read.
    s->setLoadArrival(loading.loadArrival());
}

void setRunningStep(ExperimentManager::Experiment *s, const RelaxationLoadingModel &model, int step)
{
    RelaxationLoadingModel::Step running;
    if (!readRunningRow(s, model, step, &running) || running.criterion != StepCells::Stabilisation)
        return;
    // Kilopascals here, where a stepped loading stores millimetres or a relative value;
    // stabilisationType is left untouched.
    s->stabilisationParameter = running.stabilisationPressure.toKilopascals();
    s->durationTime = running.stabilisationTime.toMinutes();
}

// The target is read from row 0 alone and borrows the stabilisation fields, so a setRunningStep
// for a stabilisation step on the same record would overwrite it.
void setKinematicTarget(ExperimentManager::Experiment *s, const QAbstractItemModel &model)
{
    WeightedValue target;
    StepCells::readWeighted(model.data(model.index(0, KinematicRowModel::TargetColumn)), &target);
    s->stabilisationType = target.first;
    s->stabilisationParameter = target.second;
}

} // namespace PanelStatus
