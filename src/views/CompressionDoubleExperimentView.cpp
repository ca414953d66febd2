/*
 * Runs the operator's panel of a compression test with one or two loading frames. Widgets and run
 * state sit in m_frames, and the paired slots pass their frame number, 0 or 1, to one shared
 * method. The experiment's started and finished signals wire and unwire a run, while step changes
 * and a timer call writeExperimentFile(), which records both frames and their programmes.
 * restoreFrame() reads such a record back, loads the programme through the same reader as the
 * operator's templates, and then arranges the start.
 */
#include "CompressionDoubleExperimentView.h"
#include "ui_CompressionDoubleExperimentView.h"

#include "CompressionDoubleExperiment.h"
#include "ChamberCheck.h"
#include "ConsolidationProcessor.h"
#include "ConsolidationTab.h"
#include "DecoratedPlot.h"
#include "DeformModel.h"
#include "DeformOperation.h"
#include "Dialogs.h"
#include "ExperimentData.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentGuard.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadAdjustOperation.h"
#include "Logger.h"
#include "PanelBox.h"
#include "PanelCurves.h"
#include "PanelResume.h"
#include "PanelRows.h"
#include "PanelStatus.h"
#include "ProcessReadouts.h"
#include "ProcessVariables.h"
#include "ReadoutTexts.h"
#include "RestoreFileNames.h"
#include "RestoreFileWriter.h"
#include "ResumeTime.h"
#include "SetupKeys.h"
#include "Specimen.h"
#include "SpecimenResetDialog.h"
#include "SpecimenViewer.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TemplateDraft.h"
#include "TemplateSection.h"
#include "TestClock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutexLocker>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

using Measurements::Length;
using Measurements::Pressure;
using Measurements::TimeInterval;
using Measurements::TimeLongInterval;
using TemplateSection::Attributes;
using TemplateSection::nextSignificant;
using State = ExperimentChain::State;

namespace {

const QString Tag = QStringLiteral("CompressionDoubleExperimentView");
// Compared with the selector's current text in advanceTarget() and setSwelling(), while
// applyCompressionType() goes by index 0. The text of the selector's first entry in the form has
// to stay equal to this one, or the two ways of asking disagree.
const QString StaticText = QStringLiteral("Статическая компрессия");
// These names are the keys of the logger's curves. setupPlots() and specimenReset() look the
// series up by them, and DoubleFrameFeeds spells the same names out for a resumed test, so a
// renamed curve has to change in both places.
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");
const QString VerticalPressureSummary = QStringLiteral("VerticalPressureSummary");
const QString VerticalDeformRelativeSummary = QStringLiteral("VerticalDeformRelativeSummary");

QString real(double value)
{
    return RestoreFileWriter::formatReal(value);
}

// The pointers are used without a check, so the lists must not hold null entries.
void setAllEnabled(const QList<AbstractOperation *> &operations, bool enabled)
{
    for (AbstractOperation *operation : operations)
        operation->setEnabled(enabled);
}

// "первом" / "второй" and the like: the ordinal of a frame in a text.
QString ordinal(int frame, const char *first, const char *second)
{
    return QString::fromUtf8(frame == 0 ? first : second);
}

} // namespace

// ---- construction

