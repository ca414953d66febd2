/*
 * Runs the panel of a stage that either goes through a table of pressure steps or applies one
 * anisotropic load. The chosen type decides which operations are enabled, which groups are visible
 * and how the template is laid out. Volume readings reach a processor through the logger's curve,
 * and the times it finds go back to the consolidation operation. The table may gain one calculated
 * step when that operation starts, and m_calculatedStepInTable keeps it from being added twice.
 * Settings must be read before a record is restored, because the resume looks its step up in the
 * table, shortens it and hands its original begin to the step handler.
 */
#include "ConsolidationExperimentView.h"
#include "ui_ConsolidationExperimentView.h"

#include "CellPressureOperation.h"
#include "ConsolidationAnisotropicOperation.h"
#include "ConsolidationModel.h"
#include "ConsolidationOperation.h"
#include "ConsolidationProcessor.h"
#include "ConsolidationTab.h"
#include "ExperimentData.h"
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
#include "SetupKeys.h"
#include "Specimen.h"
#include "TemplateSection.h"
#include "TriaxialExperiments.h"
#include "Volumeter.h"
#include "TestClock.h"

#include <QDebug>
#include <QJsonObject>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

using Measurements::Length;
using Measurements::Pressure;
using Measurements::TimeInterval;
using Measurements::TimeLongInterval;
using Measurements::Volume;
using TemplateSection::Attributes;
using TemplateSection::nextSignificant;

namespace {

// The writer and the reader share these names. CellPressure has a second use: besides being the
// attribute's name in the template, it is the key of the logger's curve in status() and
// setRestoredState(), so changing it would affect both.
const QString Tag = QStringLiteral("ConsolidationExperimentView");
const QString Section = QStringLiteral("ConsolidationSettings");
const QString Steps = QStringLiteral("ConsolidationSteps");
const QString Preparing = QStringLiteral("PreparingOperation");
const QString CellPressure = QStringLiteral("CellPressure");

QString real(double value)
{
    return RestoreFileWriter::formatReal(value);
}

// Boxes are stored as 1 or 0, and the readers below take any number other than 0 as ticked.
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// A NaN or infinite value is dropped and the box keeps what it shows. Pressures that cannot yet be
// derived therefore do not disturb the boxes or the operations that follow them.
void setIfFinite(QDoubleSpinBox *box, double value)
{
    if (std::isfinite(value))
        box->setValue(value);
}

} // namespace

// ---- construction

