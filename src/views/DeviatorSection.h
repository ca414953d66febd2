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
#include "Measurements.h"
#include "PanelBox.h"
#include "PanelRows.h"
#include "ProcessReadouts.h"
#include "ReadoutTexts.h"
#include "TestClock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <type_traits>

class AbstractCellPressureOperation;
class AbstractExperimentView;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QTabWidget;
class QWidget;
class Logger;
class PanelCurves;
class QXmlStreamReader;
class SteppedModelEditor;
class TriaxialDeviatorExperiment;

namespace DeviatorSection {

extern const char SectionName[];

// The mode of the soil panel's deviator stage, the number its
// setExperimentMode takes: the soil test's, or that of the automatic test on
// a rock frame, which sets the cell pressure up and has no anisotropy.
enum class Mode { Soil = 0, RockFrame = 1 };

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
    // The soil panel's mode: on a rock frame it writes the pressure setup.
    Mode mode = Mode::Soil;
    // The soil panel's test type (DrainageType).
    int drainageType = 0;
    // The test type of the enclosing automatic test; drained for deformation
    // leaves out DeformAdjust.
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
// mode: the soil panel's (on a rock frame it reads the pressure setup, else the
// anisotropy box). False with the reader's error raised on a damaged section.
bool read(QXmlStreamReader &xml, const Controls &controls, Mode mode, ReadResult *result);

// Reads the section from a template file with the kit's reader
// (TemplateSection::readFile), `clear` run first. A kinematic programme is
// read a second time, cleared again, once the set-up of its loading type has
// settled. False when the file does not read: the failure is shown and
// flagged, and the panel clears its settings.
bool readTemplate(AbstractExperimentView *view, const QString &instrument, const QString &fileName,
                  const Controls &controls, Mode mode, const std::function<void()> &clear,
                  const QString &tag, ReadResult *result);

// The custom cell pressure box switches the operation and the value box on
// and off; the shown value is the target from the tick on, touched or not,
// and so is every change of it. Without the operation only the value box
// follows the box.
void connectCellPressure(QCheckBox *box, QDoubleSpinBox *value, AbstractCellPressureOperation *operation);

// Returns the controls and models of the section to their defaults.
// `specimenSpeed`: the kinematic speed of a cleared panel (mm/min).
void clear(const Controls &controls, double specimenSpeedMmPerMin);

// Where a deviator loading stands, with `now` as the moment of the elapsed
// time; operationIndex the position in the main list.
ExperimentManager::Experiment status(TriaxialDeviatorExperiment *experiment, int operationIndex,
                                     double stepBeginTime, const QDateTime &now);

// Puts the panel and its experiment into the state of the record; a panel
// whose template did not read refuses, with a warning to the operator. A step
// the tables do not hold (a step of -1 had not begun) is left alone and
// logged. `tag` names the panel in the program log. The panel's step tables
// (`controls`) mark a resumed step at once.
// The panel's curves (`curves`) begin with the test's first run.
void restore(AbstractExperimentView *view, const Controls &controls, const ExperimentManager::Experiment &record,
             const QString &tag, PanelCurves *curves);

// The speed of the loading the type names: the kinematic row's, the first
// step's of the stepped kinematic loading, else `defaultMmPerMin`.
Measurements::Speed loadingSpeed(TriaxialDeviatorExperiment *experiment, int loadingType, double defaultMmPerMin);

// Puts the stress-strain plot of the two logged series first among `tabs`,
// in place of the one there before.
void addStressStrainPlot(QWidget *owner, QTabWidget *tabs, PanelCurves *curves, const QString &xSeries,
                         const QString &ySeries);

// Adds the panel's plots against time: axial stress, vertical strain, the
// pore pressure when `porePressure`, and the volume change.
void addTimePlots(QWidget *owner, QTabWidget *tabs, PanelCurves *curves, bool porePressure);

// Names the readouts both panels show with their units and binds them to
// the variables; the additional readout shows `additional`.
template <class Ui>
void setupReadouts(Ui *ui, ProcessVariables *variables, ProcessReadouts::Value additional)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("DeviatorSection", text); };
    ui->lblDisplayVerticalPressure->setTitleAndUnit(tr("Осевое напряжение"), strKPa);
    ui->lblDisplayVerticalDeform->setTitleAndUnit(tr("Вертикальная деформация"), strMm);
    ui->lblDisplayCellPressure->setTitleAndUnit(tr("Всестороннее давление"), strKPa);
    ui->lblDisplayVolumeDeform->setTitleAndUnit(tr("Объёмная деформация"), strCm3);
    ui->lblDisplayAuxPressure->setTitleAndUnit(tr("Доп. датчик давления"), strKPa);
    using ProcessReadouts::Value;
    ProcessReadouts::show(variables, {{ui->lblDisplayVerticalPressure, Value::VerticalPressure},
                                      {ui->lblDisplayVerticalDeform, Value::VerticalDeform},
                                      {ui->lblDisplayCellPressure, Value::CellPressure},
                                      {ui->lblDisplayVolumeDeform, Value::CellVolume},
                                      {ui->lblDisplayAuxPressure, additional}});
}

