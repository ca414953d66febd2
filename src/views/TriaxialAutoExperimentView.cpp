#include "TriaxialAutoExperimentView.h"
#include "ui_TriaxialAutoExperimentView.h"

#include "AdvancedSaturationModel.h"
#include "AdvancedSaturationOperation.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationExperimentAltView.h"
#include "ConsolidationExperimentView.h"
#include "ExperimentControlWidget.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "Logger.h"
#include "PanelBox.h"
#include "PanelResume.h"
#include "PanelStatus.h"
#include "RestartWatch.h"
#include "PanelRows.h"
#include "ProcessVariables.h"
#include "RestoreFileWriter.h"
#include "SaturationExperimentView.h"
#include "SettingsManager.h"
#include "SimpleSaturationOperation.h"
#include "StepCells.h"
#include "SteppedPressuriseModel.h"
#include "Specimen.h"
#include "SpecimenViewer.h"
#include "StepperUnit.h"
#include "TemplateDraft.h"
#include "TemplateSection.h"
#include "TemplateWidget.h"
#include "TriaxialExperiments.h"
#include "TriaxialShearExperimentView.h"
#include "TriaxialStage.h"
#include "Dialogs.h"
#include "SteppedModelEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>

using namespace Measurements;

namespace {

const QString Tag = QStringLiteral("[TriaxialAutoExperimentView]");
constexpr int RestoreIntervalMs = 10000;

const char *const StageNames[] = {"SaturationExperimentView", "ConsolidationExperimentView",
                                  "ConsolidationExperimentAltView", "TriaxialShearExperimentView"};
const char *const ControlGroups[] = {"groupBox_5", "grpControl", "groupBox_5", "groupBox_7"};
const char *const ControlBars[] = {"wgtControlButtons", "wgtExperimentControl", "wgtExperimentControl",
                                   "wgtControlButtons"};
// The passage from one stage to the next: the entries of the "Переход между
// стадиями" box, stored as "AutoMode" in a template and "autoTransitStage" in
// the set-up.
enum Transit { ManualTransit = 0, AutomaticTransit = 1 };

// The tab title of a stage; a consolidation of a type without a title has none.
QString stageTitle(int stage, int consolidationType)
{
    if (stage == TriaxialAutoExperimentView::Consolidation) {
        const ConsolidationTypeInfo *type = consolidationTypeInfo(consolidationType);
        return type ? QString::fromUtf8(type->caption) : QString();
    }
    const TriaxialStageInfo *info = triaxialStageInfo(stage);
    return info ? QString::fromUtf8(info->tabCaption) : QString();
}

// The stage controls of each template scheme, in the order saturation,
// consolidation, compaction, deviator, and the line the scheme logs.
struct Scheme
{
    int value;
    bool saturation, consolidation, compaction, deviator;
    const char *line;
};

const Scheme Schemes[] = {
    {1, true, false, false, false, "[Triaxial] Stages: Saturation"},
    {2, false, true, false, false, "[Triaxial] Stages: Consolidation"},
    {3, true, true, false, false, "[Triaxial] Stages: Saturation, Consolidation"},
    {4, false, false, true, false, "[Triaxial] Stages: ConsolidationAlt"},
    {8, false, false, false, true, "[Triaxial] Stages: Deviator"},
    {9, true, false, false, true, "[Triaxial] Stages: Saturation, Deviator"},
    {10, false, true, false, true, "[Triaxial] Stages: Consolidation, Deviator"},
    {11, true, true, false, true, "[Triaxial] Stages: Saturation, Consolidation, Deviator"},
    {12, false, false, true, true, "[Triaxial] Stages: ConsolidationAlt, Deviator"},
};
const Scheme NoScheme{0, false, false, false, false, "[Triaxial] Stages: NaN"};

const Scheme &schemeOf(int value)
{
    for (const Scheme &scheme : Schemes) {
        if (scheme.value == value)
            return scheme;
    }
    return NoScheme;
}

// The time the wizard gives a step in its row ("time_short"); not above 0
// when the row has no readable time, and the step then keeps its default.
TimeInterval wizardStepTime(const QJsonObject &row)
{
    return TimeInterval::fromString(row.value(QStringLiteral("time_short")).toString());
}

} // namespace

// ---- construction

TriaxialAutoExperimentView::TriaxialAutoExperimentView(TriaxialAutoExperiment *experiment,
                                                       ProcessVariables *processVariables,
                                                       QJsonObject *description, QWidget *parent)
    : AbstractExperimentView(experiment, description, parent)
    , ui(new Ui_TriaxialAutoExperimentView)
    , m_restoreTimer(new QTimer(this))
    , m_experiment(experiment)
{
    m_saturationExperiment = new TriaxialSaturationExperiment(processVariables, this);
    m_consolidationExperiment = new TriaxialConsolidationExperiment(processVariables, this);
    m_consolidationAltExperiment = new TriaxialConsolidationAltExperiment(processVariables, this);
    m_shearExperiment = new TriaxialShearExperiment(processVariables, this);
    // The stage under way tells of a restore file not written, in its log.
    m_restoreFile.reportTo([this] { return m_currentStageExperiment ? m_currentStageExperiment->logger() : nullptr; });
    if (SettingsManager::instance().enableReadAllSensors()) {
        m_saturationExperiment->setReadAllSensorsState(true);
        m_consolidationExperiment->setReadAllSensorsState(true);
        m_consolidationAltExperiment->setReadAllSensorsState(true);
        m_shearExperiment->setReadAllSensorsState(true);
    }

    m_saturationView = new SaturationExperimentView(m_saturationExperiment, description, this);
    m_consolidationView = new ConsolidationExperimentView(m_consolidationExperiment, description, this);
    m_consolidationAltView = new ConsolidationExperimentAltView(m_consolidationAltExperiment, description, this);
    m_shearView = new TriaxialShearExperimentView(m_shearExperiment, description, this);

    ui->setupUi(this);
    {
        // The box's position is the test type's code; filled as the form was.
        const QSignalBlocker blocker(ui->cmbExperimentType);
        ui->cmbExperimentType->addItems(triaxialTestTypeCaptions());
    }
    // The box is as wide as its longest entry (the form sets it so): the two
    // "КД" entries differ only at their end. A little more room before the
    // arrow than the style's, for the box measures a text by its ink.
    ui->cmbExperimentType->setStyleSheet(
        QStringLiteral("QComboBox { padding-right: 10px; } QComboBox QAbstractItemView { min-width: 250px; } "));

    // The four panels stay children of the tab widget; a stage is a tab.
    ui->experimentAutoTab->insertTab(0, m_saturationView, stageTitle(Saturation, 0));
    ui->experimentAutoTab->insertTab(1, m_consolidationView, stageTitle(Consolidation, 0));
    ui->experimentAutoTab->insertTab(2, m_consolidationAltView, stageTitle(Compaction, 0));
    ui->experimentAutoTab->insertTab(3, m_shearView, stageTitle(Deviator, 0));
    ui->experimentAutoTab->clear();

    m_restoreTimer->setInterval(RestoreIntervalMs);
    m_restoreTimer->setSingleShot(false);

    setupForInstrumentType();
    setupConnections();
    checkChamberType();
    // The test runs no operation of its own: its stages say the instrument's errors.
    m_experiment->setIdleOnError(ExperimentSequencer::IdleOnError::FinishUntold);

    QJsonObject *d = experimentDescription();
    if (d && d->value(QStringLiteral("masterTemplate")).toString() == QLatin1String("YES"))
        applyWizardData();
}

TriaxialAutoExperimentView::~TriaxialAutoExperimentView()
{
    m_restoreTimer->stop();
    // The panels go before the experiments they show.
    delete m_shearView;
    delete m_consolidationAltView;
    delete m_consolidationView;
    delete m_saturationView;
    delete m_shearExperiment;
    delete m_consolidationAltExperiment;
    delete m_consolidationExperiment;
    delete m_saturationExperiment;
    delete ui;
}

int TriaxialAutoExperimentView::experimentType() const
{
    return ui->cmbExperimentType->currentIndex();
}

QString TriaxialAutoExperimentView::instrumentName() const
{
    Instrument *instrument = m_experiment->instrument();
    return instrument ? instrument->name() : QString();
}

void TriaxialAutoExperimentView::warn(const QString &title, const QString &text)
{
    PanelBox::warning(this, instrumentName() + title, text);
}

QJsonObject TriaxialAutoExperimentView::experimentObject() const
{
    QJsonObject *d = experimentDescription();
    return d ? d->value(QStringLiteral("experiment")).toObject() : QJsonObject();
}

void TriaxialAutoExperimentView::setExperimentValue(const QString &key, const QJsonValue &value)
{
    QJsonObject *d = experimentDescription();
    if (!d)
        return;
    QJsonObject experiment = d->value(QStringLiteral("experiment")).toObject();
    experiment.insert(key, value);
    d->insert(QStringLiteral("experiment"), experiment);
}

