/*
 * Runs the direct-shear panel shared by both sequencer variants: it wires the widgets of a Form to
 * a sequencer's operations, plots and restore file. The derived class calls build() after its
 * widgets exist; from then on the work goes by signals. Step changes, operation starts and a timer
 * lead to writeExperimentFile(), which stores the status with the settings as XML, and
 * setRestoredState() reads such XML back through setExperimentSettings() to resume a cut run. Main
 * operation 0 is the vertical loading and m_shearIndex the shear, stepped or kinematic.
 * m_emergencyStopped and m_writing guard the file against late and nested writes.
 */
#include "ShearPanel.h"

#include "ChamberCheck.h"
#include "ConsolidationProcessor.h"
#include "ConsolidationTab.h"
#include "DecoratedPlot.h"
#include "ExperimentControlWidget.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "LoadFrame.h"
#include "LogView.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "OneRowEditors.h"
#include "PanelBox.h"
#include "PanelCurves.h"
#include "PanelResume.h"
#include "PanelRows.h"
#include "PanelStatus.h"
#include "ProcessReadouts.h"
#include "ProcessVariables.h"
#include "ReadoutLabel.h"
#include "ReadoutTexts.h"
#include "RestoreFileWriter.h"
#include "ResumeTime.h"
#include "Specimen.h"
#include "SpecimenViewer.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "TemplateSection.h"
#include "TemplateWidget.h"
#include "TestClock.h"

#include <QCheckBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSplitter>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

using Measurements::Length;
using Measurements::Pressure;
using Measurements::TimeInterval;
using Measurements::TimeLongInterval;
using TemplateSection::Attributes;
using TemplateSection::nextSignificant;

namespace {

const QString Tag = QStringLiteral("ShearExperimentView");
// Curve names in the logger, used for the plots and partly for the record's last values.
// ShearFeeds below spells the same names out again, so both places must change together.
const QString VerticalDeform = QStringLiteral("VerticalDeform");
const QString ShearPressure = QStringLiteral("ShearPressure");
const QString ShearDeform = QStringLiteral("ShearDeform");

QString real(double value)
{
    return RestoreFileWriter::formatReal(value);
}

// The first variant's code: the panel of a second-variant test names its
// templates and files as the first one does.
ExperimentType panelType(ExperimentType recordType)
{
    return experimentTypeInfo(recordType).writtenAs;
}

// Takes operations out of a resumed run from the front of the list: a count of 3 disables 0, 1 and
// 2. A count beyond the list is cut at its size.
void disableOperations(const QList<AbstractOperation *> &operations, int count)
{
    for (int i = 0; i < operations.size() && i < count; ++i)
        operations.at(i)->setEnabled(false);
}

} // namespace

// ---- construction

