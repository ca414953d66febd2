/*
 * Builds the tab of a stepped stage, wires it to the stage's experiment, and carries its settings
 * and progress to and from files. The step table belongs to the operation's model, so the editor,
 * settingsSection(), status() and setRestoredState() all work on the same rows. Each change of
 * step moves the highlight, informs the experiment and stamps m_stepBeginTime, which status() then
 * reports in the record. A resume counts on the template being read first, since the recorded step
 * is an index into the table. Construction goes from readouts to models, connections and plots,
 * and the resume feeds the curves created last.
 */
#include "ConsolidationExperimentAltView.h"
#include "ui_ConsolidationExperimentAltView.h"

#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "DecoratedPlot.h"
#include "Instrument.h"
#include "Logger.h"
#include "PanelBox.h"
#include "PanelCurves.h"
#include "PanelResume.h"
#include "PanelRows.h"
#include "ProcessReadouts.h"
#include "ProcessVariables.h"
#include "ReadoutTexts.h"
#include "RestoreFileWriter.h"
#include "ResumeTime.h"
#include "StepCells.h"
#include "TemplateSection.h"
#include "TriaxialExperiments.h"
#include "TestClock.h"

#include <QDebug>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

using Measurements::Pressure;
using Measurements::TimeInterval;
using Measurements::Volume;
using TemplateSection::Attributes;
using TemplateSection::nextSignificant;

namespace {

// Section and Steps are used both when writing and when matching elements on reading, so a changed
// name would stop stored templates from being recognised.
const QString Tag = QStringLiteral("ConsolidationExperimentAltView");
const QString Section = QStringLiteral("ConsolidationAltSettings");
const QString Steps = QStringLiteral("ConsolidationAltSteps");

// Numbers in the template get the same text form as those formatted for the restore file.
QString real(double value)
{
    return RestoreFileWriter::formatReal(value);
}

} // namespace

// ---- construction

ConsolidationExperimentAltView::ConsolidationExperimentAltView(TriaxialConsolidationAltExperiment *experiment,
                                                               QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(description, parent)
    , m_experiment(experiment)
    , ui(new Ui_ConsolidationExperimentAltView)
{
    // This comes before everything else because the setup calls below reach their widgets through
    // ui.
    ui->setupUi(this);
    fitProgrammeWidth(ui->splitter);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 1);
    setupReadouts();
    setupModels();
    setupConnections();
    setupPlots();
    // After the connections: the adjustment follows the box.
    ui->chkFrameAutoAdjust->setChecked(true);
}

ConsolidationExperimentAltView::~ConsolidationExperimentAltView()
{
    // The ui object is a plain holder without a Qt parent, so it is freed by hand; the widgets it
    // points to are children of the view and go with it.
    delete ui;
}

void ConsolidationExperimentAltView::setupReadouts()
{
    ProcessReadouts::showStageValues(m_experiment->processVariables(), ui);
}

void ConsolidationExperimentAltView::setupModels()
{
    // The log table shows the logger's own model and the step editor gets the operation's own, so
    // an edited row is at once the row the operation holds. Without an operation the editor is
    // left with no model.
    ui->wgtLogView->setModel(m_experiment->logger()->logModel());
    PanelBox::followWriteFaults(this, m_experiment->logger());
    if (ConsolidationAltOperation *operation = m_experiment->consolidationAltOperation())
        ui->wgtModelEditor->setModel(operation->model());
}

void ConsolidationExperimentAltView::setupConnections()
{
    PanelRows::closeSetUpAtEnd(this, m_experiment);
    if (ConsolidationAltOperation *compaction = m_experiment->consolidationAltOperation()) {
        connect(compaction, &ConsolidationAltOperation::currentStepChanged, ui->wgtModelEditor,
                &SteppedModelEditor::setStepHighlighted);
        connect(compaction, &ConsolidationAltOperation::currentStepChanged, m_experiment,
                &TriaxialStageExperiment::onCurrentStepChanged);
        // The begin is taken in minutes on the logger's elapsed time, the scale status() uses for
        // timeReal, so the two can be compared after a resume: a step begun at 12.5 in a record
        // made at 20 had run for 7.5 minutes.
        connect(compaction, &ConsolidationAltOperation::currentStepChanged, this, [this] {
            setStepBeginTime(m_experiment->logger()->elapsedTime(TestClock::now()).toMinutes());
        });
        connect(compaction, &AbstractOperation::started, this,
                &ConsolidationExperimentAltView::steppedOperationStartDelay);
    }
    ExperimentControlWidget *control = ui->wgtExperimentControl;
    PanelRows::connectRunControl(this, control, m_experiment);
    PanelRows::leadNextStep(control, m_experiment, m_experiment->consolidationAltOperation());
    // value() gives null when the list has no such entry, and the box is then left unconnected.
    // The connection passes on changes only, which is why the constructor ticks the box after it
    // is made.
    if (AbstractOperation *adjustment = m_experiment->initialOperations().value(TriaxialConsolidationAltExperiment::Adjustment)) {
        connect(ui->chkFrameAutoAdjust, &QCheckBox::toggled, adjustment, &AbstractOperation::setEnabled);
        PanelRows::keepPreparationBox(ui->chkFrameAutoAdjust, adjustment, m_experiment);
    }
}