CompressionDoubleExperimentView::CompressionDoubleExperimentView(CompressionDoubleExperiment *experiment, int unused,
                                                                 QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(description, parent)
    , ui(new Ui_CompressionDoubleExperimentView)
    , m_experiment(experiment)
    , m_restoreFile(Tag)
{
    Q_UNUSED(unused)
    ui->setupUi(this);
    // Fills the frame table from the form's widgets, which exist only after setupUi(). The set-up
    // calls further down reach the widgets through this table, so it has to be filled before them.
    setupFrameWidgets();
    // Each frame's programme scrolls where the tab is lower than it: a long
    // message in its log does not push the plots and run buttons beside it
    // off the tab.
    fitProgrammeWidth(ui->splitterFirst);
    fitProgrammeWidth(ui->splitterSecond);
    ui->viewLog->setModel(m_experiment->logger()->logModel());
    ui->viewLogSecond->setModel(m_experiment->loggerSecond()->logModel());
    PanelBox::followWriteFaults(this, m_experiment->logger());
    PanelBox::followWriteFaults(this, m_experiment->loggerSecond());
    // Handed over as a function, so the first frame's logger is looked up when it is called and
    // not at this moment.
    m_restoreFile.reportTo([this] { return m_experiment->logger(); });
    // Both frames begin with static loading (setupEditors() sets type 0), so the kinematic editors
    // start hidden.
    ui->wgtFirstKinematicEditor->hide();
    ui->wgtSecondKinematicEditor->hide();

    Instrument *instrument = m_experiment->instrument();
    // No instrument counts like one with a single frame. The second tab goes, and the second chain
    // is marked finished, so that frameFinished() and disableExperimentUI() see a frame that has
    // ended. The second frame's editors, plots and connections are then not set up below.
    if (!instrument || instrument->type() != int(InstrumentModel::DoubleFrame)) {
        ui->tabCompression->removeTab(1);
        ui->tabCompression->setTabBarAutoHide(true);
        m_secondFrameAbsent = true;
        m_experiment->setStateSecond(State::Finished);
    }

    // The timer is only prepared here. frameStarted() starts it, and one timer serves both frames
    // because one record holds both.
    m_restoreTimer.setInterval(RestoreIntervalMs);
    connect(&m_restoreTimer, &QTimer::timeout, this, &CompressionDoubleExperimentView::writeExperimentFile);
    // The record says which force zeros each frame took and which loads it
    // set, however soon it is cut.
    for (int frame = 0; frame < 2; ++frame) {
        // The loop covers the second frame even where its tab was removed, so a frame without
        // process variables is passed over.
        if (ProcessVariables *variables = frameVariables(frame))
            connect(variables, &ProcessVariables::unitMarksChanged, this,
                    &CompressionDoubleExperimentView::writeExperimentFile);
    }
    if (instrument)
        connect(instrument, &Instrument::errorOccured, this, &CompressionDoubleExperimentView::saveCurrentData);
    connect(m_experiment, &AbstractDoubleExperiment::reconnectionEvent, this,
            &CompressionDoubleExperimentView::onReconnectionEvent);

    // The editors come first because they give the widgets their models and settle which
    // operations are enabled. The plots create the processor that restoreFrame() later resumes,
    // and the connections then link the operations to the buttons.
    setupFirstEditors();
    setupFirstPlots();
    setupFirstReadouts();
    setupFirstConnections();
    if (!m_secondFrameAbsent) {
        setupSecondEditors();
        setupSecondPlots();
        setupSecondReadouts();
        setupSecondConnections();
    }
    checkChamberType();
    // Comes after the set-up because it adds rows to the loading model that setupEditors() has
    // attached to the editor and wired for the record.
    applyWizardPreset();
}

CompressionDoubleExperimentView::~CompressionDoubleExperimentView()
{
    delete ui;
}

// This table is what lets one method serve both frames. A widget that the shared methods use needs
// an entry in both halves, since they address it only by the frame number.
void CompressionDoubleExperimentView::setupFrameWidgets()
{
    Frame &a = m_frames[0];
    a.plotTabs = ui->tabWidgetFirst;
    a.compressionSelector = ui->cmb_firstCompressionType;
    a.deformEditor = ui->wgtFirstDeformEditor;
    a.staticEditor = ui->wgtFirstStaticEditor;
    a.kinematicEditor = ui->wgtFirstKinematicEditor;
    a.subsidence = ui->chkSubsidenceFirst;
    a.thawing = ui->chkThawingFirst;
    a.swelling = ui->chkSwellingFirst;
    a.adjust = ui->chkAdjustFirst;
    a.park = ui->chkParkLoadFirst;
    a.editorGroup = ui->grpEditorFirst;
    a.modeGroup = ui->grpModeOptions;
    a.automationGroup = ui->grpAutomation;
    a.controlGroup = ui->grpControlFirst;
    a.log = ui->viewLog;
    a.templates = ui->templateControlFirstWidget;
    a.buttons = ui->wgtFirstControlButtons;
    a.pressure = ui->lblDisplayPressureFirst;
    a.deform = ui->lblDisplayDeformFirst;

    Frame &b = m_frames[1];
    b.plotTabs = ui->tabWidgetSecond;
    b.compressionSelector = ui->cmb_secondCompressionType;
    b.deformEditor = ui->wgtSecondDeformEditor;
    b.staticEditor = ui->wgtSecondStaticEditor;
    b.kinematicEditor = ui->wgtSecondKinematicEditor;
    b.subsidence = ui->chkSubsidenceSecond;
    b.thawing = ui->chkThawingSecond;
    b.swelling = ui->chkSwellingSecond;
    b.adjust = ui->chkAdjustSecond;
    b.park = ui->chkParkLoadSecond;
    b.editorGroup = ui->grpEditorSecond;
    b.modeGroup = ui->grpSecondModeOptions;
    b.automationGroup = ui->grpAutomationSecond;
    b.controlGroup = ui->grpControlSecond;
    b.log = ui->viewLogSecond;
    b.templates = ui->templateControlSecondWidget;
    b.buttons = ui->wgtSecondControlButtons;
    b.pressure = ui->lblDisplayPressureSecond;
    b.deform = ui->lblDisplayDeformSecond;
}

void CompressionDoubleExperimentView::setupFirstEditors() { setupEditors(0); }
void CompressionDoubleExperimentView::setupSecondEditors() { setupEditors(1); }
void CompressionDoubleExperimentView::setupFirstPlots() { setupPlots(0); }
void CompressionDoubleExperimentView::setupSecondPlots() { setupPlots(1); }
void CompressionDoubleExperimentView::setupFirstReadouts() { setupReadouts(0); }
void CompressionDoubleExperimentView::setupSecondReadouts() { setupReadouts(1); }
void CompressionDoubleExperimentView::setupFirstConnections() { setupConnections(0); }
void CompressionDoubleExperimentView::setupSecondConnections() { setupConnections(1); }

// Gives the three editors the models of the frame's operations. The operations are looked up by
// cast and may be null, in which case that editor stays without a model. The frame is left with
// static loading enabled and kinematic loading disabled, which matches compression type 0, before
// the experiment type adds its own settings.
void CompressionDoubleExperimentView::setupEditors(int frame)
{
    Frame &f = m_frames[frame];
    StaticLoadingOperation *loading = loadingOperation(frame);
    KinematicLoadingOperation *kinematic = kinematicOperation(frame);
    DeformOperation *deform = deformOperation(frame);
    if (deform)
        f.deformEditor->setModel(deform->model());
    if (loading)
        f.staticEditor->setModel(loading->model());
    if (kinematic)
        f.kinematicEditor->setModel(kinematic->model());
    if (loading) {
        // A change of a running frame's steps (the operator's, the thawing's
        // rows) goes into the record at once: a program killed meanwhile,
        // while a prompt waits too, resumes with the steps as changed.
        const auto keep = [this, frame] {
            // Edits of an idle frame, such as clearFrame() removing rows, write nothing. The flag
            // is set in experimentStart() and cleared in experimentFinished().
            if (m_frames[frame].running)
                writeExperimentFile();
        };
        SteppedLoadingModel *model = loading->model();
        connect(model, &QAbstractItemModel::dataChanged, this, keep);
        connect(model, &QAbstractItemModel::rowsInserted, this, keep);
        connect(model, &QAbstractItemModel::rowsRemoved, this, keep);
        loading->setEnabled(true);
    }
    if (kinematic)
        kinematic->setEnabled(false);
    f.compressionType = 0;
    // Runs after the models are attached: for a frozen soil it may add the first step through the
    // static editor.
    applyExperimentType(frame);
}

// Builds the two plots, the processing and their tabs, at construction and again on every reset of
// the frame. The curves object is made once and kept, so the new plots draw from the same series,
// which specimenReset() has cleared before.
void CompressionDoubleExperimentView::setupPlots(int frame)
{
    Frame &f = m_frames[frame];
    // A rebuild replaces the previous set and its links.
    delete f.timePlot;
    delete f.xyPlot;
    delete f.processorWidget;
    delete f.processor;
    Logger *logger = frameLogger(frame);
    if (!f.curves)
        f.curves = new PanelCurves(logger, this);
    auto *timePlot = new DecoratedPlot(this);
    auto *xyPlot = new DecoratedPlot(this);
    // The processing follows what the run measures, the plots the whole test.
    ExperimentData *measured = logger->curve(VerticalDeformRelative);
    ExperimentData *relative = f.curves->plotted(VerticalDeformRelative);
    // The pair comes back in the order of the names asked for: the deformation first, the pressure
    // second.
    const auto summary = f.curves->plottedPair(VerticalDeformRelativeSummary, VerticalPressureSummary);
    ExperimentData *pressureSummary = summary.second;
    ExperimentData *relativeSummary = summary.first;
    auto *processor = new ConsolidationProcessor(frameSpecimen(frame), this);
    processor->followLoading(loadingOperation(frame));
    const QString strainTitle = tr("Относительная деформация, %1%2").arg(strEpsilon.toString()).arg(1);
    // Captures copies of the pointers, because the lambda runs at the start of a test, long after
    // this method has returned. detach undoes the same three links with the same series, so a
    // change to one of the two belongs in the other as well.
    auto attach = [=] {
        processor->setExperimentData(measured);
        xyPlot->addXYCurve(relativeSummary, pressureSummary, strainTitle, tr("Вертикальное давление, кПа"));
        timePlot->addTimeCurve(relative, tr("Время, мин"), strainTitle);
    };
    auto detach = [=] {
        processor->detachExperimentData(measured);
        xyPlot->disconnectXYSeries(relativeSummary, pressureSummary);
        timePlot->disconnectTimeSeries(relative);
    };
    if (frame == 0) {
        // The processor is the context object of both connections. Deleting it in a rebuild cuts
        // them, so a later start does not reach the old plots that the lambdas captured and that
        // were deleted along with it.
        connect(m_experiment, &AbstractDoubleExperiment::started, processor, attach);
        connect(m_experiment, &AbstractDoubleExperiment::finished, processor, detach);
    } else {
        connect(m_experiment, &AbstractDoubleExperiment::startedSecond, processor, attach);
        connect(m_experiment, &AbstractDoubleExperiment::finishedSecond, processor, detach);
    }
    QWidget *widget = processor->createWidget(this);
    f.plotTabs->addTab(timePlot, tr("Вертикальная деформация (t)"));
    f.plotTabs->addTab(xyPlot, tr("Вертикальное давление (%1%2)").arg(strEpsilon.toString()).arg(1));
    f.timePlot = timePlot;
    f.xyPlot = xyPlot;
    f.processor = processor;
    // A processor without a widget gets no tab; the null kept here makes the delete in the next
    // rebuild do nothing.
    f.processorWidget = widget ? ConsolidationTab::add(f.plotTabs, widget, tr("Консолидация")) : nullptr;
}

void CompressionDoubleExperimentView::setupReadouts(int frame)
{
    m_frames[frame].pressure->setTitleAndUnit(tr("Вертикальное давление"), strKPa);
    m_frames[frame].deform->setTitleAndUnit(tr("Вертикальная деформация"), strMm);
    // The second frame is the instrument's second loading axis.
    using ProcessReadouts::Value;
    // The second frame's pressure and deformation therefore come from the shear channels.
    // frameStatus() uses the same mapping when it writes the record, and the two have to agree, or
    // a record would hold other values than the panel shows.
    const bool first = frame == 0;
    ProcessReadouts::show(frameVariables(frame),
                          {{m_frames[frame].pressure, first ? Value::VerticalPressure : Value::ShearPressure},
                           {m_frames[frame].deform, first ? Value::VerticalDeform : Value::ShearDeform}});
}

// Links one frame's operations, boxes and buttons for the life of the panel. Links that belong to
// a single run are made in frameStarted() instead and cut by unwireRun(). Both frames take the
// same path here, with the member pointers chosen by frame, so that each signal arrives with the
// right frame number.
void CompressionDoubleExperimentView::setupConnections(int frame)
{
    Frame &f = m_frames[frame];
    const bool first = frame == 0;
    auto next = first ? &CompressionDoubleExperimentView::nextOperation
                      : &CompressionDoubleExperimentView::nextOperationSecond;
    AbstractOperation *deform = initialOperations(frame).value(CompressionDoubleExperiment::Swelling);
    AbstractOperation *adjust = initialOperations(frame).value(CompressionDoubleExperiment::Adjustment);
    AbstractOperation *park = finishingOperations(frame).value(CompressionDoubleExperiment::Parking);
    // The end of the swelling and of the adjustment moves the "next step" button on to the
    // following operation. The end of the parking calls the same slot without effect, since
    // advanceTarget() changes nothing once the target is a loading.
    for (AbstractOperation *operation : {deform, adjust, park}) {
        if (operation)
            connect(operation, &AbstractOperation::finished, this, next);
    }
    // The box switches the operation directly. A start therefore finds the operation as the box
    // stands, provided the two agree to begin with, which applyBoxes() sees to after a reset.
    if (adjust)
        connect(f.adjust, &QCheckBox::toggled, adjust, &AbstractOperation::setEnabled);
    if (park)
        connect(f.park, &QCheckBox::toggled, park, &AbstractOperation::setEnabled);
    connect(f.thawing, &QCheckBox::toggled, this,
            first ? &CompressionDoubleExperimentView::setThawingFirst
                  : &CompressionDoubleExperimentView::setThawingSecond);
    ExperimentControlWidget *buttons = f.buttons;
    // The one guard both frames' runs share.
    auto *guard = m_experiment->findChild<InstrumentGuard *>(QString(), Qt::FindDirectChildrenOnly);
    connect(buttons, &ExperimentControlWidget::startRequested, m_experiment,
            first ? &AbstractDoubleExperiment::start : &AbstractDoubleExperiment::startSecond);
    connect(m_experiment, first ? &AbstractDoubleExperiment::startRefused : &AbstractDoubleExperiment::startSecondRefused,
            buttons, &ExperimentControlWidget::setStartRefused);
    connect(buttons, &ExperimentControlWidget::stopRequested, m_experiment,
            first ? &AbstractDoubleExperiment::stop : &AbstractDoubleExperiment::stopSecond);
    // The emergency button of either frame stops the one instrument.
    connect(buttons, &ExperimentControlWidget::resetRequested, m_experiment,
            &AbstractDoubleExperiment::emergencyReset);
    connect(buttons, &ExperimentControlWidget::goBackRequested, this, &AbstractExperimentView::goBackRequested);
    connect(buttons, &ExperimentControlWidget::nullRequested, this,
            first ? &CompressionDoubleExperimentView::onExperimentReset
                  : &CompressionDoubleExperimentView::onExperimentResetSecond);
    PanelRows::connectTemplateRow(this, f.templates, buttons);
    // "Следующая ступень" only where it acts (nextStep): in a step of the
    // swelling or of the static loading, through the kinematic loading it
    // ends, and through the adjustment after a swelling, which it cuts short.
    PanelRows::offerNextStepOf(buttons, deformOperation(frame));
    PanelRows::offerNextStepOf(buttons, loadingOperation(frame));
    PanelRows::offerNextStepWhileRunning(buttons, kinematicOperation(frame),
                                         [this, frame] { return m_frames[frame].nextStepTarget == KinematicTarget; });
    PanelRows::offerNextStepWhileRunning(buttons, adjustOperation(frame),
                                         [this, frame] { return m_frames[frame].nextStepTarget == AdjustmentTarget; });

    StaticLoadingOperation *loading = loadingOperation(frame);
    if (loading) {
        // By default the loading ends by itself after its last step. Ticking the subsidence box
        // turns that off (state 0 is the unticked box), which leaves the loading waiting at its
        // last step, where subsidence() can add two more rows.
        loading->autoModeExit(true);
        connect(f.subsidence, &QCheckBox::stateChanged, loading,
                [loading](int state) { loading->autoModeExit(state == 0); });
        // The same pause event goes to the subsidence and to the thawing. Each checks its own box
        // and its own step: the subsidence acts at the last step, the thawing at step 0, so a
        // pause elsewhere passes both without effect.
        connect(loading, &StaticLoadingOperation::pauseEvent, this,
                first ? &CompressionDoubleExperimentView::subsidenceFirst
                      : &CompressionDoubleExperimentView::subsidenceSecond);
        connect(loading, &StaticLoadingOperation::pauseEvent, this,
                first ? &CompressionDoubleExperimentView::thawingFirst
                      : &CompressionDoubleExperimentView::thawingSecond);
    }
    if (first) {
        // Qt calls the slots of one signal in the order of their connection. At a start
        // frameStarted() thus runs before experimentStart(), and at an end frameFinished() notes
        // the failure and closes the log before the buttons change and experimentFinished() clears
        // the running flag. Reordering these lines changes that sequence.
        connect(m_experiment, &AbstractDoubleExperiment::started, this,
                &CompressionDoubleExperimentView::firstExperimentStarted);
        connect(m_experiment, &AbstractDoubleExperiment::finished, this,
                &CompressionDoubleExperimentView::firstExperimentFinished);
        connect(m_experiment, &AbstractDoubleExperiment::started, buttons, [buttons] { PanelRows::showRunning(buttons); });
        connect(m_experiment, &AbstractDoubleExperiment::finished, buttons,
                [this, buttons] { PanelRows::showAfterRun(buttons, frameFailed(0)); });
        PanelRows::closeEndWhileEnding(buttons, m_experiment->finishingOperations(), guard);
        connect(m_experiment, &AbstractDoubleExperiment::finished, this,
                &CompressionDoubleExperimentView::disableExperimentUI);
        connect(m_experiment, &AbstractDoubleExperiment::started, this,
                &CompressionDoubleExperimentView::onExperimentStart);
        connect(m_experiment, &AbstractDoubleExperiment::finished, this,
                &CompressionDoubleExperimentView::onExperimentFinished);
    } else {
        connect(m_experiment, &AbstractDoubleExperiment::startedSecond, this,
                &CompressionDoubleExperimentView::secondExperimentStarted);
        connect(m_experiment, &AbstractDoubleExperiment::finishedSecond, this,
                &CompressionDoubleExperimentView::secondExperimentFinished);
        connect(m_experiment, &AbstractDoubleExperiment::startedSecond, buttons,
                [buttons] { PanelRows::showRunning(buttons); });
        connect(m_experiment, &AbstractDoubleExperiment::finishedSecond, buttons,
                [this, buttons] { PanelRows::showAfterRun(buttons, frameFailed(1)); });
        PanelRows::closeEndWhileEnding(buttons, m_experiment->finishingSecondOperations(), guard);
        connect(m_experiment, &AbstractDoubleExperiment::finishedSecond, this,
                &CompressionDoubleExperimentView::disableExperimentUI);
        connect(m_experiment, &AbstractDoubleExperiment::startedSecond, this,
                &CompressionDoubleExperimentView::onExperimentStartSecond);
        connect(m_experiment, &AbstractDoubleExperiment::finishedSecond, this,
                &CompressionDoubleExperimentView::onExperimentFinishedSecond);
    }
    if (loading) {
        // A step change is written at once and not left to the timer, so a record cut off shortly
        // after names the step that was really running.
        connect(loading, &StaticLoadingOperation::currentStepChanged, this,
                &CompressionDoubleExperimentView::writeExperimentFile);
        // The record keeps when the step's load was reached, however soon
        // the step is cut after.
        connect(loading, &StaticLoadingOperation::stepLoadReached, this,
                &CompressionDoubleExperimentView::writeExperimentFile);
    }
    if (KinematicLoadingOperation *kinematic = kinematicOperation(frame)) {
        // Kinematic loading has no steps to report, so its record is written at the start and on
        // each tick of its scan timer.
        connect(kinematic, &AbstractOperation::started, this, &CompressionDoubleExperimentView::writeExperimentFile);
        connect(kinematic->scanTimer(), &QTimer::timeout, this, &CompressionDoubleExperimentView::writeExperimentFile);
    }
}

// Fills the first frame's table from the wizard's answers, with loads that double from step to
// step. There are at least five steps, and the last load is the first doubled one that reaches the
// maximum. From 50 kPa with a maximum of 1000, the five steps end at 800 and a sixth of 1600 is
// added; with a maximum of 800 the five are enough.
void CompressionDoubleExperimentView::applyWizardPreset()
{
    const QJsonObject *json = experimentDescription();
    if (!json || json->value(SetupKeys::MasterTemplate).toVariant().toString() != QLatin1String("YES"))
        return;
    // Only what the set-up holds: the frozen-soil route writes no first
    // pressure, and its frame keeps the programme its type set up.
    const double first = json->value(SetupKeys::PressureFirstStep).toDouble();
    StaticLoadingOperation *loading = loadingOperation(0);
    // A key that is absent reads as 0 and ends here. The negated comparison also turns away a
    // value that is not a number, for which first > 0.0 is false.
    if (!loading || !(first > 0.0))
        return;
    SteppedLoadingModel *model = loading->model();
    SteppedLoadingModel::Step step;
    step.criterion = StepCells::Stabilisation;
    step.stabilisationType = SteppedLoadingModel::RelativeStabilisation;
    step.stabilisationRelative = 0.0005;
    // Hours become minutes, so 0.5 h gives 30 min. Without the key the step keeps the time that a
    // newly made step has.
    if (json->contains(SetupKeys::TimeStabilizationHours)) {
        const double minutes = json->value(SetupKeys::TimeStabilizationHours).toDouble() * 60.0;
        step.stabilisationTime = TimeLongInterval::fromMinutes(minutes);
    }
    double pressure = first;
    // After each call pressure holds the load that the next row would get, which is twice the last
    // one written. The two checks below rely on that: pressure / 2.0 is the load of the last row.
    auto append = [&] {
        step.pressure = Pressure::fromKilopascals(pressure);
        model->addStep(step);
        pressure *= 2.0;
    };
    for (int i = 0; i < 5; ++i)
        append();
    // The wizard writes the maximum into the triaxial section; older
    // descriptions carry it at the top level.
    const QJsonObject vfs = json->value(SetupKeys::Experiment).toObject().value(SetupKeys::Vfs).toObject();
    const double maximum = (vfs.contains(SetupKeys::MaxPressure) ? vfs : *json).value(SetupKeys::MaxPressure).toDouble();
    // After the loop pressure has reached the maximum while the last row may still lie below it,
    // and the next check then adds one more row. With a maximum of 2000 from 50 kPa, the loop adds
    // 1600, leaves pressure at 3200, and the check adds 3200. An absent maximum reads as 0 and
    // adds nothing.
    while (pressure < maximum)
        append();
    if (pressure / 2.0 < maximum)
        append();
    // The form opens on the second frame, whose table the operator fills:
    // the calculated programme shows where it was written.
    ui->tabCompression->setCurrentIndex(0);
}

// ---- chain access

int CompressionDoubleExperimentView::chainState(int frame) const
{
    // A plain int, the form in which the records keep the state, so that live and restored states
    // are compared in the same way.
    return int(frame == 0 ? m_experiment->state() : m_experiment->stateSecond());
}

QList<AbstractOperation *> CompressionDoubleExperimentView::initialOperations(int frame) const
{
    return frame == 0 ? m_experiment->initialOperations() : m_experiment->initialSecondOperations();
}

QList<AbstractOperation *> CompressionDoubleExperimentView::mainOperations(int frame) const
{
    return frame == 0 ? m_experiment->mainOperations() : m_experiment->mainSecondOperations();
}

QList<AbstractOperation *> CompressionDoubleExperimentView::finishingOperations(int frame) const
{
    return frame == 0 ? m_experiment->finishingOperations() : m_experiment->finishingSecondOperations();
}

Logger *CompressionDoubleExperimentView::frameLogger(int frame) const
{
    return frame == 0 ? m_experiment->logger() : m_experiment->loggerSecond();
}

ProcessVariables *CompressionDoubleExperimentView::frameVariables(int frame) const
{
    return frame == 0 ? m_experiment->processVariables() : m_experiment->processVariablesSecond();
}

Specimen *CompressionDoubleExperimentView::frameSpecimen(int frame) const
{
    return frame == 0 ? m_experiment->specimen() : m_experiment->specimenSecond();
}

StaticLoadingOperation *CompressionDoubleExperimentView::loadingOperation(int frame) const
{
    return frame == 0 ? m_experiment->firstLoadingOperation() : m_experiment->secondLoadingOperation();
}

StaticCompressionOperation *CompressionDoubleExperimentView::staticCompression(int frame) const
{
    // The cast gives null both for no loading at all and for a loading of another class, so
    // callers test the result once.
    return qobject_cast<StaticCompressionOperation *>(loadingOperation(frame));
}

KinematicLoadingOperation *CompressionDoubleExperimentView::kinematicOperation(int frame) const
{
    // value() gives null for an index beyond the list, and the cast passes null on. The same holds
    // for the two look-ups below, so their callers have one null check to make.
    return qobject_cast<KinematicLoadingOperation *>(mainOperations(frame).value(CompressionDoubleExperiment::KinematicLoading));
}

DeformOperation *CompressionDoubleExperimentView::deformOperation(int frame) const
{
    return qobject_cast<DeformOperation *>(initialOperations(frame).value(CompressionDoubleExperiment::Swelling));
}

LoadAdjustOperation *CompressionDoubleExperimentView::adjustOperation(int frame) const
{
    return qobject_cast<LoadAdjustOperation *>(initialOperations(frame).value(CompressionDoubleExperiment::Adjustment));
}

int CompressionDoubleExperimentView::testType() const
{
    return m_experiment->experimentType();
}

QString CompressionDoubleExperimentView::instrumentName() const
{
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

int CompressionDoubleExperimentView::delay(int ms) const
{
    // One factor stretches or shrinks the waits that go through this method, rounded to whole
    // milliseconds. With a factor of 0.1 a wait of 1500 ms becomes 150 ms.
    return int(std::lround(ms * m_delayScale));
}

int CompressionDoubleExperimentView::currentFrame() const
{
    // The template row acts on the tab in front. Anything but the first two tabs gives -1,
    // including no tab at all, and the template methods then do nothing.
    const int index = ui->tabCompression->currentIndex();
    return index == 0 || index == 1 ? index : -1;
}

// ---- readouts, viewers, chamber, editors

void CompressionDoubleExperimentView::checkChamberType()
{
    ChamberCheck::requireOdometer(this, instrumentName(), frameVariables(0));
}

void CompressionDoubleExperimentView::showSpecimen(int frame)
{
    SpecimenViewer *viewer = SpecimenViewer::showFor(this, instrumentName(), frameSpecimen(frame),
                                                     frame == 0 ? QStringLiteral("loadFrame")
                                                                : QStringLiteral("shearDevice"));
    // showFor() may give no viewer, and then there is no title to set.
    if (viewer)
        viewer->setWindowTitle(tr("Параметры образца"));
}

// setupUi() connects this slot and the others of the form on_object_signal by their names.
// Renaming the widget in the form or the slot here would drop the link without a compile error.
void CompressionDoubleExperimentView::on_btnSpecimenView_clicked() { showSpecimen(0); }
void CompressionDoubleExperimentView::on_btnSpecimenViewSecond_clicked() { showSpecimen(1); }

void CompressionDoubleExperimentView::enableExperimentUI()
{
    // Looks at both frames whichever one called, so the start of one frame leaves the other's
    // editor as that frame's own state asks.
    ui->grpEditorFirst->setEnabled(m_experiment->state() != State::Finished);
    ui->grpEditorSecond->setEnabled(m_experiment->stateSecond() != State::Finished);
}

void CompressionDoubleExperimentView::disableExperimentUI()
{
    // A frame that has ended (or is about to resume) keeps its programme as
    // it ran; an idle frame of a resumed panel stays the operator's, and so
    // does the programme of a frame that runs on while the other one ends:
    // its steps are still his to add, move and take.
    for (int frame = 0; frame < 2; ++frame) {
        const int state = chainState(frame);
        // The resuming flag covers the time between restoreFrame() and the actual start, when the
        // chain may not be under way yet. frameStarted() clears it, and enableExperimentUI() then
        // opens the programme again.
        if (state == int(State::Finishing) || state == int(State::Finished) || m_frames[frame].resuming)
            m_frames[frame].editorGroup->setEnabled(false);
    }
}

// ---- run events

void CompressionDoubleExperimentView::onExperimentStart() { experimentStart(0); }
void CompressionDoubleExperimentView::onExperimentStartSecond() { experimentStart(1); }
void CompressionDoubleExperimentView::onExperimentFinished() { experimentFinished(0); }
void CompressionDoubleExperimentView::onExperimentFinishedSecond() { experimentFinished(1); }
void CompressionDoubleExperimentView::onEmergencyStop() { emergencyStop(0); }
void CompressionDoubleExperimentView::onEmergencyStopSecond() { emergencyStop(1); }
void CompressionDoubleExperimentView::onExperimentReset() { experimentReset(0); }
void CompressionDoubleExperimentView::onExperimentResetSecond() { experimentReset(1); }
void CompressionDoubleExperimentView::onSpecimenReset(Specimen *newSpecimen) { specimenReset(0, newSpecimen); }
void CompressionDoubleExperimentView::onSpecimenResetSecond(Specimen *newSpecimen) { specimenReset(1, newSpecimen); }
void CompressionDoubleExperimentView::firstExperimentStarted() { frameStarted(0); }
void CompressionDoubleExperimentView::secondExperimentStarted() { frameStarted(1); }
void CompressionDoubleExperimentView::firstExperimentFinished() { frameFinished(0); }
void CompressionDoubleExperimentView::secondExperimentFinished() { frameFinished(1); }
void CompressionDoubleExperimentView::steppedOperationStarted() { steppedStarted(0); }
void CompressionDoubleExperimentView::steppedOperationSecondStarted() { steppedStarted(1); }
void CompressionDoubleExperimentView::steppedOperationFinished() { unwireRun(0); }
void CompressionDoubleExperimentView::SteppedOperationSecondFinished() { unwireRun(1); }
void CompressionDoubleExperimentView::steppedOperationStartDelay() { startDelay(0); }
void CompressionDoubleExperimentView::steppedOperationSecondStartDelay() { startDelay(1); }
void CompressionDoubleExperimentView::nextOperationStep() { nextStep(0); }
void CompressionDoubleExperimentView::nextOperationStepSecond() { nextStep(1); }
void CompressionDoubleExperimentView::nextOperation() { advanceTarget(0); }
void CompressionDoubleExperimentView::nextOperationSecond() { advanceTarget(1); }

// Decides who creates the record. The frame that starts while the other one is idle creates the
// file; a frame that joins later shares it, since one file describes both. A resumed panel skips
// this, because restoreFrame() has already given the file its name. The emergency link is made
// here too and released in experimentFinished().
void CompressionDoubleExperimentView::experimentStart(int frame)
{
    const int other = 1 - frame;
    // An absent second frame counts as idle.
    const bool otherIdle = !framePresent(other) || chainState(other) == int(State::Idle);
    if (!isRestored()) {
        if (otherIdle) {
            m_restoreFile.create(instrumentName(), ExperimentType(testType()));
            writeExperimentFile();
        } else if (frame == 0) {
            writeExperimentFile();
        }
    }
    Frame &f = m_frames[frame];
    f.running = true;
    // The handle keeps it to one link per frame. A start after an emergency stop, which leaves the
    // link in place, would otherwise add a second one and handle the next emergency twice.
    if (!f.emergencyConnection)
        f.emergencyConnection = connect(m_experiment, &AbstractDoubleExperiment::emergencyStopEvent, this,
                                        frame == 0 ? &CompressionDoubleExperimentView::onEmergencyStop
                                                   : &CompressionDoubleExperimentView::onEmergencyStopSecond);
}

// Makes the links that last for one run and closes the choices that must not change under it: the
// boxes and the selector switch operations of the chain on and off. Links left over from an
// earlier run are cut first, because a second set would carry out every click on "next step"
// twice.
void CompressionDoubleExperimentView::frameStarted(int frame)
{
    Frame &f = m_frames[frame];
    f.resuming = false;
    // One set of run links per run, whatever ran before.
    unwireRun(frame);
    // Only the static loading has steps to highlight and to time; a kinematic run needs no more
    // than the button link below.
    if (f.compressionType == 0)
        steppedStarted(frame);
    f.runConnections << connect(f.buttons, &ExperimentControlWidget::nextStepRequested, this,
                                frame == 0 ? &CompressionDoubleExperimentView::nextOperationStep
                                           : &CompressionDoubleExperimentView::nextOperationStepSecond);
    f.automationGroup->setEnabled(false);
    f.modeGroup->setEnabled(false);
    f.compressionSelector->setEnabled(false);
    if (!m_restoreTimer.isActive())
        m_restoreTimer.start();
}

// Adds the step links to runConnections, so unwireRun() cuts them together with the button link.
// Must follow unwireRun() in frameStarted(), or they would be cut as soon as they were made.
void CompressionDoubleExperimentView::steppedStarted(int frame)
{
    Frame &f = m_frames[frame];
    StaticLoadingOperation *loading = loadingOperation(frame);
    if (!loading)
        return;
    f.runConnections << connect(loading, &StaticLoadingOperation::currentStepChanged, f.staticEditor,
                                &SteppedModelEditor::setStepHighlighted);
    Logger *logger = frameLogger(frame);
    f.runConnections << connect(loading, &StaticLoadingOperation::currentStepChanged, this,
                                [this, frame, logger, loading](int step) {
                                    // The moment the loading stamped, as its consolidation's.
                                    Frame &taken = m_frames[frame];
                                    // Times are minutes since the frame's test began.
                                    // resumedStepBegin may hold the begin that a record gave for
                                    // the resumed step; take() settles which begin counts. If it
                                    // yields 90 at minute 120, the scan schedule goes on at 30
                                    // minutes instead of starting over.
                                    const double began = logger->elapsedTime(loading->stepBeganAt()).toMinutes();
                                    taken.stepBeginTime = taken.resumedStepBegin.take(step, began);
                                    loading->continueScanSchedule(logger->elapsedTime(TestClock::now()).toMinutes() -
                                                                  taken.stepBeginTime);
                                });
    f.runConnections << connect(loading, &StaticLoadingOperation::currentStepChanged, this,
                                &CompressionDoubleExperimentView::writeExperimentFile);
    f.runConnections << connect(loading, &AbstractOperation::started, this,
                                frame == 0 ? &CompressionDoubleExperimentView::steppedOperationStartDelay
                                           : &CompressionDoubleExperimentView::steppedOperationSecondStartDelay);
}

// May be called when nothing is connected, and it is: at the start, at the end, on an emergency
// and on a reset. Clearing the list afterwards keeps old handles from piling up over several runs.
void CompressionDoubleExperimentView::unwireRun(int frame)
{
    Frame &f = m_frames[frame];
    for (const QMetaObject::Connection &connection : qAsConst(f.runConnections))
        disconnect(connection);
    f.runConnections.clear();
}

void CompressionDoubleExperimentView::startDelay(int frame)
{
    ExperimentControlWidget *buttons = m_frames[frame].buttons;
    PanelRows::holdStart(buttons, delay(PanelRows::StartDelayMs));
}

// Closes a frame's run. The order matters: the failed run's file name and its count of passed
// preparations are taken before the log is closed, because frameStatus() writes them into the
// record from then on. The timer stops only when the other frame does not run, and a failed run is
// then written once more.
void CompressionDoubleExperimentView::frameFinished(int frame)
{
    Frame &f = m_frames[frame];
    if (frame == 0)
        qDebug().noquote() << "[CompressionDoubleExperimentView] firstExperimentFinished start";
    unwireRun(frame);
    f.specialStep = false;
    f.editorGroup->setEnabled(false);
    const bool failed = frameFailed(frame);
    if (failed) {
        f.failedFile = frameLogger(frame)->relativeFileName();
        f.preparedAtFailure = frame == 0 ? m_experiment->initialPassedAtFailure()
                                         : m_experiment->initialPassedAtFailureSecond();
    }
    frameLogger(frame)->close();
    // Its operations keep where the failed run left them: run again, the
    // frame goes on with the zeros that run took and takes up the step it
    // failed in (InstrumentGuard::runAgainIfFailed), as every panel's run
    // again does.
    const int other = chainState(1 - frame);
    // Idle or finished means that the other frame does not need the periodic record. In any other
    // state the shared timer goes on for it.
    if (other == int(State::Idle) || other == int(State::Finished))
        m_restoreTimer.stop();
    // The record says at once that the frame waits, failed: a restart
    // offers its run again and its end, as this program run does.
    if (failed)
        writeExperimentFile();
}

// Clears the running flag first and leaves the deletion of the files for later.
// deleteExperimentFile() asks frameKept(), which reads this flag, so a flag still set by then
// would keep the files of a test that has ended.
void CompressionDoubleExperimentView::experimentFinished(int frame)
{
    Frame &f = m_frames[frame];
    f.templates->setEnabled(false);
    f.running = false;
    // The delayed call serves both frames: it decides anew for each of them, so a frame that has
    // been started in the meantime keeps its files.
    QTimer::singleShot(delay(DeleteFileDelayMs), this, &CompressionDoubleExperimentView::deleteExperimentFile);
    disconnect(f.emergencyConnection);
    f.emergencyConnection = {};
}

// Stops the periodic record and writes the stopped state once, so that later ticks do not
// overwrite it. The phases that the chain has not reached are switched off. specimenReset() undoes
// this: it enables the initial and finishing operations directly and the main one through the
// compression type.
void CompressionDoubleExperimentView::emergencyStop(int frame)
{
    if (frame == 0)
        qCritical().noquote() << instrumentName() << "[CompressionDoubleExperimentView] experiment emergency stopped";
    else
        qInfo().noquote() << instrumentName() << "[CompressionDoubleExperimentView] experimentSecond emergency stopped";
    m_restoreTimer.stop();
    // The run's links go with it: a start after the reset makes its own.
    unwireRun(frame);
    const int state = chainState(frame);
    // While preparing, the main and the finishing phases still lie ahead; while running, only the
    // finishing one does. In the other states nothing is switched off.
    if (state == int(State::Preparing)) {
        setAllEnabled(mainOperations(frame), false);
        setAllEnabled(finishingOperations(frame), false);
    } else if (state == int(State::Running)) {
        setAllEnabled(finishingOperations(frame), false);
    }
    writeExperimentFile();
}

// Only opens the dialog. open() returns at once, and the reset itself happens in specimenReset()
// when the dialog reports a specimen. Closing it without a choice leaves the frame as it was. The
// dialog deletes itself on closing, so nothing here keeps its pointer.
void CompressionDoubleExperimentView::experimentReset(int frame)
{
    auto *dialog = new SpecimenResetDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SpecimenResetDialog::specimenSelected, this,
            frame == 0 ? &CompressionDoubleExperimentView::onSpecimenReset
                       : &CompressionDoubleExperimentView::onSpecimenResetSecond);
    connect(dialog, &SpecimenResetDialog::specimenSelected, dialog, &QDialog::close);
    dialog->setWindowTitle(frame == 0 ? tr("Эксперимент №1: новый образец") : tr("Эксперимент №2: новый образец"));
    dialog->setModal(false);
    dialog->setExperimentType(testType());
    dialog->open();
}

// Turns a finished or stopped frame into a fresh one for a new specimen. The experiment is reset
// first, then the series, zeros, step positions, file name and log, and last the widgets, which
// read the state of the operations. "Начать" becomes available only in resetDisplay(), through
// showReady(). The other frame is not touched, apart from the shared editor state.
void CompressionDoubleExperimentView::specimenReset(int frame, Specimen *newSpecimen)
{
    Frame &f = m_frames[frame];
    unwireRun(frame);
    // An emergency stop, a resumed record or the boxes may have switched operations off.
    // Everything is enabled here, and applyBoxes() then switches off what the boxes leave out.
    setAllEnabled(initialOperations(frame), true);
    setAllEnabled(finishingOperations(frame), true);
    if (frame == 0)
        m_experiment->reset(newSpecimen);
    else
        m_experiment->resetSecond(newSpecimen);
    Logger *logger = frameLogger(frame);
    for (const QString &name : {VerticalDeformRelative, VerticalPressureSummary, VerticalDeformRelativeSummary}) {
        if (ExperimentData *series = logger->curve(name))
            series->clear();
    }
    if (f.curves)
        f.curves->clear();
    frameVariables(frame)->resetOffsets();
    // Without this the operations would keep the step where the old test ended, and the new one
    // would begin there.
    rewindOperations(frame);
    if (StaticLoadingOperation *loading = loadingOperation(frame))
        loading->autoModeExit(true);
    if (frame == 0)
        m_experiment->setFileName(QString());
    else
        m_experiment->setFileNameSecond(QString());
    // The old test's messages go now: what a start made right after the
    // reset says belongs to the new test, and stays.
    f.log->clear();
    // The frame is made ready in one step: "Начать" is offered only once the
    // programme, the boxes and the plots are the new test's, so a start
    // clicked at once is not undone by a reset that comes after it.
    clearFrame(frame);
    enableExperimentUI();
    PanelRows::setTemplateRowOpen(this, f.templates, true);
    resetDisplay(frame);
    setTemplateErrorOf(frame, false);
    setRestoreStateErrorOf(frame, false);
    // The flag goes into the record as phaseInProgress. Left set, it would make a resume of the
    // new test take it for one within its subsidence or thawing.
    f.specialStep = false;
}

void CompressionDoubleExperimentView::rewindOperations(int frame)
{
    if (DeformOperation *deform = deformOperation(frame))
        deform->reset();
    if (StaticLoadingOperation *loading = loadingOperation(frame))
        loading->reset();
    if (KinematicLoadingOperation *kinematic = kinematicOperation(frame))
        kinematic->reset();
}

bool CompressionDoubleExperimentView::frameFailed(int frame) const
{
    return frame == 0 ? m_experiment->hasFailed() : m_experiment->hasFailedSecond();
}

bool CompressionDoubleExperimentView::frameKept(int frame) const
{
    // Tells whether the frame still needs its files: while it runs, and after a failure for as
    // long as the operator has not decided. deleteExperimentFile() goes by this answer.
    return m_frames[frame].running || frameFailed(frame);
}

void CompressionDoubleExperimentView::holdFailed(int frame)
{
    Frame &f = m_frames[frame];
    // The widgets are of different classes, and the casts give the list one element type. The
    // programme is closed because a run again goes on in the step that failed, which has to be
    // found as it was.
    for (QWidget *widget : {static_cast<QWidget *>(f.editorGroup), static_cast<QWidget *>(f.automationGroup),
                            static_cast<QWidget *>(f.modeGroup), static_cast<QWidget *>(f.compressionSelector),
                            static_cast<QWidget *>(f.templates)})
        widget->setEnabled(false);
}

// Rebuilds the tabs and brings widgets and operations into agreement for a new test. showReady()
// comes after the boxes have been applied, so a start finds the operations as the boxes show them.
void CompressionDoubleExperimentView::resetDisplay(int frame)
{
    Frame &f = m_frames[frame];
    // removeTab() takes the page out without deleting it; setupPlots() deletes the old plots right
    // after. Each removal moves the next tab to index 0, so the loop takes index 0 until none is
    // left.
    while (f.plotTabs->count() > 0)
        f.plotTabs->removeTab(0);
    setupPlots(frame);
    applyExperimentType(frame);
    f.compressionSelector->setEnabled(true);
    f.compressionSelector->setCurrentIndex(0);
    // setCurrentIndex() sends no signal when the selector already stands at 0, and the same goes
    // for the boxes that clearFrame() sets. The operations are therefore set by hand here and not
    // left to the slots.
    applyBoxes(frame);
    PanelRows::showReady(f.buttons);
    f.templates->setEnabled(true);
}

// Carries the state of the widgets over to the operations. The compression type goes first and the
// swelling last, because setSwelling() has the final say on where "next step" points: to the
// swelling if the box is ticked, otherwise to the chosen loading.
void CompressionDoubleExperimentView::applyBoxes(int frame)
{
    Frame &f = m_frames[frame];
    applyCompressionType(frame, f.compressionSelector->currentIndex());
    if (AbstractOperation *adjust = initialOperations(frame).value(CompressionDoubleExperiment::Adjustment))
        adjust->setEnabled(f.adjust->isChecked());
    if (AbstractOperation *park = finishingOperations(frame).value(CompressionDoubleExperiment::Parking))
        park->setEnabled(f.park->isChecked());
    // The swelling box decides the swelling and zeroing operations.
    setSwelling(frame, f.swelling->isChecked());
}

// One button serves four operations, and nextStepTarget says which one it acts on now. The
// swelling and the static loading go one step further; the adjustment and the kinematic loading
// have no steps, so the button ends them.
void CompressionDoubleExperimentView::nextStep(int frame)
{
    switch (m_frames[frame].nextStepTarget) {
    case SwellingTarget:
        if (DeformOperation *deform = deformOperation(frame))
            deform->nextStep();
        break;
    case AdjustmentTarget:
        // The target moves on before the adjustment ends. Its finished signal calls
        // advanceTarget() again, but by then the target is a loading and the second call changes
        // nothing. A further click would already go to the loading.
        advanceTarget(frame);
        if (LoadAdjustOperation *adjust = adjustOperation(frame))
            adjust->finishAdjustOperation();
        break;
    case StaticTarget:
        if (StaticLoadingOperation *loading = loadingOperation(frame))
            loading->nextStep();
        break;
    case KinematicTarget:
        if (KinematicLoadingOperation *kinematic = kinematicOperation(frame))
            kinematic->stop();
        break;
    default:
        break;
    }
}

// Goes from swelling to adjustment and from adjustment to the loading that the selector names,
// then stays there. Extra calls are therefore harmless once the loading is reached: with static
// loading the sequence is swelling, adjustment, static, static.
void CompressionDoubleExperimentView::advanceTarget(int frame)
{
    Frame &f = m_frames[frame];
    if (f.nextStepTarget == SwellingTarget)
        f.nextStepTarget = AdjustmentTarget;
    else if (f.nextStepTarget == AdjustmentTarget)
        f.nextStepTarget = f.compressionSelector->currentText() == StaticText ? StaticTarget : KinematicTarget;
}

void CompressionDoubleExperimentView::on_cmb_firstCompressionType_currentIndexChanged(int index)
{
    // Called only when the index really changes, by the operator or by readSection() choosing the
    // type of a template.
    applyCompressionType(0, index);
}

void CompressionDoubleExperimentView::on_cmb_secondCompressionType_currentIndexChanged(int index)
{
    applyCompressionType(1, index);
}

// Switches a frame between static (0) and kinematic (1) loading. One of the two main operations is
// enabled and the other disabled, so the chain runs a single loading, and the editor shown is the
// one of that loading. An empty selector gives index -1, which is ignored.
void CompressionDoubleExperimentView::applyCompressionType(int frame, int index)
{
    if (index != 0 && index != 1)
        return;
    if (!framePresent(frame))
        return;
    Frame &f = m_frames[frame];
    const bool kinematic = index == 1;
    f.compressionType = index;
    // The subsidence belongs to the static loading of a thawed soil. The box is hidden for
    // kinematic loading and for frozen soil, where the thawing box takes its place.
    f.subsidence->setVisible(!kinematic && testType() != int(ExperimentType::DoubleFrozen));
    f.staticEditor->setVisible(!kinematic);
    f.kinematicEditor->setVisible(kinematic);
    f.buttons->setSteppedMode(true);
    if (StaticLoadingOperation *loading = loadingOperation(frame))
        loading->setEnabled(!kinematic);
    if (KinematicLoadingOperation *operation = kinematicOperation(frame))
        operation->setEnabled(kinematic);
    // The target changes only if it already points to a loading. While it points to the swelling
    // or the adjustment it stays, and advanceTarget() reads the selector later.
    if (f.nextStepTarget == StaticTarget || f.nextStepTarget == KinematicTarget)
        f.nextStepTarget = kinematic ? KinematicTarget : StaticTarget;
}

// Reacts to an error of the instrument. It writes nothing itself: it stops the timer, so the last
// record stays as it is, and marks the buttons of both frames, since they share the one
// instrument. onReconnectionEvent() takes both back.
void CompressionDoubleExperimentView::saveCurrentData()
{
    m_restoreTimer.stop();
    ui->wgtFirstControlButtons->setCommunicationInterruptedMode(true);
    ui->wgtSecondControlButtons->setCommunicationInterruptedMode(true);
}

void CompressionDoubleExperimentView::onReconnectionEvent(int reason)
{
    qDebug().noquote() << "[CompressionDoubleExperimentView] onReconnectionEvent" << reason;
    ui->wgtFirstControlButtons->setCommunicationInterruptedMode(false);
    ui->wgtSecondControlButtons->setCommunicationInterruptedMode(false);
    // A chain still under way keeps its file current again; one stopped in
    // an emergency keeps the state it saved.
    for (int frame = 0; frame < 2; ++frame) {
        // The range check relies on the order of the states, with preparing, running and finishing
        // next to each other. Idle and finished frames do not bring the timer back.
        const int state = chainState(frame);
        if (framePresent(frame) && state >= int(State::Preparing) && state <= int(State::Finishing)) {
            if (!m_restoreTimer.isActive())
                m_restoreTimer.start();
        }
    }
    // At once: a hold after a board restart is in the record before the program may go.
    if (m_restoreTimer.isActive())
        writeExperimentFile();
}

// ---- subsidence, thawing, swelling

void CompressionDoubleExperimentView::applyExperimentType(int frame)
{
    // Sets a frame up for frozen or thawed soil. Frozen soil gets the thawing box and loses the
    // subsidence, the swelling and the choice of loading; thawed soil gets them the other way
    // round. Setting the compression kind here matters after a run too, because the soaking and
    // thawing runs change it and resetDisplay() comes back through this method.
    if (frame != 0 && frame != 1)
        return;
    Frame &f = m_frames[frame];
    StaticCompressionOperation *compression = staticCompression(frame);
    if (testType() == int(ExperimentType::DoubleFrozen)) {
        f.templates->setExperimentType(int(ExperimentType::DoubleFrozen));
        f.thawing->show();
        f.subsidence->hide();
        setFrozen(frame);
        setSwelling(frame, false);
        f.swelling->hide();
    } else {
        setSwelling(frame, f.swelling->isChecked());
        f.subsidence->show();
        f.thawing->hide();
        f.templates->setExperimentType(int(ExperimentType::DoubleThawed));
        if (compression)
            compression->setCompressionKind(CompressionKind::Static);
    }
    // The lists are read again after the experiment types have been set, since the type tells
    // which templates a row offers.
    ui->templateControlFirstWidget->updateTemplateList(QString());
    ui->templateControlSecondWidget->updateTemplateList(QString());
}

void CompressionDoubleExperimentView::on_chkSwellingFirst_stateChanged(int arg1) { setSwelling(0, arg1 != 0); }
void CompressionDoubleExperimentView::on_chkSwellingSecond_stateChanged(int arg1) { setSwelling(1, arg1 != 0); }

// The swelling and the two later zeroings of the deformation exclude each other. With the box
// ticked the zeroings are off, so the deformation from the swelling is carried on into the
// loading; without it they are on. The method also resets where "next step" points, to the
// swelling or to the loading chosen in the selector.
void CompressionDoubleExperimentView::setSwelling(int frame, bool swelling)
{
    if (!framePresent(frame))
        return;
    Frame &f = m_frames[frame];
    const QList<AbstractOperation *> initial = initialOperations(frame);
    if (AbstractOperation *deform = initial.value(CompressionDoubleExperiment::Swelling))
        deform->setEnabled(swelling);
    for (int index : {int(CompressionDoubleExperiment::DeformZeroAfterAdjustment),
                      int(CompressionDoubleExperiment::DeformZeroBeforeLoading)}) {
        if (AbstractOperation *zero = initial.value(index))
            zero->setEnabled(!swelling);
    }
    f.deformEditor->setVisible(swelling);
    const bool isStatic = f.compressionSelector->currentText() == StaticText;
    if (swelling) {
        f.nextStepTarget = SwellingTarget;
        if (!isStatic)
            f.buttons->setSteppedMode(true);
    } else {
        f.nextStepTarget = isStatic ? StaticTarget : KinematicTarget;
        if (!isStatic)
            f.buttons->setSteppedMode(true);
    }
}

void CompressionDoubleExperimentView::setFrozenFirst() { setFrozen(0); }
void CompressionDoubleExperimentView::setFrozenSecond() { setFrozen(1); }

// Puts the frame into the frozen scheme: static loading only, with a first step that lasts until
// the deformation is stable. An empty table gets one row of 50 kPa with 5 minutes. A first step
// with another criterion keeps its pressure and gets the new criterion and the 5 minutes. A first
// step that already waits for stability stays as entered.
void CompressionDoubleExperimentView::setFrozen(int frame)
{
    Frame &f = m_frames[frame];
    f.compressionSelector->hide();
    f.subsidence->hide();
    if (StaticCompressionOperation *compression = staticCompression(frame))
        compression->setCompressionKind(CompressionKind::Frozen);
    StaticLoadingOperation *loading = loadingOperation(frame);
    if (loading) {
        SteppedLoadingModel *model = loading->model();
        const TimeLongInterval fiveMinutes = TimeLongInterval::fromHoursMinutesSeconds(0, 5, 0);
        if (model->stepCount() == 0) {
            f.staticEditor->addStep();
            // The step is taken out as a copy, so the changes reach the table, and through its
            // signals the record, only with setStep().
            SteppedLoadingModel::Step s = model->step(0);
            s.pressure = Pressure::fromKilopascals(50.0);
            s.criterion = StepCells::Stabilisation;
            s.stabilisationTime = fiveMinutes;
            model->setStep(0, s);
        } else if (model->step(0).criterion != StepCells::Stabilisation) {
            SteppedLoadingModel::Step s = model->step(0);
            s.criterion = StepCells::Stabilisation;
            s.stabilisationTime = fiveMinutes;
            model->setStep(0, s);
        }
    }
    f.compressionType = 0;
}

void CompressionDoubleExperimentView::setThawingFirst(bool enabled) { setThawing(0, enabled); }
void CompressionDoubleExperimentView::setThawingSecond(bool enabled) { setThawing(1, enabled); }

// Ticking the box lays out the thawing programme in the first three rows and arranges a pause when
// the loading starts; clearing it takes the pause away again and leaves the rows. thawing()
// answers the pause with the prompt to the operator. readFrameFile() ticks the box as well and
// writes the file's rows back afterwards.
void CompressionDoubleExperimentView::setThawing(int frame, bool enabled)
{
    Frame &f = m_frames[frame];
    StaticLoadingOperation *loading = loadingOperation(frame);
    if (!loading)
        return;
    if (enabled && chainState(frame) != int(State::Finished)) {
        // Also makes sure that the table has at least one row, on which the insertion below and
        // the reading of step 0 depend.
        setFrozen(frame);
        SteppedLoadingModel *model = loading->model();
        // Step 0 frozen, step 1 thawing by hand, step 2 until stable: all
        // at the first pressure.
        while (model->stepCount() < 3) {
            // The rows go after the last one, wherever the table's current row is.
            model->insertStep(model->index(model->stepCount() - 1, 0));
        }
        // The second row is rewritten in any case, the third only if it does not wait for
        // stability yet. With a single row of 50 kPa the table becomes 50 until stable, 50 by hand
        // and 50 until stable for 5 minutes. With five rows nothing is inserted, and the second
        // one takes the pressure of the first.
        const SteppedLoadingModel::Step first = model->step(0);
        SteppedLoadingModel::Step thaw = model->step(1);
        thaw.pressure = first.pressure;
        thaw.criterion = StepCells::Manual;
        model->setStep(1, thaw);
        SteppedLoadingModel::Step settle = model->step(2);
        if (settle.criterion != StepCells::Stabilisation) {
            settle.pressure = first.pressure;
            settle.criterion = StepCells::Stabilisation;
            settle.stabilisationTime = TimeLongInterval::fromHoursMinutesSeconds(0, 5, 0);
            model->setStep(2, settle);
        }
        // Keeps the loading from ending by itself before the thawing has begun; thawingRun() turns
        // the automatic end on again.
        loading->autoModeExit(false);
        // The handle keeps ticking the box twice from connecting twice. Clearing the box
        // disconnects it, and so does a resume within the thawing.
        if (!f.thawingPause)
            f.thawingPause = connect(loading, &AbstractOperation::started, m_experiment,
                                     frame == 0 ? &CompressionDoubleExperiment::setFirstPause
                                                : &CompressionDoubleExperiment::setSecondPause);
    } else {
        loading->setPause(enabled);
        disconnect(f.thawingPause);
        f.thawingPause = {};
    }
}

void CompressionDoubleExperimentView::subsidenceFirst() { subsidence(0); }
void CompressionDoubleExperimentView::subsidenceSecond() { subsidence(1); }
void CompressionDoubleExperimentView::subsidenceRunFirst() { subsidenceRun(0); }
void CompressionDoubleExperimentView::subsidenceRunSecond() { subsidenceRun(1); }
void CompressionDoubleExperimentView::thawingFirst() { thawing(0); }
void CompressionDoubleExperimentView::thawingSecond() { thawing(1); }
void CompressionDoubleExperimentView::thawingRunFirst() { thawingRun(0); }
void CompressionDoubleExperimentView::thawingRunSecond() { thawingRun(1); }

// Offers the soaking once the last step has paused. After the prompt it adds two rows and lets
// subsidenceRun() move on to them. With four steps ending at 400 kPa, row 4 becomes a step of 400
// ended by hand, during which the water acts, and row 5 repeats the last step with its own
// criterion.
void CompressionDoubleExperimentView::subsidence(int frame)
{
    Frame &f = m_frames[frame];
    StaticLoadingOperation *loading = loadingOperation(frame);
    if (!loading)
        return;
    SteppedLoadingModel *model = loading->model();
    const int count = model->stepCount();
    // The pause event also comes for other steps and for the thawing, so the box, a table with
    // rows and the last step are all required. Counting from 0, the last of four steps is number
    // 3.
    if (!f.subsidence->isChecked() || count == 0 || loading->currentStep() != count - 1)
        return;
    Dialogs::information(this, instrumentName() + QStringLiteral("Выполнение просадки"),
                         tr("Подайте воду, чтобы выполнить просадку.\nЭксперимент продолжится автоматически\nпосле "
                            "нажатия на кнопку ОК.\n\n%1")
                             .arg(frame == 0 ? tr("Просадка на первой силовой раме")
                                             : tr("Просадка на второй силовой раме")));
    // Both rows go after the last one, wherever the operator has put the
    // table's current row meanwhile.
    const SteppedLoadingModel::Step last = model->step(count - 1);
    // Copied before the insertions, so both new rows keep the load of the last step and the
    // specimen is not unloaded for the soaking.
    SteppedLoadingModel::Step manual = last;
    manual.criterion = StepCells::Manual;
    model->insertStep(model->index(count - 1, 0));
    model->setStep(count, manual);
    model->insertStep(model->index(count, 0));
    model->setStep(count + 1, last);
    QTimer::singleShot(delay(PromptRunDelayMs), this,
                       frame == 0 ? &CompressionDoubleExperimentView::subsidenceRunFirst
                                  : &CompressionDoubleExperimentView::subsidenceRunSecond);
}

// Goes on to the soaking step by sending the button's own signal, the same way as a click. The
// link from that signal to nextStep() exists only during a run, so a run that has ended during the
// wait is not moved on. The compression kind is changed first, so that the new step already runs
// as soaked.
void CompressionDoubleExperimentView::subsidenceRun(int frame)
{
    m_frames[frame].specialStep = true;
    if (StaticCompressionOperation *compression = staticCompression(frame))
        compression->setCompressionKind(CompressionKind::Soaked);
    emit m_frames[frame].buttons->nextStepRequested();
    frameLogger(frame)->info(frame == 0 ? tr("Выполнение просадки в ходе первого эксперимента...")
                                        : tr("Выполнение просадки в ходе второго эксперимента..."));
}

// Answers the pause after the frozen step, number 0, and nothing else. The operator is told to
// raise the temperature, and the step change follows after a short wait. Pauses at later steps and
// frames without the thawing box ticked pass through.
void CompressionDoubleExperimentView::thawing(int frame)
{
    Frame &f = m_frames[frame];
    StaticLoadingOperation *loading = loadingOperation(frame);
    if (!loading)
        return;
    auto run = frame == 0 ? &CompressionDoubleExperimentView::thawingRunFirst
                          : &CompressionDoubleExperimentView::thawingRunSecond;
    // A resumed frame asks as a fresh one does: the thawing begins only when
    // the operator raises the temperature. One resumed within its thawing
    // does not pause here (restoreFrame).
    if (f.thawing->isChecked() && loading->currentStep() == 0) {
        Dialogs::information(this, instrumentName() + QStringLiteral(" Проведение оттаивания"),
                             tr("Начните повышать температуру, чтобы\nвыполнить оттаивание грунта и нажмите ОК.\n"
                                "Переход к следующей ступени будет выполнен\nавтоматически.\n\n%1")
                                 .arg(instrumentName()
                                      + (frame == 0 ? tr(" на первой силовой раме.") : tr(" на второй силовой раме."))));
        QTimer::singleShot(delay(PromptRunDelayMs), this, run);
    }
}

// Leaves the frozen step for the thawing step by sending the button's signal, as subsidenceRun()
// does. The thawing step was laid out to end by hand, so the loading then waits there for the
// operator. The automatic end is turned on again, so the loading finishes after its last step.
void CompressionDoubleExperimentView::thawingRun(int frame)
{
    m_frames[frame].specialStep = true;
    if (StaticCompressionOperation *compression = staticCompression(frame))
        compression->setCompressionKind(CompressionKind::Thawed);
    if (StaticLoadingOperation *loading = loadingOperation(frame))
        loading->autoModeExit(true);
    emit m_frames[frame].buttons->nextStepRequested();
    frameLogger(frame)->info(frame == 0 ? tr("Оттаивание грунта в ходе первого эксперимента...")
                                        : tr("Оттаивание грунта в ходе второго эксперимента..."));
}

// ---- templates

QByteArray CompressionDoubleExperimentView::frameTemplate(int frame) const
{
    // Builds the frame's programme as a whole document: a head for the loading type, the settings
    // section and the closing tag, joined as bytes. The same bytes serve as the operator's
    // template and as the companion of the record, so readFrameFile() can read both. A selector
    // without a valid choice gives an empty array.
    const Frame &f = m_frames[frame];
    const int kind = f.compressionSelector->currentIndex();
    if (kind != 0 && kind != 1)
        return QByteArray();
    const bool kinematic = kind == 1;
    const QByteArray head = RestoreFileWriter::companionHead(kinematic ? int(ExperimentType::CompressionKinematic)
                                                                       : int(ExperimentType::CompressionStatic));
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(false);
    w.writeStartElement(QStringLiteral("CompressionSettings"));
    w.writeAttribute(QStringLiteral("CompressionType"), kinematic ? QStringLiteral("18") : QStringLiteral("17"));
    // readSection() takes these attributes by position: 1 is the adjustment, 2 the subsidence or
    // the thawing, 3 the parking and 4 the swelling. The order must not change, and a new
    // attribute can only go to the end.
    w.writeAttribute(QStringLiteral("LoadframeAdjust"), f.adjust->isChecked() ? "1" : "0");
    // One of the two names takes the third place, and readSection() tells them apart by the name.
    if (kinematic || testType() == int(ExperimentType::DoubleThawed))
        w.writeAttribute(QStringLiteral("Subsidence"), f.subsidence->isChecked() ? "1" : "0");
    else if (testType() == int(ExperimentType::DoubleFrozen))
        w.writeAttribute(QStringLiteral("Thawing"), f.thawing->isChecked() ? "1" : "0");
    w.writeAttribute(QStringLiteral("ParkLoadframe"), f.park->isChecked() ? "1" : "0");
    w.writeAttribute(QStringLiteral("Deformation"), f.swelling->isChecked() ? "1" : "0");
    // Written only with the swelling box ticked; the reader accepts a section without it.
    if (f.swelling->isChecked()) {
        w.writeStartElement(QStringLiteral("DeformEditor"));
        if (DeformOperation *deform = deformOperation(frame)) {
            const DeformModel *model = deform->model();
            for (int i = 0; i < model->stepCount(); ++i) {
                const DeformModel::Step s = model->step(i);
                w.writeStartElement(QStringLiteral("Step"));
                w.writeAttribute(QStringLiteral("Num"), QString::number(i));
                w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
                // The criterion decides how many attributes a step has: three with a duration,
                // five with stabilisation and two otherwise. readDeformSteps() asks for the same
                // numbers, so a new attribute has to be added on both sides.
                if (s.criterion == StepCells::Duration) {
                    w.writeAttribute(QStringLiteral("DurationTime"), s.duration.toString());
                } else if (s.criterion == StepCells::Stabilisation) {
                    w.writeAttribute(QStringLiteral("StabilisationType"), QString::number(s.stabilisationType));
                    // One attribute carries the limit in the unit of its type: millimetres for the
                    // absolute one, a plain ratio for the relative one and kilopascals for the
                    // pressure. The type is written just before it, as the reader needs it to
                    // choose the unit.
                    const double parameter = s.stabilisationType == DeformModel::AbsoluteStabilisation
                                                 ? s.stabilisationAbsolute.toMillimeters()
                                             : s.stabilisationType == DeformModel::RelativeStabilisation
                                                 ? s.stabilisationRelative
                                                 : s.stabilisationPressure.toKilopascals();
                    w.writeAttribute(QStringLiteral("StabilisationParameter"), real(parameter));
                    w.writeAttribute(QStringLiteral("StabilisationTime"), s.stabilisationTime.toString());
                }
                w.writeEndElement();
            }
        }
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("CompressionEditor"));
    if (kinematic) {
        if (KinematicLoadingOperation *operation = kinematicOperation(frame)) {
            const KinematicLoadingModel *model = operation->model();
            // A pair of the target's kind and its value, kept in one cell of the model. The file
            // holds them as two attributes, and readSection() joins them again.
            WeightedValue target;
            StepCells::readWeighted(model->data(model->index(0, 1)), &target);
            w.writeAttribute(QStringLiteral("LoadingSpeed"), real(model->data(model->index(0, 0)).toDouble()));
            w.writeAttribute(QStringLiteral("DeformationType"), QString::number(target.first));
            w.writeAttribute(QStringLiteral("DeformationTarget"), real(target.second));
        }
    } else if (StaticLoadingOperation *loading = loadingOperation(frame)) {
        TemplateSection::writeStaticSteps(w, loading->model());
    }
    w.writeEndElement();
    w.writeEndElement();
    return head + bytes + TemplateSection::ClosingTag;
}

// Saves the programme of the frame in front under the name that the template row has chosen. A
// name beginning with CD- has that prefix replaced by one for the loading: CD-clay.xml becomes
// CK-clay.xml for kinematic loading, CF-clay.xml for frozen soil and CS-clay.xml otherwise. If the
// new name is taken, the file keeps its own and the operator is told.
void CompressionDoubleExperimentView::getExperimentSettings(QString filename)
{
    const int frame = currentFrame();
    if (frame < 0)
        return;
    const QByteArray document = frameTemplate(frame);
    if (document.isEmpty())
        return;
    const Frame &f = m_frames[frame];
    const bool kinematic = f.compressionSelector->currentIndex() == 1;
    const QString prefix = kinematic ? QStringLiteral("CK-")
                           : testType() == int(ExperimentType::DoubleFrozen) ? QStringLiteral("CF-")
                                                                             : QStringLiteral("CS-");
    // Only the file name carries the prefix of the test; its folder stays.
    // The document is whole with its own head: it takes the place of the
    // row's draft, which the row writes.
    QString path = filename;
    const QFileInfo info(filename);
    if (info.fileName().startsWith(QLatin1String("CD-"))) {
        // mid(3) drops the three characters of the old prefix.
        const QString renamed = info.dir().filePath(prefix + info.fileName().mid(3));
        if (!QFileInfo::exists(renamed)) {
            path = renamed;
        } else {
            PanelBox::warning(this, instrumentName() + QStringLiteral("Ошибка записи шаблона"),
                              tr("Шаблон не переименован в %1: он сохранён под именем %2")
                                  .arg(QFileInfo(renamed).fileName(), info.fileName()));
        }
    }
    TemplateDraft::replace(filename, document, path);
}

void CompressionDoubleExperimentView::clearExperimentSettings()
{
    const int frame = currentFrame();
    if (frame >= 0)
        clearFrame(frame);
}

// Empties the tables and puts the boxes back to their defaults: adjustment on, the rest off. It
// runs before a file is read as well as on a reset and on the operator's request, so that nothing
// of the former programme shows through where a file says nothing.
void CompressionDoubleExperimentView::clearFrame(int frame)
{
    Frame &f = m_frames[frame];
    if (DeformOperation *deform = deformOperation(frame)) {
        // Rows are taken from the last to the first, so the numbers of those still to be removed
        // stay valid.
        for (int row = deform->model()->stepCount() - 1; row >= 0; --row)
            f.deformEditor->removeStep(row);
    }
    if (StaticLoadingOperation *loading = loadingOperation(frame)) {
        for (int row = loading->model()->stepCount() - 1; row >= 0; --row)
            f.staticEditor->removeStep(row);
    }
    if (KinematicLoadingOperation *kinematic = kinematicOperation(frame)) {
        KinematicLoadingModel *model = kinematic->model();
        if (const Specimen *specimen = m_experiment->specimen())
            model->setData(model->index(0, 0), specimen->loadingSpeed().toMillimetersPerMinute(), Qt::EditRole);
        // Kind 1 is a target in percent of the specimen's height, as restoreFrame() computes it,
        // so the default is 15 percent.
        model->setData(model->index(0, 1), StepCells::weighted(1, 15.0), Qt::EditRole);
    }
    // Set directly, because a box that is already clear sends no signal and setSwelling() would
    // then not run. Where the swelling box does change, its slot sets the target again from the
    // selector.
    f.nextStepTarget = StaticTarget;
    f.adjust->setChecked(true);
    f.swelling->setChecked(false);
    f.thawing->setChecked(false);
    f.subsidence->setChecked(false);
    f.park->setChecked(false);
    f.automationGroup->setEnabled(true);
    f.modeGroup->setEnabled(true);
    setTemplateErrorOf(frame, false);
}

void CompressionDoubleExperimentView::setExperimentSettings(QString filename)
{
    const int frame = currentFrame();
    if (frame < 0)
        return;
    readFrameFile(frame, filename);
}

// Loads a frame's programme from a template or from the companion of a record. It starts from an
// empty frame and reports success only through the template error flag, which restoreFrame()
// checks. The two scheme boxes are collected while reading and ticked at the end, since ticking
// them works on the steps.
void CompressionDoubleExperimentView::readFrameFile(int frame, const QString &fileName)
{
    clearFrame(frame);
    bool subsidence = false;
    bool thawing = false;
    const bool read = TemplateSection::readFile(
        this, instrumentName(), fileName, QStringLiteral("CompressionSettings"),
        [&](QXmlStreamReader &xml) { return readSection(frame, xml, &subsidence, &thawing); }, Tag,
        [this, frame] { setTemplateErrorOf(frame, true); });
    // A file that breaks off may have filled part of the table. The frame is cleared again, so no
    // half-read programme stays to be started. The flag is set after clearFrame(), because that
    // method clears it.
    if (!read) {
        clearFrame(frame);
        setTemplateErrorOf(frame, true);
        return;
    }
    // The programme stays as the file holds it: ticking the thawing box sets
    // up its steps only for the operator's hand.
    StaticLoadingOperation *loading = loadingOperation(frame);
    // Ticking the thawing box rewrites rows: with a file of 50, 100 and 200 kPa the second row
    // would become 50 by hand. The steps are therefore copied before and written back after.
    QVector<SteppedLoadingModel::Step> programme;
    for (int i = 0; loading && i < loading->model()->stepCount(); ++i)
        programme << loading->model()->step(i);
    m_frames[frame].subsidence->setChecked(subsidence);
    m_frames[frame].thawing->setChecked(thawing);
    for (int i = 0; i < programme.size(); ++i)
        loading->model()->setStep(i, programme.at(i));
}

// Reads the settings section that frameTemplate() writes: first the boxes from the attributes,
// then the swelling's steps if there are any, and last the loading. false means that the reading
// has failed, and readFrameFile() then clears the frame. The caller gets the two scheme flags back
// and does not find their boxes ticked yet.
bool CompressionDoubleExperimentView::readSection(int frame, QXmlStreamReader &xml, bool *subsidence, bool *thawing)
{
    Frame &f = m_frames[frame];
    const Attributes section{xml.attributes()};
    // Four attributes (a single panel's section) or five (the swelling box last).
    if (!TemplateSection::require(xml, section, 4, tr("Неверные параметры испытания")))
        return false;
    const int adjust = section.integer(1);
    if (adjust < 0 || adjust > 1) {
        xml.raiseError(tr("Неверные параметры испытания"));
        return false;
    }
    f.adjust->setChecked(adjust != 0);
    const QStringRef modeName = section.list.at(2).name();
    if (modeName == QLatin1String("Subsidence"))
        *subsidence = section.integer(2) != 0;
    else if (modeName == QLatin1String("Thawing"))
        *thawing = section.integer(2) != 0;
    f.park->setChecked(section.integer(3) != 0);
    // A section with four attributes comes without the swelling, so the box is cleared for it.
    f.swelling->setChecked(section.size() >= 5 && section.integer(4) != 0);

    nextSignificant(xml);
    if (xml.isStartElement() && xml.name() == QLatin1String("DeformEditor")) {
        if (!readDeformSteps(frame, xml))
            return false;
    }
    // A section without a loading part is accepted as long as the XML is sound; the frame then
    // keeps the empty programme that clearFrame() left.
    if (!xml.isStartElement() || xml.name() != QLatin1String("CompressionEditor"))
        return !xml.hasError();
    const Attributes editor{xml.attributes()};
    // Attributes on the element mark a kinematic loading; a static one has its steps as child
    // elements and no attributes. Choosing the selector's index also enables the matching
    // operation, through the slot of the selector.
    if (editor.size() > 0) {
        if (!TemplateSection::require(xml, editor, 3, tr("Неверные параметры испытания")))
            return false;
        f.compressionSelector->setCurrentIndex(1);
        if (KinematicLoadingOperation *kinematic = kinematicOperation(frame)) {
            KinematicLoadingModel *model = kinematic->model();
            // The order is that of frameTemplate(): the speed, the kind of target, the target.
            model->setData(model->index(0, 0), editor.number(0), Qt::EditRole);
            model->setData(model->index(0, 1), StepCells::weighted(editor.integer(1), editor.last().toDouble()),
                           Qt::EditRole);
        }
        return !xml.hasError();
    }
    f.compressionSelector->setCurrentIndex(0);
    StaticLoadingOperation *loading = loadingOperation(frame);
    if (!loading)
        return false;
    SteppedModelEditor *editorWidget = f.staticEditor;
    return TemplateSection::readStaticSteps(xml, loading->model(), [editorWidget] { editorWidget->addStep(); });
}

// Reads the swelling's steps and leaves the reader past the closing tag, on the element that
// follows. addStep() is expected to make row i, which holds because clearFrame() has emptied the
// table before the file is read.
bool CompressionDoubleExperimentView::readDeformSteps(int frame, QXmlStreamReader &xml)
{
    DeformOperation *deform = deformOperation(frame);
    if (!deform)
        return false;
    DeformModel *model = deform->model();
    nextSignificant(xml);
    for (int i = 0; xml.isStartElement() && xml.name() == QLatin1String("Step"); ++i) {
        const Attributes a{xml.attributes()};
        const int criterion = a.size() >= 2 ? a.integer(1) : -1;
        // The numbers match what frameTemplate() writes for each criterion. A step with fewer than
        // two attributes has the criterion -1 and is turned down with the others that are too
        // short.
        const int needed = criterion == StepCells::Duration ? 3 : criterion == StepCells::Stabilisation ? 5 : 2;
        if (!TemplateSection::require(xml, a, needed, tr("Неверные параметры шага %1").arg(i + 1)))
            return false;
        m_frames[frame].deformEditor->addStep();
        DeformModel::Step s = model->step(i);
        s.criterion = criterion;
        if (criterion == StepCells::Duration) {
            s.duration = TimeLongInterval::fromString(a.last().toString());
        } else if (criterion == StepCells::Stabilisation) {
            s.stabilisationType = a.integer(2);
            if (s.stabilisationType == DeformModel::AbsoluteStabilisation)
                s.stabilisationAbsolute = Length::fromMillimeters(a.number(3));
            else if (s.stabilisationType == DeformModel::RelativeStabilisation)
                s.stabilisationRelative = a.number(3);
            else if (s.stabilisationType == DeformModel::PressureStabilisation)
                s.stabilisationPressure = Pressure::fromKilopascals(a.number(3));
            s.stabilisationTime = TimeLongInterval::fromString(a.last().toString());
        }
        model->setStep(i, s);
        // The reader stands on the start of a step. This call brings it to the step's end, and the
        // next one to the following step or to the end of the list.
        nextSignificant(xml);
        if (xml.isEndElement())
            nextSignificant(xml);
    }
    // Past the end of "DeformEditor".
    if (xml.isEndElement() && xml.name() == QLatin1String("DeformEditor"))
        nextSignificant(xml);
    return !xml.hasError();
}

void CompressionDoubleExperimentView::setTemplateErrorOf(int frame, bool error)
{
    // The base class keeps one flag for each frame under separate names; these four methods choose
    // between them by the frame number.
    if (frame == 0)
        setTemplateError(error);
    else
        setTemplateErrorSecond(error);
}

bool CompressionDoubleExperimentView::templateErrorOf(int frame)
{
    return frame == 0 ? templateError() : templateErrorSecond();
}

void CompressionDoubleExperimentView::setRestoreStateErrorOf(int frame, bool error)
{
    if (frame == 0)
        setRestoreStateError(error);
    else
        setRestoreStateErrorSecond(error);
}

bool CompressionDoubleExperimentView::restoreStateErrorOf(int frame)
{
    return frame == 0 ? restoreStateError() : restoreStateErrorSecond();
}

// ---- restore file

QString CompressionDoubleExperimentView::companionName(int frame) const
{
    // The name depends on the loading chosen in the selector as well as on the record's name, so
    // it can change with the selector. deleteExperimentFile() goes through the list of candidates
    // instead of this one name.
    return RestoreFileNames::doubleCompanion(m_restoreFile.name(), frame,
                                             m_frames[frame].compressionSelector->currentIndex() == 1, testType());
}

// Collects what a resume needs to know about one frame. It reads the chain, the log, the process
// variables and the running step, and it changes nothing. Both frames get the same moment as now,
// so their test times in one record belong together. restoreFrame() is the reader of these fields.
ExperimentManager::Experiment CompressionDoubleExperimentView::frameStatus(int frame, const QDateTime &now) const
{
    const Frame &f = m_frames[frame];
    ExperimentManager::Experiment s;
    Logger *logger = frameLogger(frame);
    s.instrumentName = instrumentName();
    s.type = testType();
    s.protocolName = logger->relativeFileName();
    s.templateName = companionName(frame);
    s.fileName = m_restoreFile.name();
    s.state = chainState(frame);
    // A failed run is recorded as idle, with the name of its file and the steps of the failure. A
    // resume then waits for the operator and does not start the chain by itself. The file name was
    // put aside in frameFinished() before the log was closed.
    if (frameFailed(frame)) {
        // Cut short by a failed operation, the frame waits for the
        // operator: a resume offers its run again, which takes up the step
        // the failure cut short, and its end.
        s.protocolName = f.failedFile;
        s.state = int(State::Idle);
        // The count is kept from falling below 0 in the record.
        s.preparedOperations = std::max(0, f.preparedAtFailure);
        s.failedSteps = frame == 0 ? m_experiment->failedSteps() : m_experiment->failedStepsSecond();
    }
    s.stage = f.compressionType == 1 ? int(ExperimentType::CompressionKinematic) : int(ExperimentType::CompressionStatic);
    // A failed frame has no current operation, so -1 is written for it; for other frames
    // restoreFrame() uses the index to see how far the preparation had come.
    s.operationIndex = frameFailed(frame) ? -1
                       : frame == 0       ? m_experiment->currentOperationIndex()
                                          : m_experiment->currentOperationIndexSecond();
    // Written as Step = initialStep + 1: none and step 0 both read back as -1.
    if (DeformOperation *deform = deformOperation(frame))
        s.initialStep = qMax(deform->currentStep(), 0) - 1;
    s.stepBeginTime = f.stepBeginTime;
    s.phaseInProgress = f.specialStep;
    s.timeReal = logger->elapsedTime(now).toMinutes();
    s.outages = logger->outages();
    s.earlierFiles = logger->earlierFiles();
    ProcessVariables *variables = frameVariables(frame);
    // The second frame's values come from the shear channels but go into the same fields, so the
    // record has one form for both frames.
    s.verticalPressure = frame == 0 ? variables->verticalPressure() : variables->shearPressure();
    s.verticalDeform = frame == 0 ? variables->verticalDeform() : variables->shearDeform();
    s.specimen = frameSpecimen(frame);
    PanelStatus::setRestartHold(&s, m_experiment->restartWatch());
    PanelStatus::setAims(&s, m_experiment->instrument());
    PanelStatus::setOwnLoads(&s, variables);
    PanelStatus::setForceZeros(&s, variables);
    // Only the loading in use adds its details: the kinematic one its target, the static one its
    // running step.
    if (f.compressionType == 1) {
        if (KinematicLoadingOperation *operation = kinematicOperation(frame))
            PanelStatus::setKinematicTarget(&s, *operation->model());
    } else if (StaticLoadingOperation *loading = loadingOperation(frame)) {
        PanelStatus::setRunningStep(&s, *loading);
    }
    return s;
}

// Writes one document with both frames and one programme file for each, whichever frame caused the
// call. Many signals lead here, also before a test has begun; as long as the record has no name,
// nothing is written. The mutex is the one that deleteExperimentFile() takes, so writing and
// deleting do not overlap.
void CompressionDoubleExperimentView::writeExperimentFile()
{
    QMutexLocker locker(&m_restoreFileMutex);
    if (m_restoreFile.isEmpty())
        return;
    const QDateTime now = TestClock::now();
    const ExperimentManager::Experiment first = frameStatus(0, now);
    const ExperimentManager::Experiment second = frameStatus(1, now);
    // Each companion is its own frame's template, also for an absent second
    // frame (its defaults), never the other frame's.
    const QVector<RestoreFileWriter::Companion> companions{{first.templateName, frameTemplate(0)},
                                                           {second.templateName, frameTemplate(1)}};
    m_restoreFile.write(RestoreFileWriter::doubleDocument(first, second), companions, instrumentName());
}

// Removes the files of frames that have ended, after the delay set in experimentFinished(). The
// shared record goes only when neither frame runs or waits after a failure. If the first frame has
// ended while the second one runs, only the first frame's programme files go. In a critical state
// everything stays for a resume.
void CompressionDoubleExperimentView::deleteExperimentFile()
{
    qDebug().noquote() << "[CompressionDoubleExperimentView] deleteExperimentFile start";
    QMutexLocker locker(&m_restoreFileMutex);
    if (!m_restoreFile.isEmpty() && !m_experiment->isCritical()) {
        const QString folder = m_restoreFile.directory() + QLatin1Char('/');
        // A failed frame's test waits for the operator, also after a restart.
        const bool neither = !frameKept(0) && !frameKept(1);
        // The restore file first: a companion without it is never resumed.
        if (neither)
            QFile::remove(m_restoreFile.path());
        for (const QString &candidate : RestoreFileNames::companionCandidates(m_restoreFile.name())) {
            // The ending of the name tells the frame: the second one has its own, and all other
            // candidates belong to the first.
            const int frame = candidate.endsWith(QLatin1String("-secondTemplate.xml")) ? 1 : 0;
            if (!frameKept(frame))
                QFile::remove(folder + candidate);
        }
    }
    qDebug().noquote() << "[CompressionDoubleExperimentView] deleteExperimentFile end";
}

void CompressionDoubleExperimentView::restoreMessage(int frame, const QString &text)
{
    Q_UNUSED(frame)
    PanelBox::information(this, instrumentName() + QStringLiteral("Восстановление эксперимента"), text);
}

// The record of the second frame hangs on that of the first, and restoreFrame() goes on to it by
// itself.
void CompressionDoubleExperimentView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (!r_experiment)
        return;
    restoreFrame(0, r_experiment);
}

