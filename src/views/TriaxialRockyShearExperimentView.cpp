/*
 * Ties the rock deviator panel's widgets to the operations of its experiment, leaving most layout,
 * template and resume work to the DeviatorSection helpers it shares. Widget changes travel by
 * signals into the operations, so the connections have to exist before the starting values are
 * set. The shear type combo drives which operation, plots and editor are in use, and one unloading
 * check box feeds two operations. Templates are written and read through one description of the
 * controls. A lost connection only changes the mode of the control bar, until the reconnection
 * event changes it back.
 */
#include "TriaxialRockyShearExperimentView.h"
#include "ui_TriaxialRockyShearExperimentView.h"

#include "AdvancedKinematicDeviatorOperation.h"
#include "AdvancedKinematicLoadingModel.h"
#include "CellPressureOperation.h"
#include "DecoratedPlot.h"
#include "ExperimentType.h"
#include "InstrumentConfig.h"
#include "Instrument.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "KinematicPressurisedOperations.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "PanelCurves.h"
#include "PanelRows.h"
#include "ProcessVariables.h"
#include "ReadoutTexts.h"
#include "Specimen.h"
#include "SpecimenViewer.h"
#include "StaticLoadingOperation.h"
#include "TemplateSection.h"
#include "TriaxialExperiments.h"
#include "TestClock.h"

#include <QDebug>
#include <QTimer>
#include <QXmlStreamReader>

using namespace Measurements;
using DeviatorSection::AdvancedKinematic;
using DeviatorSection::Kinematic;
using DeviatorSection::KinematicPressurised;
using DeviatorSection::Static;

namespace {

// Marks this panel's lines in the log and goes along with each template write, template read and
// restore.
const QString Tag = QStringLiteral("TriaxialRockyShearExperimentView");
// Stands in when there is no specimen to give a loading speed, and is handed to the speed lookup
// as its default.
constexpr double DefaultSpeedMmPerMin = 0.2;
// The unloading threshold ("от") of a cleared panel, kPa.
constexpr double ClearedUnloadThresholdKpa = 1000.0;

} // namespace

// ---- construction