ShearPanel::ShearPanel(ExperimentSequencer *experiment, ExperimentType recordType, int shearIndex,
                       QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(description, parent)
    , m_experiment(experiment)
    , m_recordType(recordType)
    , m_experimentType(panelType(recordType))
    , m_shearIndex(shearIndex)
    , m_restoreFile(Tag)
{
    m_restoreTimer.setInterval(RestoreWriteMs);
}

ShearPanel::~ShearPanel() = default;

// Called from the derived constructor, since the form's widgets belong to its ui. Models go into
// the editors first, then the connections are made, then come the initial tick and signal that
// travel over them.
void ShearPanel::build(const Form &form)
{
    m_form = form;
    fitProgrammeWidth(m_form.splitter);
    m_form.viewLog->setModel(m_experiment->logger()->logModel());
    PanelBox::followWriteFaults(this, m_experiment->logger());
    m_restoreFile.reportTo([this] { return m_experiment->logger(); });
    setupReadouts();
    if (StaticLoadingOperation *vertical = verticalLoading())
        m_form.wgtStaticEditorLoad->setModel(vertical->model());
    // The limit on the shear deformation belongs to a stepped test; a kinematic one holds its
    // target in its own model, so the editor is hidden.
    if (StaticLoadingOperation *shear = staticShear())
        m_form.wgtMaxDeformModelEditor->setModel(shear->maxDeformModel());
    else
        m_form.wgtMaxDeformModelEditor->hide();
    setupConnections();
    setupPlots();
    checkChamberType();
    // These two come after setupConnections(): the tick reaches the parking operation, and the
    // signal the vertical loading's setUnconditionalStop, only over connections made there.
    m_form.chkParkLoad->setChecked(true);
    emit shearAuto(true);
    // m_experimentType is the first variant's code, so one comparison serves both variants: a
    // static record type 67 arrives here as 65.
    if (m_experimentType == ExperimentType::ShearStatic)
        buildStatic();
    else
        buildKinematic();
}

void ShearPanel::buildStatic()
{
    m_form.wgtKinematicEditor->hide();
    StaticLoadingOperation *shear = staticShear();
    if (shear)
        m_form.wgtStaticEditor->setModel(shear->model());
    m_form.templateControlWidget->setExperimentType(int(m_experimentType));
    m_form.templateControlWidget->updateTemplateList(QString());
    if (!shear)
        return;
    connect(shear, &AbstractOperation::started, this, &ShearPanel::steppedShearOperationStarted);
    connect(shear, &AbstractOperation::finished, this, &ShearPanel::steppedShearOperationFinished);
    connect(shear, &StaticLoadingOperation::currentStepChanged, m_form.wgtStaticEditor,
            &SteppedModelEditor::setStepHighlighted);
    // The begin first: the file written next holds the new step's begin.
    connect(shear, &StaticLoadingOperation::currentStepChanged, this, &ShearPanel::recordStepBegin);
    connect(shear, &StaticLoadingOperation::currentStepChanged, this, &ShearPanel::writeExperimentFile);
    connect(shear, &StaticLoadingOperation::stepLoadReached, this, &ShearPanel::writeExperimentFile);
    connect(shear, &AbstractOperation::started, this, &ShearPanel::steppedOperationStartDelay);
}

void ShearPanel::buildKinematic()
{
    m_form.wgtStaticEditor->hide();
    if (KinematicLoadingOperation *shear = kinematicShear())
        m_form.wgtKinematicEditor->setModel(shear->model());
    m_form.templateControlWidget->setExperimentType(int(m_experimentType));
    m_form.templateControlWidget->updateTemplateList(QString());
    // The additional shear step exists for stepped operations only: its slots do nothing when
    // staticShear() is null.
    m_form.grpAddingStep->hide();
}

void ShearPanel::setupReadouts()
{
    m_form.lblDisplayPressure->setTitleAndUnit(tr("Вертикальное давление"), strKPa);
    m_form.lblDisplayDeform->setTitleAndUnit(tr("Вертикальная деформация"), strMm);
    m_form.lblDisplayPressureShear->setTitleAndUnit(tr("Касательное напряжение"), strKPa);
    m_form.lblDisplayDeformShear->setTitleAndUnit(tr("Линейная деформация"), strMm);
    using ProcessReadouts::Value;
    ProcessReadouts::show(m_experiment->processVariables(),
                          {{m_form.lblDisplayPressure, Value::VerticalPressure},
                           {m_form.lblDisplayDeform, Value::VerticalDeform},
                           {m_form.lblDisplayPressureShear, Value::ShearPressure},
                           {m_form.lblDisplayDeformShear, Value::ShearDeform}});
}

void ShearPanel::setupConnections()
{
    QCheckBox *parkLoad = m_form.chkParkLoad;
    QCheckBox *parkShear = m_form.chkParkShear;
    // Shear parking depends on frame parking. Unticking the frame also clears the shear box, whose
    // own toggled signal then disables the shear parking operation, so the shear is not left to
    // park alone.
    connect(parkLoad, &QCheckBox::toggled, this, [parkShear](bool checked) {
        parkShear->setEnabled(checked);
        if (!checked)
            parkShear->setChecked(false);
    });
    // Position decides the meaning: 0 is the frame's parking, 1 the shear's. value() gives null
    // for a shorter list, and that box then controls no operation.
    const QList<AbstractOperation *> finishing = m_experiment->finishingOperations();
    if (AbstractOperation *parking = finishing.value(0))
        connect(parkLoad, &QCheckBox::toggled, parking, &AbstractOperation::setEnabled);
    if (AbstractOperation *shearParking = finishing.value(1))
        connect(parkShear, &QCheckBox::toggled, shearParking, &AbstractOperation::setEnabled);

    StaticLoadingOperation *vertical = verticalLoading();
    if (vertical) {
        connect(this, &ShearPanel::shearAuto, vertical, &StaticLoadingOperation::setUnconditionalStop);
        connect(vertical, &StaticLoadingOperation::currentStepChanged, m_form.wgtStaticEditorLoad,
                &SteppedModelEditor::setStepHighlighted);
        connect(vertical, &AbstractOperation::started, this, &ShearPanel::steppedLoadingOperationStarted);
        connect(vertical, &AbstractOperation::finished, this, &ShearPanel::steppedLoadingOperationFinished);
    }

    PanelRows::connectRunControl(this, m_form.wgtControlButtons, m_experiment);
    PanelRows::connectTemplateRow(this, m_form.templateControlWidget, m_form.wgtControlButtons);
    // The next step leads on from a vertical or a shear step.
    PanelRows::offerNextStepOf(m_form.wgtControlButtons, vertical);
    PanelRows::offerNextStepOf(m_form.wgtControlButtons, staticShear());

    connect(m_experiment, &ExperimentSequencer::started, this, &ShearPanel::onExperimentStart);
    connect(m_experiment, &ExperimentSequencer::finished, this, &ShearPanel::onExperimentFinished);
    if (vertical) {
        // The begin first: the file written next holds the new step's begin.
        connect(vertical, &StaticLoadingOperation::currentStepChanged, this, &ShearPanel::recordStepBegin);
        connect(vertical, &StaticLoadingOperation::currentStepChanged, this, &ShearPanel::writeExperimentFile);
        // The record keeps when the step's load was reached, however soon
        // the step is cut after.
        connect(vertical, &StaticLoadingOperation::stepLoadReached, this, &ShearPanel::writeExperimentFile);
        connect(vertical, &AbstractOperation::started, this, &ShearPanel::steppedOperationStartDelay);
    }
    if (Instrument *instrument = m_experiment->instrument())
        connect(instrument, &Instrument::errorOccured, this, &ShearPanel::saveCurrentData);
    connect(m_experiment, &ExperimentSequencer::reconnectionEvent, this, &ShearPanel::onReconnectionEvent);
    connect(&m_restoreTimer, &QTimer::timeout, this, &ShearPanel::writeExperimentFile);
    // The record says which force zeros the run took and which loads are its
    // own, however soon it is cut.
    if (ProcessVariables *variables = m_experiment->processVariables())
        connect(variables, &ProcessVariables::unitMarksChanged, this, &ShearPanel::writeExperimentFile);
    // The record names the operation a run was cut in, however short.
    for (AbstractOperation *operation : m_experiment->mainOperations())
        connect(operation, &AbstractOperation::started, this, &ShearPanel::writeExperimentFile);
}

void ShearPanel::setupPlots()
{
    Logger *logger = m_experiment->logger();
    // The curves object comes first because the plots below take their curves from it;
    // setRestoredState() later feeds the same object with the data of the first run.
    m_curves = new PanelCurves(logger, this);
    QTabWidget *tabs = m_form.tabWidget;
    auto *stress = new DecoratedPlot(this);
    const auto stressCurve = m_curves->plottedPair(ShearPressure, ShearDeform);
    stress->addXYCurve(stressCurve.first, stressCurve.second, tr("Касательное напряжение, кПа"),
                       tr("Линейная деформация, мм"));
    tabs->addTab(stress, tr("Линейная деформация (Касательное напряжение)"));
    auto *vertical = new DecoratedPlot(this);
    vertical->addTimeCurve(m_curves->plotted(VerticalDeform), tr("Время, мин"), tr("Вертикальная деформация, мм"));
    tabs->addTab(vertical, tr("Вертикальная деформация (t)"));
    auto *shear = new DecoratedPlot(this);
    shear->addTimeCurve(m_curves->plotted(ShearDeform), tr("Время, мин"), tr("Линейная деформация, мм"));
    tabs->addTab(shear, tr("Линейная деформация (t)"));
    auto *strains = new DecoratedPlot(this);
    const auto strainCurve =
        m_curves->plottedPair(QStringLiteral("ShearDeformRelative"), QStringLiteral("VerticalDeformRelative"));
    strains->addXYCurve(strainCurve.first, strainCurve.second, tr("Относительная линейная деформация, ε1"),
                        tr("Относительная вертикальная деформация, ε3"));
    tabs->addTab(strains, tr("Вертикальная деформация (Линейная деформация)"));

    m_consolidation = new ConsolidationProcessor(m_experiment->specimen(), this);
    m_consolidation->setExperimentData(logger->curve(QStringLiteral("VerticalDeformRelative")));
    m_consolidation->followLoading(verticalLoading());
    if (QWidget *widget = m_consolidation->createWidget(this))
        ConsolidationTab::add(tabs, widget, tr("Консолидация"));
}

QString ShearPanel::instrumentName() const
{
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

// Null when the list is empty or its first operation is of another class, so callers test the
// result.
StaticLoadingOperation *ShearPanel::verticalLoading() const
{
    return qobject_cast<StaticLoadingOperation *>(m_experiment->mainOperations().value(0));
}

// The index is 3 or 4 by the sequencer variant. For a kinematic test the cast gives null, which is
// how the stepped-shear slots and resumeStep() turn into no-ops there.
StaticLoadingOperation *ShearPanel::staticShear() const
{
    return qobject_cast<StaticLoadingOperation *>(m_experiment->mainOperations().value(m_shearIndex));
}

KinematicLoadingOperation *ShearPanel::kinematicShear() const
{
    return qobject_cast<KinematicLoadingOperation *>(m_experiment->mainOperations().value(m_shearIndex));
}

// Scales a wait and rounds it to whole milliseconds: with a scale of 0.01 the unloading pause of
// 2000 ms becomes 20 ms. The restore timer's interval does not pass through here.
int ShearPanel::delay(int ms) const
{
    return int(std::lround(ms * m_delayScale));
}

void ShearPanel::checkChamberType()
{
    ChamberCheck::requireOdometer(this, instrumentName(), m_experiment->processVariables());
}

void ShearPanel::enableExperimentUI()
{
    for (QGroupBox *group : {m_form.grpTemplates, m_form.grpVerticalEditor, m_form.grpEditor, m_form.grpAutomation})
        group->setEnabled(true);
}

void ShearPanel::disableExperimentUI()
{
    // The templates stay: a programme that has run can still be saved.
    for (QGroupBox *group : {m_form.grpVerticalEditor, m_form.grpEditor, m_form.grpAutomation})
        group->setEnabled(false);
}

void ShearPanel::on_btnSpecimenView_clicked()
{
    SpecimenViewer::showFor(this, instrumentName(), m_experiment->specimen(), QStringLiteral("loadFrame"));
}

// The tick and the value travel to the operation as one pair, so each of the two slots adds the
// other widget's current state.
void ShearPanel::on_chkAddStepShearLoad_toggled(bool checked)
{
    if (StaticLoadingOperation *shear = staticShear())
        shear->setAdditionalStep(checked, m_form.spinAddStepShearLoad->value());
}

void ShearPanel::on_spinAddStepShearLoad_valueChanged(double value)
{
    if (StaticLoadingOperation *shear = staticShear())
        shear->setAdditionalStep(m_form.chkAddStepShearLoad->isChecked(), value);
}

// ---- the run

void ShearPanel::steppedLoadingOperationStarted()
{
    if (StaticLoadingOperation *vertical = verticalLoading()) {
        disconnect(m_verticalNext);
        m_verticalNext = connect(m_form.wgtControlButtons, &ExperimentControlWidget::nextStepRequested, vertical,
                                 &StaticLoadingOperation::nextStep);
    }
}

void ShearPanel::steppedLoadingOperationFinished()
{
    disconnect(m_verticalNext);
    m_verticalNext = {};
}

// The shear has its own handle, so the end of the vertical loading cannot cut the shear's button
// connection.
void ShearPanel::steppedShearOperationStarted()
{
    if (StaticLoadingOperation *shear = staticShear()) {
        disconnect(m_shearNext);
        m_shearNext = connect(m_form.wgtControlButtons, &ExperimentControlWidget::nextStepRequested, shear,
                              &StaticLoadingOperation::nextStep);
    }
}

void ShearPanel::steppedShearOperationFinished()
{
    disconnect(m_shearNext);
    m_shearNext = {};
}

void ShearPanel::steppedOperationStartDelay()
{
    PanelRows::holdStart(m_form.wgtControlButtons, delay(PanelRows::StartDelayMs));
}

// Serves both stepped operations and learns from sender() which one has changed step. Called other
// than through a signal it has no sender, and the begin is then the current time instead of the
// stamped one.
void ShearPanel::recordStepBegin(int step)
{
    // A loading's step begins at the moment it stamped, as its
    // consolidation's (ConsolidationProcessor::followLoading).
    auto *loading = qobject_cast<StaticLoadingOperation *>(sender());
    const double began =
        m_experiment->logger()->elapsedTime(loading ? loading->stepBeganAt() : TestClock::now()).toMinutes();
    // A step taken up from a record keeps its old begin, which resumeStep() has stored; other
    // steps get the fresh one. This must precede the scan schedule, which reads m_stepBeginTime.
    setStepBeginTime(m_resumedStepBegin.take(step, began));
    // The schedule continues at the step's age: for a step begun at 12 min and signalled at 20 min
    // it goes on from minute 8, not from 0.
    if (loading)
        loading->continueScanSchedule(m_experiment->logger()->elapsedTime(TestClock::now()).toMinutes() -
                                      m_stepBeginTime);
}

void ShearPanel::onExperimentStart()
{
    m_emergencyStopped = false;
    // A restored test goes on in the file that PanelResume::begin() was given, so a new one is
    // created only for a fresh run, and written at once rather than at the first tick.
    if (!isRestored()) {
        m_restoreFile.create(instrumentName(), m_recordType);
        writeExperimentFile();
    }
    m_restoreTimer.start();
    // The handle guards against a second connection, which would handle one emergency stop twice;
    // onExperimentFinished() clears it for the next run.
    if (!m_emergencyConnection)
        m_emergencyConnection =
            connect(m_experiment, &ExperimentSequencer::emergencyStopEvent, this, &ShearPanel::onEmergencyStop);
}

void ShearPanel::onExperimentFinished()
{
    m_restoreTimer.stop();
    // The sequencer reports the end of an emergency-stopped run as a finish
    // too; that test is to be resumed, so its files stay.
    if (!m_emergencyStopped) {
        runFinishedNormally();
        deleteExperimentFile();
    }
    disconnect(m_emergencyConnection);
    m_emergencyConnection = {};
}

void ShearPanel::onEmergencyStop()
{
    qCritical().noquote() << instrumentName() + QStringLiteral("[ShearExperimentView] experiment emergency stopped");
    // Set before the finish that follows the stop is handled, so onExperimentFinished() leaves the
    // file alone. The timer is halted before the last write, so no later tick replaces the state
    // at the stop.
    m_emergencyStopped = true;
    m_restoreTimer.stop();
    writeExperimentFile();
}

// Writes nothing itself. Halting the timer keeps the periodic rewrites from recording values while
// communication is down; onReconnectionEvent() resumes them.
void ShearPanel::saveCurrentData()
{
    m_restoreTimer.stop();
    m_form.wgtControlButtons->setCommunicationInterruptedMode(true);
}

void ShearPanel::onReconnectionEvent(int reason)
{
    qDebug().noquote() << instrumentName() + QStringLiteral("[ShearExperimentView] onReconnectionEvent") << reason;
    m_form.wgtControlButtons->setCommunicationInterruptedMode(false);
    // The rewrites go on while the test runs; after an emergency stop they
    // would replace the file of the state at the stop.
    const auto state = m_experiment->state();
    const bool runs = state == ExperimentSequencer::State::Preparing || state == ExperimentSequencer::State::Running
                      || state == ExperimentSequencer::State::Finishing;
    if (runs && !m_emergencyStopped && !m_restoreFile.isEmpty()) {
        // At once: a hold after a board restart is in the record before the program may go.
        writeExperimentFile();
        m_restoreTimer.start();
    }
}

// ---- template section

QByteArray ShearPanel::settingsSection() const
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(false);
    const Specimen *specimen = m_experiment->specimen();
    const Measurements::Area area = specimen ? specimen->area() : Measurements::Area();
    // The duration's name differs by table, Duration for the vertical steps and DurationTime for
    // the shear's; readSteps() takes the last attribute and so reads both.
    auto writeSteps = [&](const SteppedLoadingModel *model, const QString &durationName) {
        for (int i = 0; i < model->stepCount(); ++i) {
            const SteppedLoadingModel::Step s = model->step(i);
            // A step entered as a force keeps its load: its pressure field is
            // whatever it held before.
            const Pressure pressure =
                s.loadUnit == SteppedLoadingModel::ForceLoad ? Pressure::fromForceAndArea(s.force, area) : s.pressure;
            w.writeStartElement(QStringLiteral("Step"));
            w.writeAttribute(QStringLiteral("Num"), QString::number(i));
            // A force step of 600 N on 60 cm² is written here as 100 kPa; the file holds no force,
            // so it comes back as a pressure step.
            w.writeAttribute(QStringLiteral("Pressure"), real(pressure.toKilopascals()));
            w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
            if (s.criterion == StepCells::Duration) {
                w.writeAttribute(durationName, s.duration.toString());
            } else if (s.criterion == StepCells::Stabilisation) {
                // The type decides what follows: an absolute parameter is written in millimetres,
                // a relative one as stored. A type that is neither writes no parameter, so the
                // time is then the fifth attribute instead of the sixth.
                w.writeAttribute(QStringLiteral("StabilisationType"), QString::number(s.stabilisationType));
                if (s.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationParameter"),
                                     real(s.stabilisationAbsolute.toMillimeters()));
                else if (s.stabilisationType == SteppedLoadingModel::RelativeStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationParameter"), real(s.stabilisationRelative));
                w.writeAttribute(QStringLiteral("StabilisationTime"), s.stabilisationTime.toString());
            }
            w.writeEndElement();
        }
    };

    w.writeStartElement(QStringLiteral("ShearSettings"));
    w.writeAttribute(QStringLiteral("ShearType"), QString::number(int(m_experimentType)));
    w.writeAttribute(QStringLiteral("ParkLoadframe"), m_form.chkParkLoad->isChecked() ? "1" : "0");
    w.writeAttribute(QStringLiteral("ParkShearDevice"), m_form.chkParkShear->isChecked() ? "1" : "0");
    // Written only when ticked, so the element may be missing on reading. A ticked two-state box
    // gives 2 from checkState(); the reader takes any non-zero number as ticked.
    if (m_form.chkAddStepShearLoad->isChecked()) {
        w.writeStartElement(QStringLiteral("addStepShearLoad"));
        w.writeAttribute(QStringLiteral("chkAddStepShearLoad"),
                         QString::number(int(m_form.chkAddStepShearLoad->checkState())));
        w.writeAttribute(QStringLiteral("spinAddStepShearLoad"), real(m_form.spinAddStepShearLoad->value()));
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("LoadEditor"));
    if (StaticLoadingOperation *vertical = verticalLoading())
        writeSteps(vertical->model(), QStringLiteral("Duration"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("ShearEditor"));
    if (m_experimentType == ExperimentType::ShearStatic) {
        if (StaticLoadingOperation *shear = staticShear()) {
            const MaxDeformModel *criterion = shear->maxDeformModel();
            WeightedValue maxDeform;
            // The first number picks the element, 0 for absolute and 1 for relative; the reader
            // turns the element's name back into that number. Another kind writes no limit.
            if (StepCells::readWeighted(criterion->data(criterion->index(0, 1)), &maxDeform)
                && (maxDeform.first == 0 || maxDeform.first == 1)) {
                w.writeStartElement(maxDeform.first == 0 ? QStringLiteral("MaxDeformAbsolutmm")
                                                         : QStringLiteral("MaxDeformRelative"));
                w.writeAttribute(QStringLiteral("maxDeformValue"), real(maxDeform.second));
                w.writeEndElement();
            }
            writeSteps(shear->model(), QStringLiteral("DurationTime"));
        }
    } else if (m_experimentType == ExperimentType::ShearKinematic) {
        if (KinematicLoadingOperation *shear = kinematicShear()) {
            const KinematicLoadingModel *model = shear->model();
            WeightedValue target;
            StepCells::readWeighted(model->data(model->index(0, 1)), &target);
            // These three attributes also mark the form: readSection() takes a ShearEditor with
            // attributes as kinematic and one without as stepped, so a stepped one must not get
            // any.
            w.writeAttribute(QStringLiteral("LoadingSpeed"), real(model->data(model->index(0, 0)).toDouble()));
            w.writeAttribute(QStringLiteral("DeformCriterion"), QString::number(target.first));
            w.writeAttribute(QStringLiteral("DeformTarget"), real(target.second));
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    return bytes;
}

void ShearPanel::getExperimentSettings(QString filename)
{
    qInfo().noquote() << instrumentName() << "[ShearExperimentView] ShearGetSettings" << filename;
    if (TemplateSection::appendToTemplate(filename, settingsSection(), instrumentName(), Tag)) {
        emit settingsStored(filename);
        return;
    }
    PanelBox::warning(this, instrumentName() + QStringLiteral("Ошибка"),
                      QStringLiteral("Файл не может быть открыт. Операция прервана"));
}

// Gives the state that readSection() builds on: steps, parking and shear targets that a short
// section lacks stay at these defaults.
void ShearPanel::clearExperimentSettings()
{
    m_form.chkParkLoad->setChecked(true);
    m_form.chkParkShear->setChecked(false);
    if (StaticLoadingOperation *vertical = verticalLoading()) {
        // From the last row to the first, so removing one does not renumber those still to go:
        // three steps go as 2, 1, 0.
        for (int row = vertical->model()->stepCount() - 1; row >= 0; --row)
            m_form.wgtStaticEditorLoad->removeStep(row);
    }
    if (m_experimentType == ExperimentType::ShearStatic) {
        if (StaticLoadingOperation *shear = staticShear()) {
            for (int row = shear->model()->stepCount() - 1; row >= 0; --row)
                m_form.wgtStaticEditor->removeStep(row);
            MaxDeformModel *criterion = shear->maxDeformModel();
            criterion->setData(criterion->index(0, 1), StepCells::weighted(1, 15.0), Qt::EditRole);
        }
    } else if (KinematicLoadingOperation *shear = kinematicShear()) {
        KinematicLoadingModel *model = shear->model();
        model->setData(model->index(0, 0), 0.2, Qt::EditRole);
        model->setData(model->index(0, 1), StepCells::weighted(1, 0.15), Qt::EditRole);
    }
}

void ShearPanel::setExperimentSettings(QString filename)
{
    qInfo().noquote() << instrumentName() << "[ShearExperimentView] ShearSetSettings" << filename;
    // The tables must be empty first, because readSteps() writes its step i to row i.
    clearExperimentSettings();
    // This file alone decides.
    setTemplateError(false);
    // A read that fails part-way may have filled some steps already; clearing again leaves the
    // defaults instead of half a programme.
    if (!TemplateSection::readFile(this, instrumentName(), filename, QStringLiteral("ShearSettings"),
                                   [this](QXmlStreamReader &xml) { return readSection(xml); }, Tag))
        clearExperimentSettings();
}

// Reads in the order settingsSection() writes, moving forward only. Missing parts are accepted and
// keep the values the panel had; a wrong test type or an unknown step criterion raises an XML
// error, which makes the result false.
bool ShearPanel::readSection(QXmlStreamReader &xml)
{
    const Attributes section{xml.attributes()};
    // A section of the other test would make this panel another test (and
    // name its restore file after it): it is no template of this panel.
    if (section.size() >= 1 && section.integer(0) != int(m_experimentType)) {
        xml.raiseError(tr("Шаблон другого вида испытания"));
        return false;
    }
    if (section.size() >= 2) {
        const int parkLoad = section.integer(1);
        m_form.chkParkLoad->setChecked(parkLoad != 0);
        // The shear box is set after the frame's and only together with it, since unticking the
        // frame's box clears the shear's.
        m_form.chkParkShear->setChecked(parkLoad == 1 && section.size() >= 3 && section.integer(2) != 0);
    }
    nextSignificant(xml);
    if (xml.isStartElement() && xml.name() == QLatin1String("addStepShearLoad")) {
        const Attributes add{xml.attributes()};
        // The value goes in before the tick, so the step is switched on with the new value and not
        // with the old one.
        if (add.size() >= 2)
            m_form.spinAddStepShearLoad->setValue(add.number(1));
        if (add.size() >= 1)
            m_form.chkAddStepShearLoad->setChecked(add.integer(0) != 0);
        xml.skipCurrentElement();
        nextSignificant(xml);
    }
    if (xml.isStartElement() && xml.name() == QLatin1String("LoadEditor")) {
        nextSignificant(xml);
        // readSteps() stops at the first token that does not open a Step, normally the end of
        // LoadEditor; the call after it moves on to ShearEditor.
        readSteps(xml, m_form.wgtStaticEditorLoad, verticalLoading());
        nextSignificant(xml);
    }
    // A section without a ShearEditor is valid and leaves the shear at its defaults.
    if (!xml.isStartElement() || xml.name() != QLatin1String("ShearEditor"))
        return !xml.hasError();
    const Attributes editor{xml.attributes()};
    const bool kinematicForm = editor.size() >= 1;
    if (kinematicForm != (m_experimentType == ExperimentType::ShearKinematic)) {
        xml.raiseError(tr("Шаблон другого вида испытания"));
        return false;
    }
    if (kinematicForm) {
        if (KinematicLoadingOperation *shear = kinematicShear()) {
            KinematicLoadingModel *model = shear->model();
            // The speed stands alone at position 0; kind and target are taken only as a pair, so
            // an element with fewer than three attributes keeps the default target.
            model->setData(model->index(0, 0), editor.number(0), Qt::EditRole);
            if (editor.size() >= 3)
                model->setData(model->index(0, 1), StepCells::weighted(editor.integer(1), editor.number(2)),
                               Qt::EditRole);
        }
        xml.skipCurrentElement();
        return !xml.hasError();
    }
    StaticLoadingOperation *shear = staticShear();
    nextSignificant(xml);
    const bool absolute = xml.isStartElement() && xml.name() == QLatin1String("MaxDeformAbsolutmm");
    const bool relative = xml.isStartElement() && xml.name() == QLatin1String("MaxDeformRelative");
    // The limit element is optional. When present it must be skipped, or readSteps() would meet it
    // instead of the first Step and read none.
    if (absolute || relative) {
        const Attributes criterion{xml.attributes()};
        if (shear && criterion.size() >= 1)
            shear->maxDeformModel()->setData(shear->maxDeformModel()->index(0, 1),
                                             StepCells::weighted(absolute ? 0 : 1, criterion.number(0)),
                                             Qt::EditRole);
        xml.skipCurrentElement();
        nextSignificant(xml);
    }
    readSteps(xml, m_form.wgtStaticEditor, shear);
    return !xml.hasError();
}

void ShearPanel::readSteps(QXmlStreamReader &xml, SteppedModelEditor *editor, StaticLoadingOperation *operation)
{
    // Without an operation the elements are still walked over, so that the reader ends up where
    // the caller expects it.
    SteppedLoadingModel *model = operation ? operation->model() : nullptr;
    for (int i = 0; xml.isStartElement() && xml.name() == QLatin1String("Step"); ++i) {
        const Attributes a{xml.attributes()};
        if (model) {
            // The new row must be row i, which holds because the table was cleared before; its
            // default step then serves as the base for the values read.
            editor->addStep();
            SteppedLoadingModel::Step s = model->step(i);
            s.loadUnit = SteppedLoadingModel::PressureLoad;
            // Values a short element lacks keep the default step's.
            if (a.size() >= 2)
                s.pressure = Pressure::fromKilopascals(a.number(1));
            if (a.size() >= 3)
                s.criterion = a.integer(2);
            if (s.criterion == StepCells::Duration && a.size() >= 4) {
                s.duration = TimeLongInterval::fromString(a.last().toString());
            } else if (s.criterion == StepCells::Stabilisation && a.size() >= 4) {
                s.stabilisationType = a.integer(3);
                const bool withParameter = s.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation
                                           || s.stabilisationType == SteppedLoadingModel::RelativeStabilisation;
                if (withParameter && a.size() >= 5) {
                    if (s.stabilisationType == SteppedLoadingModel::AbsoluteStabilisation)
                        s.stabilisationAbsolute = Length::fromMillimeters(a.number(4));
                    else
                        s.stabilisationRelative = a.number(4);
                }
                // With a parameter the time is the sixth attribute, without one the fifth. With
                // fewer than that the last attribute would be the parameter or the type, so the
                // default time stays.
                if (a.size() >= (withParameter ? 6 : 5))
                    s.stabilisationTime = TimeLongInterval::fromString(a.last().toString());
            } else if (s.criterion != StepCells::Manual && s.criterion != StepCells::Duration
                       && s.criterion != StepCells::Stabilisation) {
                // Only an unknown criterion is an error; a known one with too few attributes keeps
                // defaults, and a manual step needs nothing more. The message counts steps from 1.
                xml.raiseError(tr("Неверные параметры шага %1").arg(i + 1));
                return;
            }
            model->setStep(i, s);
        }
        xml.skipCurrentElement();
        nextSignificant(xml);
    }
}

// ---- restore file

ExperimentManager::Experiment ShearPanel::restoreStatus(const QDateTime &now) const
{
    ExperimentManager::Experiment s =
        PanelStatus::head(*m_experiment, instrumentName(), m_recordType, m_restoreFile, m_stepBeginTime, now);
    Logger *logger = m_experiment->logger();
    s.shearPressure = Pressure::fromKilopascals(logger->lastValue(ShearPressure));
    s.shearDeform = Length::fromMillimeters(logger->lastValue(ShearDeform));
    // Step and target describe the main operation in progress, so a record made while preparing or
    // finishing ends here.
    if (s.state != int(ExperimentSequencer::State::Running))
        return s;
    // Index 0 is the vertical table and m_shearIndex the shear; operations between them have no
    // step. At the shear's index a null result means the test is not a stepped one, and the
    // kinematic target is recorded below instead.
    StaticLoadingOperation *stepped = s.operationIndex == 0 ? verticalLoading()
                                      : s.operationIndex == m_shearIndex ? staticShear()
                                                                         : nullptr;
    if (stepped) {
        PanelStatus::setRunningStep(&s, *stepped);
    } else if (s.operationIndex == m_shearIndex) {
        if (KinematicLoadingOperation *shear = kinematicShear())
            PanelStatus::setKinematicTarget(&s, *shear->model());
    }
    return s;
}

void ShearPanel::writeExperimentFile()
{
    // Signals may arrive before a run has created its file; they then write nothing.
    if (m_restoreFile.isEmpty())
        return;
    // A call that comes in while a write is in progress is dropped with a warning, not queued; the
    // next signal or tick records the newer state.
    if (m_writing) {
        qWarning().noquote() << instrumentName() + QStringLiteral("[ShearExperimentView] restore file is busy! ");
        return;
    }
    m_writing = true;
    m_restoreFile.write(restoreStatus(TestClock::now()), m_experimentType, settingsSection(),
                        instrumentName());
    m_writing = false;
}

void ShearPanel::deleteExperimentFile()
{
    if (m_experiment->isCritical())
        return;
    m_restoreFile.remove();
}

void ShearPanel::restoreError()
{
    PanelBox::warning(this, instrumentName() + QStringLiteral("Ошибка"),
                      QStringLiteral("Невозможно восстановить состояние срезоввго эксперимента. Операция прервана"));
}

// Needed when a test resumes after its vertical loading: that operation is disabled then and will
// not set the load, so the last step's load goes to the frame directly. The template must have
// been read already, or the table has no steps.
bool ShearPanel::reapplyVerticalLoad()
{
    StaticLoadingOperation *vertical = verticalLoading();
    const int last = vertical ? vertical->model()->stepCount() - 1 : -1;
    Instrument *instrument = m_experiment->instrument();
    LoadFrame *frame = instrument ? instrument->units().loadFrame : nullptr;
    if (last < 0 || !frame) {
        m_experiment->logger()->warning(tr("Нет вертикальной нагрузки для восстановления испытания"));
        return false;
    }
    // The frame gets the step's target divided by the multiplier: a target of 600 N with a
    // multiplier of 10 sends 60 N.
    const Measurements::Force force = vertical->stepTarget(last) / vertical->deviatorMultiplier();
    if (!frame->setForce(force)) {
        m_experiment->logger()->warning(
            tr("Вертикальная нагрузка %1 Н не принята силовой рамой").arg(force.toNewtons(), 0, 'g', 6));
        return false;
    }
    qInfo().noquote() << instrumentName() << "[ShearExperimentView] vertical load re-applied" << force.toNewtons()
                      << "N";
    return true;
}

void ShearPanel::resumeStep(StaticLoadingOperation *operation, const ExperimentManager::Experiment &record,
                            bool shorten)
{
    if (!operation)
        return;
    SteppedLoadingModel *model = operation->model();
    // A recorded step outside the table is logged and ignored, so the operation is never pointed
    // at a row that does not exist.
    if (!ResumeTime::stepInTable(record.step, model->stepCount())) {
        qWarning().noquote() << instrumentName() << "[ShearExperimentView] step" << record.step
                             << "is not in the table of" << model->stepCount() << "steps; not resumed at it";
        return;
    }
    PanelResume::resumeAtStep(operation,
                              operation == verticalLoading() ? m_form.wgtStaticEditorLoad : m_form.wgtStaticEditor,
                              record.step);
    operation->keepLoadReached(record.step, record.loadArrival());
    m_resumedStepBegin.keep(record.step, record.stepBeginTime);
    // A step that had not changed yet began with the test.
    if (shorten)
        PanelResume::shortenTimedStep(operation, record.step, record.timeReal, std::max(0.0, record.stepBeginTime),
                                      m_experiment->logger(), ResumeTime::remainingDuration);
}

namespace {

// The columns of the data file that feed the panel's curves.
const PanelCurves::Feeds ShearFeeds{
    {"ShearPressure", "ShearPressure_kPa"},
    {"ShearDeform", "ShearDeform_mm"},
    {"VerticalDeform", "VerticalDeform_mm"},
    {"ShearDeformRelative", "ShearDeform_mm", PanelCurves::Scale::Diameter},
    {"VerticalDeformRelative", "VerticalDeform_mm", PanelCurves::Scale::Height},
    {"VerticalPressure", "VerticalPressure_kPa"},
};

} // namespace

void ShearPanel::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (!r_experiment)
        return;
    // The copy is corrected below; the caller's object is kept by pointer for the finish handler
    // and must outlive that connection.
    ExperimentManager::Experiment record = *r_experiment;
    // The companion first: a template that does not read leaves the panel as
    // it was built.
    setExperimentSettings(PanelRestoreFile::folder() + QLatin1Char('/') + record.templateName);
    // The steps must be in the tables before resumeStep() and reapplyVerticalLoad() use them, so a
    // failed template ends the restore here, before any operation is disabled.
    if (templateError()) {
        restoreError();
        return;
    }
    // A file without TimeReal: the test ran from the start its name gives to
    // the file's last write. The data file may know a later moment still.
    if (record.timeReal < 0.0) {
        const double byFile =
            ResumeTime::minutesByFile(PanelRestoreFile::folder() + QLatin1Char('/') + record.fileName);
        // A file that yields no usable time counts as zero minutes, so no non-finite number is
        // passed on.
        record.timeReal = std::isfinite(byFile) ? byFile : 0.0;
    }
    // begin() returns the time to go on from, so it comes before the consolidation and the curves,
    // which both take record.timeReal.
    record.timeReal = PanelResume::begin(this, m_experiment, record, &m_restoreFile);
    if (m_consolidation)
        m_consolidation->resumeAt(record.timeReal, record.stepBeginTime, record.loadArrival());
    if (m_curves) {
        m_curves->showFirstRun(ShearFeeds, m_experiment->specimen(), ResumeTime::dataFilePath(record.protocolName),
                               std::max(0.0, record.timeReal));
        m_curves->feedStepRows(m_consolidation, QStringLiteral("VerticalDeformRelative"),
                               QStringLiteral("VerticalPressure"));
    }

    bool autoStart = true;
    const QList<AbstractOperation *> initial = m_experiment->initialOperations();
    const QList<AbstractOperation *> main = m_experiment->mainOperations();
    ProcessVariables *variables = m_experiment->processVariables();
    // State 2 resumes inside the main operations and state 3 after them, with only the finishing
    // ones left to run. With another state nothing is disabled here, so the initial operations
    // stay in the run.
    if (record.state == 2) {
        disableOperations(initial, initial.size());
        // Where the shear stood too, once the shear is what resumes.
        PanelResume::continueDeformations(variables, record, true, record.operationIndex >= m_shearIndex);
        // A test of the second variant written without the mark of its
        // variant comes back as one of the first with its shear at 4: it
        // resumes at this panel's shear.
        const int index = std::min(record.operationIndex, m_shearIndex);
        if (index == 0) {
            resumeStep(verticalLoading(), record, true);
        } else if (index > 0) {
            // A held test sets nothing on the board.
            autoStart = PanelResume::isHeld(record) || reapplyVerticalLoad();
            // With index 3, operations 0 to 2 are skipped. This is done even if the load was
            // refused, so the panel stands at the right operation but is not started.
            disableOperations(main, index);
            if (index == m_shearIndex)
                resumeStep(staticShear(), record, true);
        }
    } else if (record.state == 3) {
        disableOperations(initial, initial.size());
        disableOperations(main, main.size());
    }
    connect(m_experiment, &ExperimentSequencer::finished, this, [r_experiment] { r_experiment->setUnfinished(false); });
    // Skipped when the vertical load could not be set again, so the shear does not start by itself
    // on a specimen without it.
    if (autoStart)
        PanelResume::startWhenAsked(this, m_experiment, record);
    // No template loads into the resumed programme either.
    disableExperimentUI();
    // disableExperimentUI() leaves the templates open, so they are closed here;
    // enableExperimentUI() opens them again with the other groups once the run starts.
    m_form.grpTemplates->setEnabled(false);
    connect(m_experiment, &ExperimentSequencer::started, this, &ShearPanel::enableExperimentUI);
}