void CompressionDoubleExperimentView::setRestoredSecondState(ExperimentManager::Experiment *r_experiment)
{
    // A record with two frames can meet an instrument with one; the second part is then left
    // alone.
    if (!r_experiment || m_secondFrameAbsent)
        return;
    restoreFrame(1, r_experiment);
}

namespace {

// The columns of a frame's data file that feed the frame's curves (the
// second frame writes its deformation as the vertical one).
const PanelCurves::Feeds DoubleFrameFeeds{
    {"VerticalDeformRelative", "VerticalDeform_mm", PanelCurves::Scale::Height},
    {"VerticalPressureSummary", "VerticalPressure_kPa", PanelCurves::Scale::None, PanelCurves::Rows::StepEnds},
    {"VerticalDeformRelativeSummary", "VerticalDeform_mm", PanelCurves::Scale::Height, PanelCurves::Rows::StepEnds},
    {"VerticalPressure", "VerticalPressure_kPa"},
};

} // namespace

// Brings one frame back from its record, in a fixed order: names and zeros, the log and its clock,
// the programme, the curves, the place within the chain, and then the start. The programme has to
// be there before the step, since the step is checked against the table. The caller's record has
// to outlive this call, because a connection made below keeps the pointer.
void CompressionDoubleExperimentView::restoreFrame(int frame, ExperimentManager::Experiment *r_experiment)
{
    // Works on a copy, since the reason and the time are adjusted on the way; the caller's record
    // stays as it was read.
    ExperimentManager::Experiment record = *r_experiment;
    // Why the test resumes is found for the instrument, on the first frame's
    // record: the second frame's follows it.
    if (frame == 0)
        m_restoreReason = record.restoreReason;
    else if (record.restoreReason == 0)
        record.restoreReason = m_restoreReason;
    Frame &f = m_frames[frame];
    // A frame that had not started, or had already finished, has no run to
    // go on with: its next start is a fresh test with a file, a clock and
    // step times of its own.
    const bool underWay = record.state != int(State::Idle) && record.state != int(State::Finished);
    const QString protocolName = underWay ? record.protocolName : QString();
    if (frame == 0) {
        setRestored(true);
        m_experiment->setRestored(true);
        m_experiment->setFileName(protocolName);
        m_restoreFile.setName(record.fileName);
    } else {
        m_experiment->setFileNameSecond(protocolName);
    }
    // The files of the frame's earlier runs: its curves read them back, and
    // a run again of a run that failed before the restart follows them.
    frameLogger(frame)->setEarlierFiles(record.earlierFiles);
    PanelResume::restoreAims(m_experiment->instrument(), record);
    PanelResume::restoreOwnLoads(frameVariables(frame), record);
    PanelResume::restoreZeros(frameVariables(frame),
                              frame == 0 ? m_experiment->initialOperations() : m_experiment->initialSecondOperations(),
                              record);
    // A frame a board restart held comes back held, with what the restart took.
    if (frame == 0)
        m_experiment->setResumedHold(record.restartLosses);
    else
        m_experiment->setResumedHoldSecond(record.restartLosses);
    if (underWay) {
        // Each frame's record goes to its own log and clock.
        record.timeReal = PanelResume::resumeLog(frameLogger(frame), record);
        // The processing goes on at the real time since the frame's test began.
        if (f.processor)
            f.processor->resumeAt(record.timeReal, record.stepBeginTime, record.loadArrival());
    }

    const QString which = ordinal(frame, "первого", "второго");
    // A frame that had not started, or had already finished, has nothing to
    // resume: its companion went with its end.
    const QString companion = PanelRestoreFile::folder() + QLatin1Char('/') + record.templateName;
    // Such a frame still keeps the names and zeros set above. If it is the first one, the second
    // is restored from here, as the way through the rest of the method is not taken.
    if ((record.state == int(State::Idle) || record.state == int(State::Finished))
        && (record.templateName.isEmpty() || !QFile::exists(companion))) {
        if (frame == 0 && r_experiment->secondExperiment && !m_secondFrameAbsent)
            setRestoredSecondState(r_experiment->secondExperiment);
        return;
    }
    if (record.templateName.isEmpty())
        setTemplateErrorOf(frame, true);
    else
        readFrameFile(frame, companion);
    if (templateErrorOf(frame)) {
        restoreMessage(frame, tr("Не удалось восстановить состояние %1 эксперимента. Отсутствует шаблон эксперимента.")
                                  .arg(which));
        return;
    }
    // The curves are read back from the data file up to the time of the record; a negative time
    // counts as 0. The specimen is passed along because the file holds millimetres and the
    // relative curves are scaled by its height.
    if (f.curves) {
        f.curves->showFirstRun(DoubleFrameFeeds, frameSpecimen(frame), ResumeTime::dataFilePath(record.protocolName),
                               std::max(0.0, record.timeReal));
        f.curves->feedStepRows(f.processor, VerticalDeformRelative, QStringLiteral("VerticalPressure"));
    }

    const int state = record.state;
    if (state == int(State::Preparing)) {
        // Past the adjustment the force zero of this test has been taken already. Its operation,
        // the first in the list, is switched off so that the resumed chain does not take it again.
        if (record.operationIndex > CompressionDoubleExperiment::Adjustment) {
            if (AbstractOperation *forceZero = initialOperations(frame).value(0))
                forceZero->setEnabled(false);
        } else if (record.operationIndex == CompressionDoubleExperiment::Swelling) {
            // -1 is both "no step yet" and "step 0": the swelling goes on.
            f.nextStepTarget = SwellingTarget;
            if (record.initialStep >= 0) {
                if (DeformOperation *deform = deformOperation(frame))
                    deform->setCurrentStep(record.initialStep);
            }
        }
    } else if (state == int(State::Running)) {
        // The preparation lies behind the frame, so the chain has to go straight to the loading.
        // Without this it would zero and adjust again in the middle of the test.
        setAllEnabled(initialOperations(frame), false);
        // The deformation goes on from where the frame stands.
        if (frame == 0)
            PanelResume::continueDeformations(frameVariables(0), record, true, false);
        else
            PanelResume::continueSecondFrameDeformation(frameVariables(1), record);
        if (f.compressionType == 0) {
            f.nextStepTarget = StaticTarget;
            StaticLoadingOperation *loading = loadingOperation(frame);
            SteppedLoadingModel *model = loading ? loading->model() : nullptr;
            // The step of the record has to exist in the table just read from the companion. If
            // the two do not fit together, the frame is marked as not restored and no step is
            // chosen.
            if (!model || model->stepCount() == 0 || !ResumeTime::stepInTable(record.step, model->stepCount())) {
                setRestoreStateErrorOf(frame, true);
            } else {
                // Sets the loading to the recorded step and passes on when its load was reached. A
                // timed step also gets the test time and its own begin, for example minutes 130
                // and 100, so that it goes on with what is left and not with its full length.
                PanelResume::resumeAtStep(loading, f.staticEditor, record.step);
                loading->keepLoadReached(record.step, record.loadArrival());
                PanelResume::shortenTimedStep(loading, record.step, record.timeReal, record.stepBeginTime,
                                              frameLogger(frame), ResumeTime::remainingDuration);
                f.stepBeginTime = record.stepBeginTime;
                // Kept for the handler in steppedStarted(): the resumed step announces itself like
                // a new one, and its begin from the record would otherwise be replaced by the time
                // of the restart.
                f.resumedStepBegin.keep(record.step, record.stepBeginTime);
            }
            if (f.subsidence->isChecked() && record.phaseInProgress) {
                // Reading the programme ticked the subsidence box, which turns the automatic end
                // off. The soaking has been done already, so the end is turned on again; otherwise
                // the last step could ask for water a second time.
                QTimer::singleShot(delay(ResumePhaseDelayMs), this, [this, frame] {
                    if (StaticLoadingOperation *operation = loadingOperation(frame))
                        operation->autoModeExit(true);
                    m_frames[frame].specialStep = true;
                });
            } else if (f.thawing->isChecked() && record.phaseInProgress && loading) {
                // Past the prompt: the soil thaws as after thawingRun, with
                // no pause after the resumed step and an end after the last.
                disconnect(f.thawingPause);
                f.thawingPause = {};
                loading->setPause(false);
                loading->autoModeExit(true);
                if (StaticCompressionOperation *compression = staticCompression(frame))
                    compression->setCompressionKind(CompressionKind::Thawed);
                f.specialStep = true;
            }
        } else if (f.compressionType == 1) {
            f.nextStepTarget = KinematicTarget;
            KinematicLoadingOperation *kinematic = kinematicOperation(frame);
            if (!record.verticalDeform.isValid() || !kinematic) {
                setRestoreStateErrorOf(frame, true);
            } else {
                const double deform = record.verticalDeform.toMillimeters();
                // The model wants the deformation still to go, while the record holds the target
                // of the whole. For a height of 20 mm, a target of 15 percent and 1 mm already
                // reached: 20 * 15 / 100 = 3 mm, less 1 is 2 mm, which is 10 percent. An absolute
                // target of 3 mm leaves 2 mm. Without a height the relative target is 0.
                double target;
                if (record.stabilisationType == 1) {
                    const Specimen *specimen = frameSpecimen(frame);
                    const double h = specimen ? specimen->height().toMillimeters() : 0.0;
                    target = h > 0.0 ? ((h * record.stabilisationParameter / 100.0) - deform) / h * 100.0 : 0.0;
                } else {
                    target = record.stabilisationParameter - deform;
                }
                // The frame may already have passed its target. A small positive value takes the
                // place of the negative one, which would point the other way.
                if (target < 0.0)
                    target = 0.01;
                KinematicLoadingModel *model = kinematic->model();
                model->setData(model->index(0, 1), StepCells::weighted(record.stabilisationType == 1 ? 1 : 0, target),
                               Qt::EditRole);
            }
        }
    } else if (state == int(State::Finishing)) {
        // Only the finishing operations are left to run, as the box for the parking has set them.
        setAllEnabled(initialOperations(frame), false);
        setAllEnabled(mainOperations(frame), false);
    }
    if (state != int(State::Idle) && state != int(State::Finished)) {
        // The flag closes the programme in disableExperimentUI() below until frameStarted() clears
        // it.
        f.resuming = true;
        const auto start = frame == 0 ? &AbstractDoubleExperiment::start : &AbstractDoubleExperiment::startSecond;
        // The cast to the base class matches the type that the member pointers belong to. If
        // startHeld() does not take the start on itself, the start waits for the panel's automatic
        // start signal.
        if (!PanelResume::startHeld(static_cast<AbstractDoubleExperiment *>(m_experiment), start, record))
            connect(this, &AbstractExperimentView::autoStartRequsted, m_experiment, start);
    }
    // The lambda keeps the caller's pointer and writes through it at the end of the test, so the
    // record must still exist then.
    connect(m_experiment, frame == 0 ? &AbstractDoubleExperiment::finished : &AbstractDoubleExperiment::finishedSecond,
            this, [r_experiment] { r_experiment->setUnfinished(false); });
    if (PanelResume::failedBeforeRestart(record)) {
        // As before the restart: "Начать" runs the frame's test again,
        // taking up the step the failure cut short, beside the failed run's
        // file; "Завершить" ends it.
        f.failedFile = record.protocolName;
        f.preparedAtFailure = record.preparedOperations;
        // The name and the steps are copied for the lambda, because record is local and the lambda
        // is called after this method has returned.
        const QString failedFile = record.protocolName;
        const FailedSteps steps = record.failedSteps;
        PanelResume::waitFailed(f.buttons, frameLogger(frame), PanelResume::FailedRun::Test,
                                [this, frame, failedFile, steps] {
                                    if (frame == 0)
                                        m_experiment->setFailedBeforeRestart(failedFile, steps);
                                    else
                                        m_experiment->setFailedBeforeRestartSecond(failedFile, steps);
                                });
        // Closes the programme as well: a run again has to find the steps in which the failed run
        // stopped.
        holdFailed(frame);
        qInfo().noquote() << instrumentName() << "[CompressionDoubleExperimentView] frame" << frame + 1
                          << "had failed; it waits for the operator's start or end";
    }
    // The second frame follows only now, after the first one's reason for the resume has been
    // stored for it in m_restoreReason.
    if (frame == 0 && r_experiment->secondExperiment && !m_secondFrameAbsent)
        setRestoredSecondState(r_experiment->secondExperiment);
    if (restoreStateErrorOf(frame)) {
        restoreMessage(frame, tr("Не удалось восстановить состояние %1 эксперимента.").arg(which));
        return;
    }
    // Closes the programme of the resumed frame until its run begins; the connection below opens
    // it again at the start, when the steps may be changed once more.
    disableExperimentUI();
    connect(m_experiment, frame == 0 ? &AbstractDoubleExperiment::started : &AbstractDoubleExperiment::startedSecond,
            this, &CompressionDoubleExperimentView::enableExperimentUI);
    setRestoreStateErrorOf(frame, false);
    setTemplateErrorOf(frame, false);
}