// Opens or closes the panel's editors and option groups to the operator.
template <class Ui>
void setEditable(Ui *ui, bool editable)
{
    ui->grpEditor->setEnabled(editable);
    ui->groupBox_5->setEnabled(editable);
    ui->groupBox_6->setEnabled(editable);
}

// What a run of either panel fixes at its start: the loading type, the
// pressure setup and the custom cell pressure (its value box stays off
// after the run until the box is ticked again).
template <class Ui>
void lockRunSettings(Ui *ui, bool locked)
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->cmbShearType), static_cast<QWidget *>(ui->cmbPressureSetup),
                            static_cast<QWidget *>(ui->chkCustomCellPressure)})
        widget->setEnabled(!locked);
    ui->spinCellPressure->setEnabled(ui->spinCellPressure->isEnabled() && !locked);
}

// Gives the panel's editors and log view the models of the experiment's
// loadings.
// Enables the one main operation (Experiment::MainOperation) that runs and
// shows its editor alone. A step table takes the room the log leaves; a
// one-row editor none.
template <class Ui, class Experiment>
void chooseLoading(Ui *ui, Experiment *e, int operation)
{
    const auto main = e->mainOperations();
    for (int i = 0; i < 4 && i < main.size(); ++i)
        main.at(i)->setEnabled(i == operation);
    ui->wgtKinematicEditor->setVisible(operation == Experiment::KinematicDeviator);
    ui->wgtAdvancedKinematicEditor->setVisible(operation == Experiment::AdvancedKinematicDeviator);
    ui->wgtStaticEditor->setVisible(operation == Experiment::StaticDeviator);
    ui->wgtKinematicPressurisedEditor->setVisible(operation == Experiment::PressurisedDeviator);
    const bool stepped =
        operation == Experiment::StaticDeviator || operation == Experiment::AdvancedKinematicDeviator;
    ui->leftLayout->setStretch(0, stepped ? 2 : 0);
}

// The controls both panels have.
template <class Ui, class Experiment>
Controls commonControls(Ui *ui, Experiment *e)
{
    Controls c;
    c.experiment = e;
    c.shearType = ui->cmbShearType;
    c.pressureSetup = ui->cmbPressureSetup;
    c.customCellPressure = ui->chkCustomCellPressure;
    c.cellPressure = ui->spinCellPressure;
    c.pressureReset = ui->chkPressureReset;
    c.parkLoad = ui->chkParkLoad;
    c.staticEditor = ui->wgtStaticEditor;
    c.advancedEditor = ui->wgtAdvancedKinematicEditor;
    return c;
}

// Notes a stage of the automatic test before the deviator (0 saturation, 1
// consolidation, 2 compaction) added or removed. While one is there, it sets
// the cell pressure: the panel's own cell pressure group hides, unticked and
// at 0. True while one is there.
template <class Ui>
bool setPrecedingStage(Ui *ui, bool *saturation, bool *consolidation, bool present, int stage)
{
    if (stage == 0)
        *saturation = present;
    else if (stage == 1 || stage == 2)
        *consolidation = present;
    const bool preceded = *saturation || *consolidation;
    if (preceded) {
        ui->groupBox_5->hide();
        ui->chkCustomCellPressure->setChecked(false);
        ui->spinCellPressure->setValue(0.0);
    } else {
        ui->groupBox_5->show();
    }
    return preceded;
}

