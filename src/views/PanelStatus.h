#pragma once

// Where a panel's test stands, as its restore file records it: the head every
// single-specimen record begins with and the block of the running step. A
// panel builds its record from these and adds only what is its own (the
// shear values, a stage, the deviator's volumes).

#include "ExperimentManager.h"
#include "ExperimentType.h"

#include <QPair>
#include <QVector>

class ExperimentSequencer;
class Instrument;
class LoadFrame;
class ProcessVariables;
class StepperUnit;
class PanelRestoreFile;
class QAbstractItemModel;
class QDateTime;
class QString;
class RelaxationLoadingModel;
class RestartWatch;
class StaticLoadingOperation;
class SteppedLoadingModel;

namespace PanelStatus {

// The instrument, type, data file (protocol), companion template and restore
// file, the sequencer's state and operation, the begin of the running step,
// TimeReal at `now`, the test's outages, the last vertical pressure and deformation the logger
// holds, the specimen, what a board restart that holds the test took from
// it, the regulators' aims (setAims), the test's own loads (setOwnLoads) and
// its force zeros (setForceZeros). The stage is none.
ExperimentManager::Experiment head(const ExperimentSequencer &experiment, const QString &instrument,
                                   ExperimentType type, const PanelRestoreFile &file, double stepBeginTime,
                                   const QDateTime &now);

// What the board restart that holds the test took from it (the watch's
// losses), for a record of a run under way (the record's state is set):
// a resume brings the hold back. Nothing for a run that is not under way (the
// idle frame beside a held one), nor without a hold.
void setRestartHold(ExperimentManager::Experiment *status, const RestartWatch *watch);

// Each regulated unit of the instrument with the record's field of the side
// its regulator was last aimed past; none without an instrument.
using UnitAim = QPair<StepperUnit *, int ExperimentManager::Experiment::*>;
QVector<UnitAim> unitAims(const Instrument *instrument);

// The side each regulator of the instrument was last aimed past, so that a
// resumed step gives the board the target its first setting gave.
void setAims(ExperimentManager::Experiment *status, const Instrument *instrument);

// Each loading unit of the instrument with the record's mark of a load the
// test set; none without an instrument.
using UnitOwnLoad = QPair<LoadFrame *, bool ExperimentManager::Experiment::*>;
QVector<UnitOwnLoad> unitOwnLoads(const Instrument *instrument);

// Marks each loading unit that carries a load this test set, so that a
// resumed test keeps it as its own.
void setOwnLoads(ExperimentManager::Experiment *status, const ProcessVariables *variables);

// Each loading unit of the instrument with the record's mark of a force zero
// the test took; none without an instrument.
QVector<UnitOwnLoad> unitZeros(const Instrument *instrument);

// Marks each loading unit whose force zero this run took and the board
// answered, so that a resumed preparation does not take it again.
void setForceZeros(ExperimentManager::Experiment *status, const ProcessVariables *variables);

// The running step (`step`, before the first step -1) and what it asks for:
// its criterion, the stabilisation type and parameter (mm or a fraction; kPa
// for a relaxation) and the step's duration in minutes. A step before the
// first is described by the first row; a step outside the table (the table
// stays editable while the test runs) leaves the block at its defaults.
void setRunningStep(ExperimentManager::Experiment *status, const SteppedLoadingModel &model, int step);
void setRunningStep(ExperimentManager::Experiment *status, const RelaxationLoadingModel &model, int step);
// The running step of a stepped static loading, and when its load was
// reached (the moment a resumed step's consolidation times its approach to).
void setRunningStep(ExperimentManager::Experiment *status, const StaticLoadingOperation &loading);

// The target of a constant-rate programme (the target cell of its one row):
// its unit as the stabilisation type, its value as the parameter.
void setKinematicTarget(ExperimentManager::Experiment *status, const QAbstractItemModel &model);

} // namespace PanelStatus
