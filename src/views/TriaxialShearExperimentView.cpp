/*
 * Runs the operator panel of a triaxial shear test: it lets the operator choose one of four
 * loadings, edits their programmes and passes the tick boxes on to the experiment's operations.
 * The constructor builds the widgets, models, connections and plots in that order; after that a
 * change of the shear type combo runs one of four setup methods, which choose the operation and
 * show the editors that belong to it. Loading speed and anisotropy criterion arrive from the
 * specimen, the test description or the enclosing triaxial panel, and are written into the models
 * of the operations. Much of the work shared with other deviator panels, such as templates, status
 * and restoring, goes through DeviatorSection, which receives this panel's widgets from
 * controls().
 */
#include "TriaxialShearExperimentView.h"
#include "ui_TriaxialShearExperimentView.h"

#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedKinematicLoadingModel.h"
#include "CellPressureOperation.h"
#include "ConsolidationType.h"
#include "DecoratedPlot.h"
#include "GlobalHelper.h"
#include "Instrument.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "KinematicPressurisedOperations.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "PanelCurves.h"
#include "PanelRows.h"
#include "ProcessVariables.h"
#include "ReadoutTexts.h"
#include "ResetPressureOperation.h"
#include "SetupKeys.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "TemplateSection.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"
#include "TestClock.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QXmlStreamReader>
#include <cmath>

using namespace Measurements;
using DeviatorSection::AdvancedKinematic;
using DeviatorSection::Kinematic;
using DeviatorSection::KinematicPressurised;
using DeviatorSection::Static;

namespace {

// Names this panel in its own warnings and in the template and restore calls that take a tag.
const QString Tag = QStringLiteral("TriaxialShearExperimentView");
// Used where nothing better is known: as the default handed over by loadingSpeed(), and when the
// settings are cleared with no specimen present.
constexpr double DefaultSpeedMmPerMin = 0.2;
// A criterion at or above this (kPa) was set by the operator or a template.
constexpr double CriterionSetKpa = 0.1;

} // namespace

// ---- construction