void TriaxialAutoExperimentView::setupForInstrumentType()
{
    const QString text = experimentObject().value(QStringLiteral("TriaxialExperimentType")).toString();
    if (ui->cmbExperimentType->findText(text) != -1)
        ui->cmbExperimentType->setCurrentText(text);

    Instrument *instrument = m_experiment->instrument();
    const InstrumentModelInfo *model = instrument ? instrumentModelInfo(instrument->type()) : nullptr;
    const TriaxialFrame frame = model ? model->triaxial : TriaxialFrame::None;
    TemplateWidget *templates = ui->templateControlWidget;
    if (frame == TriaxialFrame::Soil) {
        templates->setExperimentType(int(ExperimentType::Triaxial));
        templates->updateTemplateList(QString());
        m_consolidationExperiment->setExperimentType(ui->cmbExperimentType->currentIndex());
        on_cmbExperimentType_currentIndexChanged(ui->cmbExperimentType->currentIndex());
    } else if (frame == TriaxialFrame::Rock) {
        templates->setExperimentType(int(ExperimentType::TriaxialRock));
        templates->updateTemplateList(QString());
        for (QWidget *w : {static_cast<QWidget *>(ui->chkSaturation), static_cast<QWidget *>(ui->chkConsolidation),
                           static_cast<QWidget *>(ui->chkConsolidationAlt),
                           static_cast<QWidget *>(ui->chkTriaxialShear), static_cast<QWidget *>(ui->cmbExperimentMode),
                           static_cast<QWidget *>(ui->cmbExperimentType), static_cast<QWidget *>(ui->label),
                           static_cast<QWidget *>(ui->lblExperimentType)})
            w->hide();
        ui->chkTriaxialShear->setChecked(true);
        m_shearView->setExperimentMode(int(DeviatorSection::Mode::RockFrame));
    }
}

void TriaxialAutoExperimentView::setupConnections()
{
    // 1
    connect(m_consolidationExperiment, &ExperimentSequencer::finished, m_shearView,
            &TriaxialShearExperimentView::updateLoadingSpeed);
    // 2, 3
    for (int stage = Saturation; stage <= Deviator; ++stage)
        connect(stageExperiment(stage), &ExperimentSequencer::started, this, [this, stage] { onStageStarted(stage); });
    // A failed stage is known before its finished() arrives.
    for (int stage = Saturation; stage <= Deviator; ++stage)
        connect(stageExperiment(stage), &ExperimentSequencer::failed, this, [this, stage] { onStageFailed(stage); });
    for (int stage = Saturation; stage <= Deviator; ++stage) {
        connect(stageExperiment(stage), &ExperimentSequencer::finished, this,
                [this, stage] { onStageFinished(stage); });
        stageExperiment(stage)->setFollowingRefusals([this, stage] { return followingRefusals(stage); });
    }
    // 4: the container's own finished() follows the last stage's normal end
    // (onStageFinished), so that an emergency stop does not end the test.
    // 5, 6
    connect(m_consolidationView, &ConsolidationExperimentView::consolidationType, m_shearView,
            &TriaxialShearExperimentView::setConsolidationState);
    connect(m_consolidationView, &ConsolidationExperimentView::consolidationType, this,
            &TriaxialAutoExperimentView::onConsolidationTypeChanged);
    TemplateWidget *templates = ui->templateControlWidget;
    // 7, 8, 9
    PanelRows::connectTemplateRow(this, templates);
    // 10
    for (int stage = Saturation; stage <= Deviator; ++stage)
        connect(stageView(stage), &AbstractExperimentView::settingsStored, this,
                &TriaxialAutoExperimentView::settingsStoredEvent);
    // 11
    connect(templates, &TemplateWidget::saveTemplateRequested, this,
            &TriaxialAutoExperimentView::saveSettingsRequested);
    connect(templates, &TemplateWidget::saveTemplateAsRequested, this,
            &TriaxialAutoExperimentView::saveSettingsRequested);
    // Stages added before this point (the rock layout's deviator) store their
    // sections after the view's element and the counter reset.
    m_connectionsMade = true;
    for (int stage = Saturation; stage <= Deviator; ++stage) {
        if (stageTab(stage) != -1)
            setTemplateConnections(stageView(stage), true);
    }
    // 12
    for (int stage = Saturation; stage <= Deviator; ++stage)
        connect(templates, &TemplateWidget::openTemplateRequested, stageView(stage),
                &AbstractExperimentView::setExperimentSettings);
    // 13: the test type reaches the deviator stage through
    // on_cmbExperimentType_currentIndexChanged, from the construction on.
    // A click on a ticked stage button takes the stage away.
    for (QRadioButton *button : {ui->chkConsolidation, ui->chkConsolidationAlt})
        connect(button, &QAbstractButton::clicked, this, [this, button] { onStageRadioClicked(button); });
    // 14, 15, 16
    if (Instrument *instrument = m_experiment->instrument())
        connect(instrument, &Instrument::errorOccured, this, &TriaxialAutoExperimentView::saveCurrentData);
    connect(m_experiment, &ExperimentSequencer::reconnectionEvent, this,
            &TriaxialAutoExperimentView::onReconnectionEvent);
    connect(m_restoreTimer, &QTimer::timeout, this, &TriaxialAutoExperimentView::writeExperimentFile);
    // A stage held by its board's restart is in the record at once, before
    // the program may go, and its end is the test's: nothing after it starts
    // on a board that lost what the test set.
    for (int stage = Saturation; stage <= Deviator; ++stage)
        connect(stageExperiment(stage)->restartWatch(), &RestartWatch::held, this, [this, stage] {
            m_heldStage = stage;
            cutChain();
            for (int s = Saturation; s <= Deviator; ++s)
                stageExperiment(s)->stopDelayedStart();
            writeExperimentFile();
        });
    // The record says which force zeros the stage took and which loads are its
    // own, however soon it is cut.
    if (ProcessVariables *variables = m_experiment->processVariables())
        connect(variables, &ProcessVariables::unitMarksChanged, this, &TriaxialAutoExperimentView::writeExperimentFile);
}

void TriaxialAutoExperimentView::checkChamberType()
{
    InstrumentConfig *config = m_experiment->processVariables()
                                   ? m_experiment->processVariables()->instrumentConfig()
                                   : nullptr;
    if (!config || config->chamber.triaxialChamberType <= int(ChamberType::TypeB))
        return;
    PanelBox::warningWhenShown(
        this, instrumentName() + QStringLiteral(" Неправильный тип рабочей камеры"),
        QStringLiteral("Для корректного проведения эксперимента необходимо изменить тип камеры прибора на камеру "
                       "тип А/Б!\n\nОткройте меню Система->Настройки и во вкладке параметры устройства выберите "
                       "прибор, на которомпроводится эксперимент. В графе Тип камеры выберите Камера тип А/Б и "
                       "нажмтите ОК или Применить.\n\nРасчёт объёмной деформации возможен ТОЛЬКО на камере тип "
                       "А/Б"));
}