TriaxialRockyShearExperimentView::TriaxialRockyShearExperimentView(TriaxialRockyShearExperiment *experiment,
                                                                   QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(experiment, description, parent)
    , ui(new Ui_TriaxialRockyShearExperimentView)
    , m_experiment(experiment)
    // The panel's templates hold its section alone: it reads them whenever asked.
    , m_stageEnabled(true)
{
    // Creates the widgets that every later setup step dereferences, so it has to stay first.
    ui->setupUi(this);
    m_curves = new PanelCurves(m_experiment->logger(), this);
    fitProgrammeWidth(ui->splitter);
    ui->splitter->setStretchFactor(0, 8);
    ui->splitter->setStretchFactor(1, 6);
    setupReadouts();
    setupModels();
    // Comes before setupLoading() and setExperiment(): a value set in a widget reaches its
    // operation through these connections, and one set earlier would change the screen alone.
    setupConnections();
    setupPlots();
    setupLoading(Kinematic);
    // Comes last because it selects the final loading type in the combo, which replaces the
    // kinematic setup of the line above through onShearTypeChanged().
    setExperiment();
}

TriaxialRockyShearExperimentView::~TriaxialRockyShearExperimentView()
{
    // The ui object is a plain struct without a Qt parent, so it is deleted here; the widgets it
    // points to belong to the panel and go with it.
    delete ui;
}

QString TriaxialRockyShearExperimentView::instrumentName() const
{
    // Without an instrument the name is empty, so log lines and dialogs can be made without a
    // check at each caller.
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

void TriaxialRockyShearExperimentView::setupReadouts()
{
    // The additional readout shows the pore volumeter's pressure.
    DeviatorSection::setupReadouts(ui, m_experiment->processVariables(), ProcessReadouts::Value::PorePressure);
}

void TriaxialRockyShearExperimentView::setupModels()
{
    DeviatorSection::setupModels(ui, m_experiment);
}

void TriaxialRockyShearExperimentView::setupConnections()
{
    TriaxialRockyShearExperiment *e = m_experiment;
    // QList::value() gives a null pointer for an index beyond the list, so one check covers both a
    // shorter list and an empty slot, and the check box then simply stays unconnected.
    const QList<AbstractOperation *> finishing = e->finishingOperations();
    if (AbstractOperation *cellReset = finishing.value(TriaxialRockyShearExperiment::CellReset))
        connect(ui->chkPressureReset, &QCheckBox::toggled, cellReset, &AbstractOperation::setEnabled);
    if (AbstractOperation *parking = finishing.value(TriaxialRockyShearExperiment::Parking))
        connect(ui->chkParkLoad, &QCheckBox::toggled, parking, &AbstractOperation::setEnabled);
    DeviatorSection::connectCellPressure(ui->chkCustomCellPressure, ui->spinCellPressure,
                                         e->cellSimplePressureOperation());
    // The unloading spans two operations: the pressurised loading has to know that it ends at a
    // threshold, and the unpressurised one that follows has to be enabled. Both hang on the same
    // check box, so that they cannot disagree.
    KinematicUnPressurisedLoadingOperation *unloading = e->kinematicUnPressurisedLoadingOperation();
    KinematicPressurisedLoadingOperation *pressurised = e->kinematicPressurisedLoadingOperation();
    if (unloading)
        connect(ui->chkUnloading, &QCheckBox::toggled, unloading, &AbstractOperation::setEnabled);
    if (pressurised)
        connect(ui->chkUnloading, &QCheckBox::toggled, pressurised,
                &KinematicPressurisedLoadingOperation::setEnableUnload);
    connect(ui->chkUnloading, &QCheckBox::toggled, ui->spinMaxLoadForce, &QWidget::setEnabled);
    connect(ui->chkUnloading, &QCheckBox::toggled, ui->spinMinLoadForce, &QWidget::setEnabled);
    // Ticking the box sends both numbers again. A spin box emits valueChanged only when its value
    // really changes, so a number that was on screen from the beginning would otherwise never
    // reach the operations.
    connect(ui->chkUnloading, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked)
            pushUnloading();
    });
    connect(ui->btnUnloadManual, &QPushButton::clicked, this, &TriaxialRockyShearExperimentView::unloadNow);
    // Despite the widget names, both spin boxes hold pressures in kPa: the maximum is where
    // loading gives way to unloading, the minimum is where the unloading stops.
    connect(ui->spinMaxLoadForce, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TriaxialRockyShearExperimentView::pushUnloadThreshold);
    connect(ui->spinMinLoadForce, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &TriaxialRockyShearExperimentView::pushUnloadTarget);
    connect(ui->cmbShearType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TriaxialRockyShearExperimentView::onShearTypeChanged);

    // The step's begin time goes by address; status() reads the same field when it makes the
    // record.
    DeviatorSection::connectRun(this, ui, e, &m_stepBeginTime,
                                &TriaxialRockyShearExperimentView::steppedOperationStartDelay);

    // Templates of type 38 hold this panel's section alone.
    TemplateWidget *templates = ui->templateControlWidget;
    templates->setExperimentType(int(ExperimentType::TriaxialRock));
    templates->updateTemplateList(QString());
    PanelRows::connectTemplateRow(this, templates, ui->wgtControlButtons);
    // A lost connection locks the run buttons until it is back.
    if (Instrument *instrument = e->instrument())
        connect(instrument, &Instrument::errorOccured, this, &TriaxialRockyShearExperimentView::saveCurrentData);
    // The counterpart of the error connection above: that one puts the control bar into its
    // interrupted mode, this one takes it out. Without it the run buttons would stay locked after
    // the link is back.
    connect(e, &ExperimentSequencer::reconnectionEvent, this, &TriaxialRockyShearExperimentView::onReconnectionEvent);
}

void TriaxialRockyShearExperimentView::setupPlots()
{
    DeviatorSection::addTimePlots(this, ui->tabWidget, m_curves, false);
}

void TriaxialRockyShearExperimentView::addStressStrainPlot(const QString &xSeries, const QString &ySeries)
{
    DeviatorSection::addStressStrainPlot(this, ui->tabWidget, m_curves, xSeries, ySeries);
}

