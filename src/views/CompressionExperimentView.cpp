/*
 * Builds and runs the panel of a compression test on one load frame, in one of three kinds:
 * stepped static loading, kinematic loading or relaxation. A shared constructor lays out the
 * common widgets and links, then the constructor of the kind adds its editor, plots and run
 * signals. From there the experiment's signals drive the panel: a start creates the restore file
 * and wires the step signals, a step change rewrites the file, a finish removes it. The programme
 * is written as one XML section, used for both templates and the restore file, and read back by
 * attribute position, so writer and reader must change together. A resume loads that section
 * first, then moves the operations to the recorded point, and arms the start last.
 */
#include "CompressionExperimentView.h"
#include "ui_CompressionExperimentView.h"

#include "AbstractCompressionExperiment.h"
#include "ChamberCheck.h"
#include "ConsolidationProcessor.h"
#include "ConsolidationTab.h"
#include "DecoratedPlot.h"
#include "Dialogs.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "PanelBox.h"
#include "PanelRestoreFile.h"
#include "PanelResume.h"
#include "PanelRows.h"
#include "PanelStatus.h"
#include "ProcessReadouts.h"
#include "ProcessVariables.h"
#include "ReadoutTexts.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "ResumeTime.h"
#include "PanelCurves.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "SpecimenViewer.h"
#include "StaticCompressionOperation.h"
#include "SteppedLoadingModel.h"
#include "StepCells.h"
#include "TemplateSection.h"
#include "TestClock.h"

#include <QDebug>
#include <QTableView>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <type_traits>

using Measurements::Length;
using Measurements::Pressure;
using Measurements::TimeInterval;
using Measurements::TimeLongInterval;
using TemplateSection::Attributes;
using TemplateSection::nextSignificant;

namespace {

// Series are looked up by name. CompressionFeeds spells the same keys out again, so a rename must
// be made in both places or a resumed curve loses its data.
const QString VerticalPressure = QStringLiteral("VerticalPressure");
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");
// Goes to the restore file and to the template reader and writer. The log lines of this file carry
// the same word typed out by hand.
const QString Tag = QStringLiteral("CompressionExperimentView");

// Numbers of the template section take the restore file's own format, so a programme saved as a
// template and one saved for a resume read back alike.
QString real(double value)
{
    return RestoreFileWriter::formatReal(value);
}

} // namespace

// ---- construction