void TriaxialAutoExperimentView::applyWizardData()
{
    const QJsonObject experiment = experimentObject();
    qDebug().noquote() << "TriaxialAutoExperimentView::TriaxialAutoExperimentView(TriaxialAutoExperiment*, "
                          "ProcessVariables*, QJsonObject*, QWidget*)"
                       << QJsonDocument(experiment).toJson(QJsonDocument::Indented);
    const QString type = experiment.value(QStringLiteral("TriaxialExperimentType")).toString();
    const bool deformational = type == triaxialTestTypeCaption(TriaxialTestType::DrainedDeformation);
    if (experiment.contains(QStringLiteral("TriaxialExperimentType"))) {
        if (ui->cmbExperimentType->findText(type) != -1)
            ui->cmbExperimentType->setCurrentText(type);
        if (deformational) {
            m_shearView->setAnisotropyOptions(true, true, true);
            m_shearView->setPressureCriterion(Pressure::fromKilopascals(0));
        } else if (type == triaxialTestTypeCaption(TriaxialTestType::ConsolidatedUndrained)
                   || type == triaxialTestTypeCaption(TriaxialTestType::DrainedStrength)) {
            m_shearView->setDeviatorSpeedUpdateOptions(true, true, true);
        }
    }
    if (experiment.contains(QStringLiteral("autoTransitStage")))
        ui->cmbExperimentMode->setCurrentIndex(experiment.value(QStringLiteral("autoTransitStage")).toInt());
    if (experiment.value(QStringLiteral("VFS")).isObject()) {
        ui->chkSaturation->setChecked(true);
        if (SimpleSaturationOperation *simple = m_saturationExperiment->simpleSaturationOperation()) {
            for (const QJsonValue &value : experiment.value(QStringLiteral("VFS")).toObject()
                                               .value(QStringLiteral("model")).toArray()) {
                const QJsonObject row = value.toObject();
                SteppedPressuriseStep step;
                step.cellPressure = Pressure::fromKilopascals(row.value(QStringLiteral("cellPressure_kPa")).toDouble());
                step.setCriterion(row.value(QStringLiteral("criterion")).toString());
                // The row's time is the time of the step's own criterion.
                const TimeInterval time = wizardStepTime(row);
                if (time.toMinutes() > 0.0) {
                    if (step.criterion == StepCells::Duration)
                        step.duration = time;
                    else if (step.criterion == StepCells::Stabilisation)
                        step.stabilisationTime = time;
                }
                simple->model()->addStep(step);
            }
        }
        if (experiment.contains(QStringLiteral("VPD"))) {
            m_saturationView->setAdvancedSaturation(true);
            if (AdvancedSaturationOperation *advanced = m_saturationExperiment->advancedSaturationOperation()) {
                for (const QJsonValue &value : experiment.value(QStringLiteral("VPD")).toObject()
                                                   .value(QStringLiteral("model")).toArray()) {
                    const QJsonObject row = value.toObject();
                    AdvancedSaturationStep step;
                    step.cellPressure =
                        Pressure::fromKilopascals(row.value(QStringLiteral("cellPressure_kPa")).toDouble());
                    step.setCriterion(row.value(QStringLiteral("criterion")).toString());
                    // One time serves both criteria that end by time.
                    const TimeInterval time = wizardStepTime(row);
                    if (time.toMinutes() > 0.0 && step.criterion != StepCells::Manual)
                        step.duration = time;
                    advanced->model()->addStep(step);
                }
            }
        }
    }
    if (experiment.contains(QStringLiteral("consolidation"))) {
        ui->chkConsolidation->setChecked(true);
        if (experiment.value(QStringLiteral("consolidation")).toObject().value(QStringLiteral("calcPressure"))
                .toString() == QLatin1String("YES"))
            m_consolidationView->setAutoPressure(true, true);
    }
    if (experiment.contains(QStringLiteral("consolidationAlt"))) {
        ui->chkConsolidationAlt->setChecked(true);
        if (ConsolidationAltOperation *compaction = m_consolidationAltExperiment->consolidationAltOperation()) {
            ConsolidationAltStep step;
            step.cellPressure = Pressure::fromKilopascals(experiment.value(QStringLiteral("SigmaXg_kPa")).toDouble());
            step.criterion = StepCells::Duration;
            step.duration = TimeInterval::fromHoursMinutesSeconds(0, 5, 0);
            compaction->model()->addStep(step);
        }
    }
    if (experiment.value(QStringLiteral("deviator")).isObject()) {
        ui->chkTriaxialShear->setChecked(true);
        m_shearView->setShearType(
            experiment.value(QStringLiteral("deviator")).toObject().value(QStringLiteral("type")).toString(), false);
        m_shearView->setFinishingOperations(true, true);
        if (deformational) {
            m_shearView->setAnisotropyOptions(true, true, true);
            m_shearView->setPressureCriterion(Pressure::fromKilopascals(0));
        }
    }
}

// ---- stages and their tabs

AbstractExperimentView *TriaxialAutoExperimentView::stageView(int stage) const
{
    switch (stage) {
    case Saturation:
        return m_saturationView;
    case Consolidation:
        return m_consolidationView;
    case Compaction:
        return m_consolidationAltView;
    case Deviator:
        return m_shearView;
    default:
        return nullptr;
    }
}

void TriaxialAutoExperimentView::continueTestInStages()
{
    for (int stage = Saturation; stage <= Deviator; ++stage)
        stageExperiment(stage)->setContinuesTest(true);
}

AbstractExperiment *TriaxialAutoExperimentView::stageExperiment(int stage) const
{
    switch (stage) {
    case Saturation:
        return m_saturationExperiment;
    case Consolidation:
        return m_consolidationExperiment;
    case Compaction:
        return m_consolidationAltExperiment;
    case Deviator:
        return m_shearExperiment;
    default:
        return nullptr;
    }
}

int TriaxialAutoExperimentView::stageTab(int stage) const
{
    if (stage < Saturation || stage > Deviator)
        return -1;
    const QLatin1String name(StageNames[stage]);
    for (int i = 0; i < ui->experimentAutoTab->count(); ++i) {
        QWidget *page = ui->experimentAutoTab->widget(i);
        if (page && page->objectName() == name)
            return i;
    }
    return -1;
}

int TriaxialAutoExperimentView::lastPresentStage() const
{
    for (int stage = Deviator; stage >= Saturation; --stage) {
        if (stageTab(stage) != -1)
            return stage;
    }
    return -1;
}

QGroupBox *TriaxialAutoExperimentView::controlGroup(int stage) const
{
    if (stageTab(stage) == -1)
        return nullptr;
    return stageView(stage)->findChild<QGroupBox *>(QLatin1String(ControlGroups[stage]));
}

ExperimentControlWidget *TriaxialAutoExperimentView::controlBar(int stage) const
{
    if (stageTab(stage) == -1)
        return nullptr;
    return stageView(stage)->findChild<ExperimentControlWidget *>(QLatin1String(ControlBars[stage]));
}

void TriaxialAutoExperimentView::removeStageTab(int index)
{
    if (index != -1)
        ui->experimentAutoTab->removeTab(index);
}

void TriaxialAutoExperimentView::setTemplateConnections(AbstractExperimentView *view, bool on)
{
    TemplateWidget *templates = ui->templateControlWidget;
    if (!on) {
        disconnect(templates, &TemplateWidget::clearTemplateRequested, view,
                   &AbstractExperimentView::clearExperimentSettings);
        disconnect(templates, &TemplateWidget::saveTemplateRequested, view,
                   &AbstractExperimentView::getExperimentSettings);
        disconnect(templates, &TemplateWidget::saveTemplateAsRequested, view,
                   &AbstractExperimentView::getExperimentSettings);
        return;
    }
    if (!m_connectionsMade)
        return;
    connect(templates, &TemplateWidget::clearTemplateRequested, view,
            &AbstractExperimentView::clearExperimentSettings, Qt::UniqueConnection);
    connect(templates, &TemplateWidget::saveTemplateRequested, view, &AbstractExperimentView::getExperimentSettings,
            Qt::UniqueConnection);
    connect(templates, &TemplateWidget::saveTemplateAsRequested, view,
            &AbstractExperimentView::getExperimentSettings, Qt::UniqueConnection);
}