void ConsolidationExperimentAltView::setupPlots()
{
    // The same PanelCurves object supplies both plots and is filled again by setRestoredState().
    // The curve names asked for here must match those in ConsolidationAltFeeds, or a resumed tab
    // would not show its earlier rows.
    m_curves = new PanelCurves(m_experiment->logger(), this);
    auto *pressure = new DecoratedPlot(this);
    pressure->addTimeCurve(m_curves->plotted(QStringLiteral("CellPressure")), tr("Время, мин"),
                           tr("Всестороннее давление, кПа"));
    ui->tabWidget->addTab(pressure, tr("Всестороннее давление (t)"));
    auto *volume = new DecoratedPlot(this);
    volume->addTimeCurve(m_curves->plotted(QStringLiteral("CellVolumeRelative")), tr("Время, мин"),
                         tr("Относительная объёмная деформация"));
    ui->tabWidget->addTab(volume, tr("Относительная объёмная деформация (t)"));
}

QString ConsolidationExperimentAltView::instrumentName() const
{
    // The experiment may have no instrument; messages and template calls then get an empty name.
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

void ConsolidationExperimentAltView::enableExperimentUI()
{
    ui->groupBox_2->setEnabled(true);
    ui->groupBox_6->setEnabled(true);
}

void ConsolidationExperimentAltView::disableExperimentUI()
{
    // A resumed stage stays in this state until the experiment emits started, which
    // setRestoredState() connects to enableExperimentUI().
    ui->groupBox_2->setEnabled(false);
    ui->groupBox_6->setEnabled(false);
}

void ConsolidationExperimentAltView::steppedOperationStartDelay()
{
    PanelRows::holdStart(ui->wgtExperimentControl);
}

// ---- template section

QByteArray ConsolidationExperimentAltView::settingsSection() const
{
    // The section holds the step list first and then, if the adjustment is ticked, the preparation
    // element, both inside the section's own tags. readSection() expects this order and would not
    // find a preparation placed ahead of the steps.
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(false);
    w.writeStartElement(Section);
    w.writeStartElement(Steps);
    if (ConsolidationAltOperation *operation = m_experiment->consolidationAltOperation()) {
        const ConsolidationAltModel *model = operation->model();
        // Rows are numbered from 0, so a programme of two steps is stored with Num 0 and 1.
        // Without an operation the step list is still written, but empty.
        for (int row = 0; row < model->stepCount(); ++row) {
            const ConsolidationAltModel::Step s = model->step(row);
            w.writeStartElement(QStringLiteral("Step"));
            w.writeAttribute(QStringLiteral("Num"), QString::number(row));
            w.writeAttribute(QStringLiteral("CellPressure"), real(s.cellPressure.toKilopascals()));
            // The criterion decides what follows the three common attributes. A timed step adds
            // its duration, four in all; a stabilisation step adds type, parameter and time, six
            // in all, or five when its type is neither absolute nor relative, as no parameter is
            // written then.
            w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
            // Whole hours, so that steps of a day or more keep their days.
            if (s.criterion == StepCells::Duration) {
                w.writeAttribute(QStringLiteral("DurationTime"), s.duration.toTotalHoursString());
            } else if (s.criterion == StepCells::Stabilisation) {
                w.writeAttribute(QStringLiteral("StabilisationType"), QString::number(s.stabilisationType));
                // The parameter's unit depends on the type written before it: cubic centimetres
                // for the absolute kind, a plain number for the relative one. The value cannot be
                // understood without the type.
                if (s.stabilisationType == ConsolidationAltModel::AbsoluteStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationParameter"),
                                     real(s.stabilisationAbsolute.toCubicCentimeters()));
                else if (s.stabilisationType == ConsolidationAltModel::RelativeStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationParameter"), real(s.stabilisationRelative));
                w.writeAttribute(QStringLiteral("StabilisationTime"), s.stabilisationTime.toTotalHoursString());
            }
            w.writeEndElement();
        }
    }
    w.writeEndElement();
    // An unticked box leaves no element at all. That reads back correctly because
    // clearExperimentSettings() unticks the box before a template is read.
    if (ui->chkFrameAutoAdjust->isChecked()) {
        w.writeStartElement(QStringLiteral("PreparingOperation"));
        w.writeAttribute(QStringLiteral("LoadframeAutoAdjust"), QStringLiteral("1"));
        w.writeEndElement();
    }
    w.writeEndElement();
    return bytes;
}

void ConsolidationExperimentAltView::getExperimentSettings(QString filename)
{
    // The triaxial panel counts the sections stored, written or not; a file
    // that did not open is in the program log.
    TemplateSection::appendSection(filename, settingsSection(), instrumentName(), Tag);
    emit settingsStored(filename);
}

void ConsolidationExperimentAltView::clearExperimentSettings()
{
    ConsolidationAltOperation *operation = m_experiment->consolidationAltOperation();
    const int count = operation ? operation->model()->stepCount() : 0;
    // Unticking also disables the adjustment operation through the toggled connection, so a
    // cleared panel does not run it.
    ui->chkFrameAutoAdjust->setChecked(false);
    for (int row = count; row >= 0; --row)
        ui->wgtModelEditor->removeStep(row);
}

void ConsolidationExperimentAltView::setExperimentSettings(QString filename)
{
    // A stage that is not enabled keeps its present settings: nothing is cleared and the file is
    // not opened.
    if (!m_stageEnabled)
        return;
    qInfo().noquote() << instrumentName() << "[ConsolidationExperimentAltView] ConsolidationAltSetSettings" << filename;
    // The table is emptied first because the steps read are added as new rows; old rows would
    // otherwise stay ahead of them. A failed read clears once more, so that a half-read programme
    // is not left ready to run.
    clearExperimentSettings();
    if (!TemplateSection::readFile(this, instrumentName(), filename, Section,
                                   [this](QXmlStreamReader &xml) { return readSection(xml); }, Tag))
        clearExperimentSettings();
}

bool ConsolidationExperimentAltView::readSection(QXmlStreamReader &xml)
{
    // Without an operation there is no table to fill, and the false result makes the caller clear
    // the panel.
    ConsolidationAltOperation *operation = m_experiment->consolidationAltOperation();
    if (!operation)
        return false;
    ConsolidationAltModel *model = operation->model();
    nextSignificant(xml);
    if (xml.isStartElement() && xml.name() == Steps) {
        // This moves from the list's opening tag to its first step, or to the closing tag of an
        // empty list. Rows are created through the editor while the values go to the model it
        // shows.
        nextSignificant(xml);
        if (!TemplateSection::readSteps(xml, model, [this] { ui->wgtModelEditor->addStep(); }))
            return false;
        // Past the steps' end tag.
        if (xml.isEndElement() && xml.name() == Steps)
            nextSignificant(xml);
    }
    // The preparation of this stage stands inside its section.
    if (xml.isStartElement() && xml.name() == QLatin1String("PreparingOperation")) {
        // The single attribute is taken by position, not by name, and any value other than 0 ticks
        // the box.
        const Attributes a{xml.attributes()};
        if (!TemplateSection::require(xml, a, 1, tr("Неверные параметры испытания")))
            return false;
        ui->chkFrameAutoAdjust->setChecked(a.integer(0) != 0);
    }
    // Both the step list and the preparation are optional, so a section with neither is accepted
    // and leaves an empty table and an unticked box.
    return !xml.hasError();
}

// ---- status and resume

ExperimentManager::Experiment ConsolidationExperimentAltView::getExperimentStatus()
{
    return status(TestClock::now());
}

ExperimentManager::Experiment ConsolidationExperimentAltView::status(const QDateTime &now) const
{
    ExperimentManager::Experiment s;
    Logger *logger = m_experiment->logger();
    if (ConsolidationAltOperation *operation = m_experiment->consolidationAltOperation()) {
        const ConsolidationAltModel *model = operation->model();
        s.step = operation->currentStep();
        s.stepBeginTime = m_stepBeginTime;
        // Before the first step currentStep() is -1. The record keeps that -1, but the criterion
        // and times are taken from row 0, the step that will run first.
        const int row = std::max(0, s.step);
        // The table stays editable while the stage runs: a step no longer in
        // it, or an empty programme, leaves the step's fields at their defaults.
        if (ResumeTime::stepInTable(row, model->stepCount())) {
            const ConsolidationAltModel::Step step = model->step(row);
            s.criterion = step.criterion;
            // durationTime has two uses, told apart by the criterion: the stabilisation time or
            // the fixed duration, both in minutes. A timed step of 1 h 30 min is reported as 90.
            if (step.criterion == StepCells::Stabilisation) {
                s.stabilisationType = step.stabilisationType;
                if (step.stabilisationType == ConsolidationAltModel::AbsoluteStabilisation)
                    s.stabilisationParameter = step.stabilisationAbsolute.toCubicCentimeters();
                else if (step.stabilisationType == ConsolidationAltModel::RelativeStabilisation)
                    s.stabilisationParameter = step.stabilisationRelative;
                s.durationTime = step.stabilisationTime.toMinutes();
            } else if (step.criterion == StepCells::Duration) {
                s.durationTime = step.duration.toMinutes();
            }
        }
    }
    // The elapsed time is reckoned to the moment passed in, not to the clock at this line. The
    // pressures below are the last values logged, in kilopascals, while the volume and its offset
    // come straight from the process variables.
    s.timeReal = logger->elapsedTime(now).toMinutes();
    s.outages = logger->outages();
    s.earlierFiles = logger->earlierFiles();
    s.verticalPressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("VerticalPressure")));
    s.cellPressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("CellPressure")));
    s.porePressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("PorePressure")));
    s.cellVolume = m_experiment->processVariables()->cellVolume();
    s.cellVolumeBase = m_experiment->processVariables()->cellState().offset;
    return s;
}