CompressionExperimentView::CompressionExperimentView(AbstractExperiment *experiment, ExperimentType type,
                                                     QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(description, parent)
    , ui(new Ui_CompressionExperimentView)
    , m_experiment(experiment)
    , m_type(type)
    , m_restoreFile(Tag)
    , m_curves(new PanelCurves(experiment->logger(), this))
{
    // Must come before everything else in this body: the calls below reach into widgets that do
    // not exist until it has run.
    ui->setupUi(this);
    fitProgrammeWidth(ui->splitter);
    setupReadouts();
    ui->viewLog->setModel(m_experiment->logger()->logModel());
    PanelBox::followWriteFaults(this, m_experiment->logger());
    // The logger is asked for when a report is made, not captured once here.
    m_restoreFile.reportTo([this] { return m_experiment->logger(); });
    // These links to the experiment's started and finished signals are made before those of the
    // kind's constructor. Qt calls slots in the order they were connected, so at a start the
    // restore file exists before the step signals are wired.
    setupConnections();
    setupPlots();
    ui->templateControlWidget->setExperimentType(int(m_type));
    ui->templateControlWidget->updateTemplateList(QString());
    // The method is virtual, but a call from a constructor reaches this class's version, not an
    // override further down.
    checkChamberType();
}

CompressionExperimentView::CompressionExperimentView(CompressionStaticExperiment *experiment,
                                                     QJsonObject *description, QWidget *parent)
    : CompressionExperimentView(static_cast<AbstractExperiment *>(experiment), ExperimentType::CompressionStatic, description, parent)
{
    StaticCompressionOperation *operation = experiment->staticCompressionOperation();
    // The table edits the operation's own model. What the operator sees is therefore what the
    // loading runs and what settingsSection saves, with no copy to keep in step.
    ui->wgtStaticEditor->setModel(operation->model());
    PanelRows::offerNextStepOf(ui->wgtControlButtons, operation);
    ui->wgtKinematicEditor->hide();
    ui->wgtDrawDownModelEditor->hide();
    ui->wgtMaxPressureModelEditor->hide();

    auto *plot = new DecoratedPlot(this);
    const QString strainTitle = tr("Относительная деформация, %1%2").arg(strEpsilon.toString()).arg(1);
    // The summary series take one point per step end (Rows::StepEnds in CompressionFeeds), so this
    // plot shows the compression curve of finished steps, not the live trace.
    const auto summary = m_curves->plottedPair(QStringLiteral("VerticalDeformRelativeSummary"),
                                               QStringLiteral("VerticalPressureSummary"));
    plot->addXYCurve(summary.first, summary.second, strainTitle, tr("Вертикальное давление, кПа"));
    ui->tabWidget->addTab(plot, tr("Вертикальное давление (%1%2)").arg(strEpsilon.toString()).arg(1));

    // On a start this runs after onExperimentStart, which the shared constructor connected first.
    connect(m_experiment, &ExperimentSequencer::started, this, &CompressionExperimentView::steppedOperationStarted);
    connect(m_experiment, &ExperimentSequencer::finished, this, &CompressionExperimentView::steppedOperationFinished);
    // The toggled link below acts only on a change of the box, so the starting value has to be set
    // by hand. True is what that link gives for an unticked box.
    operation->autoModeExit(true);
    // Every change acts, whoever makes it (the operator, a template, a resume).
    connect(ui->chkSubsidence, &QCheckBox::toggled, operation,
            [operation](bool checked) { operation->autoModeExit(!checked); });
    // Each pause ends in subsidence(), which either adds the soaking rows or asks for the next
    // step itself. Without this link a paused loading would get no next step from the panel.
    connect(operation, &StaticLoadingOperation::pauseEvent, this, &CompressionExperimentView::subsidence);
    setupConsolidation(true);
    // Needs the processor that setupConsolidation has just created, so the two calls cannot change
    // places.
    m_consolidation->followLoading(operation);
}

CompressionExperimentView::CompressionExperimentView(CompressionKinematicExperiment *experiment,
                                                     QJsonObject *description, QWidget *parent)
    : CompressionExperimentView(static_cast<AbstractExperiment *>(experiment), ExperimentType::CompressionKinematic, description, parent)
{
    ui->wgtKinematicEditor->setModel(experiment->kinematicCompressionOperation()->model());
    ui->wgtStaticEditor->hide();
    ui->wgtDrawDownModelEditor->hide();
    ui->wgtMaxPressureModelEditor->hide();
    // This loading is one continuous movement with a single speed and target, so there are no
    // steps for the buttons to advance through.
    ui->wgtControlButtons->setSteppedMode(false);
    ui->chkSubsidence->hide();

    auto *plot = new DecoratedPlot(this);
    // The live pair is plotted here instead of the summary pair of the stepped kinds: a loading
    // without steps has no step ends to collect.
    const auto curve = m_curves->plottedPair(VerticalDeformRelative, VerticalPressure);
    plot->addXYCurve(curve.first, curve.second, tr("Относительная деформация"), tr("Давление, кПа"));
    ui->tabWidget->addTab(plot, tr("Вертикальное давление (%1%2)").arg(strEpsilon.toString()).arg(1));
    setupConsolidation(false);
}

CompressionExperimentView::CompressionExperimentView(CompressionRelaxationExperiment *experiment,
                                                     QJsonObject *description, QWidget *parent)
    : CompressionExperimentView(static_cast<AbstractExperiment *>(experiment), ExperimentType::Relaxation, description, parent)
{
    RelaxationCompressionOperation *operation = experiment->relaxationCompressionOperation();
    // The relaxation table sits in the same widget as the static one. The calls that add, remove
    // and highlight rows through wgtStaticEditor therefore serve both stepped kinds.
    ui->wgtStaticEditor->setModel(operation->model());
    PanelRows::offerNextStepOf(ui->wgtControlButtons, operation);
    ui->wgtKinematicEditor->hide();
    ui->chkSubsidence->show();

    auto *stress = new DecoratedPlot(this);
    stress->addTimeCurve(plotted(VerticalPressure), tr("Время, мин"),
                         tr("Вертикальное напряжение, %1").arg(strKPa.toString(), 0, QLatin1Char(' ')));
    ui->tabWidget->addTab(stress, tr("Вертикальное напряжение (t)"));
    auto *rate = new DecoratedPlot(this);
    // The loading rate is kept under this key, and CompressionFeeds fills the same key from the
    // data file when a test is resumed.
    rate->addTimeCurve(plotted(QStringLiteral("Epsilon3")), tr("Время, мин"),
                       tr("Скорость изменения напряжений, %1/мин").arg(strKPa.toString()));
    ui->tabWidget->addTab(rate, tr("Скорость нагружения (t)"));
    auto *plot = new DecoratedPlot(this);
    const QString strainTitle = tr("Относительная деформация, %1%2").arg(strEpsilon.toString()).arg(1);
    const auto summary = m_curves->plottedPair(QStringLiteral("VerticalDeformRelativeSummary"),
                                               QStringLiteral("VerticalPressureSummary"));
    plot->addXYCurve(summary.first, summary.second, strainTitle, tr("Вертикальное давление, кПа"));
    ui->tabWidget->addTab(plot, tr("Вертикальное давление (%1%2)").arg(strEpsilon.toString()).arg(1));

    // No consolidation tab is set up for this kind, which is why setRestoredState tests
    // m_consolidation before using it.
    connect(m_experiment, &ExperimentSequencer::started, this, &CompressionExperimentView::relaxationOperationStarted);
    connect(m_experiment, &ExperimentSequencer::finished, this,
            &CompressionExperimentView::relaxationOperationFinished);
    connect(operation, &RelaxationCompressionOperation::pauseEvent, this,
            &CompressionExperimentView::subsidenceRelaxation);
    // Every change acts, whoever makes it (the operator, a template, "Очистить",
    // a resume): the box and the armed subsidence never disagree.
    connect(ui->chkSubsidence, &QCheckBox::toggled, operation, [operation](bool state) {
        // A ticked box gives setPaused(false) and setSubsidenceEnabled(true), an unticked one the
        // opposite of both. The two calls belong together; changing one alone would leave the
        // operation in a mixed state.
        operation->setPaused(!state);
        operation->setSubsidenceEnabled(state);
    });
    // Each of these two models holds its value in row 0, column 1. The code that saves, clears and
    // reads the programme relies on that cell.
    ui->wgtMaxPressureModelEditor->setModel(operation->maxPressureModel());
    ui->wgtDrawDownModelEditor->setModel(operation->subsidencePressureModel());
}

CompressionExperimentView::~CompressionExperimentView()
{
    // Frees only the structure of widget pointers. The widgets themselves are children of this
    // panel, and Qt deletes them with it.
    delete ui;
}

void CompressionExperimentView::setupReadouts()
{
    ui->lblDisplayPressure->setTitleAndUnit(tr("Вертикальное давление"), strKPa);
    ui->lblDisplayDeform->setTitleAndUnit(tr("Вертикальная деформация"), strMm);
    ProcessReadouts::show(m_experiment->processVariables(),
                          {{ui->lblDisplayPressure, ProcessReadouts::Value::VerticalPressure},
                           {ui->lblDisplayDeform, ProcessReadouts::Value::VerticalDeform}});
}

void CompressionExperimentView::setupConnections()
{
    PanelRows::connectRunControl(this, ui->wgtControlButtons, m_experiment);
    PanelRows::connectTemplateRow(this, ui->templateControlWidget, ui->wgtControlButtons);
    // QList::value returns a null pointer when the chain has no such entry, hence the tests below.
    // An experiment without an adjustment or parking operation simply leaves its box without
    // effect.
    AbstractOperation *adjustment = m_experiment->initialOperations().value(AbstractCompressionExperiment::Adjustment);
    AbstractOperation *parking = m_experiment->finishingOperations().value(AbstractCompressionExperiment::Parking);
    if (adjustment)
        connect(ui->chkAdjust, &QCheckBox::toggled, adjustment, &AbstractOperation::setEnabled);
    if (parking)
        connect(ui->chkPark, &QCheckBox::toggled, parking, &AbstractOperation::setEnabled);
    // Must stay ahead of the links the kind's constructor adds to the same signal, because the
    // slots run in that order.
    connect(m_experiment, &ExperimentSequencer::started, this, &CompressionExperimentView::onExperimentStart);
    // The record says which force zeros the run took and which loads are its
    // own, however soon it is cut.
    if (ProcessVariables *variables = m_experiment->processVariables())
        connect(variables, &ProcessVariables::unitMarksChanged, this, &CompressionExperimentView::writeExperimentFile);
    connect(m_experiment, &ExperimentSequencer::finished, this, &CompressionExperimentView::onExperimentFinished);
    // The stepped kinds rewrite the restore file at every step change through wireRun. A kinematic
    // loading has no step changes, so the start of the loading itself is the moment that gets
    // recorded.
    if (m_type == ExperimentType::CompressionKinematic) {
        if (AbstractOperation *loading = m_experiment->mainOperations().value(0))
            connect(loading, &AbstractOperation::started, this, &CompressionExperimentView::writeExperimentFile);
        // An instrument error puts the run buttons into their interrupted mode, and the
        // reconnection event below takes them out again. The two links only make sense as a pair.
        if (Instrument *instrument = m_experiment->instrument())
            connect(instrument, &Instrument::errorOccured, this, &CompressionExperimentView::saveCurrentData);
        connect(m_experiment, &ExperimentSequencer::reconnectionEvent, this,
                &CompressionExperimentView::onReconnectionEvent);
    }
}

void CompressionExperimentView::setupPlots()
{
    auto *plot = new DecoratedPlot(this);
    plot->addTimeCurve(plotted(VerticalDeformRelative), tr("Время, мин"),
                       tr("Относительная деформация, %1%2").arg(strEpsilon.toString()).arg(1));
    ui->tabWidget->addTab(plot, tr("Вертикальная деформация (t)"));
}

ExperimentData *CompressionExperimentView::plotted(const QString &name)
{
    return m_curves->plotted(name);
}

ExperimentData *CompressionExperimentView::plottedSeries(const QString &name) const
{
    return m_curves->plottedSeries(name);
}

namespace {

// The columns of the data file that feed the panel's curves.
const PanelCurves::Feeds CompressionFeeds{
    {"VerticalPressure", "VerticalPressure_kPa"},
    {"VerticalDeform", "VerticalDeform_mm"},
    {"VerticalDeformRelative", "VerticalDeform_mm", PanelCurves::Scale::Height},
    {"Epsilon3", "Epsilon3"},
    {"VerticalPressureSummary", "VerticalPressure_kPa", PanelCurves::Scale::None, PanelCurves::Rows::StepEnds},
    {"VerticalDeformSummary", "VerticalDeform_mm", PanelCurves::Scale::None, PanelCurves::Rows::StepEnds},
    {"VerticalDeformRelativeSummary", "VerticalDeform_mm", PanelCurves::Scale::Height, PanelCurves::Rows::StepEnds},
};

} // namespace

void CompressionExperimentView::setupConsolidation(bool clearOnStep)
{
    Q_UNUSED(clearOnStep)
    m_consolidation = new ConsolidationProcessor(m_experiment->specimen(), this);
    // The processor is given the logger's own curve of relative deformation, the quantity the time
    // plot of this panel also shows.
    m_consolidation->setExperimentData(m_experiment->logger()->curve(VerticalDeformRelative));
    // When the processor offers no widget, no tab is added, but the processor stays in place, so
    // following the loading and resuming still have an object to call.
    if (QWidget *widget = m_consolidation->createWidget(this))
        ConsolidationTab::add(ui->tabWidget, widget, tr("Консолидация"));
}

QString CompressionExperimentView::instrumentName() const
{
    Instrument *instrument = m_experiment->instrument();
    // Without an instrument the name is an empty string, so the messages and log lines that begin
    // with it still work.
    return instrument ? instrument->name() : QString();
}

int CompressionExperimentView::delay(int ms) const
{
    // Every wait of the panel passes through here, so one factor shortens them all in proportion
    // and their order stays the same. With a scale of 0.01, a wait of 5000 ms becomes 50 ms.
    // Rounding goes to the nearest millisecond instead of cutting off.
    return int(std::lround(ms * m_delayScale));
}

void CompressionExperimentView::checkChamberType()
{
    ChamberCheck::requireOdometer(this, instrumentName(), m_experiment->processVariables());
}

void CompressionExperimentView::enableExperimentUI()
{
    ui->grpEditor->setEnabled(true);
    ui->groupBox_4->setEnabled(true);
}

void CompressionExperimentView::disableExperimentUI()
{
    ui->grpEditor->setEnabled(false);
    ui->groupBox_4->setEnabled(false);
}

void CompressionExperimentView::on_btnSpecimenView_clicked()
{
    SpecimenViewer::showFor(this, instrumentName(), m_experiment->specimen(), QStringLiteral("loadFrame"));
}

// ---- run events

void CompressionExperimentView::onExperimentStart()
{
    // Cleared at each start. If the flag of an earlier emergency stop survived, a later normal
    // finish would leave its restore file behind.
    m_emergencyStopped = false;
    // A resumed run goes on with the file handed to PanelResume::begin. Creating one here would
    // start a second record for the same test.
    if (!isRestored()) {
        m_restoreFile.create(instrumentName(), m_type);
        writeExperimentFile();
    }
    // One link at a time: with a second one, each emergency stop would run its slot twice.
    if (!m_emergencyConnection)
        m_emergencyConnection = connect(m_experiment, &ExperimentSequencer::emergencyStopEvent, this,
                                        &CompressionExperimentView::onEmergencyStop);
}

void CompressionExperimentView::onExperimentFinished()
{
    // The sequencer reports the end of an emergency-stopped run as a finish
    // too; that test is to be resumed, so its files stay.
    if (!m_emergencyStopped)
        m_restoreFile.removeLater(this, delay(DeleteFileDelayMs), [this] { return m_experiment->isCritical(); });
    // Undone and emptied together: onExperimentStart tests this handle to decide whether the next
    // run needs a new link.
    disconnect(m_emergencyConnection);
    m_emergencyConnection = {};
}

void CompressionExperimentView::onEmergencyStop()
{
    qInfo().noquote() << instrumentName() << "[CompressionExperimentView] experiment emergency stop";
    // Must be set before the finish that follows the stop arrives, because onExperimentFinished
    // reads it to decide whether the restore file may go.
    m_emergencyStopped = true;
    const auto state = m_experiment->state();
    auto disableAll = [](const QList<AbstractOperation *> &operations) {
        for (AbstractOperation *operation : operations)
            operation->setEnabled(false);
    };
    // Only the chains after the current one are disabled, so the sequencer finds nothing more to
    // run once the current chain ends. A stop while preparing blocks loading and finishing; a stop
    // while loading blocks finishing; a stop in any other state disables nothing.
    if (state == ExperimentSequencer::State::Preparing) {
        disableAll(m_experiment->mainOperations());
        disableAll(m_experiment->finishingOperations());
    } else if (state == ExperimentSequencer::State::Running) {
        disableAll(m_experiment->finishingOperations());
    }
    // Written at once, so the record shows where the test stood at the stop and not at the last
    // step change.
    writeExperimentFile();
}

void CompressionExperimentView::saveCurrentData()
{
    // This changes only the buttons and writes no file. The restore file has its own triggers: run
    // start, step changes, unit marks and the emergency stop.
    ui->wgtControlButtons->setCommunicationInterruptedMode(true);
}

void CompressionExperimentView::onReconnectionEvent(int reason)
{
    Q_UNUSED(reason)
    ui->wgtControlButtons->setCommunicationInterruptedMode(false);
}

// Serves the static and the relaxation operation, which share the names nextStep and
// currentStepChanged but are handled as separate types. A null operation, as from a failed cast in
// the caller, is ignored. On a step change the slots run in the order connected here: the row is
// highlighted, the begin time set, then the file written.
template <typename Operation>
void CompressionExperimentView::wireRun(Operation *operation)
{
    // A start after an emergency stop finds the wiring of the first one.
    if (!operation || !m_runConnections.isEmpty())
        return;
    // Ties the button to the operation for the length of a run. The panel's own requests for a
    // next step, made by emitting the same signal, also arrive by this link.
    m_runConnections << connect(ui->wgtControlButtons, &ExperimentControlWidget::nextStepRequested, operation,
                                &Operation::nextStep);
    m_runConnections << connect(operation, &Operation::currentStepChanged, ui->wgtStaticEditor,
                                &SteppedModelEditor::setStepHighlighted);
    // Before the file is written: the file holds the new step's begin time.
    // The step's begin is the moment the loading stamped, as its
    // consolidation's (ConsolidationProcessor::followLoading).
    connect(operation, &Operation::currentStepChanged, this, [this, operation](int step) {
        // The choice is made at compile time. stepBeganAt and continueScanSchedule are called on a
        // static loading only, and a plain if would require the relaxation operation to have them
        // too.
        if constexpr (std::is_base_of<StaticLoadingOperation, Operation>::value) {
            const double began = m_experiment->logger()->elapsedTime(operation->stepBeganAt()).toMinutes();
            // For the step a resume takes up again, take() gives the begin kept from the record;
            // for another step it gives the moment passed in. The step's age thus counts from its
            // first begin and not from the restart.
            setStepBeginTime(m_resumedStepBegin.take(step, began));
            // Passes how many minutes the step has already run. A step that began at minute 120
            // and is taken up at minute 150 hands over 30, while a fresh step hands over nearly 0.
            // The begin time must be set first, since the subtraction uses it.
            operation->continueScanSchedule(
                m_experiment->logger()->elapsedTime(TestClock::now()).toMinutes() - m_stepBeginTime);
        } else {
            setStepBeginTime(
                m_resumedStepBegin.take(step, m_experiment->logger()->elapsedTime(TestClock::now()).toMinutes()));
        }
    });
    m_runConnections << connect(operation, &Operation::currentStepChanged, this,
                                &CompressionExperimentView::writeExperimentFile);
    // The record keeps when the step's load was reached, however soon the
    // step is cut after.
    if constexpr (std::is_base_of<StaticLoadingOperation, Operation>::value)
        m_runConnections << connect(operation, &StaticLoadingOperation::stepLoadReached, this,
                                    &CompressionExperimentView::writeExperimentFile);
}

void CompressionExperimentView::steppedOperationStarted()
{
    // Read before wireRun, which fills the list. Tested afterwards, the list would not be empty
    // even on a first start, and the link for the start delay would never be made.
    const bool wired = !m_runConnections.isEmpty();
    auto *operation = qobject_cast<StaticLoadingOperation *>(m_experiment->mainOperations().value(0));
    wireRun(operation);
    if (operation && !wired)
        m_runConnections << connect(operation, &AbstractOperation::started, this,
                                    &CompressionExperimentView::steppedOperationStartDelay);
}

void CompressionExperimentView::steppedOperationFinished()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_runConnections))
        disconnect(connection);
    // The empty list is the sign by which wireRun knows that the next start must wire again.
    // Without clearing it, the next run would have a dead button and no highlighted row.
    m_runConnections.clear();
}