template <class Ui, class Experiment>
void setupModels(Ui *ui, Experiment *e)
{
    if (auto *operation = e->staticLoadingOperation()) {
        ui->wgtStaticEditor->setModel(operation->model());
        ui->wgtMaxDeformModelEditor->setModel(operation->maxDeformModel());
    }
    if (auto *operation = e->kinematicLoadingOperation())
        ui->wgtKinematicEditor->setModel(operation->model());
    if (auto *operation = e->kinematicPressurisedLoadingOperation())
        ui->wgtKinematicPressurisedEditor->setModel(operation->model());
    if (auto *operation = e->advancedKinematicDeviatorOperation())
        ui->wgtAdvancedKinematicEditor->setModel(operation->model());
    ui->viewLog->setModel(e->logger()->logModel());
    PanelBox::followWriteFaults(ui->viewLog, e->logger());
}

// Wires the run buttons to the experiment and the stepped loadings to their
// tables: the step running is highlighted, its beginning noted in
// `*stepBeginTime` (minutes of the log), and a stepped loading's start holds
// the buttons for a moment (`delayedStart`). "Следующая ступень" leads on
// from a step of either stepped loading (the only ones the experiment's
// next step reaches), offered only while one of their steps goes.
// The set-up closes when the experiment ends, but for a run a failed
// operation cut short (PanelRows::closeSetUpAtEnd).
template <class View, class Ui, class Experiment>
void connectRun(View *view, Ui *ui, Experiment *e, double *stepBeginTime, void (View::*delayedStart)())
{
    auto *control = ui->wgtControlButtons;
    PanelRows::connectRunControl(view, control, e);

    auto *staticLoading = e->staticLoadingOperation();
    auto *advanced = e->advancedKinematicDeviatorOperation();
    PanelRows::leadNextStep(control, e, staticLoading, advanced);
    using StaticOperation = std::remove_pointer_t<decltype(staticLoading)>;
    using AdvancedOperation = std::remove_pointer_t<decltype(advanced)>;
    using Editor = std::remove_pointer_t<decltype(ui->wgtStaticEditor)>;
    if (staticLoading) {
        QObject::connect(staticLoading, &StaticOperation::currentStepChanged, ui->wgtStaticEditor,
                         &Editor::setStepHighlighted);
        QObject::connect(staticLoading, &StaticOperation::currentStepChanged, e, &Experiment::onCurrentStepChanged);
    }
    if (advanced) {
        QObject::connect(advanced, &AdvancedOperation::currentStepChanged, ui->wgtAdvancedKinematicEditor,
                         &Editor::setStepHighlighted);
        QObject::connect(advanced, &AdvancedOperation::currentStepChanged, e, &Experiment::onCurrentStepChanged);
    }
    if (auto *kinematic = e->kinematicLoadingOperation())
        QObject::connect(kinematic, &std::remove_pointer_t<decltype(kinematic)>::started, e,
                         &Experiment::onOperationStarted);
    if (auto *pressurised = e->kinematicPressurisedLoadingOperation()) {
        using PressurisedOperation = std::remove_pointer_t<decltype(pressurised)>;
        QObject::connect(pressurised, &PressurisedOperation::started, e, &Experiment::onOperationStarted);
        // The speed reached goes into the record as it changes, as a step does.
        QObject::connect(pressurised, &PressurisedOperation::currentSpeedChanged, e,
                         &Experiment::onCurrentStepChanged);
    }
    PanelRows::closeSetUpAtEnd(view, e);
    auto stepBegins = [e, stepBeginTime] {
        *stepBeginTime = e->logger()->elapsedTime(TestClock::now()).toMinutes();
    };
    if (staticLoading) {
        QObject::connect(staticLoading, &StaticOperation::currentStepChanged, staticLoading, stepBegins,
                         Qt::DirectConnection);
        QObject::connect(staticLoading, &StaticOperation::started, view, delayedStart);
    }
    if (advanced) {
        QObject::connect(advanced, &AdvancedOperation::currentStepChanged, advanced, stepBegins,
                         Qt::DirectConnection);
        QObject::connect(advanced, &AdvancedOperation::started, view, delayedStart);
    }
}

} // namespace DeviatorSection