// Sets the panel's starting state for rock: pressurised loading chosen, the cell pressure controls
// shown and the unloading target taken from the load frame's friction.
void TriaxialRockyShearExperimentView::setExperiment()
{
    ui->chkCustomCellPressure->show();
    ui->spinCellPressure->show();
    ui->chkPressureReset->setText(tr("Сбросить всестороннее давление"));
    // The combo's index is used directly as the loading type, so the position of an item matters.
    // With three items the new one gets index 3; on a second call the count is 4 and nothing is
    // added twice.
    if (ui->cmbShearType->count() < 4)
        ui->cmbShearType->addItem(tr("Кинематическое нагружение скальных пород"));
    // The item has to be there before it can be selected. A changed index runs setupLoading()
    // through the signal; an unchanged one emits nothing.
    ui->cmbShearType->setCurrentIndex(KinematicPressurised);
    // The casts give the braced list a single element type; combo boxes and labels mixed would not
    // let the compiler deduce one.
    for (QWidget *widget : {static_cast<QWidget *>(ui->cmbShearType), static_cast<QWidget *>(ui->label),
                            static_cast<QWidget *>(ui->lblPressureSetup), static_cast<QWidget *>(ui->cmbPressureSetup),
                            static_cast<QWidget *>(ui->lblDisplayAuxPressure)})
        widget->show();
    if (AbstractOperation *gap = m_experiment->initialOperations().value(TriaxialRockyShearExperiment::GapCorrection))
        gap->setEnabled(true);
    // Leaves exactly one of the four loading operations enabled, whether or not the combo's signal
    // fired above. The size check keeps at() inside a shorter list.
    const QList<AbstractOperation *> main = m_experiment->mainOperations();
    for (int i = 0; i < 4 && i < main.size(); ++i)
        main.at(i)->setEnabled(i == TriaxialDeviatorExperiment::PressurisedDeviator);
    // "до": the pressure the frame's friction puts on the specimen.
    ProcessVariables *variables = m_experiment->processVariables();
    // Friction comes from the frame's own config, or from a newly constructed UnitConfig when
    // there is no instrument, frame or config, so a value is at hand in each case.
    Instrument *instrument = m_experiment->instrument();
    LoadFrame *frame = instrument ? instrument->units().loadFrame : nullptr;
    const UnitConfig *config = frame ? frame->unitConfig() : nullptr;
    const Force friction = config ? config->friction : UnitConfig(QString()).friction;
    const Specimen *specimen = variables ? variables->specimen() : nullptr;
    // Force over area: a friction of 100 N on 0.002 m² gives 50 kPa. If that changes the spin box,
    // pushUnloadTarget() passes it on to the unloading operation. Without a specimen there is no
    // area, and the box keeps its value.
    if (specimen)
        ui->spinMinLoadForce->setValue(Pressure::fromForceAndArea(friction, specimen->area()).toKilopascals());
}

// ---- loading types

void TriaxialRockyShearExperimentView::setupLoading(int index)
{
    // Translates the panel's loading type into the experiment's operation index, since the two
    // numberings are separate. Whatever matches none of the first three becomes the pressurised
    // loading, so callers have to keep the index in range.
    const int operation = index == Kinematic           ? TriaxialDeviatorExperiment::KinematicDeviator
                          : index == AdvancedKinematic ? TriaxialDeviatorExperiment::AdvancedKinematicDeviator
                          : index == Static            ? TriaxialDeviatorExperiment::StaticDeviator
                                                       : TriaxialDeviatorExperiment::PressurisedDeviator;
    DeviatorSection::chooseLoading(ui, m_experiment, operation);
    const bool stepped = index == Static || index == AdvancedKinematic;
    // One editor serves both stepped loadings, but each has its own limits model, so the model is
    // swapped with the type. For the other types the last model stays attached and the editor is
    // hidden.
    if (index == Static && m_experiment->staticLoadingOperation())
        ui->wgtMaxDeformModelEditor->setModel(m_experiment->staticLoadingOperation()->maxDeformModel());
    else if (index == AdvancedKinematic && m_experiment->advancedKinematicDeviatorOperation())
        ui->wgtMaxDeformModelEditor->setModel(m_experiment->advancedKinematicDeviatorOperation()->maxDeformModel());
    ui->wgtMaxDeformModelEditor->setVisible(stepped);
    ui->wgtControlButtons->setSteppedMode(stepped);
    // Static loading is plotted from the summary series, the other types from the plain ones.
    if (index == Static)
        addStressStrainPlot(QStringLiteral("VerticalDeformRelativeSummary"), QStringLiteral("VerticalPressureSummary"));
    else
        addStressStrainPlot(QStringLiteral("VerticalDeformRelative"), QStringLiteral("VerticalPressure"));
}