void CompressionExperimentView::steppedOperationStartDelay()
{
    // The wait counts from the start of the loading operation, not of the experiment, because the
    // preparing operations may run for some time before it.
    PanelRows::holdStart(ui->wgtControlButtons, delay(StartDelayMs));
}

void CompressionExperimentView::relaxationOperationStarted()
{
    wireRun(qobject_cast<RelaxationCompressionOperation *>(m_experiment->mainOperations().value(0)));
}

void CompressionExperimentView::relaxationOperationFinished()
{
    // Taking the links down does not depend on the operation's type, so both stepped kinds share
    // one routine.
    steppedOperationFinished();
}

void CompressionExperimentView::subsidence()
{
    // The loading is the first main operation. value(0) gives null for an empty chain and
    // qobject_cast passes null through, so one test below covers both a missing and a different
    // operation.
    auto *operation = qobject_cast<StaticLoadingOperation *>(m_experiment->mainOperations().value(0));
    if (!operation)
        return;
    SteppedLoadingModel *model = operation->model();
    // Copied before any row is inserted. Both new rows are made from this copy, so they carry the
    // load the specimen stands under at the end of the programme.
    const SteppedLoadingModel::Step last = model->step(model->stepCount() - 1);
    // Water is asked for only at the end of the table: with three steps, numbered 0 to 2, the
    // pause of step 2 qualifies. A pause at an earlier step, or with the box unticked, just moves
    // on to the next step.
    if (ui->chkSubsidence->isChecked() && operation->currentStep() == model->stepCount() - 1) {
        Dialogs::information(this, instrumentName() + QStringLiteral("Выполнение просадки"),
                             tr("Подайте воду, чтобы выполнить просадку.\n Эксперимент продолжится "
                                "автоматически\nпосле нажатия на кнопку ОК."));
        // Both rows go after the last one, wherever the operator has put the
        // table's current row meanwhile.
        const int count = model->stepCount();
        // Same load as the last step, but it ends only by hand, which gives the operator time to
        // bring the water to the specimen.
        SteppedLoadingModel::Step manual = last;
        manual.criterion = StepCells::Manual;
        // insertStep adds a row below the one it is given. In a table of three rows, the manual
        // step becomes row 3 and the repeat of the last step, with its own criterion, row 4. Each
        // row must exist before setStep fills it.
        model->insertStep(model->index(count - 1, 0));
        model->setStep(count, manual);
        model->insertStep(model->index(count, 0));
        model->setStep(count + 1, last);
        // The panel is the timer's context object, so the call is dropped if the panel is
        // destroyed while waiting.
        QTimer::singleShot(delay(SubsidenceRunDelayMs), this, &CompressionExperimentView::subsidenceRun);
    } else {
        // Takes the same way as a press of the operator's button, so it reaches the operation
        // through the link wireRun made.
        emit ui->wgtControlButtons->nextStepRequested();
    }
}

