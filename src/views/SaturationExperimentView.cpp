/*
 * Runs the panel of a triaxial saturation stage with a simple and an advanced step programme,
 * either of which may be absent. The operations' signals drive the step highlight, the step's
 * begin time and the B readout, while option changes go from the widgets to the operations.
 * settingsSection() writes the programme as XML and readTemplate() reads it back, partly by
 * attribute position, so the two have to change together. status() puts the running step into a
 * record, and setRestoredState() takes the stage up from one; it looks the step up in the tables,
 * so the template has to be loaded first.
 */
#include "SaturationExperimentView.h"
#include "ui_SaturationExperimentView.h"

#include "AdvancedSaturationModel.h"
#include "AdvancedSaturationOperation.h"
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
#include "SimpleSaturationOperation.h"
#include "StepCells.h"
#include "SteppedPressuriseModel.h"
#include "TemplateSection.h"
#include "TriaxialExperiments.h"
#include "TestClock.h"

#include <QDebug>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

using Measurements::Pressure;
using Measurements::TimeInterval;
using TemplateSection::Attributes;
using TemplateSection::nextSignificant;

namespace {

const QString Tag = QStringLiteral("SaturationExperimentView");
// These names are written by settingsSection() and matched by readTemplate(); renaming one leaves
// templates already saved without that part.
const QString Section = QStringLiteral("SaturationSettings");
const QString Simple = QStringLiteral("SimpleSaturation");
const QString Advanced = QStringLiteral("AdvancedSaturation");
const QString CustomB = QStringLiteral("CustomB");
const QString AddStepToRise300 = QStringLiteral("addStepToRise300");
const QString DisableSkempton = QStringLiteral("disableSkempton");
const QString StepElement = QStringLiteral("Step");

// B at or above this from the cell-pressure steps cannot be: the operator is told.
constexpr double HighestB = 1.0;
constexpr double DefaultCustomB = 0.95;
constexpr int BDecimals = 5;
// The splitter shares its width 6 to 4 between the first and the second pane.
constexpr int LeftStretch = 6;
constexpr int RightStretch = 4;

QString real(double value)
{
    return RestoreFileWriter::formatReal(value);
}

// Step times as whole hours, minutes and seconds: a step of a day or more
// keeps its days.
QString timeText(const TimeInterval &time)
{
    return time.toTotalHoursString();
}

// A duration step resumed `now` (minutes) runs for what is left of it; a
// step whose begin was never recorded counts from the stage's start.
template <typename Operation>
void shortenStep(Operation *operation, const ExperimentManager::Experiment &record, double now)
{
    // A begin of -1 becomes 0 here, so at minute 90 such a step counts 90 minutes as spent.
    // remainingInterval fits because these tables hold TimeInterval durations, not
    // TimeLongInterval ones.
    PanelResume::shortenTimedStep(operation, record.step, now, std::max(0.0, record.stepBeginTime),
                                  operation->logger(), ResumeTime::remainingInterval);
}

void disableAll(const QList<AbstractOperation *> &operations)
{
    for (AbstractOperation *operation : operations)
        operation->setEnabled(false);
}

} // namespace

// ---- construction