void ConsolidationExperimentAltView::restoreFailed()
{
    // This only shows the message. The error state is set by the caller, which does so when the
    // recorded step lies outside the table.
    PanelBox::warning(this, instrumentName() + QStringLiteral(" Ошибка"),
                      QStringLiteral("Невозможно восстановить состояние этапа уплотнении. Операция прервана"));
}

namespace {

// The columns of the data file that feed the panel's curves.
const PanelCurves::Feeds ConsolidationAltFeeds{
    {"CellPressure", "CellPressure_kPa"},
    {"CellVolumeRelative", "CellVolume_mm3", PanelCurves::Scale::Volume},
};

} // namespace

void ConsolidationExperimentAltView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (!r_experiment)
        return;
    // With a failed template the table cannot be relied on to hold the recorded step, so the
    // operations and curves are left alone.
    if (templateError()) {
        restoreFailed();
        return;
    }
    const ExperimentManager::Experiment &record = *r_experiment;
    // begin() gives the present moment of the resumed test in minutes, which both the curves and
    // the shortening of the step use. For the curves a negative value is raised to 0.
    const double now = PanelResume::begin(this, m_experiment, record);
    m_curves->showFirstRun(ConsolidationAltFeeds, m_experiment->specimen(),
                           ResumeTime::dataFilePath(record.protocolName), std::max(0.0, now));

    auto disableAll = [](const QList<AbstractOperation *> &operations) {
        for (AbstractOperation *operation : operations)
            operation->setEnabled(false);
    };
    // State 2 resumes among the main operations, so the initial ones are disabled and not
    // repeated. State 3 disables both lists, and in other states both keep their settings.
    if (record.state == 2) {
        disableAll(m_experiment->initialOperations());
        ConsolidationAltOperation *operation = m_experiment->consolidationAltOperation();
        if (record.operationIndex == 0 && operation) {
            ConsolidationAltModel *model = operation->model();
            // Valid steps run from 0 to one less than the row count. With three rows a recorded 2
            // resumes the last step, while a recorded 3 marks the restore as failed and stops
            // here.
            if (record.step >= model->stepCount()) {
                setRestoreStateError(true);
                restoreFailed();
                return;
            }
            // A step of -1: none had begun, the operation starts at the first.
            if (record.step >= 0) {
                // A recorded begin of -1, the initial value of m_stepBeginTime, is raised to 0
                // before the step is shortened. With now at 50, a begin of 20 means 30 minutes
                // spent and a begin of -1 means 50.
                PanelResume::resumeAtStep(operation, ui->wgtModelEditor, record.step);
                // The step runs again for what is left of it; one that had
                // not begun its time counts from the stage's start.
                PanelResume::shortenTimedStep(operation, record.step, now, std::max(0.0, record.stepBeginTime),
                                              m_experiment->logger(), ResumeTime::remainingInterval);
            }
        }
    } else if (record.state == 3) {
        disableAll(m_experiment->initialOperations());
        disableAll(m_experiment->mainOperations());
    }
    // Editing stays closed until the resumed stage really starts. The early returns above come
    // before this line, so a refused restore does not lock the groups.
    disableExperimentUI();
    connect(m_experiment, &ExperimentSequencer::started, this, &ConsolidationExperimentAltView::enableExperimentUI);
}