void CompressionExperimentView::subsidenceRelaxation()
{
    auto *operation = qobject_cast<RelaxationCompressionOperation *>(m_experiment->mainOperations().value(0));
    if (!operation)
        return;
    RelaxationLoadingModel *model = operation->model();
    const RelaxationLoadingModel::Step last = model->step(model->stepCount() - 1);
    // Unlike the static kind there is no test for the last row: with the box ticked, the pause of
    // whichever step is running adds the soaking rows.
    if (ui->chkSubsidence->isChecked()) {
        Dialogs::information(this, instrumentName() + QStringLiteral(" Выполнение просадки"),
                             tr(" Выполнение просадки.\nНачните замачивание образца.\n "));
        // The two rows follow the running step, wherever the operator has put
        // the table's current row meanwhile.
        const int current = qBound(-1, operation->currentStep(), model->stepCount() - 1);
        // Both hold the deformation reached, also after an unloading last row.
        RelaxationLoadingModel::Step hold = last;
        hold.targetType = RelaxationLoadingModel::DeformationTarget;
        // A step's deformation is an increment on what has been reached, so zero means stay in
        // place.
        hold.deformation = Length::fromMillimeters(0.0);
        // The hold ends only by hand, when the soaking has begun; the soak after it ends by
        // itself.
        hold.criterion = StepCells::Manual;
        RelaxationLoadingModel::Step soak = hold;
        soak.criterion = StepCells::Stabilisation;
        // The soak uses 3 kPa as its stabilisation parameter over 3600 seconds, that is one hour.
        // Both values must be set, because the copied row may have had another criterion.
        soak.stabilisationPressure = Pressure::fromKilopascals(3.0);
        soak.stabilisationTime = TimeInterval::fromHoursMinutesSeconds(0, 0, 3600);
        model->insertStep(model->index(current, 0));
        model->setStep(current + 1, hold);
        model->insertStep(model->index(current + 1, 0));
        model->setStep(current + 2, soak);
        QTimer::singleShot(delay(SubsidenceRunDelayMs), this, &CompressionExperimentView::subsidenceRun);
    } else {
        emit ui->wgtControlButtons->nextStepRequested();
    }
}