void TriaxialRockyShearExperimentView::onShearTypeChanged(int type)
{
    // A combo without a selection reports -1. Passed on, it would match no comparison in
    // setupLoading() and end up as pressurised loading, so it is dropped here.
    if (type >= Kinematic && type <= KinematicPressurised)
        setupLoading(type);
}

// The name follows the pattern by which setupUi() connects slots to widgets; renaming the slot or
// the combo box would break that link.
void TriaxialRockyShearExperimentView::on_cmbPressureSetup_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    // The index is cast straight to the mode, so the order of the combo's items has to match the
    // enum.
    if (CellSimplePressureOperation *operation = m_experiment->cellSimplePressureOperation())
        operation->setOperationMode(CellSimplePressureOperation::OperationMode(index));
    if (KinematicUnPressurisedLoadingOperation *operation = m_experiment->kinematicUnPressurisedLoadingOperation())
        operation->setPressureSetup(index);
    if (KinematicPressurisedDeviatorOperation *operation = m_experiment->kinematicPressurisedDeviatorOperation())
        operation->setPressureSetup(index);
    // The cell pressure limit depends on the setup: index 1 takes the multiplier's limit, any
    // other index the ordinary one.
    if (KinematicPressurisedLoadingOperation *operation = m_experiment->kinematicPressurisedLoadingOperation())
        operation->setMaxCellPressure(Pressure::fromKilopascals(index == 1 ? MultiplierCellLimitKpa : CellLimitKpa));
}

void TriaxialRockyShearExperimentView::pushUnloading()
{
    pushUnloadThreshold(ui->spinMaxLoadForce->value());
    pushUnloadTarget(ui->spinMinLoadForce->value());
}

// A threshold of 0 would end the loading at once, a target of 0 the
// unloading never: the operations keep their own.
void TriaxialRockyShearExperimentView::pushUnloadThreshold(double kilopascals)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    // A refused number stays on screen while the operation goes on with its previous threshold.
    if (!(kilopascals > 0.0)) {
        qWarning().noquote() << instrumentName() << QStringLiteral("[%1] unloading threshold of 0 kPa refused").arg(Tag);
        return;
    }
    if (KinematicPressurisedLoadingOperation *operation = m_experiment->kinematicPressurisedLoadingOperation())
        operation->setTargetForcePressureUnload(kilopascals);
}

void TriaxialRockyShearExperimentView::pushUnloadTarget(double kilopascals)
{
    if (!(kilopascals > 0.0)) {
        qWarning().noquote() << instrumentName() << QStringLiteral("[%1] unloading target of 0 kPa refused").arg(Tag);
        return;
    }
    if (KinematicUnPressurisedLoadingOperation *operation = m_experiment->kinematicUnPressurisedLoadingOperation())
        operation->setTargetUnloadPressure(kilopascals);
}

void TriaxialRockyShearExperimentView::unloadNow()
{
    KinematicPressurisedLoadingOperation *operation = m_experiment->kinematicPressurisedLoadingOperation();
    // Only the running pressure-rate loading gives way to the unloading.
    if (!operation || !operation->isRunning()) {
        qInfo().noquote() << instrumentName()
                          << QStringLiteral("[%1] manual unloading ignored: the loading does not run").arg(Tag);
        return;
    }
    // Nothing is unloaded here directly: the loading is ended early, as if its threshold had been
    // reached, and the unloading operation has to have been enabled by the check box beforehand.
    operation->finishOperation();
}

void TriaxialRockyShearExperimentView::setControlsLocked(bool locked)
{
    DeviatorSection::lockRunSettings(ui, locked);
    // The unloading is chosen before the run; its "Разгрузить" acts only
    // while the run goes.
    ui->chkUnloading->setEnabled(!locked);
    // Needs both conditions: with the box unticked there is no unloading to go to, and outside a
    // run there is nothing to end. The tick can be read once, because the line above keeps the
    // operator from changing it during the run.
    ui->btnUnloadManual->setEnabled(locked && ui->chkUnloading->isChecked());
}

void TriaxialRockyShearExperimentView::enableExperimentUI()
{
    DeviatorSection::setEditable(ui, true);
}

