#pragma once

// Where a panel's test stands, as its restore file records it: the head every
// single-specimen record begins with and the block of the running step. A
// panel builds its record from these and adds only what is its own (the
// shear values, a stage, the deviator's volumes).

#include "ExperimentManager.h"
#include "ExperimentType.h"

class ExperimentSequencer;
class PanelRestoreFile;
class QAbstractItemModel;
class QDateTime;
class QString;
class RelaxationLoadingModel;
class SteppedLoadingModel;

namespace PanelStatus {

// The instrument, type, data file (protocol), companion template and restore
// file, the sequencer's state and operation, the begin of the running step,
// TimeReal at `now`, the last vertical pressure and deformation the logger
// holds and the specimen. The stage is none.
ExperimentManager::Experiment head(const ExperimentSequencer &experiment, const QString &instrument,
                                   ExperimentType type, const PanelRestoreFile &file, double stepBeginTime,
                                   const QDateTime &now);

// The running step (`step`, before the first step -1) and what it asks for:
// its criterion, the stabilisation type and parameter (mm or a fraction; kPa
// for a relaxation) and the step's duration in minutes. A step before the
// first is described by the first row; a step outside the table (the table
// stays editable while the test runs) leaves the block at its defaults.
void setRunningStep(ExperimentManager::Experiment *status, const SteppedLoadingModel &model, int step);
void setRunningStep(ExperimentManager::Experiment *status, const RelaxationLoadingModel &model, int step);

// The target of a constant-rate programme (the target cell of its one row):
// its unit as the stabilisation type, its value as the parameter.
void setKinematicTarget(ExperimentManager::Experiment *status, const QAbstractItemModel &model);

} // namespace PanelStatus