void CompressionExperimentView::subsidenceRun()
{
    // Common end of both soaking branches. By now the new rows are in the table, so the next step
    // is the first of them.
    emit ui->wgtControlButtons->nextStepRequested();
}

// ---- template section

QByteArray CompressionExperimentView::settingsSection() const
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(false);
    // readSection finds these attributes by position: 0 the type, 1 the adjustment, 2 the
    // subsidence, 3 the parking. A new attribute may only go to the end, or older templates would
    // be misread.
    w.writeStartElement(QStringLiteral("CompressionSettings"));
    w.writeAttribute(QStringLiteral("CompressionType"), QString::number(int(m_type)));
    w.writeAttribute(QStringLiteral("LoadframeAdjust"), ui->chkAdjust->isChecked() ? "1" : "0");
    w.writeAttribute(QStringLiteral("Subsidence"), ui->chkSubsidence->isChecked() ? "1" : "0");
    w.writeAttribute(QStringLiteral("ParkLoadframe"), ui->chkPark->isChecked() ? "1" : "0");
    w.writeStartElement(QStringLiteral("CompressionEditor"));
    AbstractOperation *loading = m_experiment->mainOperations().value(0);
    if (m_type == ExperimentType::CompressionStatic) {
        if (auto *operation = qobject_cast<StaticLoadingOperation *>(loading)) {
            TemplateSection::writeStaticSteps(w, operation->model());
        }
    } else if (m_type == ExperimentType::CompressionKinematic) {
        if (auto *operation = qobject_cast<KinematicLoadingOperation *>(loading)) {
            const KinematicLoadingModel *model = operation->model();
            // The single row of this model holds the speed in column 0 and, in column 1, the
            // target as a pair of its kind and its number.
            const double speed = model->data(model->index(0, 0)).toDouble();
            WeightedValue target;
            StepCells::readWeighted(model->data(model->index(0, 1)), &target);
            w.writeAttribute(QStringLiteral("LoadingSpeed"), real(speed));
            w.writeAttribute(QStringLiteral("DeformationType"), QString::number(target.first));
            w.writeAttribute(QStringLiteral("DeformationTarget"), real(target.second));
        }
    } else if (m_type == ExperimentType::Relaxation) {
        if (auto *operation = qobject_cast<RelaxationCompressionOperation *>(loading)) {
            const MaxPressureModel *maxModel = operation->maxPressureModel();
            const MaxPressureModel *drawdown = operation->subsidencePressureModel();
            // Read back as attribute 0 of the editor element, with the drawdown as attribute 1.
            w.writeAttribute(QStringLiteral("CommonMaxCriterion"), real(maxModel->data(maxModel->index(0, 1)).toDouble()));
            w.writeAttribute(QStringLiteral("PressureDrawdawn"), real(drawdown->data(drawdown->index(0, 1)).toDouble()));
            const RelaxationLoadingModel *model = operation->model();
            for (int i = 0; i < model->stepCount(); ++i) {
                const RelaxationLoadingModel::Step s = model->step(i);
                w.writeStartElement(QStringLiteral("Step"));
                // A step has the number at position 0, the type at 1, the target at 2 and the
                // criterion at 3. A timed step adds its duration at 4; a stabilisation step adds
                // its parameter at 4 and its time at 5.
                w.writeAttribute(QStringLiteral("Num"), QString::number(i));
                w.writeAttribute(QStringLiteral("Type"), QString::number(s.targetType));
                // Exactly one of the two attributes is written, so the target stays at position 2
                // either way. The reader tells them apart by the type before it, not by the name.
                if (s.targetType == RelaxationLoadingModel::DeformationTarget)
                    w.writeAttribute(QStringLiteral("Deformation"), real(s.deformation.toMillimeters()));
                else
                    w.writeAttribute(QStringLiteral("PressureRelative"), real(s.pressureRelative));
                w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
                // Whole hours, so that steps of more than a day keep their days.
                if (s.criterion == StepCells::Duration) {
                    w.writeAttribute(QStringLiteral("DurationTime"), s.duration.toTotalHoursString());
                } else if (s.criterion == StepCells::Stabilisation) {
                    w.writeAttribute(QStringLiteral("StabilisationParameter"),
                                     real(s.stabilisationPressure.toKilopascals()));
                    w.writeAttribute(QStringLiteral("StabilisationTime"),
                                     s.stabilisationTime.toTotalHoursString());
                }
                w.writeEndElement();
            }
        }
    }
    // Closes the editor element, which is written even when the operation has another type; it is
    // then empty. The next call closes the section.
    w.writeEndElement();
    w.writeEndElement();
    return bytes;
}