SaturationExperimentView::SaturationExperimentView(TriaxialSaturationExperiment *experiment,
                                                   QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(description, parent)
    , m_experiment(experiment)
    , ui(new Ui_SaturationExperimentView)
{
    // Has to come first: the calls below use the widgets it creates. It also connects the
    // on_..._toggled slots by name, so those slots and their check boxes must keep matching names.
    ui->setupUi(this);
    fitProgrammeWidth(ui->splitter);
    ui->splitter->setStretchFactor(0, LeftStretch);
    ui->splitter->setStretchFactor(1, RightStretch);
    setupReadouts();
    setupModels();
    setupConnections();
    // Creates m_curves, which setRestoredState() later uses without a check.
    setupPlots();
}

SaturationExperimentView::~SaturationExperimentView()
{
    // Frees only the struct of pointers; the widgets are children of this panel and go with it.
    delete ui;
}

// Null when the experiment has no simple operation, so callers test the result before they use it.
SteppedPressuriseModel *SaturationExperimentView::simpleModel() const
{
    SimpleSaturationOperation *operation = m_experiment->simpleSaturationOperation();
    return operation ? operation->model() : nullptr;
}

AdvancedSaturationModel *SaturationExperimentView::advancedModel() const
{
    AdvancedSaturationOperation *operation = m_experiment->advancedSaturationOperation();
    return operation ? operation->model() : nullptr;
}

void SaturationExperimentView::setupReadouts()
{
    // The volume's title is spelled with "е" here.
    ProcessReadouts::showStageValues(m_experiment->processVariables(), ui, "Объемная деформация");
    // This readout is bound to no process variable: onBetaRecalculated() and onBigBRecalculated()
    // fill it.
    ui->lblDisplayBeta->setTitle(tr("Параметр B"));
    // Five readouts share the narrower column: a title wraps rather than
    // being cut when the panel is narrow.
    for (ReadoutLabel *readout : {ui->lblDisplayCellPressure, ui->lblDisplayPorePressure,
                                  ui->lblDisplayVerticalPressure, ui->lblDisplayVolumeDeform, ui->lblDisplayBeta})
        readout->setWordWrap(true);
}

void SaturationExperimentView::setupModels()
{
    ui->viewLog->setModel(m_experiment->logger()->logModel());
    PanelBox::followWriteFaults(this, m_experiment->logger());
    if (SteppedPressuriseModel *model = simpleModel())
        ui->wgtStepEditor->setModel(model);
    if (AdvancedSaturationModel *model = advancedModel())
        ui->wgtAdvStepEditor->setModel(model);
}

// Takes the logger's elapsed minutes, the same scale as timeReal in status(), so that a resume can
// subtract the begin from the current time.
void SaturationExperimentView::recordStepBegin()
{
    setStepBeginTime(m_experiment->logger()->elapsedTime(TestClock::now()).toMinutes());
}

void SaturationExperimentView::setupConnections()
{
    // Receivers run in the order connected. The step's begin is recorded
    // before the experiment announces the step, so that the restore file
    // written on that announcement holds the new step with its own begin.
    if (SimpleSaturationOperation *simple = m_experiment->simpleSaturationOperation()) {
        connect(simple, &SimpleSaturationOperation::betaRecalculated, this,
                &SaturationExperimentView::onBetaRecalculated);
        connect(simple, &SaturationOperation::currentStepChanged, ui->wgtStepEditor,
                &SteppedModelEditor::setStepHighlighted);
        connect(simple, &SaturationOperation::currentStepChanged, this, [this] { recordStepBegin(); });
        connect(simple, &SaturationOperation::currentStepChanged, m_experiment,
                &TriaxialStageExperiment::onCurrentStepChanged);
    }
    // Kept in a variable because the run control and the option boxes below need it too; it may be
    // null.
    AdvancedSaturationOperation *advanced = m_experiment->advancedSaturationOperation();
    if (advanced) {
        connect(advanced, &AdvancedSaturationOperation::bigBRecalculated, this,
                &SaturationExperimentView::onBigBRecalculated);
        connect(advanced, &SaturationOperation::currentStepChanged, ui->wgtAdvStepEditor,
                &SteppedModelEditor::setStepHighlighted);
        // Both programmes record into the same begin time, which is enough because status()
        // describes only the one it is asked for.
        connect(advanced, &SaturationOperation::currentStepChanged, this, [this] { recordStepBegin(); });
        connect(advanced, &SaturationOperation::currentStepChanged, m_experiment,
                &TriaxialStageExperiment::onCurrentStepChanged);
    }
    PanelRows::closeSetUpAtEnd(this, m_experiment);

    ExperimentControlWidget *control = ui->wgtControlButtons;
    PanelRows::connectRunControl(this, control, m_experiment);
    PanelRows::leadNextStep(control, m_experiment, m_experiment->simpleSaturationOperation(), advanced);

    // The tick alone switches the operation, so a click, a template and setAdvancedSaturation()
    // all take the same path.
    if (advanced)
        connect(ui->grpAdvancedSaturation, &QGroupBox::toggled, advanced, &AbstractOperation::setEnabled);
    connect(ui->chkEnableCustomBigB, &QCheckBox::toggled, ui->spinCustomBigB, &QWidget::setEnabled);
    if (advanced) {
        connect(ui->chkEnableCustomBigB, &QCheckBox::toggled, advanced,
                &AdvancedSaturationOperation::setCustomBigBEnabled);
        // The value is passed on whether or not the box is ticked, so a value set by a template or
        // by clearing reaches the operation while the field is disabled. QOverload picks the
        // variant of the signal that carries a number.
        connect(ui->spinCustomBigB, QOverload<double>::of(&QDoubleSpinBox::valueChanged), advanced,
                &AdvancedSaturationOperation::setCustomBigB);
    }
}

void SaturationExperimentView::setupPlots()
{
    Logger *logger = m_experiment->logger();
    // The plots take their measured series from m_curves, not from the logger, so that
    // showFirstRun() can add the first run's points on a resume.
    m_curves = new PanelCurves(logger, this);
    auto *cell = new DecoratedPlot(this);
    cell->addTimeCurve(m_curves->plotted(QStringLiteral("CellPressure")), tr("Время, мин"),
                       tr("Всестороннее давление, кПа"));
    ui->tabWidget->addTab(cell, tr("Всестороннее давление (t)"));
    auto *pore = new DecoratedPlot(this);
    pore->addTimeCurve(m_curves->plotted(QStringLiteral("PorePressure")), tr("Время, мин"), tr("Поровое давление, кПа"));
    ui->tabWidget->addTab(pore, tr("Поровое давление (t)"));
    auto *summary = new DecoratedPlot(this);
    // The summary sets one pressure against the other, with no time axis, so the two series are
    // taken together as a pair.
    const auto steps =
        m_curves->plottedPair(QStringLiteral("CellPressureSummary"), QStringLiteral("PorePressureSummary"));
    summary->addXYCurve(steps.first, steps.second, tr("Всестороннее давление, кПа"), tr("Поровое давление, кПа"));
    // The B line the cell-pressure steps fit.
    summary->addDashedXYCurve(logger->curve(QStringLiteral("BetaCoordinatesX")),
                              logger->curve(QStringLiteral("BetaCoordinatesY")), Qt::red);
    ui->tabWidget->addTab(summary, tr("Поровое давление (%1%2)").arg(QString(strSigma)).arg(3));
}

QString SaturationExperimentView::instrumentName() const
{
    // The name opens warning titles and log lines; without an instrument it is empty and they
    // still appear.
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

void SaturationExperimentView::warn(const QString &title, const QString &text)
{
    PanelBox::warning(this, instrumentName() + title, text);
}

// ---- what the triaxial panel sets

void SaturationExperimentView::setAdvancedSaturationEnabled(bool enabled)
{
    // Greys the group without changing its tick, so the advanced operation stays enabled or
    // disabled as it was.
    ui->grpAdvancedSaturation->setEnabled(enabled);
}

void SaturationExperimentView::setAdvancedSaturation(bool checked)
{
    // Goes through the tick, whose toggled signal enables or disables the operation.
    ui->grpAdvancedSaturation->setChecked(checked);
}

void SaturationExperimentView::setReadoutsVisible(bool visible)
{
    // The B readout is not in the list and keeps its visibility. The casts give the braced list a
    // single element type, without which the loop would not compile.
    for (QWidget *widget : {static_cast<QWidget *>(ui->lblDisplayCellPressure),
                            static_cast<QWidget *>(ui->lblDisplayPorePressure),
                            static_cast<QWidget *>(ui->lblDisplayVerticalPressure),
                            static_cast<QWidget *>(ui->lblDisplayVolumeDeform), static_cast<QWidget *>(ui->line),
                            static_cast<QWidget *>(ui->line_2), static_cast<QWidget *>(ui->line_3),
                            static_cast<QWidget *>(ui->line_5)})
        widget->setVisible(visible);
}

void SaturationExperimentView::enableExperimentUI()
{
    ui->groupBox_2->setEnabled(true);
    ui->grpAdvancedSaturation->setEnabled(true);
}

void SaturationExperimentView::disableExperimentUI()
{
    // Only the widgets are locked; the operations keep their enabled state.
    ui->groupBox_2->setEnabled(false);
    ui->grpAdvancedSaturation->setEnabled(false);
}

void SaturationExperimentView::saveCurrentData()
{
    // Stores nothing: it puts the control buttons into interrupted mode, and onReconnectionEvent()
    // takes them out again whatever the reason given.
    ui->wgtControlButtons->setCommunicationInterruptedMode(true);
}

void SaturationExperimentView::onReconnectionEvent(int reason)
{
    Q_UNUSED(reason)
    ui->wgtControlButtons->setCommunicationInterruptedMode(false);
}

// ---- readouts and options

void SaturationExperimentView::onBetaRecalculated(double value)
{
    // A value of exactly 1.0 is reported too. The readout is not capped here, so 1.02 is logged as
    // too high and still shown as 1.02.
    if (value >= HighestB)
        m_experiment->logger()->info(
            tr("Водонасыщение методом ВФС достигнуто. Параметер В превысил максимально возможный."));
    ui->lblDisplayBeta->setValue(value, BDecimals);
}

void SaturationExperimentView::onBigBRecalculated(double value)
{
    // Unlike the simple programme's B, this one is capped and no message is logged: 1.02 shows as
    // 1.
    ui->lblDisplayBeta->setValue(value > HighestB ? HighestB : value, BDecimals);
}

void SaturationExperimentView::on_chkAddStepToRise300_toggled(bool checked)
{
    if (AdvancedSaturationOperation *advanced = m_experiment->advancedSaturationOperation())
        advanced->setAutoRisePressure(checked);
}

void SaturationExperimentView::on_chkDisableSkepmpton_toggled(bool checked)
{
    // The box says "disable" while the operation asks for "enabled", so the tick is passed on
    // inverted.
    if (SimpleSaturationOperation *simple = m_experiment->simpleSaturationOperation())
        simple->setSkemptonCheckEnabled(!checked);
}

// ---- template section

QByteArray SaturationExperimentView::settingsSection() const
{
    // The section is built whole in memory, and getExperimentSettings() hands it on in one piece.
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(false);
    w.writeStartElement(Section);
    w.writeStartElement(Simple);
    if (const SteppedPressuriseModel *model = simpleModel()) {
        for (int row = 0; row < model->stepCount(); ++row) {
            const SteppedPressuriseModel::Step s = model->step(row);
            w.writeStartElement(StepElement);
            w.writeAttribute(QStringLiteral("Num"), QString::number(row));
            w.writeAttribute(QStringLiteral("CellPressure"), real(s.cellPressure.toKilopascals()));
            w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
            if (s.criterion == StepCells::Duration) {
                w.writeAttribute(QStringLiteral("DurationTime"), timeText(s.duration));
            } else if (s.criterion == StepCells::Stabilisation) {
                w.writeAttribute(QStringLiteral("StabilisationType"), QString::number(s.stabilisationType));
                // One parameter is written whichever way this goes, so a stabilisation step of the
                // simple programme has six attributes for every type.
                if (s.stabilisationType == SteppedPressuriseModel::AbsoluteStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationParameterAbsolute"),
                                     real(s.stabilisationAbsolute.toKilopascals()));
                else
                    w.writeAttribute(QStringLiteral("StabilisationParameterRelative"), real(s.stabilisationRelative));
                // This table keeps the stabilisation time apart from the duration; the advanced
                // table below has one field for both.
                w.writeAttribute(QStringLiteral("StabilisationTime"), timeText(s.stabilisationTime));
            }
            w.writeEndElement();
        }
    }
    w.writeEndElement();
    const AdvancedSaturationModel *advanced = advancedModel();
    // While the group is unticked its steps are not saved. The presence of the element is what
    // ticks the group again on reading.
    if (ui->grpAdvancedSaturation->isChecked() && advanced) {
        w.writeStartElement(Advanced);
        for (int row = 0; row < advanced->stepCount(); ++row) {
            const AdvancedSaturationModel::Step s = advanced->step(row);
            w.writeStartElement(StepElement);
            // readAdvancedSteps() takes these by position: number 0, cell pressure 1, pressure
            // difference 2, criterion 3, then for a stabilisation the type at 4 and any parameter
            // at 5, with the time last. An attribute added in between would shift the values read.
            w.writeAttribute(QStringLiteral("Num"), QString::number(row));
            w.writeAttribute(QStringLiteral("CellPressure"), real(s.cellPressure.toKilopascals()));
            w.writeAttribute(QStringLiteral("DiffPressure"), real(s.diffPressure.toKilopascals()));
            w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
            if (s.criterion == StepCells::Duration) {
                w.writeAttribute(QStringLiteral("DurationTime"), timeText(s.duration));
            } else if (s.criterion == StepCells::Stabilisation) {
                w.writeAttribute(QStringLiteral("StabilisationType"), QString::number(s.stabilisationType));
                // A type that is neither absolute nor relative writes no parameter, which leaves
                // six attributes instead of seven; the reader allows for exactly that.
                if (s.stabilisationType == AdvancedSaturationModel::AbsoluteStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationParameterAbsolute"),
                                     real(s.stabilisationAbsolute.toKilopascals()));
                else if (s.stabilisationType == AdvancedSaturationModel::RelativeStabilisation)
                    w.writeAttribute(QStringLiteral("StabilisationParameterRelative"), real(s.stabilisationRelative));
                // Under the stabilisation criterion the duration field holds the stabilisation
                // time.
                w.writeAttribute(QStringLiteral("StabilisationTime"), timeText(s.duration));
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    // Written only when ticked. A template without this element leaves the option as
    // clearExperimentSettings() set it: unticked, with 0.95 in the field.
    if (ui->chkEnableCustomBigB->isChecked()) {
        w.writeStartElement(CustomB);
        w.writeAttribute(QStringLiteral("value"), real(ui->spinCustomBigB->value()));
        w.writeEndElement();
    }
    if (ui->chkAddStepToRise300->isChecked()) {
        w.writeStartElement(AddStepToRise300);
        // A ticked box is stored as 2, the number of Qt::Checked; the reader takes anything but 0
        // as ticked.
        w.writeAttribute(QStringLiteral("value"), QString::number(int(ui->chkAddStepToRise300->checkState())));
        w.writeEndElement();
    }
    if (ui->chkDisableSkepmpton->isChecked()) {
        w.writeStartElement(DisableSkempton);
        w.writeAttribute(QStringLiteral("value"), QString::number(int(ui->chkDisableSkepmpton->checkState())));
        w.writeEndElement();
    }
    w.writeEndElement();
    return bytes;
}

void SaturationExperimentView::getExperimentSettings(QString filename)
{
    // The triaxial panel counts the sections stored, written or not; a file
    // that did not open is in the program log.
    TemplateSection::appendSection(filename, settingsSection(), instrumentName(), Tag);
    emit settingsStored(filename);
}

void SaturationExperimentView::removeAllSteps(SteppedModelEditor *editor, int count)
{
    // Goes from the last row down, so that a removal does not shift the rows still to be removed:
    // three steps go as 2, 1, 0.
    for (int row = count - 1; row >= 0; --row)
        editor->removeStep(row);
}

void SaturationExperimentView::clearExperimentSettings()
{
    if (const SteppedPressuriseModel *model = simpleModel())
        removeAllSteps(ui->wgtStepEditor, model->stepCount());
    // When this changes the tick, the toggled signal disables the advanced operation as well.
    ui->grpAdvancedSaturation->setChecked(false);
    if (const AdvancedSaturationModel *model = advancedModel())
        removeAllSteps(ui->wgtAdvStepEditor, model->stepCount());
    ui->chkEnableCustomBigB->setChecked(false);
    ui->spinCustomBigB->setValue(DefaultCustomB);
}

void SaturationExperimentView::setExperimentSettings(QString filename)
{
    // A stage that is not enabled ignores the template and keeps its tables and options as they
    // are.
    if (!m_stageEnabled)
        return;
    qInfo().noquote() << instrumentName() << "[SaturationExperimentView] SaturationSetSettings" << filename;
    // Cleared before reading because readAdvancedSteps() counts its rows from 0 and would
    // otherwise write over steps left from before. A failed read clears once more, so that half a
    // programme does not stay in the tables.
    clearExperimentSettings();
    if (!TemplateSection::readDocument(this, instrumentName(), filename,
                                       [this](QXmlStreamReader &xml) { return readTemplate(xml); }, Tag))
        clearExperimentSettings();
}

// Walks the document with a single cursor, which the step readers move on as well. Elements it
// does not know are stepped over one token at a time, so the options are found wherever they
// stand. Returning false makes the caller clear what was read so far.
bool SaturationExperimentView::readTemplate(QXmlStreamReader &xml)
{
    nextSignificant(xml);
    while (!xml.atEnd() && !xml.hasError()) {
        if (!xml.isStartElement()) {
            nextSignificant(xml);
            continue;
        }
        if (xml.name() == Section) {
            nextSignificant(xml);
            if (xml.isStartElement() && xml.name() == Simple) {
                nextSignificant(xml);
                if (!readSimpleSteps(xml))
                    return false;
            } else {
                // Whatever follows in place of the steps is read as itself.
                continue;
            }
        } else if (xml.name() == Advanced) {
            nextSignificant(xml);
            // Ticked as soon as the element is met, even if it holds no steps; this is also what
            // enables the advanced operation.
            ui->grpAdvancedSaturation->setChecked(true);
            if (!readAdvancedSteps(xml))
                return false;
        } else if (xml.name() == CustomB) {
            const Attributes a{xml.attributes()};
            if (!TemplateSection::require(xml, a, 1, tr("Неверное значение параметра B")))
                return false;
            ui->chkEnableCustomBigB->setChecked(true);
            // The tick comes first and switches the custom B on; the value then follows to the
            // operation through valueChanged.
            ui->spinCustomBigB->setValue(a.number(0));
        }
        // Tested apart from the chain above because readAdvancedSteps() stops at the first thing
        // that is not a step. Should that be one of these options, it is still read here before
        // the cursor moves on.
        if (xml.isStartElement() && (xml.name() == AddStepToRise300 || xml.name() == DisableSkempton)) {
            const Attributes a{xml.attributes()};
            if (!TemplateSection::require(xml, a, 1, tr("Неверные параметры испытания")))
                return false;
            QCheckBox *box = xml.name() == AddStepToRise300 ? ui->chkAddStepToRise300 : ui->chkDisableSkepmpton;
            box->setChecked(a.integer(0) != 0);
        }
        nextSignificant(xml);
    }
    // A document cut short ends the loop too; the parser's error is what tells it from a normal
    // end.
    return !xml.hasError();
}

bool SaturationExperimentView::readSimpleSteps(QXmlStreamReader &xml)
{
    // Without a model the steps have nowhere to go, and the whole template counts as failed.
    SteppedPressuriseModel *model = simpleModel();
    // A new row starts as the table's new step; the element overwrites what it carries.
    return model && TemplateSection::readSteps(xml, model, [this] { ui->wgtStepEditor->addStep(); });
}

// Expects the cursor on the first step. On the closing tag of an empty element the loop does not
// run, and the result is success with no rows.
bool SaturationExperimentView::readAdvancedSteps(QXmlStreamReader &xml)
{
    AdvancedSaturationModel *model = advancedModel();
    for (int k = 0; xml.isStartElement() && xml.name() == StepElement; ++k) {
        const Attributes a{xml.attributes()};
        // An element too short to hold a criterion gets -1 and falls into the four-attribute case
        // below, so it is refused for its size instead of being read past its end.
        const int criterion = a.size() >= 4 ? a.integer(3) : -1;
        const int type = a.size() >= 5 ? a.integer(4) : -1;
        const bool typed = type == AdvancedSaturationModel::AbsoluteStabilisation
                           || type == AdvancedSaturationModel::RelativeStabilisation;
        // Four attributes are common to every step. A duration adds its time, which makes 5; a
        // stabilisation adds type, parameter and time, which makes 7, or 6 when its type has no
        // parameter.
        const int needed = criterion == StepCells::Duration        ? 5
                           : criterion == StepCells::Stabilisation ? (typed ? 7 : 6)
                                                                   : 4;
        if (!model || !TemplateSection::require(xml, a, needed, tr("Неверные параметры ступени %1").arg(k + 1)))
            return false;
        // The new row is fetched back as row k, which holds only because the table was empty at
        // the start. Fields that the element does not carry keep the values a new row has.
        ui->wgtAdvStepEditor->addStep();
        AdvancedSaturationModel::Step s = model->step(k);
        s.cellPressure = Pressure::fromKilopascals(a.number(1));
        s.diffPressure = Pressure::fromKilopascals(a.number(2));
        s.criterion = criterion;
        if (criterion == StepCells::Duration) {
            s.duration = TimeInterval::fromString(a.last().toString());
        } else if (criterion == StepCells::Stabilisation) {
            s.stabilisationType = type;
            if (type == AdvancedSaturationModel::AbsoluteStabilisation)
                s.stabilisationAbsolute = Pressure::fromKilopascals(a.number(5));
            else if (type == AdvancedSaturationModel::RelativeStabilisation)
                s.stabilisationRelative = a.number(5);
            // Taken as the last attribute, not by a fixed index, because the time stands at 6
            // after a parameter and at 5 without one.
            s.duration = TimeInterval::fromString(a.last().toString());
        }
        model->setStep(k, s);
        // The first move goes from the step's start tag to its end tag, the second to the next
        // step or the end of the list. Without the second the loop would stop after one step.
        nextSignificant(xml);
        if (xml.isEndElement())
            nextSignificant(xml);
    }
    return true;
}

// ---- status and resume

ExperimentManager::Experiment SaturationExperimentView::getExperimentStatus()
{
    // The index in whichever list runs now.
    return status(TestClock::now(), m_experiment->currentOperationIndex());
}

// `index` chooses which programme fills the step's fields; for any other index they stay at their
// defaults, while times, pressures and volumes are filled regardless. The state, operation index
// and protocol name that setRestoredState() also reads are not set here.
ExperimentManager::Experiment SaturationExperimentView::status(const QDateTime &now, int index) const
{
    ExperimentManager::Experiment s;
    Logger *logger = m_experiment->logger();
    SimpleSaturationOperation *simple = m_experiment->simpleSaturationOperation();
    AdvancedSaturationOperation *advanced = m_experiment->advancedSaturationOperation();
    if (index == TriaxialSaturationExperiment::SimpleSaturation && simple) {
        const SteppedPressuriseModel *model = simple->model();
        s.step = simple->currentStep();
        s.stepBeginTime = m_stepBeginTime;
        // Before the first step the recorded number stays -1, while the criterion and times are
        // taken from row 0.
        const int row = std::max(0, s.step);
        // The table stays editable while the stage runs: a step no longer in
        // it, or an empty programme, leaves the step's fields at their defaults.
        if (ResumeTime::stepInTable(row, model->stepCount())) {
            const SteppedPressuriseModel::Step step = model->step(row);
            s.criterion = step.criterion;
            if (step.criterion == StepCells::Duration) {
                s.durationTime = step.duration.toMinutes();
            } else if (step.criterion == StepCells::Stabilisation) {
                // The type has to be recorded with the parameter, since it alone tells whether the
                // number is kilopascals or a relative value.
                s.stabilisationType = step.stabilisationType;
                if (step.stabilisationType == SteppedPressuriseModel::AbsoluteStabilisation)
                    s.stabilisationParameter = step.stabilisationAbsolute.toKilopascals();
                else if (step.stabilisationType == SteppedPressuriseModel::RelativeStabilisation)
                    s.stabilisationParameter = step.stabilisationRelative;
                // Under this criterion durationTime carries the stabilisation time, not a fixed
                // length of the step.
                s.durationTime = step.stabilisationTime.toMinutes();
            }
        }
    } else if (index == TriaxialSaturationExperiment::AdvancedSaturation && advanced) {
        const AdvancedSaturationModel *model = advanced->model();
        s.step = advanced->currentStep();
        s.stepBeginTime = m_stepBeginTime;
        const int row = std::max(0, s.step);
        if (ResumeTime::stepInTable(row, model->stepCount())) {
            const AdvancedSaturationModel::Step step = model->step(row);
            s.criterion = step.criterion;
            if (step.criterion == StepCells::Duration) {
                s.durationTime = step.duration.toMinutes();
            } else if (step.criterion == StepCells::Stabilisation) {
                s.stabilisationType = step.stabilisationType;
                if (step.stabilisationType == AdvancedSaturationModel::AbsoluteStabilisation)
                    s.stabilisationParameter = step.stabilisationAbsolute.toKilopascals();
                else if (step.stabilisationType == AdvancedSaturationModel::RelativeStabilisation)
                    s.stabilisationParameter = step.stabilisationRelative;
                // Has the same meaning as in the simple branch, although this table keeps the
                // stabilisation time in its duration field.
                s.durationTime = step.duration.toMinutes();
            }
        }
    }
    s.timeReal = logger->elapsedTime(now).toMinutes();
    s.outages = logger->outages();
    s.earlierFiles = logger->earlierFiles();
    // The pressures are the last ones the logger holds, while the volumes below come from the
    // process variables at the moment of the call.
    s.cellPressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("CellPressure")));
    s.porePressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("PorePressure")));
    s.cellVolume = m_experiment->processVariables()->cellVolume();
    s.cellVolumeBase = m_experiment->processVariables()->cellState().offset;
    s.poreVolume = m_experiment->processVariables()->poreVolume();
    return s;
}

namespace {

// The columns of the data file that feed the panel's curves.
const PanelCurves::Feeds SaturationFeeds{
    {"CellPressure", "CellPressure_kPa"},
    {"PorePressure", "PorePressure_kPa"},
    {"CellPressureSummary", "CellPressure_kPa", PanelCurves::Scale::None, PanelCurves::Rows::StepEnds},
    {"PorePressureSummary", "PorePressure_kPa", PanelCurves::Scale::None, PanelCurves::Rows::StepEnds},
};

} // namespace

void SaturationExperimentView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (!r_experiment)
        return;
    // After a template error the tables cannot be taken to hold the programme the record refers
    // to, so nothing is resumed and the error flag is raised.
    if (templateError()) {
        warn(QStringLiteral("Ошибка"), QStringLiteral("Невозможно восстановить состояние этапа ВФС. Операция прервана"));
        setRestoreStateError(true);
        return;
    }
    const ExperimentManager::Experiment &record = *r_experiment;
    // The test's time in minutes at the resume; both the rest of the running step and the point
    // where the curves join are reckoned from it.
    const double now = PanelResume::begin(this, m_experiment, record);
    // The clamp keeps the point where the two runs join from falling before minute 0.
    m_curves->showFirstRun(SaturationFeeds, m_experiment->specimen(), ResumeTime::dataFilePath(record.protocolName),
                           std::max(0.0, now));

    if (record.state == int(ExperimentSequencer::State::Running)) {
        // The run goes on in its main operations, so the initial ones are kept from running a
        // second time.
        disableAll(m_experiment->initialOperations());
        SimpleSaturationOperation *simple = m_experiment->simpleSaturationOperation();
        AdvancedSaturationOperation *advanced = m_experiment->advancedSaturationOperation();
        if (record.operationIndex == TriaxialSaturationExperiment::SimpleSaturation && simple) {
            // Set even when the step turns out to be outside the table and the steps start afresh.
            simple->setRestoredState(true);
            SteppedPressuriseModel *model = simple->model();
            // A step outside the table (none had begun, or the table changed)
            // cannot be applied: the operation starts at its first step.
            if (ResumeTime::stepInTable(record.step, model->stepCount())) {
                // The step is selected first and its time shortened after that. A 60-minute step
                // begun at minute 30 and resumed at minute 75 has 45 minutes behind it and runs
                // for 15 more.
                PanelResume::resumeAtStep(simple, ui->wgtStepEditor, record.step);
                shortenStep(simple, record, now);
            } else {
                qInfo().noquote() << instrumentName() << "[SaturationExperimentView] step" << record.step
                                  << "is not in the table; the steps start afresh";
            }
        } else if (record.operationIndex == TriaxialSaturationExperiment::AdvancedSaturation && advanced) {
            // The recorded run had already reached the advanced programme, so the first main
            // operation is switched off. value(0) gives null for an empty list, hence the test.
            if (AbstractOperation *first = m_experiment->mainOperations().value(0))
                first->setEnabled(false);
            AdvancedSaturationModel *model = advanced->model();
            if (ResumeTime::stepInTable(record.step, model->stepCount())) {
                PanelResume::resumeAtStep(advanced, ui->wgtAdvStepEditor, record.step);
                shortenStep(advanced, record, now);
            } else {
                qInfo().noquote() << instrumentName() << "[SaturationExperimentView] step" << record.step
                                  << "is not in the back-pressure table; its steps start afresh";
            }
        }
    } else if (record.state == int(ExperimentSequencer::State::Finishing)) {
        // With the initial and main operations off, a run recorded while finishing does not repeat
        // its steps. A record in any other state switches no operation off; only its curves and
        // the common resume work are done.
        disableAll(m_experiment->initialOperations());
        disableAll(m_experiment->mainOperations());
    }
}