TriaxialShearExperimentView::TriaxialShearExperimentView(TriaxialShearExperiment *experiment,
                                                         QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(experiment, description, parent)
    , ui(new Ui_TriaxialShearExperimentView)
    , m_experiment(experiment)
{
    // Has to run first, because the lines below already use the widgets it creates. It also
    // connects slots named on_object_signal to their widgets, which is why setupConnections() has
    // no connect for them.
    ui->setupUi(this);
    // Must exist before setupPlots() and setupKinematicLoading(), since both hand it on when they
    // add plots.
    m_curves = new PanelCurves(m_experiment->logger(), this);
    // Stays hidden until onDrainageTypeChanged() or setAnisotropyOptions() shows it.
    ui->chkAnizotropic->hide();
    fitProgrammeWidth(ui->splitter);
    ui->splitter->setStretchFactor(0, 8);
    ui->splitter->setStretchFactor(1, 6);
    setupReadouts();
    setupModels();
    setupConnections();
    setupPlots();
    // The combo already stands at the kinematic loading: no change runs it.
    setupKinematicLoading();
    // Starts in soil mode, which hides the cell pressure widgets and the auxiliary pressure
    // readout; rock frame mode shows them again.
    setExperimentMode(int(DeviatorSection::Mode::Soil));
    // Comes after setupConnections(), so that a change of these ticks reaches the parking and
    // reset operations.
    setFinishingOperations(true, true);
}

// Frees just the structure of widget pointers. The widgets belong to the panel as Qt children and
// are destroyed by the base class afterwards.
TriaxialShearExperimentView::~TriaxialShearExperimentView()
{
    delete ui;
}

// Gives an empty name while the experiment has no instrument, so log and template calls can use it
// without checking.
QString TriaxialShearExperimentView::instrumentName() const
{
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

// The shared helper sets up the common readouts with the auxiliary pressure among them; the pore
// pressure readout is added here on top.
void TriaxialShearExperimentView::setupReadouts()
{
    ProcessVariables *variables = m_experiment->processVariables();
    DeviatorSection::setupReadouts(ui, variables, ProcessReadouts::Value::AuxPressure);
    ui->lblDisplayPorePressure->setTitleAndUnit(tr("Поровое давление"), strKPa);
    ProcessReadouts::show(variables, {{ui->lblDisplayPorePressure, ProcessReadouts::Value::PorePressure}});
}

// The anisotropy criterion editor is one widget serving three loadings. It starts on the static
// loading's model here, and the setup methods of the kinematic, advanced and static loadings point
// it at their own model when chosen.
void TriaxialShearExperimentView::setupModels()
{
    DeviatorSection::setupModels(ui, m_experiment);
    if (StaticLoadingOperation *operation = m_experiment->staticLoadingOperation())
        ui->wgtCriterAnizotropiaModelEditor->setModel(operation->maxPressureModel());
}

// Ties the tick boxes to the operations they enable. QList::value() gives null for a place the
// list does not have, so an operation the experiment lacks leaves its box without that connection
// instead of causing a crash.
void TriaxialShearExperimentView::setupConnections()
{
    TriaxialShearExperiment *e = m_experiment;
    const QList<AbstractOperation *> initial = e->initialOperations();
    const QList<AbstractOperation *> finishing = e->finishingOperations();
    // The connection is kept because rock frame mode has to cut it later, while the same box goes
    // on driving the cell pressure reset.
    if (AbstractOperation *poreReset = finishing.value(TriaxialShearExperiment::PoreReset))
        m_poreResetConnection = connect(ui->chkPressureReset, &QCheckBox::toggled, poreReset,
                                        &AbstractOperation::setEnabled);
    if (AbstractOperation *cellReset = finishing.value(TriaxialShearExperiment::CellReset))
        connect(ui->chkPressureReset, &QCheckBox::toggled, cellReset, &AbstractOperation::setEnabled);
    if (AbstractOperation *deformAdjust = initial.value(TriaxialShearExperiment::DeformAdjust))
        connect(ui->chkDeformAdjust, &QCheckBox::toggled, deformAdjust, &AbstractOperation::setEnabled);
    if (AbstractOperation *adjustment = initial.value(TriaxialShearExperiment::Adjustment))
        connect(ui->chkAdjust, &QCheckBox::toggled, adjustment, &AbstractOperation::setEnabled);
    // What the specimen has been through stays as it ran.
    PanelRows::keepPreparationBox(ui->chkDeformAdjust, initial.value(TriaxialShearExperiment::DeformAdjust), e);
    PanelRows::keepPreparationBox(ui->chkAdjust, initial.value(TriaxialShearExperiment::Adjustment), e);
    PanelRows::keepPreparationBox(ui->chkCustomCellPressure, e->cellPressureOperation(), e, {ui->spinCellPressure});
    if (AbstractOperation *parking = finishing.value(TriaxialShearExperiment::Parking))
        connect(ui->chkParkLoad, &QCheckBox::toggled, parking, &AbstractOperation::setEnabled);
    DeviatorSection::connectCellPressure(ui->chkCustomCellPressure, ui->spinCellPressure, e->cellPressureOperation());
    connect(ui->cmbShearType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TriaxialShearExperimentView::onShearTypeChanged);
    connect(ui->chkDeviatorSpeedUpdate, &QCheckBox::toggled, this,
            &TriaxialShearExperimentView::onchkDeviatorSpeedUpdateChanged);

    // Hands over the address of m_stepBeginTime, the field that status() reports, so the field
    // must live as long as these connections do.
    DeviatorSection::connectRun(this, ui, e, &m_stepBeginTime, &TriaxialShearExperimentView::steppedOperationStartDelay);
}

void TriaxialShearExperimentView::setupPlots()
{
    DeviatorSection::addTimePlots(this, ui->tabWidget, m_curves, true);
}

void TriaxialShearExperimentView::addStressStrainPlot(const QString &xSeries, const QString &ySeries)
{
    DeviatorSection::addStressStrainPlot(this, ui->tabWidget, m_curves, xSeries, ySeries);
}

// ---- loading types

void TriaxialShearExperimentView::setupKinematicLoading()
{
    // The setup methods start with this call, which takes the loading by its place among the main
    // operations; the widget changes that follow fit the panel to that loading.
    DeviatorSection::chooseLoading(ui, m_experiment, TriaxialDeviatorExperiment::KinematicDeviator);
    ui->wgtMaxDeformModelEditor->hide();
    // Points the editor at the model of this loading, so that updateAnizotropiaPressure(), which
    // reads the criterion through the editor, sees the value that belongs to the chosen loading.
    if (KinematicLoadingOperation *operation = m_experiment->kinematicLoadingOperation())
        ui->wgtCriterAnizotropiaModelEditor->setModel(operation->maxPressureModel());
    ui->wgtCriterAnizotropiaModelEditor->hide();
    // Clearing a ticked box runs on_chkAnizotropic_stateChanged(), which ends the wait for
    // anisotropy and puts the criterion back to the value in the description. A box that is
    // already clear emits nothing.
    ui->chkAnizotropic->setChecked(false);
    ui->wgtControlButtons->setSteppedMode(false);
    ui->chkDeviatorSpeedUpdate->show();
    ui->grpAddingStep->hide();
    addStressStrainPlot(QStringLiteral("VerticalDeformRelative"), QStringLiteral("VerticalPressure"));
}

// Unlike the kinematic loading, this one has a programme of several steps, so the buttons go to
// stepped mode and the deformation limit is shown. Choosing it again rewrites the programme from
// the start.
void TriaxialShearExperimentView::setupAdvancedKinematicExperiment()
{
    DeviatorSection::chooseLoading(ui, m_experiment, TriaxialDeviatorExperiment::AdvancedKinematicDeviator);
    AdvancedKinematicDeviatorOperation *operation = m_experiment->advancedKinematicDeviatorOperation();
    if (operation) {
        ui->wgtMaxDeformModelEditor->setModel(operation->maxDeformModel());
        ui->wgtCriterAnizotropiaModelEditor->setModel(operation->maxPressureModel());
    }
    ui->wgtMaxDeformModelEditor->show();
    ui->wgtCriterAnizotropiaModelEditor->hide();
    // Must follow the hide above: when this ticks a clear box, the slot it runs shows the
    // criterion editor again, makes the drainage operation wait for anisotropy and sets the
    // criterion to 0 kPa.
    ui->chkAnizotropic->setChecked(true);
    ui->wgtControlButtons->setSteppedMode(true);
    ui->chkDeviatorSpeedUpdate->hide();
    ui->grpAddingStep->hide();
    if (operation) {
        // Two slow steps to the anisotropy pressure, then the shear to 15 %.
        AdvancedKinematicLoadingModel *model = operation->model();
        // Drops the steps already there, so that choosing this loading again gives three rows and
        // not six.
        model->clear();
        AdvancedKinematicLoadingModel::Step pressure;
        pressure.loadingSpeed = Speed::fromMillimetersPerMinute(0.02);
        pressure.criterion = AdvancedKinematicLoadingModel::TargetPressure;
        pressure.pressureCriterion = Pressure::fromKilopascals(0.0);
        // The same step goes in twice and makes the first two rows. Its target of 0 kPa is a
        // starting value.
        model->addStep(pressure);
        model->addStep(pressure);
        AdvancedKinematicLoadingModel::Step deformation;
        deformation.loadingSpeed = Speed::fromMillimetersPerMinute(0.02);
        deformation.criterion = AdvancedKinematicLoadingModel::TargetDeformation;
        deformation.deformationCriterion = 15.0;
        model->addStep(deformation);
    }
    addStressStrainPlot(QStringLiteral("VerticalDeformRelative"), QStringLiteral("VerticalPressure"));
    const QJsonObject *description = experimentDescription();
    qDebug().noquote() << Q_FUNC_INFO
                       << (description ? QString::fromUtf8(QJsonDocument(*description).toJson()) : QString());
}

// The one loading that offers the additional step group. Its deformation and pressure limits both
// come from the static operation's models.
void TriaxialShearExperimentView::setupStaticLoading()
{
    DeviatorSection::chooseLoading(ui, m_experiment, TriaxialDeviatorExperiment::StaticDeviator);
    if (StaticLoadingOperation *operation = m_experiment->staticLoadingOperation()) {
        ui->wgtMaxDeformModelEditor->setModel(operation->maxDeformModel());
        ui->wgtCriterAnizotropiaModelEditor->setModel(operation->maxPressureModel());
    }
    ui->wgtMaxDeformModelEditor->show();
    ui->wgtCriterAnizotropiaModelEditor->hide();
    ui->chkAnizotropic->setChecked(false);
    ui->wgtControlButtons->setSteppedMode(true);
    ui->chkDeviatorSpeedUpdate->hide();
    ui->grpAddingStep->show();
    // The static loading plots the summary series, while the other three loadings plot the plain
    // ones.
    addStressStrainPlot(QStringLiteral("VerticalDeformRelativeSummary"), QStringLiteral("VerticalPressureSummary"));
}

// Leaves the anisotropy box and the criterion editor as they were: this loading has no part in the
// anisotropy handling, and setPressureCriterion() does not write to it.
void TriaxialShearExperimentView::setupKinematicPressurisedLoading()
{
    DeviatorSection::chooseLoading(ui, m_experiment, TriaxialDeviatorExperiment::PressurisedDeviator);
    ui->wgtMaxDeformModelEditor->hide();
    ui->wgtControlButtons->setSteppedMode(false);
    ui->chkDeviatorSpeedUpdate->hide();
    ui->grpAddingStep->hide();
    addStressStrainPlot(QStringLiteral("VerticalDeformRelative"), QStringLiteral("VerticalPressure"));
}

// The combo index is taken directly as the loading type, so the order of the items must match the
// DeviatorSection constants. An index outside the four cases, such as the -1 of an empty combo,
// changes nothing.
void TriaxialShearExperimentView::onShearTypeChanged(int type)
{
    switch (type) {
    case Kinematic:
        setupKinematicLoading();
        break;
    case AdvancedKinematic:
        setupAdvancedKinematicExperiment();
        break;
    case Static:
        setupStaticLoading();
        break;
    case KinematicPressurised:
        setupKinematicPressurisedLoading();
        break;
    default:
        break;
    }
}

// Fits the panel to soil or to a rock frame; a number that is neither leaves everything as it is.
// Rock frame mode fixes the loading to the pressurised one and disables the initial operations and
// the pore reset that do not belong to it.
void TriaxialShearExperimentView::setExperimentMode(int mode)
{
    if (mode == int(DeviatorSection::Mode::RockFrame)) {
        m_mode = DeviatorSection::Mode::RockFrame;
        for (QCheckBox *box : {ui->chkDeformAdjust, ui->chkDeviatorSpeedUpdate}) {
            box->setEnabled(false);
            box->hide();
        }
        ui->chkCustomCellPressure->show();
        ui->spinCellPressure->show();
        ui->chkPressureReset->setText(tr("Сбросить всестороннее давление"));
        // The count check keeps a second call from adding the item twice. The item must be there
        // before the next line selects it, and that selection runs
        // setupKinematicPressurisedLoading() if the index changes.
        if (ui->cmbShearType->count() < 4)
            ui->cmbShearType->addItem(tr("Кинематическое нагружение скальных пород"));
        ui->cmbShearType->setCurrentIndex(KinematicPressurised);
        ui->cmbShearType->hide();
        ui->label->hide();
        // The casts give the braced list a single element type, without which the loop could not
        // deduce it from labels, combos and lines.
        for (QWidget *widget : {static_cast<QWidget *>(ui->lblPressureSetup), static_cast<QWidget *>(ui->cmbPressureSetup),
                                static_cast<QWidget *>(ui->lblDisplayAuxPressure), static_cast<QWidget *>(ui->line_5)})
            widget->show();
        const QList<AbstractOperation *> initial = m_experiment->initialOperations();
        for (int position : {int(TriaxialShearExperiment::GapCorrection), int(TriaxialShearExperiment::DeformAdjust),
                             int(TriaxialShearExperiment::Drainage)}) {
            if (AbstractOperation *operation = initial.value(position))
                operation->setEnabled(false);
        }
        // Of the first four main operations the pressurised one alone stays enabled. The check
        // against the size covers an experiment with a shorter list, and later operations are not
        // touched.
        const QList<AbstractOperation *> main = m_experiment->mainOperations();
        for (int i = 0; i < 4 && i < main.size(); ++i)
            main.at(i)->setEnabled(i == TriaxialDeviatorExperiment::PressurisedDeviator);
        if (AbstractOperation *poreReset = m_experiment->finishingOperations().value(TriaxialShearExperiment::PoreReset))
            poreReset->setEnabled(false);
        // Without this, the next tick of the reset box would enable the pore reset again. The box
        // still drives the cell pressure reset, which fits its changed text.
        disconnect(m_poreResetConnection);
    } else if (mode == int(DeviatorSection::Mode::Soil)) {
        m_mode = DeviatorSection::Mode::Soil;
        for (QWidget *widget : {static_cast<QWidget *>(ui->chkCustomCellPressure),
                                static_cast<QWidget *>(ui->spinCellPressure), static_cast<QWidget *>(ui->lblPressureSetup),
                                static_cast<QWidget *>(ui->cmbPressureSetup), static_cast<QWidget *>(ui->lblDisplayAuxPressure),
                                static_cast<QWidget *>(ui->line_5)})
            widget->hide();
    }
}

// The shared helper locks the settings common to the deviator panels; the four boxes listed here
// are added by this panel.
void TriaxialShearExperimentView::setControlsLocked(bool locked)
{
    DeviatorSection::lockRunSettings(ui, locked);
    for (QWidget *widget : {static_cast<QWidget *>(ui->chkDeformAdjust), static_cast<QWidget *>(ui->chkDeviatorSpeedUpdate),
                            static_cast<QWidget *>(ui->chkAdjust), static_cast<QWidget *>(ui->chkAnizotropic)})
        widget->setEnabled(!locked);
}

void TriaxialShearExperimentView::enableExperimentUI()
{
    DeviatorSection::setEditable(ui, true);
}

void TriaxialShearExperimentView::disableExperimentUI()
{
    DeviatorSection::setEditable(ui, false);
}

void TriaxialShearExperimentView::setAutoMode()
{
    m_autoMode = true;
}

void TriaxialShearExperimentView::steppedOperationStartDelay()
{
    PanelRows::holdStart(ui->wgtControlButtons);
}

// The index goes to the operation unchanged, so the order of the combo's items must match the
// numbering of the operation's modes.
void TriaxialShearExperimentView::on_cmbPressureSetup_currentIndexChanged(int index)
{
    if (CellPressureOperation *operation = m_experiment->cellPressureOperation())
        operation->setOperationMode(index);
}

// The operation takes tick and value together. This slot and the one for the value therefore both
// send the pair, with the half that did not change read from its widget.
void TriaxialShearExperimentView::on_chkAddStepShearLoad_toggled(bool checked)
{
    if (StaticLoadingOperation *operation = m_experiment->staticLoadingOperation())
        operation->setAdditionalStep(checked, ui->spinAddStepShearLoad->value());
}

void TriaxialShearExperimentView::on_spinAddStepShearLoad_valueChanged(double value)
{
    if (StaticLoadingOperation *operation = m_experiment->staticLoadingOperation())
        operation->setAdditionalStep(ui->chkAddStepShearLoad->isChecked(), value);
}

// ---- what the triaxial panel sets

void TriaxialShearExperimentView::setExperimentType(int idx)
{
    // Selects which consolidation speed applies and is written to templates as the drainage type.
    // A template read outside the triaxial panel can replace it.
    m_experimentType = idx;
}

// The speed update box depends on the stage number alone: 2 clears and hides it, 1 shows it, and
// other numbers leave it as it is.
void TriaxialShearExperimentView::setPrecedingStage(bool present, int stage)
{
    if (DeviatorSection::setPrecedingStage(ui, &m_precedingSaturation, &m_precedingConsolidation, present, stage))
        ui->chkAdjust->setChecked(false);
    if (stage == 2) {
        // Cleared before it is hidden, because updateLoadingSpeed() looks at the tick and not at
        // whether the box can be seen.
        ui->chkDeviatorSpeedUpdate->setChecked(false);
        ui->chkDeviatorSpeedUpdate->hide();
    } else if (stage == 1) {
        ui->chkDeviatorSpeedUpdate->show();
    }
}

void TriaxialShearExperimentView::setShearType(const QString &text, bool enabled)
{
    // In a combo that is not editable, a text matching no item leaves the choice unchanged. A
    // match that changes the index runs the setup of that loading.
    ui->cmbShearType->setCurrentText(text);
    ui->cmbShearType->setEnabled(enabled);
}

void TriaxialShearExperimentView::setFinishingOperations(bool parkLoad, bool pressureReset)
{
    ui->chkParkLoad->setChecked(parkLoad);
    ui->chkPressureReset->setChecked(pressureReset);
}

void TriaxialShearExperimentView::setAnisotropyOptions(bool checked, bool enabled, bool visible)
{
    ui->chkAnizotropic->setChecked(checked);
    ui->chkAnizotropic->setEnabled(enabled);
    ui->chkAnizotropic->setVisible(visible);
    // Must come after the tick is set, since a change of the tick makes its slot show or hide this
    // editor. With checked true and visible false, the slot may show the editor and this line then
    // hides it.
    ui->wgtCriterAnizotropiaModelEditor->setVisible(visible);
}

void TriaxialShearExperimentView::setDeviatorSpeedUpdateOptions(bool checked, bool enabled, bool visible)
{
    // Ticking a clear box runs onchkDeviatorSpeedUpdateChanged(), so a speed already known from
    // the consolidation is applied at once.
    ui->chkDeviatorSpeedUpdate->setChecked(checked);
    ui->chkDeviatorSpeedUpdate->setEnabled(enabled);
    ui->chkDeviatorSpeedUpdate->setVisible(visible);
}

void TriaxialShearExperimentView::setDeformAdjustOptions(bool checked, bool visible)
{
    ui->chkDeformAdjust->setChecked(checked);
    ui->chkDeformAdjust->setVisible(visible);
}

// Writes the criterion into the three loadings that have one, not just the chosen one, so the
// value is still there when the operator changes between them.
void TriaxialShearExperimentView::setPressureCriterion(Measurements::Pressure pressure)
{
    const double kpa = pressure.toKilopascals();
    if (KinematicLoadingOperation *operation = m_experiment->kinematicLoadingOperation())
        operation->maxPressureModel()->setValue(kpa);
    if (StaticLoadingOperation *operation = m_experiment->staticLoadingOperation())
        operation->maxPressureModel()->setValue(kpa);
    if (AdvancedKinematicDeviatorOperation *operation = m_experiment->advancedKinematicDeviatorOperation())
        operation->maxPressureModel()->setValue(kpa);
}

// Isotropic consolidation brings back the deformation adjustment and the gap correction, and
// anisotropic consolidation takes them away. Other types change nothing.
void TriaxialShearExperimentView::setConsolidationState(int type)
{
    AbstractOperation *gap = m_experiment->initialOperations().value(TriaxialShearExperiment::GapCorrection);
    if (type == int(ConsolidationType::Isotropic)) {
        ui->chkDeformAdjust->show();
        ui->chkDeformAdjust->setChecked(true);
        // The static loading hides this box in its setup, and the check keeps it hidden here.
        if (ui->cmbShearType->currentIndex() != Static)
            ui->chkDeviatorSpeedUpdate->show();
        if (gap)
            gap->setEnabled(true);
    } else if (type == int(ConsolidationType::Anisotropic)) {
        // Hiding a box does not clear it. The tick is removed first, so that the deformation
        // adjustment is disabled through its connection and no speed is taken over unseen.
        ui->chkDeformAdjust->setChecked(false);
        ui->chkDeviatorSpeedUpdate->setChecked(false);
        ui->chkDeformAdjust->hide();
        ui->chkDeviatorSpeedUpdate->hide();
        if (gap)
            gap->setEnabled(false);
    }
}

// A new test type starts without anisotropy: the box is cleared, and it is offered for drained
// deformation tests alone.
void TriaxialShearExperimentView::onDrainageTypeChanged(int type)
{
    qDebug().noquote() << "void TriaxialShearExperimentView::onDrainageTypeChanged(int)"
                       << "type =" << type;
    ui->chkAnizotropic->setChecked(false);
    ui->chkAnizotropic->setVisible(type == int(TriaxialTestType::DrainedDeformation));
    auto *drainage = qobject_cast<DrainageSelectOperation *>(
        m_experiment->initialOperations().value(TriaxialShearExperiment::Drainage));
    if (drainage) {
        const TriaxialTestTypeInfo *info = triaxialTestTypeInfo(type);
        // A type with no entry in the table counts as undrained.
        drainage->setType(info && info->drained ? DrainageSelectOperation::Drained
                                                : DrainageSelectOperation::Undrained);
        // Said outright because the box's slot runs on a change alone: with the box already clear,
        // nothing else here would end the wait.
        drainage->setWaitForAnisotropy(false);
    }
    // Passes the new type on directly, since m_experimentType is not set here and may still hold
    // the previous one.
    setLoadingSpeedFromSpecimen(type);
}

// Takes over the speed found by the consolidation and logs the outcome either way.
// setLoadingSpeedFromSpecimen() does the same quietly, for changes of the box and of the test
// type.
void TriaxialShearExperimentView::updateLoadingSpeed()
{
    if (!ui->chkDeviatorSpeedUpdate->isChecked())
        return;
    const Speed computed = consolidationSpeed(m_experimentType);
    // A speed that is zero, negative or not a number fails this test, and the programmes keep what
    // they have. The log shows three significant digits, so 0.01234 mm/min appears as 0.0123.
    if (computed.value() > 0.0) {
        applyLoadingSpeed(computed);
        m_experiment->logger()->info(tr("Скорость девиаторного нагружения по результатам консолидации: %1 мм/мин")
                                         .arg(computed.toMillimetersPerMinute(), 0, 'g', 3));
    } else {
        m_experiment->logger()->info(
            tr("Скорость девиаторного нагружения по результатам консолидации не получена: остаётся заданная, %1 мм/мин")
                .arg(loadingSpeed().toMillimetersPerMinute(), 0, 'g', 3));
    }
}

// Ticked before the consolidation has run, the box changes nothing yet.
void TriaxialShearExperimentView::onchkDeviatorSpeedUpdateChanged(bool toggled)
{
    // Clearing the box does not restore an earlier speed: what was written into the programmes
    // stays.
    if (toggled)
        setLoadingSpeedFromSpecimen(m_experimentType);
}

Speed TriaxialShearExperimentView::consolidationSpeed(int type) const
{
    // The consolidation processing stores the speeds with a t50 it found
    // credible; before that the specimen holds only its defaults.
    const Specimen *specimen = m_experiment->specimen();
    // The specimen's speeds count only with a finite t50 above zero. Otherwise an empty speed is
    // returned, which the callers refuse by their test for a value above zero.
    if (!specimen || !std::isfinite(specimen->t50()) || !(specimen->t50() > 0.0))
        return Speed();
    // Consolidated undrained and drained strength tests each have a speed of their own; for other
    // types the consolidation gives none.
    if (type == int(TriaxialTestType::ConsolidatedUndrained))
        return specimen->speedCU();
    if (type == int(TriaxialTestType::DrainedStrength))
        return specimen->speedCD();
    return Speed();
}

void TriaxialShearExperimentView::setLoadingSpeedFromSpecimen(int type)
{
    if (!ui->chkDeviatorSpeedUpdate->isChecked())
        return;
    const Speed speed = consolidationSpeed(type);
    if (speed.value() > 0.0)
        applyLoadingSpeed(speed);
}

// Overwrites the speed in every row of the advanced programme, its pressure steps included, and in
// the first row of the kinematic one. The static and pressurised programmes are not touched.
void TriaxialShearExperimentView::applyLoadingSpeed(Speed speed)
{
    const double mmPerMin = speed.toMillimetersPerMinute();
    if (AdvancedKinematicDeviatorOperation *operation = m_experiment->advancedKinematicDeviatorOperation()) {
        AdvancedKinematicLoadingModel *model = operation->model();
        for (int row = 0; row < model->rowCount(); ++row)
            model->setData(model->index(row, AdvancedKinematicLoadingModel::SpeedColumn), mmPerMin, Qt::EditRole);
    }
    if (KinematicLoadingOperation *operation = m_experiment->kinematicLoadingOperation()) {
        KinematicLoadingModel *model = operation->model();
        model->setData(model->index(0, KinematicRowModel::SpeedColumn), mmPerMin, Qt::EditRole);
    }
}

Measurements::Speed TriaxialShearExperimentView::loadingSpeed() const
{
    return DeviatorSection::loadingSpeed(m_experiment, ui->cmbShearType->currentIndex(), DefaultSpeedMmPerMin);
}

// Switches the three loadings that can have an anisotropic stage, together with the drainage
// operation, so that they agree on whether drainage changes during the loading. A partly checked
// state matches neither branch and changes nothing.
void TriaxialShearExperimentView::on_chkAnizotropic_stateChanged(int state)
{
    auto *drainage = qobject_cast<DrainageSelectOperation *>(
        m_experiment->initialOperations().value(TriaxialShearExperiment::Drainage));
    QList<AbstractOperation *> loadings;
    if (AbstractOperation *operation = m_experiment->staticLoadingOperation())
        loadings << operation;
    if (AbstractOperation *operation = m_experiment->kinematicLoadingOperation())
        loadings << operation;
    if (AbstractOperation *operation = m_experiment->advancedKinematicDeviatorOperation())
        loadings << operation;
    if (state == Qt::Checked) {
        for (AbstractOperation *operation : loadings)
            operation->drainageSwitching.enabled = true;
        if (drainage)
            drainage->setWaitForAnisotropy(true);
        ui->wgtCriterAnizotropiaModelEditor->show();
        // Zero marks the criterion as not yet set: updateAnizotropiaPressure() computes one when
        // it finds less than 0.1 kPa.
        setPressureCriterion(Pressure::fromKilopascals(0.0));
    } else if (state == Qt::Unchecked) {
        for (AbstractOperation *operation : loadings)
            operation->drainageSwitching.enabled = false;
        ui->wgtCriterAnizotropiaModelEditor->hide();
        if (drainage)
            drainage->setWaitForAnisotropy(false);
        // A missing description, section or key, or a value that is not a number, ends as 0 kPa.
        const QJsonObject *description = experimentDescription();
        const double sigma = description
                                 ? description->value(SetupKeys::Experiment).toObject().value(SetupKeys::SigmaZgDerivative).toDouble(0.0)
                                 : 0.0;
        setPressureCriterion(Pressure::fromKilopascals(sigma));
    }
}

// Computes the extra vertical pressure of the anisotropic state from the measured cell and pore
// pressures and K0, unless a criterion is already set.
void TriaxialShearExperimentView::updateAnizotropiaPressure()
{
    Instrument *instrument = m_experiment->instrument();
    const InstrumentUnits units = instrument ? instrument->units() : InstrumentUnits();
    // A missing volumeter gives NAN, which carries through the subtraction below and is caught by
    // the finite check, so no criterion is made from a single pressure.
    const double cell = units.cellVolumeter ? units.cellVolumeter->pressure().toKilopascals() : NAN;
    const double pore = units.poreVolumeter ? units.poreVolumeter->pressure().toKilopascals() : NAN;
    const QJsonObject *description = experimentDescription();
    qDebug().noquote() << "cell" << cell;
    qDebug().noquote() << "pore" << pore;
    qDebug().noquote() << "void TriaxialShearExperimentView::updateAnizotropiaPressure()"
                       << (description ? QString::fromUtf8(QJsonDocument(*description).toJson()) : QString());

    MaxPressureModel *criterion = ui->wgtCriterAnizotropiaModelEditor->model();
    // Reads the model the editor shows at the moment. With 50 kPa there the method leaves it
    // alone; with 0 kPa, as ticking the anisotropy box sets it, it goes on.
    const double present =
        criterion ? criterion->data(criterion->index(0, MaxPressureModel::ValueColumn)).toDouble() : 0.0;
    if (present >= CriterionSetKpa)
        return;
    const double s3 = cell - pore;
    double k0 = NAN;
    // When the description has the master template key, it alone decides: a value other than yes
    // ends here, and K0 comes from the description, staying NAN if it is not a number. The
    // specimen's K0 serves when there is no description or no such key.
    if (description && description->contains(SetupKeys::MasterTemplate)) {
        if (description->value(SetupKeys::MasterTemplate).toString() != SetupKeys::Yes)
            return;
        const QJsonValue value = description->value(SetupKeys::Experiment).toObject().value(SetupKeys::K0);
        if (value.isDouble())
            k0 = value.toDouble();
    } else if (const Specimen *specimen = m_experiment->specimen()) {
        k0 = specimen->k0();
    }
    // Without a K0 or the pressures the criterion would be made up (-s3 for a
    // missing K0): the present one is kept.
    if (!std::isfinite(s3) || !std::isfinite(k0) || k0 <= 0.0) {
        qWarning().noquote() << instrumentName()
                             << QStringLiteral("[%1] anisotropy criterion kept: cell %2 kPa, pore %3 kPa, K0 %4")
                                    .arg(Tag)
                                    .arg(cell)
                                    .arg(pore)
                                    .arg(k0);
        return;
    }
    // K0 is the ratio of horizontal to vertical effective stress, so s3 / k0 is the vertical
    // stress and the difference is what the loading must add. With cell 300, pore 100 and K0 0.5,
    // s3 is 200 and the criterion is 400 - 200 = 200 kPa.
    setPressureCriterion(Pressure::fromKilopascals(s3 / k0 - s3));
}

// ---- template section

DeviatorSection::Controls TriaxialShearExperimentView::controls() const
{
    // Starts from the widgets shared by the deviator panels and adds the six that are this panel's
    // own. Writing, reading, clearing and restoring all use this set, so a widget left out here
    // takes no part in them.
    DeviatorSection::Controls c = DeviatorSection::commonControls(ui, m_experiment);
    c.anisotropic = ui->chkAnizotropic;
    c.addStep = ui->chkAddStepShearLoad;
    c.addStepValue = ui->spinAddStepShearLoad;
    c.deformAdjust = ui->chkDeformAdjust;
    c.speedUpdate = ui->chkDeviatorSpeedUpdate;
    c.adjust = ui->chkAdjust;
    return c;
}

QByteArray TriaxialShearExperimentView::settingsSection() const
{
    DeviatorSection::WriteOptions options;
    options.mode = m_mode;
    options.drainageType = m_experimentType;
    // The test type of the enclosing panel is passed on when there is one; with -1 the option
    // keeps its default.
    const int enclosing = enclosingTestType();
    if (enclosing >= 0)
        options.enclosingTestType = enclosing;
    return DeviatorSection::write(controls(), options);
}

void TriaxialShearExperimentView::getExperimentSettings(QString filename)
{
    // The triaxial panel counts the sections stored, written or not; a file
    // that did not open is in the program log.
    TemplateSection::appendSection(filename, settingsSection(), instrumentName(), Tag);
    emit settingsStored(filename);
}

// Goes back to the specimen's own loading speed, or to 0.2 mm/min when there is no specimen.
void TriaxialShearExperimentView::clearExperimentSettings()
{
    const Specimen *specimen = m_experiment->specimen();
    DeviatorSection::clear(controls(), specimen ? specimen->loadingSpeed().toMillimetersPerMinute()
                                                : DefaultSpeedMmPerMin);
}

void TriaxialShearExperimentView::setExperimentSettings(QString filename)
{
    // A stage that is switched off ignores the template and keeps its present settings.
    if (!m_stageEnabled)
        return;
    DeviatorSection::ReadResult result;
    if (!DeviatorSection::readTemplate(this, instrumentName(), filename, controls(), m_mode,
                                       [this] { clearExperimentSettings(); }, Tag, &result)) {
        // After a failed read the panel is left with cleared settings, not with a mixture of old
        // values and those read before the failure.
        clearExperimentSettings();
        return;
    }
    // Inside the triaxial panel the panel's test type rules (it has set it).
    if (result.hasDrainageType && enclosingTestType() < 0)
        m_experimentType = result.drainageType;
}

// Finds the triaxial panel by its object name and reads its test type as a property, so both names
// must stay in step with that panel. Without the panel or the property the result is -1, which
// callers take as standing alone.
int TriaxialShearExperimentView::enclosingTestType() const
{
    // The lookup takes a non-const object, hence the cast; nothing is changed through it here.
    QObject *panel = GlobalHelper::findParentByName(QStringLiteral("TriaxialAutoExperimentView"),
                                                    const_cast<TriaxialShearExperimentView *>(this));
    const QVariant type = panel ? panel->property("experimentType") : QVariant();
    return type.isValid() ? type.toInt() : -1;
}

// ---- status and resume

ExperimentManager::Experiment TriaxialShearExperimentView::getExperimentStatus()
{
    // Supplies the present time and operation, while status() takes both as arguments and so can
    // also report for a given moment and operation.
    return status(TestClock::now(), m_experiment->currentOperationIndex());
}

ExperimentManager::Experiment TriaxialShearExperimentView::status(const QDateTime &now, int operationIndex) const
{
    return DeviatorSection::status(m_experiment, operationIndex, m_stepBeginTime, now);
}

void TriaxialShearExperimentView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    // A null state is ignored and leaves the panel as it stands.
    if (r_experiment)
        DeviatorSection::restore(this, controls(), *r_experiment, Tag, m_curves);
}

// Stores nothing itself: it puts the control buttons into their interrupted state, which
// onReconnectionEvent() ends.
void TriaxialShearExperimentView::saveCurrentData()
{
    ui->wgtControlButtons->setCommunicationInterruptedMode(true);
}

void TriaxialShearExperimentView::onReconnectionEvent(int reason)
{
    // The buttons return to normal whatever the reason for the reconnection was.
    Q_UNUSED(reason)
    ui->wgtControlButtons->setCommunicationInterruptedMode(false);
}