void CompressionExperimentView::getExperimentSettings(QString filename)
{
    qInfo().noquote() << instrumentName() << "[CompressionExperimentView] CompressionGetSettings";
    // The signal goes out only after a successful write, so listeners do not take up a template
    // that was not stored.
    if (TemplateSection::appendToTemplate(filename, settingsSection(), instrumentName(), Tag))
        emit settingsStored(filename);
}

void CompressionExperimentView::clearExperimentSettings()
{
    AbstractOperation *loading = m_experiment->mainOperations().value(0);
    if (m_type == ExperimentType::CompressionStatic || m_type == ExperimentType::Relaxation) {
        int rows = 0;
        if (auto *operation = qobject_cast<StaticLoadingOperation *>(loading))
            rows = operation->model()->stepCount();
        else if (auto *operation = qobject_cast<RelaxationCompressionOperation *>(loading))
            rows = operation->model()->stepCount();
        // From the bottom up: removing a row shifts those below it, so the row numbers still to
        // come stay valid. The count is taken once, before the first removal.
        for (int row = rows - 1; row >= 0; --row)
            ui->wgtStaticEditor->removeStep(row);
        if (m_type == ExperimentType::Relaxation) {
            if (auto *operation = qobject_cast<RelaxationCompressionOperation *>(loading)) {
                // Both limits go back to 150. They stand outside the step table, so removing the
                // rows leaves them untouched.
                operation->maxPressureModel()->setData(operation->maxPressureModel()->index(0, 1), 150, Qt::EditRole);
                operation->subsidencePressureModel()->setData(operation->subsidencePressureModel()->index(0, 1), 150,
                                                              Qt::EditRole);
            }
        }
    } else if (m_type == ExperimentType::CompressionKinematic) {
        if (auto *operation = qobject_cast<KinematicLoadingOperation *>(loading)) {
            KinematicLoadingModel *model = operation->model();
            const Specimen *specimen = m_experiment->specimen();
            // The default speed comes from the specimen. Without one, the speed stays as it was
            // and only the target is reset.
            if (specimen)
                model->setData(model->index(0, 0), specimen->loadingSpeed().toMillimetersPerMinute(), Qt::EditRole);
            model->setData(model->index(0, 1), StepCells::weighted(1, 15.0), Qt::EditRole);
        }
    }
    // Unticking a ticked box also acts on the operations through the toggled links, so adjustment,
    // parking and subsidence go off along with the display.
    ui->chkAdjust->setChecked(false);
    ui->chkSubsidence->setChecked(false);
    ui->chkPark->setChecked(false);
}

void CompressionExperimentView::setExperimentSettings(QString filename)
{
    qInfo().noquote() << instrumentName() << "[CompressionExperimentView] CompressionSetSettings" << filename;
    // Reading adds rows to the table, so it has to start empty; otherwise the steps of the
    // previous programme would mix with the new ones.
    clearExperimentSettings();
    // A read that fails halfway may already have set boxes and added rows. Clearing again leaves
    // an empty programme instead of half of one.
    if (!TemplateSection::readFile(this, instrumentName(), filename, QStringLiteral("CompressionSettings"),
                                   [this](QXmlStreamReader &xml) { return readSection(xml); }, Tag))
        clearExperimentSettings();
}