void TriaxialRockyShearExperimentView::disableExperimentUI()
{
    DeviatorSection::setEditable(ui, false);
}

void TriaxialRockyShearExperimentView::steppedOperationStartDelay()
{
    PanelRows::holdStart(ui->wgtControlButtons);
}

void TriaxialRockyShearExperimentView::on_btnSpecimenParams_clicked()
{
    SpecimenViewer::showFor(this, instrumentName(), m_experiment->specimen(), QStringLiteral("loadFrame"));
}

void TriaxialRockyShearExperimentView::setPrecedingStage(bool present, int stage)
{
    DeviatorSection::setPrecedingStage(ui, &m_precedingSaturation, &m_precedingConsolidation, present, stage);
}

Measurements::Speed TriaxialRockyShearExperimentView::loadingSpeed() const
{
    return DeviatorSection::loadingSpeed(m_experiment, ui->cmbShearType->currentIndex(), DefaultSpeedMmPerMin);
}

// ---- template section

DeviatorSection::Controls TriaxialRockyShearExperimentView::controls() const
{
    // Writing, reading, clearing and restoring all take their controls from here, so the rock flag
    // set once below holds for each of them and the section is read the way it was written.
    DeviatorSection::Controls c = DeviatorSection::commonControls(ui, m_experiment);
    c.rock = true;
    return c;
}

QByteArray TriaxialRockyShearExperimentView::settingsSection() const
{
    return DeviatorSection::write(controls(), DeviatorSection::WriteOptions());
}

void TriaxialRockyShearExperimentView::getExperimentSettings(QString filename)
{
    // The panel's template holds its section alone: it closes the root.
    if (TemplateSection::appendToTemplate(filename, settingsSection(), instrumentName(), Tag))
        emit settingsStored(filename);
}

void TriaxialRockyShearExperimentView::clearExperimentSettings()
{
    // The cleared speed is the specimen's own, or 0.2 mm/min when there is no specimen.
    const Specimen *specimen = m_experiment->specimen();
    DeviatorSection::clear(controls(), specimen ? specimen->loadingSpeed().toMillimetersPerMinute()
                                                : DefaultSpeedMmPerMin);
    // Unticking also switches the unloading off in both operations and greys out its two spin
    // boxes, through the connections made in setupConnections().
    ui->chkUnloading->setChecked(false);
    // Reaches the loading operation through valueChanged even though the unloading is now off, so
    // a later tick starts from 1000 kPa.
    ui->spinMaxLoadForce->setValue(ClearedUnloadThresholdKpa);
}

void TriaxialRockyShearExperimentView::setExperimentSettings(QString filename)
{
    if (!m_stageEnabled)
        return;
    DeviatorSection::ReadResult result;
    // The panel is cleared when the read fails, so that settings from before do not pass for those
    // of the chosen template.
    if (!DeviatorSection::readTemplate(this, instrumentName(), filename, controls(), DeviatorSection::Mode::RockFrame,
                                       [this] { clearExperimentSettings(); }, Tag, &result)) {
        clearExperimentSettings();
        return;
    }
}

// ---- status and resume

ExperimentManager::Experiment TriaxialRockyShearExperimentView::getExperimentStatus()
{
    // Takes the time and the operation index here and hands them on, so the overload that builds
    // the record depends on its arguments and the step's begin time rather than on the clock.
    return status(TestClock::now(), m_experiment->currentOperationIndex());
}

ExperimentManager::Experiment TriaxialRockyShearExperimentView::status(const QDateTime &now,
                                                                       int operationIndex) const
{
    return DeviatorSection::status(m_experiment, operationIndex, m_stepBeginTime, now);
}

void TriaxialRockyShearExperimentView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (r_experiment)
        DeviatorSection::restore(this, controls(), *r_experiment, Tag, m_curves);
}

void TriaxialRockyShearExperimentView::saveCurrentData()
{
    // Stores nothing, whatever the name says: it is the slot for an instrument error and only puts
    // the control bar into its interrupted mode.
    ui->wgtControlButtons->setCommunicationInterruptedMode(true);
}

void TriaxialRockyShearExperimentView::onReconnectionEvent(int reason)
{
    // Any reconnection unlocks the control bar; the reason is logged and decides nothing.
    ui->wgtControlButtons->setCommunicationInterruptedMode(false);
    qDebug().noquote() << Q_FUNC_INFO << reason;
}