void TriaxialAutoExperimentView::uncheckRadio(QRadioButton *button)
{
    if (!button->isChecked())
        return;
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

void TriaxialAutoExperimentView::on_chkSaturation_stateChanged(int state)
{
    const bool checked = state == Qt::Checked;
    m_saturationView->setStageEnabled(checked);
    m_consolidationView->setFrameAutoAdjustHidden(checked);
    m_shearView->setPrecedingStage(checked, Saturation);
    if (checked) {
        if (hasConsolidationAltStage())
            warn(QStringLiteral("Некорректная схема эксперимента"),
                 QStringLiteral("Стадия уплотнения не требует стадии водонасыщения.\nЧтобы провести уплотнение "
                                "необходимо закрыть стадию водонасыщения."));
        if (!hasSaturationStage()) {
            ui->experimentAutoTab->insertTab(0, m_saturationView, stageTitle(Saturation, 0));
            ++m_enabledStageCount;
        }
        onStageSelected(Saturation);
        ui->chkConsolidationAlt->hide();
        setTemplateConnections(m_saturationView, true);
    } else {
        const int tab = stageTab(Saturation);
        if (tab != -1)
            --m_enabledStageCount;
        removeStageTab(tab);
        if (hasConsolidationStage())
            onStageSelected(Consolidation);
        else if (hasDeviatorStage())
            onStageSelected(Deviator);
        ui->chkConsolidationAlt->show();
        setTemplateConnections(m_saturationView, false);
    }
}

void TriaxialAutoExperimentView::on_chkConsolidation_toggled(bool checked)
{
    const int consolidationTab = std::max(stageTab(Consolidation), stageTab(Compaction));
    m_consolidationView->setStageEnabled(checked);
    m_shearView->setPrecedingStage(checked, Consolidation);
    QJsonObject *d = experimentDescription();
    if (d)
        qDebug().noquote() << "void TriaxialAutoExperimentView::on_chkConsolidation_toggled(bool)"
                           << QJsonDocument(*d).toJson(QJsonDocument::Indented);
    QJsonObject consolidation = experimentObject().value(QStringLiteral("consolidation")).toObject();
    const bool wasPresent = hasConsolidationStage();
    if (checked) {
        // A stage taken away and given back keeps the choice it had.
        if (!consolidation.contains(QStringLiteral("calcPressure")))
            consolidation.insert(QStringLiteral("calcPressure"), QStringLiteral("YES"));
        removeStageTab(consolidationTab);
        const int deviatorTab = stageTab(Deviator);
        ui->experimentAutoTab->insertTab(deviatorTab != -1 ? deviatorTab : 1, m_consolidationView,
                                         stageTitle(Consolidation, m_consolidationView->currentConsolidationType()));
        if (hasSaturationStage() && (ui->chkSaturation->isEnabled() || ui->chkSaturation->isVisible()))
            onStageSelected(Saturation);
        else
            onStageSelected(Consolidation);
        setTemplateConnections(m_consolidationView, true);
        if (!wasPresent)
            ++m_enabledStageCount;
    } else {
        // Only the stage goes: its kind (isotropic or anisotropic) and the
        // calculated-pressure choice stay for the stage given back.
        removeStageTab(consolidationTab);
        if (hasSaturationStage() && ui->chkSaturation->isEnabled())
            onStageSelected(Saturation);
        else if (!hasSaturationStage() && hasDeviatorStage())
            onStageSelected(Deviator);
        setTemplateConnections(m_consolidationView, false);
        if (wasPresent)
            --m_enabledStageCount;
    }
    setExperimentValue(QStringLiteral("consolidation"), consolidation);
    if (d)
        qDebug().noquote() << "void TriaxialAutoExperimentView::on_chkConsolidation_toggled(bool)"
                           << QJsonDocument(*d).toJson(QJsonDocument::Indented);
}

void TriaxialAutoExperimentView::on_chkConsolidationAlt_toggled(bool checked)
{
    const int consolidationTab = std::max(stageTab(Consolidation), stageTab(Compaction));
    m_consolidationAltView->setStageEnabled(checked);
    m_shearView->setPrecedingStage(checked, Compaction);
    const bool wasPresent = hasConsolidationAltStage();
    if (checked) {
        removeStageTab(consolidationTab);
        const int deviatorTab = stageTab(Deviator);
        ui->experimentAutoTab->insertTab(deviatorTab != -1 ? deviatorTab : 1, m_consolidationAltView,
                                         stageTitle(Compaction, 0));
        if (hasSaturationStage() && (ui->chkSaturation->isEnabled() || ui->chkSaturation->isVisible()))
            onStageSelected(Saturation);
        else
            onStageSelected(Compaction);
        ui->chkSaturation->hide();
        setTemplateConnections(m_consolidationAltView, true);
        if (!wasPresent)
            ++m_enabledStageCount;
    } else {
        removeStageTab(consolidationTab);
        if (hasSaturationStage() && ui->chkSaturation->isEnabled())
            onStageSelected(Saturation);
        else if (!hasSaturationStage() && !hasConsolidationStage() && hasDeviatorStage())
            onStageSelected(Deviator);
        ui->chkSaturation->show();
        setTemplateConnections(m_consolidationAltView, false);
        if (wasPresent)
            --m_enabledStageCount;
    }
}

void TriaxialAutoExperimentView::on_chkTriaxialShear_stateChanged(int state)
{
    const bool checked = state == Qt::Checked;
    m_shearView->setStageEnabled(checked);
    if (checked) {
        if (!hasDeviatorStage()) {
            ui->experimentAutoTab->addTab(m_shearView, stageTitle(Deviator, 0));
            ++m_enabledStageCount;
        }
        if (hasSaturationStage() && (ui->chkSaturation->isEnabled() || ui->chkSaturation->isVisible()))
            onStageSelected(Saturation);
        else if (hasConsolidationStage() && ui->chkConsolidation->isEnabled())
            onStageSelected(Consolidation);
        else if (hasConsolidationAltStage() && ui->chkConsolidationAlt->isEnabled())
            onStageSelected(Compaction);
        else if (hasConsolidationStage() && ui->chkConsolidation->isVisible())
            onStageSelected(Consolidation);
        else
            onStageSelected(Deviator);
        setTemplateConnections(m_shearView, true);
    } else {
        const int tab = stageTab(Deviator);
        if (tab != -1)
            --m_enabledStageCount;
        removeStageTab(tab);
        if (hasSaturationStage() && ui->chkSaturation->isEnabled())
            onStageSelected(Saturation);
        else if (hasConsolidationStage() && ui->chkConsolidation->isVisible())
            onStageSelected(Consolidation);
        setTemplateConnections(m_shearView, false);
    }
}

// The toolkit never unticks a ticked radio button on a click: the panel does,
// once the click is complete, so that the stage goes with one toggled(false)
// and comes back with nothing.
void TriaxialAutoExperimentView::on_chkConsolidation_pressed()
{
    m_pressedTickedRadio = ui->chkConsolidation->isChecked() ? ui->chkConsolidation : nullptr;
}

void TriaxialAutoExperimentView::on_chkConsolidationAlt_pressed()
{
    m_pressedTickedRadio = ui->chkConsolidationAlt->isChecked() ? ui->chkConsolidationAlt : nullptr;
}

void TriaxialAutoExperimentView::onStageRadioClicked(QRadioButton *button)
{
    const bool wasTicked = m_pressedTickedRadio == button;
    m_pressedTickedRadio = nullptr;
    if (wasTicked)
        uncheckRadio(button);
}

void TriaxialAutoExperimentView::on_cmbExperimentType_currentIndexChanged(int index)
{
    m_consolidationExperiment->setExperimentType(index);
    const bool saturationFinished = m_saturationExperiment->state() == ExperimentSequencer::State::Finished;
    if (index == int(TriaxialTestType::Unconsolidated)) {
        if (!saturationFinished)
            m_saturationView->setAdvancedSaturationEnabled(false);
    } else if (triaxialTestTypeInfo(index)) {
        ui->chkConsolidation->show();
        if (!saturationFinished)
            m_saturationView->setAdvancedSaturationEnabled(true);
    }
    const QString text = ui->cmbExperimentType->currentText();
    qDebug().noquote() << "void TriaxialAutoExperimentView::on_cmbExperimentType_currentIndexChanged(int)" << text
                       << index;
    Specimen *specimen = m_experiment->processVariables() ? m_experiment->processVariables()->specimen() : nullptr;
    if (triaxialTestTypeInfo(index)) {
        if (specimen)
            specimen->triaxialType = index;
        const bool deformational = index == int(TriaxialTestType::DrainedDeformation);
        m_shearView->setDeformAdjustOptions(!deformational, !deformational);
        // The deviator's drainage, anisotropy option and speed follow the type.
        m_shearView->setExperimentType(index);
        m_shearView->onDrainageTypeChanged(index);
    }
    setExperimentValue(QStringLiteral("TriaxialExperimentType"), text);
}

void TriaxialAutoExperimentView::on_cmbExperimentModeChanged(int mode)
{
    QCheckBox *speedUpdate = m_shearView->findChild<QCheckBox *>(QStringLiteral("chkDeviatorSpeedUpdate"));
    if (mode == ManualTransit) {
        m_saturationExperiment->setAutoMode(false);
        m_consolidationAltExperiment->setAutoMode(false);
        m_shearExperiment->setAutoMode(false);
        if (speedUpdate)
            speedUpdate->setChecked(false);
        cutChain();
    } else if (mode == AutomaticTransit) {
        m_saturationExperiment->setAutoMode(true);
        m_consolidationAltExperiment->setAutoMode(true);
        m_shearExperiment->setAutoMode(true);
        auto link = [this](AbstractExperiment *from, AbstractExperiment *to) {
            connect(from, &ExperimentSequencer::finished, to, &ExperimentSequencer::delayedStart,
                    Qt::UniqueConnection);
        };
        if (hasSaturationStage()) {
            if (hasConsolidationStage()) {
                link(m_saturationExperiment, m_consolidationExperiment);
                if (hasDeviatorStage())
                    link(m_consolidationExperiment, m_shearExperiment);
            } else if (hasConsolidationAltStage()) {
                link(m_saturationExperiment, m_consolidationAltExperiment);
                if (hasDeviatorStage())
                    link(m_consolidationAltExperiment, m_shearExperiment);
            } else if (hasDeviatorStage()) {
                if (speedUpdate) {
                    speedUpdate->hide();
                    speedUpdate->setChecked(false);
                }
                link(m_saturationExperiment, m_shearExperiment);
            }
        } else if (hasConsolidationStage() && hasDeviatorStage()) {
            link(m_consolidationExperiment, m_shearExperiment);
        } else if (hasConsolidationAltStage() && hasDeviatorStage()) {
            link(m_consolidationAltExperiment, m_shearExperiment);
        }
    }
}

void TriaxialAutoExperimentView::cutChain()
{
    auto unlink = [this](AbstractExperiment *from, AbstractExperiment *to) {
        disconnect(from, &ExperimentSequencer::finished, to, &ExperimentSequencer::delayedStart);
    };
    unlink(m_saturationExperiment, m_consolidationExperiment);
    unlink(m_saturationExperiment, m_consolidationAltExperiment);
    unlink(m_saturationExperiment, m_shearExperiment);
    unlink(m_consolidationExperiment, m_shearExperiment);
    unlink(m_consolidationAltExperiment, m_shearExperiment);
}

void TriaxialAutoExperimentView::onConsolidationTypeChanged(int type)
{
    const int tab = stageTab(Consolidation);
    const QString title = stageTitle(Consolidation, type);
    if (tab != -1 && !title.isEmpty())
        ui->experimentAutoTab->setTabText(tab, title);
}

void TriaxialAutoExperimentView::on_btnSpecimenParams_clicked()
{
    // Deleted when closed, closed when this panel goes.
    SpecimenViewer::showFor(this, instrumentName(), m_experiment->specimen(), QStringLiteral("loadFrame"));
}

// ---- the run of the stages

void TriaxialAutoExperimentView::setStageCaption(int stage, const QString &suffix)
{
    const int tab = stageTab(stage);
    if (tab == -1)
        return;
    const QString title = stageTitle(stage, m_consolidationView->currentConsolidationType());
    if (!title.isEmpty())
        ui->experimentAutoTab->setTabText(tab, title + suffix);
}

void TriaxialAutoExperimentView::onStageStarted(int stage)
{
    on_cmbExperimentModeChanged(ui->cmbExperimentMode->currentIndex());
    // A stage started again is the operator's new decision, unless it is the
    // ended stage resumed to finish.
    if (m_operatorStopped && stage == m_resumedStoppedStage)
        cutChain();
    else
        m_operatorStopped = false;
    m_resumedStoppedStage = -1;
    m_testEnded = false;
    // The stages are one test: a load this stage sets is the next one's own,
    // and so is what it holds when run again. The test ends with its last
    // stage, or with the stage the operator stops.
    continueTestInStages();
    stageExperiment(stage)->setHandsLoadsOn(stage != lastPresentStage() && !m_operatorStopped);
    m_restoreTimer->start();
    m_emergencyStopped[stage] = false;
    if (m_failedStage == stage)
        m_failedStage = -1;
    setExperimentValue(QStringLiteral("currentStage"), stage);

    if (stage < Saturation || stage > Deviator)
        return;
    fixComposition(stage);
    if (stage == Saturation) {
        if (hasConsolidationAltStage())
            warn(QStringLiteral("Некорректная схема эксперимента"),
                 QStringLiteral("Cтадия водонасыщения неприменима для стадии уплотнения.\n Следующая возможная "
                                "стадия - консолидация."));
        ui->chkConsolidationAlt->hide();
    }

    setStageCaption(stage, QStringLiteral(" - ИДЁТ ЭКСПЕРИМЕНТ"));
    const int tab = stageTab(stage);
    if (tab != -1)
        ui->experimentAutoTab->setCurrentIndex(tab);
    if (stage == Consolidation)
        m_consolidationExperiment->setAnisotropicSpeed(m_shearView->loadingSpeed());

    AbstractExperimentView *view = stageView(stage);
    AbstractExperiment *experiment = stageExperiment(stage);

    connect(experiment, &ExperimentSequencer::emergencyStopEvent, this, &TriaxialAutoExperimentView::onEmergencyStop,
            Qt::UniqueConnection);
    if (ExperimentControlWidget *bar = controlBar(stage)) {
        if (stage == Saturation)
            connect(bar, &ExperimentControlWidget::stopRequested, this,
                    &TriaxialAutoExperimentView::stopSaturationFollowers, Qt::UniqueConnection);
        else if (stage == Deviator)
            connect(bar, &ExperimentControlWidget::stopRequested, this,
                    &TriaxialAutoExperimentView::setAutomaticMode, Qt::UniqueConnection);
        else
            connect(bar, &ExperimentControlWidget::stopRequested, this,
                    &TriaxialAutoExperimentView::stopDeviatorDelayedStart, Qt::UniqueConnection);
    }
    connect(experiment, &ExperimentSequencer::operationCurrentStepChanged, this,
            &TriaxialAutoExperimentView::writeExperimentFile, Qt::UniqueConnection);
    // The volume base a step's pressure change set goes into the record at once.
    if (ProcessVariables *variables = experiment->processVariables())
        connect(variables, &ProcessVariables::cellVolumeBaseChanged, this,
                &TriaxialAutoExperimentView::writeExperimentFile, Qt::UniqueConnection);
    if (stage == Deviator)
        connect(experiment, &ExperimentSequencer::operationStarted, this,
                &TriaxialAutoExperimentView::writeExperimentFile, Qt::UniqueConnection);

    m_currentStageExperiment = experiment;
    m_currentStageView = view;

    const QJsonObject object = experimentObject();
    if (stage == Deviator
        && object.value(QStringLiteral("TriaxialExperimentType")).toString()
               == triaxialTestTypeCaption(TriaxialTestType::DrainedDeformation))
        m_shearView->updateAnizotropiaPressure();
    if (object.value(QStringLiteral("experimentStarted")).toInt() == 0)
        onExperimentStart();
    else
        writeExperimentFile();
}

void TriaxialAutoExperimentView::fixComposition(int stage)
{
    ui->groupExpButton->setEnabled(false);
    ui->chkSaturation->setEnabled(false);
    if (stage != Saturation) {
        ui->chkConsolidation->setEnabled(false);
        ui->chkConsolidationAlt->setEnabled(false);
    }
    if (stage == Deviator)
        ui->chkTriaxialShear->setEnabled(false);
    TemplateWidget *templates = ui->templateControlWidget;
    PanelRows::setTemplateRowOpen(stageView(stage), templates, false);
    PanelRows::setTemplateRowOpen(this, templates, false);
}

// The operator's stop of a running stage ends the chain there: its finished()
// comes once its finishing operations are done, and starts nothing then.
void TriaxialAutoExperimentView::stopSaturationFollowers()
{
    endChainByOperator();
    m_consolidationExperiment->stopDelayedStart();
    m_consolidationAltExperiment->stopDelayedStart();
    m_shearExperiment->stopDelayedStart();
}

void TriaxialAutoExperimentView::stopDeviatorDelayedStart()
{
    endChainByOperator();
    m_shearExperiment->stopDelayedStart();
}

void TriaxialAutoExperimentView::endChainByOperator()
{
    m_operatorStopped = true;
    cutChain();
    if (m_currentStageExperiment)
        m_currentStageExperiment->setHandsLoadsOn(false);
    // The restore file says so at once, whether the stage still finishes or
    // has ended already: a program killed after this does not start the next
    // one. The end of the test's last stage has removed the file.
    const bool testOver = m_testEnded
                          || (m_currentStageExperiment && m_currentStageExperiment == stageExperiment(lastPresentStage())
                              && m_currentStageExperiment->state() == ExperimentSequencer::State::Finished);
    if (!testOver)
        writeExperimentFile();
}

void TriaxialAutoExperimentView::setAutomaticMode()
{
    ui->cmbExperimentMode->setCurrentIndex(AutomaticTransit);
}

void TriaxialAutoExperimentView::onExperimentStart()
{
    if (isRestored() || experimentObject().value(QStringLiteral("experimentStarted")).toInt() != 0 ||
        !m_currentStageExperiment)
        return;
    Instrument *instrument = m_currentStageExperiment->instrument();
    m_restoreFile.create(instrument ? instrument->name() : QString(), ExperimentType::Triaxial);
    setExperimentValue(QStringLiteral("experimentStarted"), 1);
    writeExperimentFile();
}

void TriaxialAutoExperimentView::tellErrorsTo(int stage, ExperimentSequencer::IdleOnError how)
{
    for (int each = Saturation; each <= Deviator; ++each)
        stageExperiment(each)->setIdleOnError(each == stage ? how : ExperimentSequencer::IdleOnError::FinishUntold);
}

QStringList TriaxialAutoExperimentView::followingRefusals(int stage) const
{
    QStringList refusals;
    for (int next = stage + 1; next <= Deviator; ++next) {
        if (stageTab(next) == -1)
            continue;
        // The stage starting now runs before the later ones.
        const QString refusal = stageExperiment(next)->pressureRefusal(/*earlierStagePending*/ true);
        if (refusal.isEmpty())
            continue;
        QString title = stageTitle(next, m_consolidationView->currentConsolidationType());
        if (title.isEmpty())
            title = QStringLiteral("Консолидация");
        refusals << tr("Стадия «%1»: %2").arg(title, refusal);
    }
    return refusals;
}

void TriaxialAutoExperimentView::onStageSelected(int stage)
{
    QGroupBox *groups[] = {controlGroup(Saturation), nullptr, controlGroup(Deviator)};
    groups[1] = hasConsolidationStage() ? controlGroup(Consolidation) : controlGroup(Compaction);
    int shown = -1;
    if (stage == Saturation)
        shown = 0;
    else if (stage == Consolidation || stage == Compaction)
        shown = 1;
    else if (stage == Deviator)
        shown = 2;
    if (shown == -1)
        return;
    tellErrorsTo(stage);
    for (int i = 0; i < 3; ++i) {
        if (groups[i])
            groups[i]->setVisible(i == shown);
    }
}

void TriaxialAutoExperimentView::onStageFinished(int stage)
{
    if (stage < Saturation || stage > Deviator)
        return;
    // Ended by the operator while it waited, failed: the test ends there.
    const bool endedFailed = stage == m_failedStage && !stageExperiment(stage)->hasFailed();
    if (endedFailed)
        m_failedStage = -1;
    if (stage == m_failedStage) {
        // Cut short by a failed operation: shown as such, nothing further
        // starts or ends, and the restore file offers the stage again.
        m_restoreTimer->stop();
        setStageCaption(stage, QStringLiteral(" - ОШИБКА"));
        disconnect(stageExperiment(stage), &ExperimentSequencer::emergencyStopEvent, this,
                   &TriaxialAutoExperimentView::onEmergencyStop);
        if (m_currentStageExperiment == stageExperiment(stage))
            writeExperimentFile();
        qWarning().noquote() << instrumentName() << Tag << "stage" << stage
                             << "failed; the test stops and can be resumed from this stage";
        return;
    }
    if (m_emergencyStopped[stage]) {
        // The stage was stopped, not completed: the test stays resumable with
        // the file written at the stop, and nothing further starts or ends.
        m_restoreTimer->stop();
        qInfo().noquote() << instrumentName() << Tag << "stage" << stage
                          << "ended by an emergency stop; the test can be resumed";
        return;
    }
    // Ended while a board restart held it: the test ends with it.
    const bool endedHeld = std::exchange(m_heldStage, -1) == stage;
    QGroupBox *saturationGroup = controlGroup(Saturation);
    QGroupBox *middleGroup = hasConsolidationStage() ? controlGroup(Consolidation) : controlGroup(Compaction);
    QGroupBox *deviatorGroup = controlGroup(Deviator);
    auto backButton = [](QGroupBox *group) {
        return group ? group->findChild<QWidget *>(QStringLiteral("btnTouchBlueBack")) : nullptr;
    };
    m_restoreTimer->stop();
    switch (stage) {
    case Saturation:
        if (saturationGroup)
            saturationGroup->hide();
        if (middleGroup)
            middleGroup->show();
        else if (deviatorGroup)
            deviatorGroup->show();
        if (QWidget *back = backButton(saturationGroup))
            back->hide();
        setStageCaption(Saturation, QStringLiteral(" - ЗАВЕРШЕНО"));
        if (hasConsolidationAltStage())
            warn(QStringLiteral("Некорректная схема эксперимента"),
                 QStringLiteral("Cтадия водонасыщения неприменима для стадии уплотнения.\n Следующая вохможная "
                                "стадия - консолидация."));
        break;
    case Consolidation:
    case Compaction:
        if (saturationGroup)
            saturationGroup->hide();
        if (middleGroup)
            middleGroup->hide();
        if (deviatorGroup)
            deviatorGroup->show();
        if (QWidget *back = backButton(middleGroup))
            back->hide();
        setStageCaption(stage, QStringLiteral(" - ЗАВЕРШЕНО"));
        break;
    case Deviator:
        if (QWidget *back = backButton(deviatorGroup))
            back->hide();
        setStageCaption(Deviator, QStringLiteral(" - ЗАВЕРШЕНО"));
        break;
    }
    disconnect(stageExperiment(stage), &ExperimentSequencer::emergencyStopEvent, this,
               &TriaxialAutoExperimentView::onEmergencyStop);
    if (Logger *logger = m_experiment->logger())
        logger->close();

    // The end of the last stage is the end of the test, with or without a
    // deviator stage: nothing is left to resume. Before that the file says
    // the stage has ended, so that a test cut before the next stage starts
    // does not run this one again.
    if (endedHeld || endedFailed || stage == lastPresentStage()) {
        endTest(stage);
        return;
    }
    if (m_currentStageExperiment == stageExperiment(stage))
        writeExperimentFile();
    for (int next = stage + 1; next <= lastPresentStage(); ++next) {
        if (stageTab(next) != -1) {
            tellErrorsTo(next);
            break;
        }
    }
}

void TriaxialAutoExperimentView::endTest(int stage)
{
    m_testEnded = true;
    deleteExperimentFile();
    if (m_restoredRecord)
        m_restoredRecord->setUnfinished(false);
    // The stage the operator ended the test at, before it started, says so too.
    const int waiting = std::exchange(m_endingWaitingStage, -1);
    if (waiting != -1 && waiting != stage) {
        setStageCaption(waiting, QStringLiteral(" - ЗАВЕРШЕНО"));
        if (ExperimentControlWidget *bar = controlBar(waiting))
            PanelRows::showEnded(bar);
    }
    // The stage the test ended with keeps its control box in sight: it says
    // the test is over and offers the experiment reset, a new test with a
    // new specimen where the host sets one up.
    onStageSelected(stage);
    if (ExperimentControlWidget *bar = controlBar(stage)) {
        if (offersNewTest())
            connect(bar, &ExperimentControlWidget::nullRequested, this, &AbstractExperimentView::newTestRequested,
                    Qt::UniqueConnection);
        PanelRows::showEnded(bar);
    }
    m_experiment->emitFinished();
}

void TriaxialAutoExperimentView::onStageFailed(int stage)
{
    m_failedStage = stage;
    cutChain();
    for (int s = Saturation; s <= Deviator; ++s)
        stageExperiment(s)->stopDelayedStart();
    AbstractExperiment *failed = stageExperiment(stage);
    disconnect(this, &AbstractExperimentView::autoStartRequsted, failed, &ExperimentSequencer::start);
    // Run again, now or after a restart, the stage leaves out what its runs
    // had prepared of the specimen (the zeros taken on it, the gap passed,
    // the pressure set) and does the rest; the panel fixes the boxes of what
    // it leaves out.
    if (auto *stageRun = qobject_cast<TriaxialStageExperiment *>(failed))
        stageRun->keepSetUpOnRerun(stageRun->preparedOperations());
    if (failed->state() != ExperimentSequencer::State::Idle)
        return;
    // An instrument error kept the resumed stage from starting: it waits for
    // the operator as a failed stage does, and its record says so.
    m_currentStageExperiment = failed;
    m_currentStageView = stageView(stage);
    fixComposition(stage);
    qWarning().noquote() << instrumentName() << Tag << "stage" << stage
                         << "was kept from its resume by an instrument error; it waits for the operator's start";
}

void TriaxialAutoExperimentView::onEmergencyStop()
{
    int stage = -1;
    for (int s = Saturation; s <= Deviator; ++s) {
        if (sender() && sender() == stageExperiment(s))
            stage = s;
    }
    if (stage == -1) {
        for (int s = Saturation; s <= Deviator; ++s) {
            if (m_currentStageExperiment == stageExperiment(s))
                stage = s;
        }
    }
    if (stage != -1)
        m_emergencyStopped[stage] = true;
    cutChain();
    m_saturationExperiment->stopDelayedStart();
    m_consolidationAltExperiment->stopDelayedStart();
    m_consolidationExperiment->stopDelayedStart();
    m_shearExperiment->stopDelayedStart();
    for (int s = Saturation; s <= Deviator; ++s)
        disconnect(ui->templateControlWidget, &TemplateWidget::openTemplateRequested, stageView(s),
                   &AbstractExperimentView::setExperimentSettings);
    qCritical().noquote() << instrumentName() + QStringLiteral(" [TriaxialAutoExperiment] Critical error occured");
    writeExperimentFile();
}

void TriaxialAutoExperimentView::onExperimentFinished()
{
    deleteExperimentFile();
}

void TriaxialAutoExperimentView::saveCurrentData()
{
    const int stage = experimentObject().value(QStringLiteral("currentStage")).toInt();
    if (stage == -1) {
        for (int s = Saturation; s <= Deviator; ++s)
            stageView(s)->saveCurrentData();
        return;
    }
    m_restoreTimer->stop();
    if (AbstractExperimentView *view = stageView(stage))
        view->saveCurrentData();
}

void TriaxialAutoExperimentView::onReconnectionEvent(int reason)
{
    const int stage = experimentObject().value(QStringLiteral("currentStage")).toInt();
    if (stage == -1) {
        for (int s = Saturation; s <= Deviator; ++s)
            stageView(s)->onReconnectionEvent(reason);
        return;
    }
    m_restoreTimer->start();
    if (AbstractExperimentView *view = stageView(stage))
        view->onReconnectionEvent(reason);
}

// ---- the template

void TriaxialAutoExperimentView::getExperimentSettings(QString filename)
{
    int stages = 0;
    for (int stage = Saturation; stage <= Deviator; ++stage) {
        if (stageTab(stage) != -1)
            stages += triaxialStageInfo(stage)->bit;
    }
    QByteArray element;
    {
        QXmlStreamWriter xml(&element);
        xml.setAutoFormatting(false);
        xml.writeStartElement(QStringLiteral("TriaxialSettings"));
        xml.writeAttribute(QStringLiteral("AutoMode"), QString::number(ui->cmbExperimentMode->currentIndex()));
        xml.writeAttribute(QStringLiteral("ExperimentType"),
                           QString::number(ui->cmbExperimentType->currentIndex()));
        xml.writeAttribute(QStringLiteral("ExperimentStages"), QString::number(stages));
        xml.writeEndElement();
    }
    if (m_enabledStageCount == 0)
        element += TemplateSection::ClosingTag;
    TemplateSection::appendSection(filename, element, instrumentName(), QStringLiteral("TriaxialAutoExperimentView"));
}

void TriaxialAutoExperimentView::saveSettingsRequested()
{
    m_storedSectionCount = 0;
}

void TriaxialAutoExperimentView::settingsStoredEvent(QString filename)
{
    ++m_storedSectionCount;
    if (m_storedSectionCount == m_enabledStageCount)
        TemplateSection::appendSection(filename, TemplateSection::ClosingTag, instrumentName(),
                                      QStringLiteral("TriaxialAutoExperimentView"));
}

void TriaxialAutoExperimentView::setExperimentSettings(QString filename)
{
    // Only the panel's own element is read here, the first one; each stage
    // panel reads its section of the same file itself.
    auto read = [this](QXmlStreamReader &xml) {
        applyTemplateSettings(xml.attributes());
        return false;
    };
    TemplateSection::readFile(this, instrumentName(), filename, QStringLiteral("TriaxialSettings"), read,
                              QStringLiteral("TriaxialExperimentView"), [this] { setTemplateError(true); });
}

void TriaxialAutoExperimentView::applyTemplateSettings(const QXmlStreamAttributes &attributes)
{
    if (attributes.isEmpty())
        return;
    ui->cmbExperimentMode->setCurrentIndex(attributes.first().value().toInt());
    if (attributes.size() > 2)
        ui->cmbExperimentType->setCurrentIndex(attributes.at(1).value().toInt());
    const Scheme &scheme = schemeOf(attributes.last().value().toInt());
    ui->chkSaturation->setChecked(scheme.saturation);
    if (scheme.consolidation)
        ui->chkConsolidation->setChecked(true);
    else
        uncheckRadio(ui->chkConsolidation);
    if (scheme.compaction)
        ui->chkConsolidationAlt->setChecked(true);
    else
        uncheckRadio(ui->chkConsolidationAlt);
    ui->chkTriaxialShear->setChecked(scheme.deviator);
    qInfo().noquote() << instrumentName() << scheme.line;
}

void TriaxialAutoExperimentView::clearExperimentSettings()
{
    ui->cmbExperimentMode->setCurrentIndex(AutomaticTransit);
    ui->chkSaturation->setChecked(false);
    uncheckRadio(ui->chkConsolidation);
    uncheckRadio(ui->chkConsolidationAlt);
    if (m_shearView->experimentMode() == int(DeviatorSection::Mode::Soil))
        ui->chkTriaxialShear->setChecked(false);
    m_saturationView->clearExperimentSettings();
    m_consolidationAltView->clearExperimentSettings();
    m_consolidationView->clearExperimentSettings();
    m_shearView->clearExperimentSettings();
}

// ---- the restore file

QByteArray TriaxialAutoExperimentView::companionDocument()
{
    // The panels write their sections into a draft of the companion, which
    // is taken back whole, so that the companion on the disk is replaced in
    // one step.
    const QString draft = m_restoreFile.companionPath();
    TemplateDraft::begin(draft, RestoreFileWriter::companionHead(int(ExperimentType::Triaxial)));
    saveSettingsRequested();
    getExperimentSettings(draft);
    for (int stage = Saturation; stage <= Deviator; ++stage) {
        if (stageTab(stage) != -1)
            stageView(stage)->getExperimentSettings(draft);
    }
    return TemplateDraft::take(draft);
}

void TriaxialAutoExperimentView::writeExperimentFile()
{
    if (!m_currentStageExperiment || m_restoreFile.isEmpty() || m_testEnded)
        return;
    if (m_writing) {
        qWarning().noquote() << instrumentName() + QStringLiteral("[TriaxialExperimentView] restore file is busy! ");
        return;
    }
    m_writing = true;

    const int state = int(m_currentStageExperiment->state());
    ExperimentManager::Experiment status;
    if ((state == int(ExperimentSequencer::State::Running) || state == int(ExperimentSequencer::State::Finishing))
        && m_currentStageView)
        status = m_currentStageView->getExperimentStatus();
    // In the unloading the record keeps the change the stage counted up to
    // it, and no other: what the volumeter reads before is still counting.
    if (state == int(ExperimentSequencer::State::Finishing)) {
        const ProcessVariables *variables = m_currentStageExperiment->processVariables();
        status.cellVolume = variables && variables->cellVolumeCountEnded() ? variables->cellVolume()
                                                                            : Volume::invalid();
    }
    Instrument *instrument = m_currentStageExperiment->instrument();
    int stage = -1;
    for (int s = Saturation; s <= Deviator; ++s) {
        if (stageExperiment(s) == m_currentStageExperiment)
            stage = s;
    }
    status.instrumentName = instrument ? instrument->name() : QString();
    status.type = int(ExperimentType::Triaxial);
    status.protocolName = m_currentStageExperiment->logger() ? m_currentStageExperiment->logger()->relativeFileName()
                                                             : QString();
    if (const Logger *logger = m_currentStageExperiment->logger()) {
        status.outages = logger->outages();
        status.earlierFiles = logger->earlierFiles();
    }
    status.templateName = m_restoreFile.companionName();
    status.state = state;
    status.stage = stage;
    status.operationIndex = m_currentStageExperiment->currentOperationIndex();
    if (stage != -1 && stage == m_failedStage) {
        // A failed stage is to run again, leaving out what its runs had
        // prepared of the specimen and taking up the step the failure cut
        // short.
        status.state = int(ExperimentSequencer::State::Idle);
        status.operationIndex = -1;
        status.failedSteps = m_currentStageExperiment->failedSteps();
        if (auto *stageRun = qobject_cast<TriaxialStageExperiment *>(m_currentStageExperiment))
            status.preparedOperations = stageRun->preparedOperations();
    }
    status.operatorStopped = m_operatorStopped;
    PanelStatus::setRestartHold(&status, m_currentStageExperiment->restartWatch());
    status.specimen = m_currentStageExperiment->specimen();
    PanelStatus::setAims(&status, instrument);
    PanelStatus::setOwnLoads(&status, m_currentStageExperiment->processVariables());
    PanelStatus::setForceZeros(&status, m_currentStageExperiment->processVariables());

    const QByteArray companion = companionDocument();
    m_writing = false;
    const QByteArray document = RestoreFileWriter::singleDocument(status);
    m_restoreFile.write(document, {{status.templateName, companion}}, status.instrumentName);
}

void TriaxialAutoExperimentView::deleteExperimentFile()
{
    m_restoreFile.remove();
}

void TriaxialAutoExperimentView::showEndedOnResume(int stage)
{
    if (stageTab(stage) == -1)
        return;
    onStageFinished(stage);
    stageView(stage)->disableExperimentUI();
    // The test went past it: what its start fixed stays fixed.
    fixComposition(stage);
    // Its tables run no step: the reading of its programme left each one's
    // last row current.
    for (SteppedModelEditor *table : stageView(stage)->findChildren<SteppedModelEditor *>())
        table->setStepHighlighted(-1);
}

bool TriaxialAutoExperimentView::endWaitingTest(int stage)
{
    const QString waiting = stageTitle(stage, m_consolidationView->currentConsolidationType());
    const Dialogs::Button answer =
        Dialogs::question(this, instrumentName() + QStringLiteral(": завершение испытания"),
                          tr("Этап «%1» не начат. Завершить испытание? Будут выполнены завершающие операции "
                             "испытания.")
                              .arg(waiting));
    if (answer != Dialogs::Yes)
        return false;
    // The test ends as its last stage would end it: that stage's finishing
    // list runs with the end options its panel holds (the pressures
    // released, the frame parked, as ticked), and its end ends the test.
    const int last = lastPresentStage();
    AbstractExperiment *ending = stageExperiment(last);
    const QString why = tr("Испытание завершено оператором до начала этапа «%1»: выполняются завершающие "
                           "операции испытания.")
                            .arg(waiting);
    m_endingWaitingStage = stage;
    tellErrorsTo(last);
    // Its end is under way: nothing starts now. An end that comes at once
    // (nothing to finish) shows the row ended over it.
    ExperimentControlWidget *bar = controlBar(stage);
    if (bar)
        PanelRows::showRunning(bar);
    if (!ending->endUnstarted(why)) {
        m_endingWaitingStage = -1;
        if (bar)
            PanelRows::showAfterRun(bar, /*failed*/ true);
        return false;
    }
    if (last != stage)
        stageExperiment(stage)->logger()->notice(why);
    stageView(stage)->disableExperimentUI();
    const int tab = stageTab(last);
    if (tab != -1)
        ui->experimentAutoTab->setCurrentIndex(tab);
    return true;
}

void TriaxialAutoExperimentView::setRestoredState(ExperimentManager::Experiment *r_experiment)
{
    if (!r_experiment)
        return;
    m_restoredRecord = r_experiment;
    // The panel keeps no message log of its own: the note of the halted
    // drives goes to the stage that resumes, which writes it itself when it
    // takes the record.
    auto noteTo = [r_experiment](AbstractExperiment *experiment) {
        PanelResume::note(experiment->logger(), *r_experiment);
    };
    // The stages read the test's set-up as the fresh run had it, from the
    // file its folder keeps; the panel's own settings follow on top of it.
    // Without that file the stages would go on with another set-up than the
    // one the test began with (a calculated pressure of other data): the
    // resume is refused, saying why, and the record stays for a later one.
    const QString setupRefusal = PanelResume::takeSetup(experimentDescription(), *r_experiment);
    const QString directory = SettingsManager::instance().restorePath();
    // The settings first: a template error shows up only once they are read.
    const QString companion = directory + QLatin1Char('/') + r_experiment->templateName;
    setExperimentSettings(companion);
    for (int stage = Saturation; stage <= Deviator; ++stage)
        stageView(stage)->setExperimentSettings(companion);
    if (templateError()) {
        warn(QStringLiteral("Некорректная схема эксперимента"),
             QStringLiteral("Невозможно восстановить состояние трёхосного эксперимента. Операция прервана."));
        noteTo(m_experiment);
        return;
    }
    if (!setupRefusal.isEmpty()) {
        const int stage = r_experiment->stage;
        AbstractExperiment *told =
            stage >= Saturation && stage <= Deviator && stageTab(stage) != -1 ? stageExperiment(stage) : m_experiment;
        if (Logger *logger = told->logger())
            logger->warning(setupRefusal);
        warn(QStringLiteral(": испытание не продолжено"), setupRefusal);
        noteTo(told);
        // Nothing of the test runs on the set-up this panel has.
        for (int each = Saturation; each <= Deviator; ++each) {
            stageView(each)->disableExperimentUI();
            if (ExperimentControlWidget *bar = controlBar(each))
                bar->setEnabled(false);
        }
        qWarning().noquote() << instrumentName() << Tag << "not resumed: the test's set-up file cannot be read";
        return;
    }
    PanelResume::markRestored(this, m_experiment, *r_experiment, &m_restoreFile);
    // Whichever stage goes on, the loads the board holds are the test's own.
    continueTestInStages();
    // The board holds what the record says, whichever stage goes on: a step
    // set again, by the resumed stage or by the operator's run of a failed
    // one, is aimed from the side it first came from.
    PanelResume::restoreAims(m_experiment->instrument(), *r_experiment);
    PanelResume::restoreOwnLoads(m_shearExperiment->processVariables(), *r_experiment);
    PanelResume::restoreZeros(m_shearExperiment->processVariables(), m_shearExperiment->initialOperations(),
                              *r_experiment);
    // The operator ended the chain: the resume starts nothing after the
    // ended stage, and the rewrites keep saying so.
    m_operatorStopped = r_experiment->operatorStopped;
    if (m_operatorStopped)
        cutChain();
    // The stages after the resumed one write into the folder of the test too,
    // whatever the resumed set-up object says.
    const QString chainFolder = Logger::dataSubfolder(r_experiment->protocolName);
    if (!chainFolder.isEmpty()) {
        for (int each = Saturation; each <= Deviator; ++each)
            stageExperiment(each)->setChainFolder(chainFolder);
    }

    // A stage cut while preparing, running or finishing is handed over whole:
    // its panel skips a step of -1 and resumes the stage without a new file.
    const bool inProgress = r_experiment->state >= 1 && r_experiment->state <= 3;
    AbstractExperiment *resumed = nullptr;
    AbstractExperimentView *resumedView = nullptr;
    int stage = r_experiment->stage;
    bool betweenStages = false;
    if (stage >= Saturation && stage < lastPresentStage() && stageTab(stage) != -1
        && r_experiment->state == int(ExperimentSequencer::State::Finished)) {
        // Cut after this stage ended and before the next one started: the
        // next present stage is the one to resume, from its beginning.
        int next = stage + 1;
        while (stageTab(next) == -1)
            ++next;
        for (int earlier = Saturation; earlier <= stage; ++earlier)
            showEndedOnResume(earlier);
        stage = next;
        betweenStages = true;
    }
    if (betweenStages) {
        resumed = stageExperiment(stage);
        noteTo(resumed);
        // Nothing of the stage ran: its log says where the test stands.
        const QString ended = stageTitle(r_experiment->stage, m_consolidationView->currentConsolidationType());
        const QString waiting = stageTitle(stage, m_consolidationView->currentConsolidationType());
        resumed->logger()->notice(
            m_operatorStopped
                ? tr("Найдено незавершенное испытание: этап «%1» завершен оператором, этап «%2» не начат. "
                     "«Начать» проводит этап «%2», «Завершить» завершает испытание.")
                      .arg(ended, waiting)
                : tr("Найдено незавершенное испытание: этап «%1» завершен, этап «%2» не начат.").arg(ended, waiting));
        onStageSelected(stage);
        // The chain would have started it: in automatic mode so does the
        // resume, unless the operator ended the chain.
        if (ui->cmbExperimentMode->currentIndex() == AutomaticTransit && !m_operatorStopped) {
            // Nothing of it was prepared; an instrument error before its
            // start keeps it waiting, failed.
            if (auto *stageRun = qobject_cast<TriaxialStageExperiment *>(resumed))
                stageRun->setPreparedOperations(0);
            tellErrorsTo(stage, ExperimentSequencer::IdleOnError::Fail);
            connect(this, &AbstractExperimentView::autoStartRequsted, resumed, &ExperimentSequencer::start,
                    Qt::UniqueConnection);
        }
        // The operator had ended the chain: the stage waits for a start, or
        // for "Завершить", which ends the test there.
        if (m_operatorStopped) {
            if (ExperimentControlWidget *bar = controlBar(stage))
                PanelRows::offerEndWhileWaiting(bar, resumed, [this, stage] { return endWaitingTest(stage); });
        }
        return;
    }
    if (stage >= Saturation && stage <= Deviator && stageTab(stage) == -1) {
        // The companion does not hold the interrupted stage: nothing to resume.
        qWarning().noquote() << instrumentName() << Tag << "stage" << stage
                             << "of the restore file is not in its template; not resumed";
        noteTo(m_experiment);
    } else if (stage >= Saturation && stage <= Deviator) {
        for (int earlier = Saturation; earlier < stage; ++earlier)
            showEndedOnResume(earlier);
        resumed = stageExperiment(stage);
        resumedView = stageView(stage);
        // An idle stage (one that failed) starts afresh in a file of its own.
        if (inProgress || (stage == Deviator && r_experiment->state != int(ExperimentSequencer::State::Idle)))
            resumedView->setRestoredState(r_experiment);
        else
            noteTo(resumed);
        onStageSelected(stage);
    } else {
        noteTo(m_experiment);
    }
    if (resumed && r_experiment->state == int(ExperimentSequencer::State::Idle)) {
        // A failed stage waits for the operator, shown as failed; run again,
        // it keeps what its runs had set up on the specimen and does the rest.
        m_failedStage = stage;
        setStageCaption(stage, QStringLiteral(" - ОШИБКА"));
        // The panel as the failed end left it in the program run that ran
        // the stage: the test's composition as it ran, the stage's programme
        // open to correct but for what the specimen has been through (the
        // boxes of what its rerun leaves out, PanelRows::keepPreparationBox).
        fixComposition(stage);
        if (auto *failed = qobject_cast<TriaxialStageExperiment *>(resumed))
            failed->keepSetUpOnRerun(r_experiment->preparedOperations);
        // Its rows go beside those of the run that failed, under the test's name.
        resumed->logger()->setEarlierFiles(r_experiment->earlierFiles);
        resumed->setRunAgainAfter(r_experiment->protocolName);
        // As before the restart: "Начать" runs it again, "Завершить" ends the test.
        // Its operations stand where the failure left them: the run again
        // takes up the step it failed in.
        const FailedSteps steps = r_experiment->failedSteps;
        PanelResume::waitFailed(controlBar(stage), resumed->logger(), PanelResume::FailedRun::Stage,
                                [resumed, steps] { resumed->setFailedBeforeRestart(steps); });
        qInfo().noquote() << instrumentName() << Tag << "stage" << stage
                          << "had failed; it waits for the operator's start";
        return;
    }
    if (m_operatorStopped)
        m_resumedStoppedStage = stage;
    // A stage cut short starts again.
    if (resumed && r_experiment->state != int(ExperimentSequencer::State::Finished)) {
        if (resumedView->templateError() || resumedView->restoreStateError()) {
            qWarning().noquote() << instrumentName() << Tag << "stage" << stage
                                 << "cannot be resumed: its settings or state failed to restore";
        } else {
            // What the cut run had gone through of its preparation; an
            // instrument error before the resumed start keeps it waiting,
            // failed.
            if (auto *stageRun = qobject_cast<TriaxialStageExperiment *>(resumed)) {
                const int initial = resumed->initialOperations().size();
                stageRun->setPreparedOperations(r_experiment->state == int(ExperimentSequencer::State::Preparing)
                                                    ? std::max(0, std::min(r_experiment->operationIndex, initial))
                                                    : initial);
            }
            tellErrorsTo(stage, ExperimentSequencer::IdleOnError::Fail);
            if (!PanelResume::startHeld(static_cast<ExperimentSequencer *>(resumed), &ExperimentSequencer::start,
                                        *r_experiment))
                connect(this, &AbstractExperimentView::autoStartRequsted, resumed, &ExperimentSequencer::start,
                        Qt::UniqueConnection);
        }
    }
}