bool CompressionExperimentView::readSection(QXmlStreamReader &xml)
{
    const Attributes section{xml.attributes()};
    // Four attributes, or five in a section of the double panel's frame
    // (the swelling box last).
    if (!TemplateSection::require(xml, section, 4, tr("Неверные параметры испытания")))
        return false;
    const int adjust = section.integer(1);
    // The type must be the panel's own: the steps of another kind have different attributes at the
    // same positions. This is checked before any box or row is touched.
    if (adjust < 0 || adjust > 1 || section.integer(0) != int(m_type)) {
        xml.raiseError(tr("Неверные параметры испытания"));
        return false;
    }
    // From here on the panel changes. Each box that changes also switches its operation through
    // the toggled links.
    ui->chkAdjust->setChecked(adjust != 0);
    ui->chkSubsidence->setChecked(section.integer(2) != 0);
    ui->chkPark->setChecked(section.integer(3) != 0);

    nextSignificant(xml);
    // The double panel's swelling programme has no place here.
    if (xml.isStartElement() && xml.name() == QLatin1String("DeformEditor")) {
        // Skipping ends on the closing tag of the skipped element, so one more move is needed to
        // reach the loading editor.
        xml.skipCurrentElement();
        nextSignificant(xml);
    }
    // A section without a loading editor is accepted as long as the XML itself is sound: the boxes
    // are set and the programme stays as clearing left it.
    if (!xml.isStartElement() || xml.name() != QLatin1String("CompressionEditor"))
        return !xml.hasError();
    const Attributes editor{xml.attributes()};
    AbstractOperation *loading = m_experiment->mainOperations().value(0);
    if (m_type == ExperimentType::CompressionKinematic) {
        auto *operation = qobject_cast<KinematicLoadingOperation *>(loading);
        if (!operation || !TemplateSection::require(xml, editor, 3, tr("Неверные параметры испытания")))
            return false;
        KinematicLoadingModel *model = operation->model();
        model->setData(model->index(0, 0), editor.number(0), Qt::EditRole);
        // Kind and target go into the cell as one pair, the form in which settingsSection takes
        // them out. The speed before them is attribute 0.
        model->setData(model->index(0, 1), StepCells::weighted(editor.integer(1), editor.number(2)), Qt::EditRole);
        return true;
    }
    // The static editor element has no attributes of its own to check, so its steps are read
    // straight away.
    if (m_type == ExperimentType::CompressionStatic)
        return readStaticSteps(xml);
    auto *operation = qobject_cast<RelaxationCompressionOperation *>(loading);
    if (!operation || !TemplateSection::require(xml, editor, 2, tr("Неверные параметры испытания")))
        return false;
    operation->maxPressureModel()->setData(operation->maxPressureModel()->index(0, 1), editor.number(0), Qt::EditRole);
    operation->subsidencePressureModel()->setData(operation->subsidencePressureModel()->index(0, 1), editor.number(1),
                                                  Qt::EditRole);
    return readRelaxationSteps(xml);
}

bool CompressionExperimentView::readStaticSteps(QXmlStreamReader &xml)
{
    auto *operation = qobject_cast<StaticLoadingOperation *>(m_experiment->mainOperations().value(0));
    if (!operation)
        return false;
    // Rows are added through the editor widget and then filled in the model, so the table goes
    // through the same path as when the operator adds a step.
    return TemplateSection::readStaticSteps(xml, operation->model(), [this] { ui->wgtStaticEditor->addStep(); });
}

bool CompressionExperimentView::readRelaxationSteps(QXmlStreamReader &xml)
{
    // Not tested for null, because readSection has already made the same cast with success before
    // it calls this.
    auto *operation = qobject_cast<RelaxationCompressionOperation *>(m_experiment->mainOperations().value(0));
    RelaxationLoadingModel *model = operation->model();
    nextSignificant(xml);
    for (int i = 0; xml.isStartElement() && xml.name() == QLatin1String("Step"); ++i) {
        const Attributes a{xml.attributes()};
        // With fewer than four attributes there is no criterion to read. The value -1 then leads
        // to a need of four, so a step with three attributes is refused by the check below and not
        // read past its end.
        const int criterion = a.size() >= 4 ? a.integer(3) : -1;
        const int needed = criterion == StepCells::Duration ? 5 : criterion == StepCells::Stabilisation ? 6 : 4;
        if (!TemplateSection::require(xml, a, needed, tr("Неверные параметры шага %1").arg(i + 1)))
            return false;
        // Row i is the row just added only because the table was empty at the start. Taking the
        // step from the model afterwards keeps a new row's own values for whatever the file does
        // not give.
        ui->wgtStaticEditor->addStep();
        RelaxationLoadingModel::Step s = model->step(i);
        s.targetType = a.integer(1);
        if (s.targetType == RelaxationLoadingModel::DeformationTarget)
            s.deformation = Length::fromMillimeters(a.number(2));
        else if (s.targetType == RelaxationLoadingModel::RelativeTarget)
            s.pressureRelative = a.number(2);
        s.criterion = criterion;
        if (criterion == StepCells::Duration) {
            // The time is taken as the last attribute: position 4 for a timed step, position 5 for
            // a stabilisation step.
            s.duration = TimeInterval::fromString(a.last().toString());
        } else if (criterion == StepCells::Stabilisation) {
            s.stabilisationPressure = Pressure::fromKilopascals(a.number(4));
            s.stabilisationTime = TimeInterval::fromString(a.last().toString());
        }
        model->setStep(i, s);
        nextSignificant(xml);
        // A step is an empty element, which the reader reports as a start and an end. The first
        // move lands on its end, this one on the next step or on the end of the editor, and the
        // latter ends the loop.
        if (xml.isEndElement())
            nextSignificant(xml);
    }
    return !xml.hasError();
}

// ---- restore file

ExperimentManager::Experiment CompressionExperimentView::restoreStatus(const QDateTime &now) const
{
    // The head is common to all kinds. What follows adds the part of the kind: the running step
    // for the stepped ones, the target for the kinematic one.
    ExperimentManager::Experiment s =
        PanelStatus::head(*m_experiment, instrumentName(), m_type, m_restoreFile, m_stepBeginTime, now);
    AbstractOperation *loading = m_experiment->mainOperations().value(0);
    if (m_type == ExperimentType::CompressionStatic) {
        if (auto *operation = qobject_cast<StaticLoadingOperation *>(loading))
            PanelStatus::setRunningStep(&s, *operation);
    } else if (m_type == ExperimentType::CompressionKinematic) {
        if (auto *operation = qobject_cast<KinematicLoadingOperation *>(loading))
            PanelStatus::setKinematicTarget(&s, *operation->model());
    } else if (m_type == ExperimentType::Relaxation) {
        if (auto *operation = qobject_cast<RelaxationCompressionOperation *>(loading))
            PanelStatus::setRunningStep(&s, *operation->model(), operation->currentStep());
    }
    return s;
}

void CompressionExperimentView::writeExperimentFile()
{
    // The path is empty before the first start or resume. Signals such as a change of the unit
    // marks can come that early, and there is nothing to write to yet.
    if (!m_restoreFile.isEmpty())
        m_restoreFile.write(restoreStatus(TestClock::now()), m_type, settingsSection(), instrumentName());
}

// How much of a kinematic target is left after the deformation already reached. setRestoredState
// puts the result only into the log and gives the loading the full target. Without a valid
// deformation the target comes back unchanged.
double CompressionExperimentView::remainingKinematicTarget(int kind, double target, const Length &deform,
                                                          const Length &height)
{
    if (!deform.isValid())
        return target;
    if (kind == KinematicRowModel::Millimeters)
        return target - deform.toMillimeters();
    // A target in percent is turned into millimetres, reduced and turned back. For a height of 20
    // mm, a target of 15 % and 1 mm reached: 15 % is 3 mm, 2 mm remain, and the result is 10 %.
    const double h = height.toMillimeters();
    return ((h * target / 100.0) - deform.toMillimeters()) / h * 100.0;
}

