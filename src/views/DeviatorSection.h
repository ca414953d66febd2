#pragma once

// What the two deviator panels (the deviator stage of the automatic triaxial
// test and the rock test) share: their "DeviatorLoadingSettings" section of a
// template, and the status and resume of a deviator loading.
//
// The section is written with every attribute named, and read back by those
// names: older panels read it by position, which gave a box the value of its
// neighbour whenever an optional attribute was left out. An attribute the
// file lacks leaves its control as it is; the values a loading programme
// cannot do without make a missing one a damaged template.

#include "ExperimentManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QXmlStreamReader;
class SteppedModelEditor;
class TriaxialDeviatorExperiment;

namespace DeviatorSection {

extern const char SectionName[];

// The loading types, the entries of the loading type combo.
enum LoadingType { Kinematic = 0, AdvancedKinematic = 1, Static = 2, KinematicPressurised = 3 };

// The controls of a panel the section carries; those a panel lacks are null.
struct Controls
{
    TriaxialDeviatorExperiment *experiment = nullptr;
    QComboBox *shearType = nullptr;
    QComboBox *pressureSetup = nullptr;
    QCheckBox *anisotropic = nullptr;
    QCheckBox *addStep = nullptr;
    QDoubleSpinBox *addStepValue = nullptr;
    QCheckBox *deformAdjust = nullptr;
    QCheckBox *speedUpdate = nullptr;
    QCheckBox *adjust = nullptr;
    QCheckBox *customCellPressure = nullptr;
    QDoubleSpinBox *cellPressure = nullptr;
    QCheckBox *pressureReset = nullptr;
    QCheckBox *parkLoad = nullptr;
    SteppedModelEditor *staticEditor = nullptr;
    SteppedModelEditor *advancedEditor = nullptr;
    // The rock panel's variant: no anisotropy, additional step or stage
    // preparation, and the pressure setup always.
    bool rock = false;
};

struct WriteOptions
{
    // The soil panel's layout: 1 writes the pressure setup.
    int experimentMode = 0;
    // The soil panel's test type (DrainageType).
    int drainageType = 0;
    // The test type of the enclosing automatic test; 3 leaves out DeformAdjust.
    int enclosingTestType = 0;
};

struct ReadResult
{
    // The loading type the section named; -1 when none the panel offers.
    int loadingType = -1;
    // DrainageType, when the section has it.
    bool hasDrainageType = false;
    int drainageType = 0;
};

// The section, one line, without a declaration of its own.
QByteArray write(const Controls &controls, const WriteOptions &options);

// Reads the section the reader stands on, up to and with its end tag.
// experimentMode: the soil panel's layout (1 reads the pressure setup, 0 the
// anisotropy box). False with the reader's error raised on a damaged section.
bool read(QXmlStreamReader &xml, const Controls &controls, int experimentMode, ReadResult *result);

// Returns the controls and models of the section to their defaults.
// `specimenSpeed`: the kinematic speed of a cleared panel (mm/min).
void clear(const Controls &controls, double specimenSpeedMmPerMin);

// Where a deviator loading stands, with `now` as the moment of the elapsed
// time; operationIndex the position in the main list.
ExperimentManager::Experiment status(TriaxialDeviatorExperiment *experiment, int operationIndex,
                                     double stepBeginTime, const QDateTime &now);

// Puts the experiment into the state of the record. A step the tables do
// not hold (a step of -1 had not begun) is left alone and logged. `tag`
// names the panel in the program log.
void restore(TriaxialDeviatorExperiment *experiment, const ExperimentManager::Experiment &record,
             const QString &tag);

} // namespace DeviatorSection