ConsolidationExperimentView::ConsolidationExperimentView(TriaxialConsolidationExperiment *experiment,
                                                         QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(description, parent)
    , ui(new Ui_ConsolidationExperimentView)
    , m_experiment(experiment)
{
    // The order matters: the widgets must exist first, and setupProcessor() must come before
    // setupConnections(), which uses m_processor as both sender and receiver.
    ui->setupUi(this);
    fitProgrammeWidth(ui->splitter);
    ui->splitter->setStretchFactor(0, 3);
    ui->splitter->setStretchFactor(1, 5);
    setupReadouts();
    ui->wgtLogView->setModel(m_experiment->logger()->logModel());
    PanelBox::followWriteFaults(this, m_experiment->logger());
    if (ConsolidationOperation *operation = m_experiment->consolidationOperation())
        ui->wgtModelEditor->setModel(operation->model());
    setupProcessor();
    setupConnections();
    ui->chkFrameAutoAdjust->setChecked(true);
    // After the connections: the specimen and the anisotropic target follow
    // the values the boxes take.
    ProcessVariables *variables = m_experiment->processVariables();
    setIfFinite(ui->spinSoilWeight, variables->naturalPressure().toKilopascals());
    setIfFinite(ui->spinObjectWeight, variables->buildingPressure().toKilopascals());
    setIfFinite(ui->spinAnisotropicPressure, variables->anisotropicDeviatorPressure().toKilopascals());
    // The handler is called directly because setting a combo to the index it already has emits
    // nothing, and the operations and groups would keep their initial state. The combo is then
    // hidden, but its index is still read when the settings are written and when a step is
    // calculated.
    on_cmbConsolidationType_currentIndexChanged(int(ConsolidationType::Isotropic));
    ui->cmbConsolidationType->hide();
}

ConsolidationExperimentView::~ConsolidationExperimentView()
{
    delete ui;
}

void ConsolidationExperimentView::setupReadouts()
{
    ProcessReadouts::showStageValues(m_experiment->processVariables(), ui);
}

void ConsolidationExperimentView::setupProcessor()
{
    // The processor works on the curve the logger already keeps, so it needs no feed of its own. A
    // tab is added only when it supplies a widget.
    auto *processor = new ConsolidationProcessor(m_experiment->specimen(), this);
    processor->setExperimentData(m_experiment->logger()->curve(QStringLiteral("CellVolumeRelative")));
    m_processor = processor;
    if (QWidget *widget = m_processor->createWidget(this))
        ConsolidationTab::add(ui->tabWidget, widget, tr("Консолидация"));
}

void ConsolidationExperimentView::setupConnections()
{
    // The stage may lack this operation, so each use of the pointer here is guarded. The
    // connections that do not depend on it are made in either case.
    ConsolidationOperation *consolidation = m_experiment->consolidationOperation();
    if (consolidation) {
        connect(consolidation, &ConsolidationOperation::currentStepChanged, ui->wgtModelEditor,
                &SteppedModelEditor::setStepHighlighted);
        connect(consolidation, &ConsolidationOperation::currentStepChanged, m_experiment,
                &TriaxialStageExperiment::onCurrentStepChanged);
        connect(consolidation, &ConsolidationOperation::currentStepChanged, this, [this, consolidation](int step) {
            // For a step begun afresh the begin is the present time and the scan schedule
            // continues from 0. For the step a resume has kept, take() brings back the recorded
            // begin: if that was 40 and the test is now at 55, the schedule continues from 15
            // minutes instead of starting over.
            const double now = m_experiment->logger()->elapsedTime(TestClock::now()).toMinutes();
            m_stepBeginTime = m_resumedStepBegin.take(step, now);
            consolidation->continueScanSchedule(now - m_stepBeginTime);
            // The step's consolidation counts from its start, when the cell
            // pressure begins to rise, on the test's clock: its readings come
            // only once the pressure is held.
            m_processor->setTestTime(now);
            m_processor->clearData();
        });
        // Timed where the cell's reads put its hold, as a frame's loading is.
        connect(consolidation, &ConsolidationOperation::stepLoadReached, m_processor, [this, consolidation] {
            const HeldSpan span = consolidation->heldSpan();
            m_processor->loadReachedWithin(span.at, span.from, span.appliedBy);
        });
        // The record keeps the moment the pressure was reached, however soon
        // the step is cut after.
        connect(consolidation, &ConsolidationOperation::stepLoadReached, m_experiment,
                &TriaxialStageExperiment::onCurrentStepChanged);
        // The calculated step is added on this signal, not when the box is ticked, so it uses the
        // cell pressure present at the start.
        connect(consolidation, &AbstractOperation::started, this,
                &ConsolidationExperimentView::steppedOperationStartDelay);
        // The check of the pressures before a start takes in the step the
        // operation's start will calculate (calcConsolidationPressure).
        consolidation->setStepCalculated([this] {
            // These conditions mirror the ones in steppedOperationStartDelay() and
            // calcConsolidationPressure() and must change together with them. Once the step is in
            // the table the answer is false, since it would otherwise be counted both as a row and
            // as a step still to come.
            return ui->chkConsolidationAutoPressure->isChecked() && !m_calculatedStepInTable
                   && ui->cmbConsolidationType->currentIndex() == int(ConsolidationType::Isotropic);
        });
    }
    connect(m_experiment, &ExperimentSequencer::started, this,
            [this] { ui->cmbConsolidationType->setEnabled(false); });
    // The deviator pressure is read again when the cell pressure operation ends, and the box
    // passes the new value on to the anisotropic operation.
    CellPressureOperation *cellPressure = m_experiment->cellPressureOperation();
    if (cellPressure)
        connect(cellPressure, &AbstractOperation::finished, this, [this] { showAnisotropicPressure(); });
    PanelRows::closeSetUpAtEnd(this, m_experiment);

    ExperimentControlWidget *control = ui->wgtExperimentControl;
    PanelRows::connectRunControl(this, control, m_experiment);
    // The anisotropic loading that may follow has no steps: the button is not
    // offered while it runs.
    PanelRows::leadNextStep(control, m_experiment, consolidation);
    // A stop goes to the processor as well as to the run control, so the processing learns of it
    // directly from the button row.
    connect(control, &ExperimentControlWidget::stopRequested, m_processor, &ConsolidationProcessor::onStopRequested);
    if (consolidation) {
        // This closes the loop between processing and test: the processor plots its T100 and T90
        // lines from the recorded curve, and the operation receives the results while the step is
        // in progress.
        connect(m_processor, &ConsolidationProcessor::lineT100Plotted, consolidation,
                &ConsolidationOperation::processorT100Calc);
        connect(m_processor, &ConsolidationProcessor::lineT90Plotted, consolidation,
                &ConsolidationOperation::processorT90Calc);
    }
    if (AbstractOperation *adjustment = m_experiment->loadFrameAdjustOperation()) {
        connect(ui->chkFrameAutoAdjust, &QCheckBox::toggled, adjustment, &AbstractOperation::setEnabled);
        PanelRows::keepPreparationBox(ui->chkFrameAutoAdjust, adjustment, m_experiment);
    }
    if (cellPressure)
        connect(ui->chkCellPressure, &QCheckBox::toggled, cellPressure, &AbstractOperation::setEnabled);
    // The value can be edited only while its box is ticked. This does not depend on the operation,
    // so the connection is made even when there is none.
    connect(ui->chkCellPressure, &QCheckBox::toggled, ui->spinCellPressure, &QWidget::setEnabled);
    PanelRows::keepPreparationBox(ui->chkCellPressure, cellPressure, m_experiment, {ui->spinCellPressure});
    if (cellPressure)
        connect(ui->spinCellPressure, QOverload<double>::of(&QDoubleSpinBox::valueChanged), cellPressure,
                &CellPressureOperation::setTargetCellPressure);
}

QString ConsolidationExperimentView::instrumentName() const
{
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

// ---- what the triaxial panel sets

void ConsolidationExperimentView::setConsolidationType(int index)
{
    // A type the combo does not offer would leave it with no entry.
    if (index < 0 || index >= ui->cmbConsolidationType->count())
        return;
    ui->cmbConsolidationType->setCurrentIndex(index);
}

void ConsolidationExperimentView::setFrameAutoAdjustHidden(bool hidden)
{
    // Hiding a ticked box also unticks it, which disables the adjustment, so an operation the
    // operator cannot see is not run. Showing the box again does not bring the tick back.
    if (ui->chkFrameAutoAdjust->isChecked())
        ui->chkFrameAutoAdjust->setChecked(!hidden);
    ui->chkFrameAutoAdjust->setVisible(!hidden);
}

void ConsolidationExperimentView::setAutoPressure(bool checked, bool enabled)
{
    // A disabled box can still be ticked by code, so the caller can impose the calculated pressure
    // and keep the operator from changing it.
    ui->chkConsolidationAutoPressure->setChecked(checked);
    ui->chkConsolidationAutoPressure->setEnabled(enabled);
}

void ConsolidationExperimentView::enableExperimentUI()
{
    ui->cmbConsolidationType->setEnabled(true);
    ui->grpConsolidation->setEnabled(true);
    ui->grpAnisotropic->setEnabled(true);
    ui->grpAutomation->setEnabled(true);
}

void ConsolidationExperimentView::disableExperimentUI()
{
    // The resume closes these groups and connects enableExperimentUI() to the experiment's started
    // signal to open them again.
    ui->cmbConsolidationType->setEnabled(false);
    ui->grpConsolidation->setEnabled(false);
    ui->grpAnisotropic->setEnabled(false);
    ui->grpAutomation->setEnabled(false);
}

// ---- boxes

void ConsolidationExperimentView::on_cmbConsolidationType_currentIndexChanged(int index)
{
    // An index without a known type changes nothing: the operations, the groups and
    // m_consolidationType keep their last consistent state.
    const ConsolidationTypeInfo *type = consolidationTypeInfo(index);
    if (!type)
        return;
    m_consolidationType = type->type;
    // The isotropic type enables the stepped consolidation and disables gap correction, force
    // zeroing and the anisotropic load; the other types do the reverse. The two main operations
    // are set as opposites, so a run does not go through both.
    const bool steps = m_consolidationType == ConsolidationType::Isotropic;
    const QList<AbstractOperation *> initial = m_experiment->initialOperations();
    const QList<AbstractOperation *> main = m_experiment->mainOperations();
    for (int position : {int(TriaxialConsolidationExperiment::GapCorrection),
                         int(TriaxialConsolidationExperiment::ForceZero)}) {
        // value() gives null for a position the list does not have, so a stage without one of
        // these operations is passed over.
        if (AbstractOperation *operation = initial.value(position))
            operation->setEnabled(!steps);
    }
    if (AbstractOperation *operation = main.value(TriaxialConsolidationExperiment::Consolidation))
        operation->setEnabled(steps);
    if (AbstractOperation *operation = main.value(TriaxialConsolidationExperiment::Anisotropic))
        operation->setEnabled(!steps);
    ui->grpConsolidation->setVisible(steps);
    ui->grpAnisotropic->setVisible(!steps);
    ui->chkConsolidationAutoPressure->setVisible(steps);
    // The anisotropic load has no steps, so the control row leaves its stepped mode together with
    // the table.
    ui->wgtExperimentControl->setSteppedMode(steps);
    emit consolidationType(index);
}

void ConsolidationExperimentView::on_chkConsolidationAutoPressure_toggled(bool checked)
{
    // Read where it is needed: at the start of the consolidation.
    Q_UNUSED(checked)
}

void ConsolidationExperimentView::showAnisotropicPressure()
{
    // The new value reaches the operation through the box's own change handler. If the pressure is
    // not finite, both the box and the operation keep the former target.
    setIfFinite(ui->spinAnisotropicPressure,
                m_experiment->processVariables()->anisotropicDeviatorPressure().toKilopascals());
}

void ConsolidationExperimentView::on_spinAnisotropicPressure_valueChanged(double arg1)
{
    if (ConsolidationAnisotropicOperation *operation = m_experiment->consolidationAnisotropicOperation())
        operation->setAnisotropicPressure(Pressure::fromKilopascals(arg1));
}

void ConsolidationExperimentView::on_spinSoilWeight_valueChanged(double arg1)
{
    // The specimen takes the new pressure first, because the deviator pressure read back
    // afterwards is derived with it. In the reverse order the box would show the target for the
    // previous weight.
    if (Specimen *specimen = m_experiment->specimen())
        specimen->setNaturalPressure(Pressure::fromKilopascals(arg1));
    showAnisotropicPressure();
}

void ConsolidationExperimentView::on_spinObjectWeight_valueChanged(double arg1)
{
    // As with the soil weight, the specimen is updated before the target is read again.
    if (Specimen *specimen = m_experiment->specimen())
        specimen->setBuildingPressure(Pressure::fromKilopascals(arg1));
    showAnisotropicPressure();
}

// ---- run

void ConsolidationExperimentView::steppedOperationStartDelay()
{
    // The calculated step is added once: a stage resumed while running has it
    // in its table from the first run, one resumed while preparing has not.
    if (ui->chkConsolidationAutoPressure->isChecked() && !m_calculatedStepInTable)
        calcConsolidationPressure();
    // This is set even when no step was calculated, because the box was unticked or the pressure
    // was refused. Ticking the box later in the run therefore does not add a step at another
    // start.
    m_calculatedStepInTable = true;
    PanelRows::holdStart(ui->wgtExperimentControl);
}

void ConsolidationExperimentView::calcConsolidationPressure()
{
    // The calculation needs the test's description and applies to the isotropic type only;
    // otherwise the table stays as the operator left it.
    const QJsonObject *description = experimentDescription();
    if (!ui->chkConsolidationAutoPressure->isChecked() || ui->cmbConsolidationType->currentIndex() != int(ConsolidationType::Isotropic) || !description
        || description->isEmpty())
        return;
    ConsolidationOperation *operation = m_experiment->consolidationOperation();
    if (!operation)
        return;
    qDebug() << "void ConsolidationExperimentView::calcConsolidationPressure()"
             << "************" << *description;
    const QJsonObject experiment = description->value(SetupKeys::Experiment).toObject();
    // The calculation the start's check of the pressures makes too.
    Pressure sigmac(0.0);
    // Only the returned pressure is used for the step; sigmac is filled for the debug output
    // below.
    const Pressure p = ConsolidationOperation::calculatedPressure(
        *description, m_experiment->processVariables()->cellPressure(), &sigmac);
    qDebug() << "void ConsolidationExperimentView::calcConsolidationPressure()"
             << "-----------"
             << "Sigmac" << sigmac.toKilopascals() << "pressureConsolid" << p.toKilopascals();
    // Both durations are set because the row's place decides which one counts: 5 minutes of
    // holding if another step follows, 30 minutes of recording if it is the last.
    ConsolidationModel::Step step;
    step.criterion = ConsolidationModel::Time;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 5, 0);
    step.finalDuration = TimeLongInterval::fromHoursMinutesSeconds(0, 30, 0);
    step.cellPressure = p;
    // A cell below the back pressure would lift the membrane off the
    // specimen: the step is not taken, and the consolidation, left without
    // a step, stops with the pressures as they are.
    const Pressure back = backPressure(experiment);
    // Equality is allowed. With a back pressure of 300 kPa a calculated 300 is added to the table,
    // while 299 is refused with a warning in the log and the table stays unchanged.
    if (step.cellPressure < back) {
        m_experiment->logger()->warning(
            tr("Рассчитанное давление консолидации %1 кПа ниже противодавления %2 кПа: давление не задано, "
               "этап остановлен, давления в камере сохранены")
                .arg(step.cellPressure.toKilopascals(), 0, 'f', 1)
                .arg(back.toKilopascals(), 0, 'f', 1));
        return;
    }
    operation->model()->addStep(step);
}

Pressure ConsolidationExperimentView::backPressure(const QJsonObject &experiment) const
{
    // What the pore line holds now, else what the saturation ended with.
    const Pressure held = m_experiment->processVariables()->porePressure();
    // A valid present reading wins over the description, so a pore pressure changed since the
    // saturation is taken into account.
    if (held.isValid())
        return held;
    // With neither a reading nor a stored value the back pressure counts as 0, and then only a
    // negative calculated pressure would be refused.
    return experiment.contains(SetupKeys::VfsPorePressure)
               ? Pressure::fromKilopascals(experiment.value(SetupKeys::VfsPorePressure).toDouble())
               : Pressure(0.0);
}

void ConsolidationExperimentView::saveCurrentData()
{
    // This puts the control row into its interrupted mode; onReconnectionEvent() ends that mode
    // whatever the reason passed to it.
    ui->wgtExperimentControl->setCommunicationInterruptedMode(true);
}

void ConsolidationExperimentView::onReconnectionEvent(int reason)
{
    Q_UNUSED(reason)
    ui->wgtExperimentControl->setCommunicationInterruptedMode(false);
}

// ---- template section

QByteArray ConsolidationExperimentView::settingsSection() const
{
    // The two types give different layouts. An isotropic section encloses its steps and its
    // preparation, while any other type closes the section first and the preparation follows as a
    // sibling. The reader relies on this difference.
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(false);
    w.writeStartElement(Section);
    w.writeAttribute(QStringLiteral("ConsolidationType"), QString::number(ui->cmbConsolidationType->currentIndex()));
    // With the type, six attributes are written in a fixed order, and readSection() takes them by
    // position: pressures at 1 to 3, the box at 4 and its value last. Inserting one in the middle
    // would shift the rest.
    if (m_consolidationType != ConsolidationType::Isotropic) {
        w.writeAttribute(QStringLiteral("SoilPressure"), real(ui->spinSoilWeight->value()));
        w.writeAttribute(QStringLiteral("ObjectWeight"), real(ui->spinObjectWeight->value()));
        w.writeAttribute(QStringLiteral("AnisotropicPressure"), real(ui->spinAnisotropicPressure->value()));
        w.writeAttribute(QStringLiteral("SetCellPressure"), flag(ui->chkCellPressure->isChecked()));
        w.writeAttribute(CellPressure, real(ui->spinCellPressure->value()));
        w.writeEndElement();
    } else {
        w.writeStartElement(Steps);
        if (ConsolidationOperation *operation = m_experiment->consolidationOperation()) {
            const ConsolidationModel *model = operation->model();
            const int count = model->stepCount();
            for (int row = 0; row < count; ++row) {
                const ConsolidationModel::Step s = model->step(row);
                w.writeStartElement(QStringLiteral("Step"));
                w.writeAttribute(QStringLiteral("Num"), QString::number(row));
                w.writeAttribute(CellPressure, real(s.cellPressure.toKilopascals()));
                // Only the last row carries a criterion. With three rows, rows 0 and 1 store their
                // number, pressure and holding time, while row 2 stores its number, pressure and
                // criterion, followed by a stabilisation value or its final duration.
                if (row + 1 != count) {
                    w.writeAttribute(QStringLiteral("DurationTime"), s.duration.toString());
                } else {
                    w.writeAttribute(QStringLiteral("Criterion"), QString::number(s.criterion));
                    if (s.criterion == ConsolidationModel::Stabilisation)
                        w.writeAttribute(QStringLiteral("StabilisationParameter"), real(s.stabilisation));
                    else if (s.criterion == ConsolidationModel::Time)
                        w.writeAttribute(QStringLiteral("DurationTime"), s.finalDuration.toString());
                }
                w.writeEndElement();
            }
        }
        w.writeEndElement();
    }
    // Both flags are written even when off, as readPreparing() needs two attributes and refuses an
    // element with fewer.
    w.writeStartElement(Preparing);
    w.writeAttribute(QStringLiteral("LoadframeAutoAdjust"), flag(ui->chkFrameAutoAdjust->isChecked()));
    w.writeAttribute(QStringLiteral("ConsolidationAuto"), flag(ui->chkConsolidationAutoPressure->isChecked()));
    w.writeEndElement();
    // For the other types the section was closed above; one more end here would have no open
    // element to match.
    if (m_consolidationType == ConsolidationType::Isotropic)
        w.writeEndElement();
    return bytes;
}

void ConsolidationExperimentView::getExperimentSettings(QString filename)
{
    // The triaxial panel counts the sections stored, written or not; a file
    // that did not open is in the program log.
    TemplateSection::appendSection(filename, settingsSection(), instrumentName(), Tag);
    emit settingsStored(filename);
}

void ConsolidationExperimentView::clearExperimentSettings()
{
    if (ConsolidationOperation *operation = m_experiment->consolidationOperation()) {
        // Rows go from the bottom up so that the numbers of those still to be removed do not
        // shift.
        for (int row = operation->model()->stepCount() - 1; row >= 0; --row)
            ui->wgtModelEditor->removeStep(row);
    }
    // The box of the calculated pressure is not touched here; it changes when a preparation
    // element is read or when setAutoPressure() is called.
    ui->chkFrameAutoAdjust->setChecked(false);
}

void ConsolidationExperimentView::setExperimentSettings(QString filename)
{
    // A stage that is not enabled ignores the template and keeps its present settings.
    if (!m_stageEnabled)
        return;
    qInfo().noquote() << instrumentName() << "[ConsolidationExperimentView] ConsolidationSetSettings" << filename;
    // readSteps() fills rows by their index from 0, so the table must be empty before it runs.
    // After a failed read the second clearing removes whatever was taken up.
    clearExperimentSettings();
    if (!TemplateSection::readFile(this, instrumentName(), filename, Section,
                                   [this](QXmlStreamReader &xml) { return readSection(xml); }, Tag))
        clearExperimentSettings();
}

bool ConsolidationExperimentView::readSection(QXmlStreamReader &xml)
{
    // The number of attributes tells the layouts apart: none or one means a step list follows, two
    // give the type and soil weight, four add the other two pressures, and six add the cell
    // pressure box with its value.
    const Attributes section{xml.attributes()};
    const QString shortElement = tr("Неверные параметры испытания");
    // Three or five attributes mean that one of a group is absent. The check then asks for one
    // more than there are, 4 for 3 or 6 for 5, which cannot be met, so the section is reported and
    // refused before any box changes.
    if (section.size() > 1) {
        // The anisotropic layout: the type and the soil weight, the three
        // pressures, then the cell pressure box and its value.
        if (section.size() == 3 || section.size() == 5)
            return TemplateSection::require(xml, section, section.size() + 1, shortElement);
        // The type comes first so that the operations and groups already suit the anisotropic load
        // when the values arrive.
        setConsolidationType(section.integer(0));
        if (section.size() == 2) {
            ui->spinSoilWeight->setValue(section.number(1));
        } else {
            ui->spinSoilWeight->setValue(section.number(1));
            ui->spinObjectWeight->setValue(section.number(2));
            ui->spinAnisotropicPressure->setValue(section.number(3));
            if (section.size() > 4) {
                ui->chkCellPressure->setChecked(section.integer(4) != 0);
                ui->spinCellPressure->setValue(section.last().toDouble());
            }
        }
        // Its preparation follows it as the next element.
        xml.readNext();
        // The section has no children in this layout: the read before this line reaches its end
        // tag, and this one goes on to the element that follows it.
        nextSignificant(xml);
        if (xml.isStartElement() && xml.name() == Preparing)
            return readPreparing(xml);
        return !xml.hasError();
    }
    // A section without a type leaves the present type in force.
    if (section.size() == 1)
        setConsolidationType(section.integer(0));
    // A section with no step list is accepted, and the table stays as empty as the clearing left
    // it.
    nextSignificant(xml);
    if (!xml.isStartElement() || xml.name() != Steps)
        return !xml.hasError();
    // On success the reader already stands on the element after the list's end tag, so the
    // preparation can be tested for without moving again.
    if (!readSteps(xml))
        return false;
    // After the steps, inside the section.
    if (xml.isStartElement() && xml.name() == Preparing)
        return readPreparing(xml);
    return !xml.hasError();
}

bool ConsolidationExperimentView::readSteps(QXmlStreamReader &xml)
{
    ConsolidationOperation *operation = m_experiment->consolidationOperation();
    if (!operation)
        return false;
    // Only the last step carries the criterion: the rows are filled once
    // the end of the list is known.
    QList<Attributes> steps;
    nextSignificant(xml);
    while (xml.isStartElement() && xml.name() == QLatin1String("Step")) {
        // The attributes are kept in file order; this order, not the stored number, decides which
        // row a step fills.
        steps << Attributes{xml.attributes()};
        nextSignificant(xml);
        // An empty step element still produces an end tag, and the loop has to pass it to meet the
        // next step's opening tag.
        if (xml.isEndElement())
            nextSignificant(xml);
    }
    if (xml.hasError())
        return false;
    // Past the steps' end tag.
    if (xml.isEndElement() && xml.name() == Steps)
        nextSignificant(xml);
    ConsolidationModel *model = operation->model();
    // The first pass checks the whole list before any row is added, so a bad third step does not
    // leave the first two in the table.
    for (int i = 0; i < steps.size(); ++i) {
        const Attributes &a = steps.at(i);
        const bool last = i + 1 == steps.size();
        const int criterion = last && a.size() >= 3 ? a.integer(2) : -1;
        // Three attributes are enough for a held step. The last one needs a fourth when its
        // criterion is stabilisation or time, so a timed last step with only three is refused. If
        // it has fewer than three, the criterion stays -1 and the check for three fails.
        const int needed = last && (criterion == ConsolidationModel::Stabilisation || criterion == ConsolidationModel::Time)
                               ? 4
                               : 3;
        if (!TemplateSection::require(xml, a, needed, tr("Неверные параметры шага %1").arg(i + 1)))
            return false;
    }
    for (int i = 0; i < steps.size(); ++i) {
        const Attributes &a = steps.at(i);
        // The new row is read back so that fields absent from the template keep the model's
        // defaults, then the filled copy is stored whole. Row i matches step i only because the
        // table was empty at the outset.
        ui->wgtModelEditor->addStep();
        ConsolidationModel::Step s = model->step(i);
        s.cellPressure = Pressure::fromKilopascals(a.number(1));
        if (i + 1 == steps.size()) {
            // In the last step position 2 is the criterion and position 3 its value; in the steps
            // before it position 2 is the holding time.
            s.criterion = a.integer(2);
            if (s.criterion == ConsolidationModel::Stabilisation)
                s.stabilisation = a.number(3);
            else if (s.criterion == ConsolidationModel::Time)
                s.finalDuration = TimeLongInterval::fromString(a.at(3).toString());
        } else {
            s.duration = TimeLongInterval::fromString(a.at(2).toString());
        }
        model->setStep(i, s);
    }
    return true;
}

bool ConsolidationExperimentView::readPreparing(QXmlStreamReader &xml)
{
    // Both flags are needed before either box is changed, so a short element leaves the two boxes
    // as they were.
    const Attributes a{xml.attributes()};
    if (!TemplateSection::require(xml, a, 2, tr("Неверные параметры испытания")))
        return false;
    ui->chkFrameAutoAdjust->setChecked(a.integer(0) != 0);
    ui->chkConsolidationAutoPressure->setChecked(a.last().toInt() != 0);
    return true;
}

// ---- status and resume

ExperimentManager::Experiment ConsolidationExperimentView::getExperimentStatus()
{
    // The operation is the one current at this moment; status() takes the index as a parameter so
    // that a caller can also describe another.
    return status(TestClock::now(), m_experiment->currentOperationIndex());
}

ExperimentManager::Experiment ConsolidationExperimentView::status(const QDateTime &now, int operationIndex) const
{
    ExperimentManager::Experiment s;
    Logger *logger = m_experiment->logger();
    const int index = operationIndex;
    // Index 0 is the stepped consolidation and index 1 the anisotropic load. Any other value
    // leaves the step fields at their defaults and still reports times, pressures and volumes.
    if (index == 0) {
        if (ConsolidationOperation *operation = m_experiment->consolidationOperation()) {
            const ConsolidationModel *model = operation->model();
            s.step = operation->currentStep();
            s.stepBeginTime = m_stepBeginTime;
            s.setLoadArrival(operation->loadArrival());
            // The table stays editable while the stage runs: a step the
            // operator has removed is reported without its values.
            if (ResumeTime::stepInTable(s.step, model->stepCount())) {
                const ConsolidationModel::Step step = model->step(s.step);
                // The last row reports its criterion with the final duration or the stabilisation
                // value. A held row reports -1 and its holding time: in a table of three, step 1
                // gives -1, and step 2 gives its own criterion.
                if (s.step + 1 == model->stepCount()) {
                    s.criterion = step.criterion;
                    if (step.criterion == ConsolidationModel::Time)
                        s.durationTime = step.finalDuration.toMinutes();
                    else if (step.criterion == ConsolidationModel::Stabilisation)
                        s.stabilisationParameter = step.stabilisation;
                } else {
                    s.criterion = -1;
                    s.durationTime = step.duration.toMinutes();
                }
            }
        }
    } else if (index == 1) {
        // The anisotropic load has no step, and its record carries the soil weight in the
        // stabilisation field.
        s.step = -1;
        s.stabilisationParameter = ui->spinSoilWeight->value();
    }
    s.timeReal = logger->elapsedTime(now).toMinutes();
    s.outages = logger->outages();
    s.earlierFiles = logger->earlierFiles();
    // The pressures are the last ones logged. The volumes come from the process variables, and the
    // cell volume saved here is what a resume may use as the base of the relative volume curve.
    s.cellPressure = Pressure::fromKilopascals(logger->lastValue(CellPressure));
    s.porePressure = Pressure::fromKilopascals(logger->lastValue(QStringLiteral("PorePressure")));
    ProcessVariables *variables = m_experiment->processVariables();
    s.cellVolume = variables->cellVolume();
    s.cellVolumeBase = variables->cellState().offset;
    s.poreVolume = variables->poreVolume();
    return s;
}

void ConsolidationExperimentView::restoreStateFailed()
{
    // The error state is set before the box is shown, so it already holds while the message waits
    // for an answer.
    setRestoreStateError(true);
    PanelBox::warning(this, instrumentName() + QStringLiteral("Ошибка"),
                      QStringLiteral("Невозможно восстановить состояние этапа консолидации. Операция прервана"));
}

void ConsolidationExperimentView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (!r_experiment)
        return;
    // Without its template the table has no dependable rows to match the record, so nothing of the
    // stage is changed.
    if (templateError()) {
        PanelBox::warning(this, instrumentName() + QStringLiteral(" Ошибка"),
                          QStringLiteral("Невозможно восстановить шаблон этапа консолидации. Операция прервана"));
        return;
    }
    const ExperimentManager::Experiment &record = *r_experiment;
    // The table was saved once the consolidation had begun, calculated step included.
    m_calculatedStepInTable = record.state == int(ExperimentSequencer::State::Running)
                              || record.state == int(ExperimentSequencer::State::Finishing);
    Logger *logger = m_experiment->logger();
    ConsolidationOperation *consolidation = m_experiment->consolidationOperation();
    const double now = PanelResume::begin(this, m_experiment, record);
    // A missing operation counts as an empty table. Any test that requires stepCount above 0
    // therefore also proves the pointer, which is why the recording branch below uses it
    // unchecked.
    const int stepCount = consolidation ? consolidation->model()->stepCount() : 0;
    // The recording begins with the last step; before it the zeroing is to come.
    const bool recording = record.state == 2 && record.operationIndex == 0 && stepCount > 0
                           && record.step == stepCount - 1;
    if (consolidation)
        consolidation->setRecordStarted(recording);

    // The relative curve takes its base from the record only when the cell volumeter stands
    // exactly at zero and the recorded volume is valid. At any other position the curve keeps the
    // base it has.
    Instrument *instrument = m_experiment->instrument();
    Volumeter *cellVolumeter = instrument ? instrument->units().cellVolumeter : nullptr;
    if (cellVolumeter && cellVolumeter->position() == Length::fromMillimeters(0.0) && record.cellVolume.isValid()) {
        if (ExperimentData *relative = logger->curve(QStringLiteral("CellVolumeRelative")))
            relative->setBaseValue(record.cellVolume.toCubicMeters());
    }
    // The processing takes the recorded step up again from its start, when
    // the step is taken up: its rows before the cut come first, its time goes
    // on on the test's clock, the outage included, and its pressure was
    // reached where the record says (an older record that does not say: where
    // the rows show it held).
    if (recording) {
        // The processor is set to the step's begin and load arrival before the old rows are fed,
        // so that they are placed on the resumed time scale. A begin below 0 is taken as 0.
        m_processor->resumeAt(now, std::max(0.0, record.stepBeginTime), record.loadArrival());
        // This helper is needed only to load the stored rows and pass on those of the step, so it
        // has no parent and ends with the block.
        PanelCurves curves(logger, nullptr);
        curves.showFirstRun({{"CellVolumeRelative", "CellVolume_mm3", PanelCurves::Scale::Volume},
                             {"CellPressure", "CellPressure_kPa"}},
                            m_experiment->specimen(), ResumeTime::dataFilePath(record.protocolName), now);
        curves.feedStepRows(m_processor, QStringLiteral("CellVolumeRelative"), CellPressure);
        consolidation->keepLoadReached(record.step, record.loadArrival());
    }

    auto disableAll = [](const QList<AbstractOperation *> &operations) {
        for (AbstractOperation *operation : operations)
            operation->setEnabled(false);
    };
    // In state 2 the preparation is over and is not repeated. The recorded index then picks one
    // main operation and disables the other explicitly, so that the run continues where it was
    // cut.
    if (record.state == 2) {
        disableAll(m_experiment->initialOperations());
        ConsolidationAnisotropicOperation *anisotropic = m_experiment->consolidationAnisotropicOperation();
        if (record.operationIndex == 0) {
            if (anisotropic)
                anisotropic->setEnabled(false);
            if (consolidation)
                consolidation->setEnabled(true);
            // Valid steps run from 0 to stepCount - 1: with four rows a recorded 3 can resume and
            // a recorded 4 cannot. An empty table fails even for -1, as there is no first step to
            // start.
            if (stepCount == 0 || record.step >= stepCount) {
                restoreStateFailed();
                return;
            }
            // A step of -1: none had begun, the operation starts at the first.
            if (record.step >= 0) {
                PanelResume::resumeAtStep(consolidation, ui->wgtModelEditor, record.step);
                // The begin is kept for the handler of currentStepChanged, which takes it when the
                // operation reaches this step. Without it the handler would stamp the present time
                // and the step would lose the part already run.
                m_resumedStepBegin.keep(record.step, record.stepBeginTime);
                ConsolidationModel *model = consolidation->model();
                // This copy holds the full durations and is captured by the function below. Each
                // shortening starts from it, not from the row already shortened: for a 30-minute
                // step, 12 minutes spent leave 18, and a second call with 14 leaves 16 instead of
                // 4.
                const ConsolidationModel::Step step = model->step(record.step);
                const int row = record.step;
                // Only a row with another after it is held for its duration; the last row runs by
                // its criterion.
                const bool held = row + 1 < stepCount;
                // Holding and recording start again with the resume: the step
                // runs for what is left of it, counted to the moment the test
                // resumed at and again when the operation takes the step up.
                // A step that had not begun its time counts from the stage's
                // start.
                const auto keep = [model, row, step, held](double spent) {
                    ConsolidationModel::Step left = step;
                    if (held)
                        left.duration = ResumeTime::remainingDuration(step.duration, spent);
                    else
                        left.finalDuration = ResumeTime::remainingDuration(step.finalDuration, spent);
                    model->setStep(row, left);
                };
                // A last step that ends on stabilisation has no fixed time to cut, so its row
                // stays as the template gave it.
                if (held || step.criterion == ConsolidationModel::Time) {
                    // With now at 50 and a begin of 38, 12 minutes count as spent. The row is
                    // shortened at once, so the table shows what is left, and again when the step
                    // is taken up, because waiting for the start also uses up time.
                    const double begin = std::max(0.0, record.stepBeginTime);
                    keep(ResumeTime::stepTimeSpent(now, begin));
                    PanelResume::shortenWhenTaken(consolidation, row, logger, begin, keep);
                }
            }
        } else if (record.operationIndex == 1) {
            // The recorded index decides here, whatever the template's type had enabled before.
            if (consolidation)
                consolidation->setEnabled(false);
            if (anisotropic)
                anisotropic->setEnabled(true);
        }
    } else if (record.state == 3) {
        // In state 3 neither the preparation nor the main operations are left to run, so both
        // lists are disabled.
        disableAll(m_experiment->initialOperations());
        disableAll(m_experiment->mainOperations());
    }
    // The groups stay closed from the restore until the experiment starts. The failed cases above
    // return earlier and leave them open.
    disableExperimentUI();
    connect(m_experiment, &ExperimentSequencer::started, this, &ConsolidationExperimentView::enableExperimentUI);
}