void CompressionExperimentView::restoreError()
{
    // Only informs the operator. The caller has to return by itself, so that the start is not
    // armed for a test that cannot go on.
    PanelBox::warning(this, instrumentName() + QStringLiteral("Ошибка"),
                      QStringLiteral("Невозможно восстановить состояние компрессионного эксперимента. Операция прервана"));
}

void CompressionExperimentView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (!r_experiment)
        return;
    // A working copy, because the next line overwrites its time. The caller's own record is still
    // needed at the finish, where its unfinished mark is taken off.
    ExperimentManager::Experiment record = *r_experiment;
    record.timeReal = PanelResume::begin(this, m_experiment, record, &m_restoreFile);
    if (m_consolidation)
        m_consolidation->resumeAt(record.timeReal, record.stepBeginTime, record.loadArrival());
    // Kept for the first step change after the restart, where wireRun's slot takes it out. Only a
    // run cut during its loading has a step to continue.
    if (record.state == 2)
        m_resumedStepBegin.keep(record.step, record.stepBeginTime);
    // Comes before the operations are touched: the recorded step is checked against the rows
    // loaded here, and the changes below would be lost if the programme were read after them.
    setExperimentSettings(PanelRestoreFile::folder() + QLatin1Char('/') + record.templateName);
    if (restoreStateError()) {
        restoreError();
        return;
    }
    // A record without a positive time is treated as starting at zero.
    m_curves->showFirstRun(CompressionFeeds, m_experiment->specimen(), ResumeTime::dataFilePath(record.protocolName),
                           record.timeReal > 0.0 ? record.timeReal : 0.0);
    m_curves->feedStepRows(m_consolidation, VerticalDeformRelative, VerticalPressure);

    AbstractOperation *loading = m_experiment->mainOperations().value(0);
    auto disableAll = [](const QList<AbstractOperation *> &operations) {
        for (AbstractOperation *operation : operations)
            operation->setEnabled(false);
    };
    // A stepped loading resumes at the record's step, the steps before it done.
    auto resumeAtStep = [&](auto *operation) {
        // The recorded step must exist in the table just read: a record that points to row 5 of a
        // three-row programme is refused. The preparation is disabled only after this check, so a
        // refusal leaves it enabled.
        if (!ResumeTime::stepInTable(record.step, operation->model()->stepCount())) {
            setRestoreStateError(true);
            restoreError();
            return false;
        }
        disableAll(m_experiment->initialOperations());
        PanelResume::resumeAtStep(operation, ui->wgtStaticEditor, record.step);
        return true;
    };
    // A step that runs for a time has only what is left of it to run.
    auto shortenTimedStep = [&](auto *operation, auto left) {
        // A step of one hour that was cut after 40 minutes gets 20 minutes. The function passed as
        // left does the subtraction in the time type of the operation, which differs between the
        // static and the relaxation table.
        PanelResume::shortenTimedStep(operation, record.step, record.timeReal, record.stepBeginTime,
                                      m_experiment->logger(), left);
    };
    // State 2 is a run cut during its loading, state 3 one cut during its finishing. For any other
    // value no operation is disabled, and the test begins again with its preparation.
    if (record.state == 2) {
        // The deformation goes on from where the frame stands.
        PanelResume::continueDeformations(m_experiment->processVariables(), record, true, false);
        if (m_type == ExperimentType::CompressionStatic) {
            auto *operation = qobject_cast<StaticLoadingOperation *>(loading);
            if (!resumeAtStep(operation))
                return;
            // The moment the load was reached is handed over as well, so the continued step does
            // not count as one whose load is still being applied.
            operation->keepLoadReached(record.step, record.loadArrival());
            shortenTimedStep(operation, ResumeTime::remainingDuration);
        } else if (m_type == ExperimentType::Relaxation) {
            auto *operation = qobject_cast<RelaxationCompressionOperation *>(loading);
            if (!resumeAtStep(operation))
                return;
            // The deformation counts from the first run's zero: the steps
            // before this one have done their increments.
            operation->setTargetDeform(operation->deformBefore(record.step));
            shortenTimedStep(operation, ResumeTime::remainingInterval);
        } else if (m_type == ExperimentType::CompressionKinematic) {
            // The specimen is already under load, so the preparation must not run a second time.
            disableAll(m_experiment->initialOperations());
            // The deformation counts from the first run's zero, and the
            // loading compares it with its target as it stands: the target
            // stays the one of the programme.
            const Specimen *specimen = m_experiment->specimen();
            qInfo().noquote() << instrumentName() << "[CompressionExperimentView] kinematic target"
                              << record.stabilisationParameter << "kind" << record.stabilisationType << "left"
                              << remainingKinematicTarget(record.stabilisationType, record.stabilisationParameter,
                                                          record.verticalDeform,
                                                          specimen ? specimen->height() : Length(0.0));
            if (auto *operation = qobject_cast<KinematicLoadingOperation *>(loading)) {
                // The recorded target replaces the one read from the template. A negative kind
                // means the record holds none, and the template's target stays.
                if (record.stabilisationType >= 0)
                    operation->model()->setData(operation->model()->index(0, 1),
                                                StepCells::weighted(record.stabilisationType,
                                                                    record.stabilisationParameter),
                                                Qt::EditRole);
            }
        }
    } else if (record.state == 3) {
        // Preparation and loading are done, so only the finishing operations are left to run.
        disableAll(m_experiment->initialOperations());
        disableAll(m_experiment->mainOperations());
    }
    // Holds the caller's pointer, not the copy, so that record must live until the experiment has
    // finished.
    connect(m_experiment, &ExperimentSequencer::finished, this, [r_experiment] { r_experiment->setUnfinished(false); });
    // Last of the preparations: by now the step, the remaining time and the enabled operations are
    // final. The early returns above all leave before this point.
    PanelResume::startWhenAsked(this, m_experiment, record);
    // The programme is locked until the start, because the step number and the shortened time set
    // above refer to its present rows. The started signal lifts the lock again.
    disableExperimentUI();
    connect(m_experiment, &ExperimentSequencer::started, this, &CompressionExperimentView::enableExperimentUI);
}
