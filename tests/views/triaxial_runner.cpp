// The automatic triaxial panel as a program of its own, for the tests that
// run its whole chain on the simulated triaxial cell and kill it mid-chain:
// on the board at <port>, data files in <data folder>, restore files in
// <restore folder>.
//
// A new test: a first panel composes the test ("Автоматически", "КН",
// saturation by cell-pressure steps of 20, 40 and 60 kPa held 10 s each (see --hold), the
// consolidation as "Анизотропное состояние", the deviator loading
// kinematically at 2 mm/min to 0.3 mm) and saves it as a template; the
// panel of the test opens that template, and only the saturation's start
// button is pressed. With --resume it finds its restore file as the program
// does: the store of unfinished experiments scans the folder (which halts
// the drives the killed test left running), and a tab of the instrument
// resumes the record with its automatic start.
//
// With --specimen <name> the new test is one the wizard set up for a
// specimen of that name (its stages' data files share the test's folder);
// the resume gets the fresh set-up object the instrument's tab makes.
//
// It writes "scanned" after the scan, "resumed <stage>" once the record is
// handed over and then "groups" with the control group of each stage of the
// test ("0=hidden 1=shown 3=hidden": the stage, whether its panel shows it);
// "started N" as stage N starts, "operation N <list> <index>" as one of its
// operations starts (list: initial, main or finishing), its message log
// ("log N: <message>") and "finished N" as it ends ("refused N" after its
// log when a start is refused before anything ran), each message's text as
// it is logged ("said N: <text>"); "tabs <captions>"
// whenever a tab caption changes, "restore <name>" whenever the restore file
// has a new name, and a "sample" line whenever the restore file (read with
// the program's reader), the running caption or the description's
// "currentStage" changes:
//   sample file=<stage of the restore file, - without one> state=<its state>
//          caption=<stage whose tab runs, -> current=<currentStage>
// (one line). After the test it writes "test finished", "unfinished <0|1>"
// (the resumed record) and "left <number of restore files>", and ends 1 s
// later.
//
// With --stop-after S the click of --stop comes S seconds after the step
// began, its pressure set.
//
// With --failing-step the saturation's second step, after one of 20 kPa held
// 10 s, asks for 100 kPa, beyond the range of 50 kPa the cell volumeter's
// settings give it while the stage runs (see --cell-limit-in-run), so that the
// step's operation fails with the cell held at 20 kPa. With --stop the
// operator clicks the saturation's "Завершить" once its step runs. After such
// a stage's end it writes "pending <stages>" with the stages whose delayed
// start is pending ("pending -" for none), and "quiet" once the delayed
// start's 5 s and 1.5 s more have passed since. With --hold S each
// saturation step is held S seconds instead of 10.
//
// A resume writes "auto start" right after the moment the panel's automatic
// start came, once what it started has the first force readings its check
// waits for (what it started is reported before). With --start-saturation
// the operator then clicks the saturation's "Начать" on the shown panel and
// it writes "start clicked" ("start not offered" when the button is hidden
// or disabled); with --start-resumed it clicks so the "Начать" of the panel
// of the stage the restore file names.
//
// With --rerun-failed-step (and --failing-step) the operator clicks the
// failed stage's "Начать" at its first failed end and it writes "rerun
// clicked" ("rerun not offered"); the runner ends after the stage's next end.
// A saturation so run has "Не завершать по Скемптону" ticked before its
// start ("skempton end 0"): it goes by its steps, not by the B value.
//
// With --compaction the test is the compaction and the deviator loading
// instead: compaction steps of 20 kPa held 10 s (see --hold) and, with
// --failing-step, one beyond the cell volumeter's range after it, which
// fails the compaction as the saturation's step fails above.
//
// With --deviator the test is the deviator loading alone (its gap passage
// and zeros before it), started with the deviator's "Начать"; with --adjust
// the operator has also ticked its frame's adjustment, which seats the frame
// before the gap passage.
//
// With --double-click the operator starts the test with two clicks on its
// "Начать" in a row ("start clicked" for each).
//
// With --model M the instrument is of that model (InstrumentModel code), as
// its settings name it: 13, the 25 t frame, runs the test on a rock frame,
// whose deviator loading is the rock loading at its stress rate (100 kPa/s)
// to 0.3 mm, after no gap passage. With --target MM the deviator loading
// ends at MM mm instead of 0.3; with --rate R the rock loading's rate is R
// kPa/s; with --max-force N the load frame takes at
// most N newtons (its "MaxForce").
//
// With --end-failed the operator clicks "Завершить" of the deviator stage
// once it is shown failed (at its failed end, once the panel offers it
// within a minute, or at the automatic start of a resume that found it
// failed) and it writes "end clicked" ("end not offered" when the button is
// hidden or disabled). With --rerun-failed the operator clicks its "Начать"
// there instead, at its first failed end only, and it writes "rerun clicked"
// ("rerun not offered"); with --rerun-max-force
// N it has set the load frame's "MaxForce" to N newtons before that click.
//
// A resume writes "offered start=<0|1> stop=<0|1>" at its automatic start:
// whether the resumed stage's "Начать" and "Завершить" are enabled, and
// after "resumed <stage>" the messages each stage's log holds by then
// ("note N: <message>").
//
// With --failing-pressure P the failing step (saturation or compaction, as
// --failing-step) asks for P kPa; with --cell-limit L the cell volumeter
// takes at most L kPa (its "MaxPressure"), from the program's start; with
// --cell-limit-in-run L only while a stage runs (its settings changed after
// the start's check, as the range goes back at the stage's end).
//
// With --readouts the volume readout of every stage's panel and the
// deformation readout of the deviator's are written, as the panel shows them,
// at each "started N", "operation N ..." and "finished N" line, and when the
// test finishes: "shown <volume 0>|<volume 1>|<volume 2>|<volume 3>
// deform=<deviator's deformation>".
//
// The set-up the deviator stage offers the operator is written, as "setup
// <name>=<0|1> ... title=<its control box's title>" (1: the control can be
// used), when the stage is shown failed: at its failed end (after the panel's
// own receivers) and at the automatic start of a resume, before any click.
// The names: the test's composition (cmbExperimentMode, cmbExperimentType,
// chkSaturation, chkTriaxialShear), the template row's btnOpenTemplate, the
// stage's programme (cmbShearType, chkPressureReset, chkParkLoad) and its
// preparation boxes (chkAdjust, chkDeformAdjust).
//
// With --ends-ticked the operator ticks the deviator stage's
// end options, "Перевести нагрузочную траверсу в исходное положение" and
// "Сбросить всестороннее и поровое давление", on the panel of the new test
// before its start. The end options the deviator stage shows are written as
// "ends park=<0|1> reset=<0|1>" (1: ticked) then, and on a resume once the
// record is handed over and at its automatic start.
//
// Every message box is written as it is shown: "box <title>: <text>", then
// " | <informative text>" when it has one.
//
// The saturation stage's hold after a board restart is followed as
// HoldFollower says (--end-held), with the saturation's "Завершить".
//
// With --calculated <ground>,<level>,<least> (and --specimen) the
// consolidation is the isotropic one with "Рассчитать давление консолидации
// автоматически" ticked, and the wizard's set-up holds the specimen's natural
// pressure <ground> kPa (no building), the level of the consolidation
// pressure <level> and its least effective pressure <least> MPa.
//
// With --consolidation-cell P the (anisotropic) consolidation sets the cell
// pressure to P kPa before it begins ("SetCellPressure" ticked); with
// --deviator-cell P the deviator loading does ("CustomCellPressure" ticked).
//
// With --no-consolidation the test is the saturation and the deviator
// loading alone.
//
// A resume writes, after "resumed <stage>", "steps" with the current row of
// each step table of the stages it shows ended ("<stage>:<table>=<row>", "-"
// for none). With --end-waiting it writes the "setup" line there too, and at
// its automatic start the operator clicks "Завершить" of the stage the
// resume shows waiting (the next stage of the test after the one the record
// names) and it writes "end clicked" ("end not offered").
//   triaxial_runner <port> <data folder> <restore folder> [--resume | --specimen <name>] [--failing-step] [--stop]
//                   [--start-saturation | --start-resumed] [--hold S] [--calculated <ground>,<level>,<least>]
//                   [--compaction | --deviator [--adjust]] [--end-held box|panel] [--failing-pressure P]
//                   [--cell-limit L] [--cell-limit-in-run L] [--model M] [--target MM]
//                   [--max-force N] [--end-failed | --rerun-failed [--rerun-max-force N]] [--consolidation-cell P]
//                   [--deviator-cell P] [--no-consolidation] [--end-waiting] [--stop-after S]

#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationExperimentView.h"
#include "Dialogs.h"
#include "ExperimentContainer.h"
#include "ExperimentManager.h"
#include "ExperimentRegistry.h"
#include "ExperimentType.h"
#include "HoldFollower.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "KinematicPressurisedOperations.h"
#include "LogMessages.h"
#include "LogModel.h"
#include "Logger.h"
#include "MinibusClient.h"
#include "ProcessVariables.h"
#include "ReadoutLabel.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "SaturationExperimentView.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "SimpleSaturationOperation.h"
#include "Specimen.h"
#include "StepCells.h"
#include "SteppedModelEditor.h"
#include "SteppedPressuriseModel.h"
#include "TemplateSave.h"
#include "TemplateWidget.h"
#include "TriaxialAutoExperimentView.h"
#include "TriaxialExperiments.h"
#include "TriaxialShearExperimentView.h"
#include "TriaxialViews.h"

#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

using namespace Measurements;

namespace {

const char *const StageViews[] = {"SaturationExperimentView", "ConsolidationExperimentView",
                                  "ConsolidationExperimentAltView", "TriaxialShearExperimentView"};

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Each message box the program shows, modal or not, as it is shown.
class BoxWriter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
        if (box && !box->property("boxWritten").toBool()) {
            box->setProperty("boxWritten", true);
            write(box->windowTitle(), box->text(), box->informativeText());
        }
        return false;
    }
    static void write(const QString &title, const QString &text, const QString &informative)
    {
        say(QStringLiteral("box %1: %2%3")
                .arg(title, text, informative.isEmpty() ? QString() : QStringLiteral(" | ") + informative)
                .replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
};

// Polling every 100 ms, every drive at the board's 0.3125 µm a step, the
// load frame parked at 60 mm/min, the cell of type A.
void configure(InstrumentConfig *config)
{
    config->pollPeriodPort = 100;
    for (const QString &unit : InstrumentConfig::unitNames())
        config->unitConfig(unit)->reducer.stepDistance = Length::fromMicrometers(0.3125);
    // The parking at the end runs at the frame's highest speed.
    config->unitConfig(QStringLiteral("loadFrame"))->reducer.maxSpeed = 60;
    config->chamber.triaxialChamberType = 0;
}

void setTriaxialSpecimen(Specimen *specimen)
{
    specimen->setDiameter(Length::fromMillimeters(38.0));
    specimen->setHeight(Length::fromMillimeters(76.0));
    specimen->setNaturalPressure(Pressure::fromKilopascals(50.0));
}

QJsonObject newDescription(const QString &instrumentName)
{
    QJsonObject json;
    json.insert(QStringLiteral("instrumentName"), instrumentName);
    json.insert(QStringLiteral("experiment"),
                QJsonObject{{QStringLiteral("TriaxialExperimentType"), QStringLiteral("КН")},
                            {QStringLiteral("experimentStarted"), 0},
                            {QStringLiteral("currentStage"), -1}});
    return json;
}

// With --cell-limit-in-run L (50 kPa with --failing-step) the cell
// volumeter's settings give it L kPa while a stage of the panel runs, and
// their own range again once it has ended.
void narrowWhileRunning(QWidget *view, InstrumentConfig *config, const QStringList &args)
{
    const int at = args.indexOf(QStringLiteral("--cell-limit-in-run"));
    const double kilopascals = at > 0 && at + 1 < args.size() ? args.at(at + 1).toDouble()
                               : args.contains(QStringLiteral("--failing-step")) ? 50.0
                                                                                  : 0.0;
    if (!(kilopascals > 0.0))
        return;
    UnitConfig *cell = config->unitConfig(QStringLiteral("cellVolumeter"));
    const Pressure atStart = cell->maxPressure;
    for (ExperimentSequencer *stage : view->findChildren<ExperimentSequencer *>()) {
        QObject::connect(stage, &ExperimentSequencer::started, stage,
                         [cell, kilopascals] { cell->maxPressure = Pressure::fromKilopascals(kilopascals); });
        QObject::connect(stage, &ExperimentSequencer::finished, stage, [cell, atStart] { cell->maxPressure = atStart; });
    }
}

// Composes the test in a panel of its own and saves it as a template the way
// the template row does: its head, then the save request.
bool saveTemplate(ProcessVariables *pv, const QString &instrumentName, const QString &path, double failingKPa,
                  double holdSeconds, bool calculated, bool compaction, bool deviatorOnly, bool adjust,
                  double targetMm, double rockRateKpa, double consolidationCellKpa, double deviatorCellKpa,
                  bool noConsolidation)
{
    const bool failingStep = failingKPa > 0.0;
    QJsonObject json = newDescription(instrumentName);
    TriaxialAutoExperiment experiment(pv);
    TriaxialAutoExperimentView view(&experiment, pv, &json, nullptr);
    const InstrumentModelInfo *model = instrumentModelInfo(pv->instrument()->type());
    const bool rockFrame = model && model->triaxial == TriaxialFrame::Rock;
    if (!rockFrame) {
        // A rock frame offers neither: its test is the deviator loading alone.
        view.findChild<QComboBox *>(QStringLiteral("cmbExperimentMode"))->setCurrentIndex(1);
        view.findChild<QComboBox *>(QStringLiteral("cmbExperimentType"))->setCurrentText(QStringLiteral("КН"));
    }
    const QList<const char *> boxes = deviatorOnly ? QList<const char *>{"chkTriaxialShear"}
                                      : compaction ? QList<const char *>{"chkConsolidationAlt", "chkTriaxialShear"}
                                      : noConsolidation ? QList<const char *>{"chkSaturation", "chkTriaxialShear"}
                                                        : QList<const char *>{"chkSaturation", "chkConsolidation",
                                                                              "chkTriaxialShear"};
    for (const char *box : boxes)
        view.findChild<QAbstractButton *>(QLatin1String(box))->setChecked(true);
    const QList<double> pressures = failingStep ? QList<double>{20.0, failingKPa} : QList<double>{20.0, 40.0, 60.0};

    if (compaction) {
        ConsolidationAltModel *compactionSteps =
            view.findChild<TriaxialConsolidationAltExperiment *>()->consolidationAltOperation()->model();
        while (compactionSteps->stepCount() > 0)
            compactionSteps->removeStep(compactionSteps->index(0, 0));
        for (double kpa : failingStep ? pressures : QList<double>{20.0}) {
            ConsolidationAltStep step;
            step.cellPressure = Pressure::fromKilopascals(kpa);
            step.criterion = StepCells::Duration;
            step.duration = TimeInterval(holdSeconds);
            compactionSteps->addStep(step);
        }
    }

    SteppedPressuriseModel *steps =
        view.findChild<TriaxialSaturationExperiment *>()->simpleSaturationOperation()->model();
    while (steps->stepCount() > 0)
        steps->removeStep(steps->index(0, 0));
    for (double kpa : compaction ? QList<double>{20.0, 40.0, 60.0} : pressures) {
        SteppedPressuriseModel::Step step;
        step.cellPressure = Pressure::fromKilopascals(kpa);
        step.criterion = StepCells::Duration;
        step.duration = TimeInterval(holdSeconds);
        steps->addStep(step);
    }

    auto *consolidation = view.findChild<ConsolidationExperimentView *>();
    if (calculated) {
        consolidation->setConsolidationType(0);
        consolidation->findChild<QCheckBox *>(QStringLiteral("chkConsolidationAutoPressure"))->setChecked(true);
    } else {
        consolidation->setConsolidationType(1);
    }
    consolidation->findChild<QDoubleSpinBox *>(QStringLiteral("spinSoilWeight"))->setValue(50.0);
    consolidation->findChild<QDoubleSpinBox *>(QStringLiteral("spinAnisotropicPressure"))->setValue(30.0);
    if (consolidationCellKpa > 0.0) {
        consolidation->findChild<QCheckBox *>(QStringLiteral("chkCellPressure"))->setChecked(true);
        consolidation->findChild<QDoubleSpinBox *>(QStringLiteral("spinCellPressure"))->setValue(consolidationCellKpa);
    }

    auto *deviator = view.findChild<TriaxialShearExperimentView *>();
    auto *adjustBox = deviator->findChild<QCheckBox *>(QStringLiteral("chkAdjust"));
    if (adjust && adjustBox && !adjustBox->isChecked())
        adjustBox->click();
    if (deviatorCellKpa > 0.0) {
        deviator->findChild<QCheckBox *>(QStringLiteral("chkCustomCellPressure"))->setChecked(true);
        deviator->findChild<QDoubleSpinBox *>(QStringLiteral("spinCellPressure"))->setValue(deviatorCellKpa);
    }
    KinematicRowModel *loading =
        rockFrame ? static_cast<KinematicRowModel *>(
                        deviator->experiment()->kinematicPressurisedLoadingOperation()->model())
                  : deviator->experiment()->kinematicLoadingOperation()->model();
    if (!rockFrame)
        loading->setData(loading->index(0, KinematicRowModel::SpeedColumn), 2.0);
    else if (rockRateKpa > 0.0)
        loading->setData(loading->index(0, KinematicRowModel::SpeedColumn), rockRateKpa);
    loading->setData(loading->index(0, KinematicRowModel::TargetColumn),
                     StepCells::weighted(KinematicRowModel::Millimeters, targetMm));

    auto *row = view.findChild<TemplateWidget *>(QStringLiteral("templateControlWidget"));
    // The head of the companion the panel writes beside its restore file, on
    // a rock frame too.
    return TemplateSave::save(path, RestoreFileWriter::companionHead(int(ExperimentType::Triaxial)),
                              [&] { emit row->saveTemplateRequested(path); })
        .ok;
}

// Reports what the tests follow of the panel's run.
class Follower : public QObject
{
public:
    Follower(TriaxialAutoExperimentView *view, TriaxialAutoExperiment *test, const QString &restoreDir,
             const ExperimentManager::Experiment *record, QApplication *app)
        : m_description(test->processVariables()->experimentDescription)
        , m_restoreDir(restoreDir)
        , m_record(record)
        , m_readouts(app->arguments().contains(QStringLiteral("--readouts")))
        , m_view(view)
    {
        m_tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
        const QList<AbstractExperiment *> stages{view->findChild<TriaxialSaturationExperiment *>(),
                                                 view->findChild<TriaxialConsolidationExperiment *>(),
                                                 view->findChild<TriaxialConsolidationAltExperiment *>(),
                                                 view->findChild<TriaxialShearExperiment *>()};
        for (int i = 0; i < stages.size(); ++i) {
            connect(stages.at(i), &ExperimentSequencer::started, this, [this, i, stages] {
                say(QStringLiteral("started %1").arg(i));
                showReadouts();
                followMessages(i, stages.at(i)->logger());
                sample();
            });
            // A start refused before anything ran: its reason, then "refused N".
            connect(stages.at(i), &ExperimentSequencer::startRefused, this, [i, stages] {
                for (const QString &message : logMessages(*stages.at(i)->logger()))
                    say(QStringLiteral("log %1: %2").arg(i).arg(message));
                say(QStringLiteral("refused %1").arg(i));
            });
            connect(stages.at(i), &ExperimentSequencer::finished, this, [this, i, stages] {
                for (const QString &message : logMessages(*stages.at(i)->logger()))
                    say(QStringLiteral("log %1: %2").arg(i).arg(message));
                say(QStringLiteral("finished %1").arg(i));
                showReadouts();
                sample();
            });
        }
        for (int i = 0; i < stages.size(); ++i) {
            const QList<QPair<QString, QList<AbstractOperation *>>> lists{
                {QStringLiteral("initial"), stages.at(i)->initialOperations()},
                {QStringLiteral("main"), stages.at(i)->mainOperations()},
                {QStringLiteral("finishing"), stages.at(i)->finishingOperations()}};
            for (const auto &list : lists) {
                for (int index = 0; index < list.second.size(); ++index) {
                    const QString line = QStringLiteral("operation %1 %2 %3").arg(i).arg(list.first).arg(index);
                    connect(list.second.at(index), &AbstractOperation::started, this, [this, line] {
                        say(line);
                        showReadouts();
                    });
                }
            }
        }
        connect(&m_timer, &QTimer::timeout, this, &Follower::sample);
        m_timer.start(100);
        connect(test, &ExperimentSequencer::finished, this, [this, app] {
            // After the panel's own receivers of the stage's end.
            QTimer::singleShot(0, this, [this, app] {
                m_timer.stop();
                sample();
                showReadouts();
                say(QStringLiteral("test finished"));
                if (m_record)
                    say(QStringLiteral("unfinished %1").arg(m_record->unfinished ? 1 : 0));
                say(QStringLiteral("left %1").arg(QDir(m_restoreDir).entryList(QDir::Files).size()));
                QTimer::singleShot(1000, app, &QCoreApplication::quit);
            });
        });
        sample();
    }

private:
    // The value a readout of a stage's panel shows; "?" without the readout.
    QString shown(int stage, const char *readout) const
    {
        auto *panel = m_view->findChild<QWidget *>(QLatin1String(StageViews[stage]));
        auto *label = panel ? panel->findChild<ReadoutLabel *>(QLatin1String(readout)) : nullptr;
        if (!label)
            return QStringLiteral("?");
        static const QRegularExpression value(QStringLiteral("font-size:20pt;\">([^<]*)</span>"));
        return value.match(label->text()).captured(1);
    }
    void showReadouts() const
    {
        if (!m_readouts)
            return;
        QStringList volumes;
        for (int stage = 0; stage < 4; ++stage)
            volumes << shown(stage, "lblDisplayVolumeDeform");
        say(QStringLiteral("shown %1 deform=%2")
                .arg(volumes.join(QLatin1Char('|')), shown(3, "lblDisplayVerticalDeform")));
    }

    // Each message of the stage as it is logged, its text only.
    void followMessages(int stage, Logger *logger)
    {
        LogModel *model = logger ? logger->logModel() : nullptr;
        if (!model || m_followed.contains(model))
            return;
        m_followed.insert(model);
        connect(model, &QAbstractItemModel::rowsInserted, this, [model, stage](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                say(QStringLiteral("said %1: %2").arg(stage).arg(model->index(row, 2).data().toString()));
        });
    }

    // The stage and state of the restore file, "-" without one, "?" when it
    // does not read.
    QString fileStage()
    {
        const QStringList files = RestoreFileNames::listRestoreFiles(m_restoreDir);
        if (files.isEmpty())
            return QStringLiteral("- state=-");
        if (files.first() != m_lastName) {
            m_lastName = files.first();
            say(QStringLiteral("restore ") + m_lastName);
        }
        bool opened = false;
        std::unique_ptr<ExperimentManager::Experiment> record(
            RestoreFileReader(m_restoreDir).read(files.first(), &opened));
        if (!record || !opened)
            return QStringLiteral("? state=?");
        const QString stage = QStringLiteral("%1 state=%2").arg(record->stage).arg(record->state);
        delete record->specimen;
        return stage;
    }
    QString runningStage() const
    {
        for (int i = 0; i < m_tabs->count(); ++i) {
            if (!m_tabs->tabText(i).endsWith(QStringLiteral(" - ИДЁТ ЭКСПЕРИМЕНТ")))
                continue;
            const QString name = m_tabs->widget(i)->objectName();
            for (int stage = 0; stage < 4; ++stage) {
                if (name == QLatin1String(StageViews[stage]))
                    return QString::number(stage);
            }
        }
        return QStringLiteral("-");
    }
    void sample()
    {
        QStringList captions;
        for (int i = 0; i < m_tabs->count(); ++i)
            captions << m_tabs->tabText(i);
        const QString tabs = captions.join(QStringLiteral(" | "));
        if (tabs != m_lastTabs) {
            m_lastTabs = tabs;
            say(QStringLiteral("tabs ") + tabs);
        }
        const QJsonValue current =
            m_description->value(QStringLiteral("experiment")).toObject().value(QStringLiteral("currentStage"));
        const QString line = QStringLiteral("sample file=%1 caption=%2 current=%3")
                                 .arg(fileStage(), runningStage(),
                                      current.isUndefined() ? QStringLiteral("-") : QString::number(current.toInt()));
        if (line != m_lastSample) {
            m_lastSample = line;
            say(line);
        }
    }

    const QJsonObject *m_description;
    QString m_restoreDir;
    const ExperimentManager::Experiment *m_record;
    QTabWidget *m_tabs = nullptr;
    QTimer m_timer;
    QString m_lastTabs;
    QString m_lastSample;
    QString m_lastName;
    QSet<const LogModel *> m_followed;
    bool m_readouts = false;
    QWidget *m_view = nullptr;
};

// Which stage's control group its panel shows, for the stages of the test:
// "<stage>=shown" or "<stage>=hidden", in the order of the tabs.
QString controlGroups(QWidget *view)
{
    QStringList shown;
    const char *const groups[] = {"groupBox_5", "grpControl", "groupBox_5", "groupBox_7"};
    auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *panel = tabs->widget(i);
        for (int stage = 0; stage < 4; ++stage) {
            if (panel->objectName() != QLatin1String(StageViews[stage]))
                continue;
            auto *group = panel->findChild<QWidget *>(QLatin1String(groups[stage]));
            const bool visible = group && group->isVisibleTo(panel);
            shown << QStringLiteral("%1=%2").arg(stage).arg(visible ? QStringLiteral("shown") : QStringLiteral("hidden"));
        }
    }
    return shown.join(QLatin1Char(' '));
}

// The "setup" line of the deviator stage (see above).
void sayDeviatorSetUp(QWidget *view)
{
    QStringList shown;
    auto *deviator = view->findChild<TriaxialShearExperimentView *>();
    for (const char *name : {"cmbExperimentMode", "cmbExperimentType", "chkSaturation", "chkTriaxialShear",
                             "btnOpenTemplate", "cmbShearType", "chkPressureReset", "chkParkLoad", "chkAdjust",
                             "chkDeformAdjust"}) {
        auto *widget = view->findChild<QWidget *>(QLatin1String(name));
        shown << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(widget && widget->isEnabled() ? 1 : 0);
    }
    auto *box = deviator ? deviator->findChild<QGroupBox *>(QStringLiteral("groupBox_7")) : nullptr;
    shown << QStringLiteral("title=") + (box ? box->title() : QString());
    say(QStringLiteral("setup ") + shown.join(QLatin1Char(' ')));
}

// The "ends" line of the deviator stage (see above).
void sayDeviatorEnds(QWidget *view)
{
    auto *deviator = view->findChild<TriaxialShearExperimentView *>();
    const auto ticked = [deviator](const char *name) {
        auto *box = deviator ? deviator->findChild<QCheckBox *>(QLatin1String(name)) : nullptr;
        return box && box->isChecked() ? 1 : 0;
    };
    say(QStringLiteral("ends park=%1 reset=%2").arg(ticked("chkParkLoad")).arg(ticked("chkPressureReset")));
}

// After the panel's own receivers of the stage's end: the stages whose
// delayed start is pending, then "quiet" once a delayed start would have come.
// The first `endsBefore` ends of the stage (a run the operator runs again)
// are passed by.
void reportEnd(QWidget *view, AbstractExperiment *stage, QApplication *app, int endsBefore = 0)
{
    auto ends = std::make_shared<int>(0);
    QObject::connect(stage, &ExperimentSequencer::finished, view, [view, app, ends, endsBefore] {
        if ((*ends)++ < endsBefore)
            return;
        QTimer::singleShot(0, view, [view, app] {
            const QList<AbstractExperiment *> stages{view->findChild<TriaxialSaturationExperiment *>(),
                                                     view->findChild<TriaxialConsolidationExperiment *>(),
                                                     view->findChild<TriaxialConsolidationAltExperiment *>(),
                                                     view->findChild<TriaxialShearExperiment *>()};
            QStringList pending;
            for (int i = 0; i < stages.size(); ++i) {
                if (stages.at(i)->isDelayedStartPending())
                    pending << QString::number(i);
            }
            say(QStringLiteral("pending ") + (pending.isEmpty() ? QStringLiteral("-") : pending.join(' ')));
            QTimer::singleShot(ExperimentSequencer::DelayedStartMs + 1500, app, [app] {
                say(QStringLiteral("quiet"));
                QTimer::singleShot(500, app, &QCoreApplication::quit);
            });
        });
    });
}

// The control buttons of the stage's panel.
QWidget *startButtons(QWidget *view, int stage)
{
    auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *panel = tabs->widget(i);
        if (stage < 0 || stage > 3 || panel->objectName() != QLatin1String(StageViews[stage]))
            continue;
        // The operator opens the stage's tab first, as its buttons show only there.
        if (tabs->currentIndex() != i)
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(i).center());
        for (const char *name : {"wgtControlButtons", "wgtExperimentControl"}) {
            if (auto *bar = panel->findChild<QWidget *>(QLatin1String(name)))
                return bar;
        }
    }
    return nullptr;
}

// The operator's click of a run button on the stage's panel: "<what>
// clicked", or "<what> not offered" when it is hidden or disabled.
// Calls `then` once the start `run` made, if any, has the first force
// readings it waits for (the operator's click comes after what they decide).
void whenReadingsIn(ExperimentSequencer *run, QObject *context, std::function<void()> then)
{
    if (!run || !run->isAwaitingForceReadings()) {
        QTimer::singleShot(0, context, then);
        return;
    }
    QTimer::singleShot(20, context, [run, context, then] { whenReadingsIn(run, context, then); });
}

void clickRunButton(QWidget *view, int stage, const char *name, const QString &what)
{
    QWidget *bar = startButtons(view, stage);
    auto *button = bar ? bar->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    if (!button || !button->isVisible() || !button->isEnabled()) {
        say(what + QStringLiteral(" not offered"));
        return;
    }
    say(what + QStringLiteral(" clicked"));
    QTest::mouseClick(button, Qt::LeftButton);
}

// The operator's click once the panel offers the button: a button greyed
// for a while (the connection doubted at the end of a failed run on a busy
// machine) is waited for, up to OfferWaitMs, as an operator would.
constexpr int OfferWaitMs = 60000;

void clickWhenOffered(QWidget *view, int stage, const char *name, const QString &what, int waitedMs = 0)
{
    QWidget *bar = startButtons(view, stage);
    auto *button = bar ? bar->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    if ((!button || !button->isVisible() || !button->isEnabled()) && waitedMs < OfferWaitMs) {
        constexpr int PollMs = 100;
        QTimer::singleShot(PollMs, view, [view, stage, name, what, waitedMs] {
            clickWhenOffered(view, stage, name, what, waitedMs + PollMs);
        });
        return;
    }
    if (waitedMs > 0)
        say(what + QStringLiteral(" waited %1 ms").arg(waitedMs));
    clickRunButton(view, stage, name, what);
}

// The operator's "Завершить" on the stage's panel.
void clickEnd(QWidget *view, int stage)
{
    clickRunButton(view, stage, "btnRightStop", QStringLiteral("end"));
}

// The "steps" line of a resume (see above): the stages shown ended.
void sayEndedSteps(QWidget *view)
{
    QStringList rows;
    auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->tabText(i).endsWith(QStringLiteral(" - ЗАВЕРШЕНО")))
            continue;
        QWidget *panel = tabs->widget(i);
        for (int stage = 0; stage < 4; ++stage) {
            if (panel->objectName() != QLatin1String(StageViews[stage]))
                continue;
            for (SteppedModelEditor *table : panel->findChildren<SteppedModelEditor *>()) {
                const int row = table->view()->currentIndex().row();
                const bool selected = table->view()->selectionModel()
                                      && table->view()->selectionModel()->hasSelection();
                rows << QStringLiteral("%1:%2=%3")
                            .arg(stage)
                            .arg(table->objectName(), row < 0 && !selected ? QStringLiteral("-") : QString::number(row));
            }
        }
    }
    say(QStringLiteral("steps ") + rows.join(QLatin1Char(' ')));
}

// The stage a resume shows waiting: the first of the test after `ended`.
int waitingStage(QWidget *view, int ended)
{
    auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
    for (int stage = ended + 1; stage < 4; ++stage) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->objectName() == QLatin1String(StageViews[stage]))
                return stage;
        }
    }
    return -1;
}

// The saturation stage's hold after a board restart, told and ended as --end-held says.
void followSaturationHold(QWidget *view, const QStringList &args)
{
    auto *saturation = view->findChild<TriaxialSaturationExperiment *>();
    HoldFollower::follow(saturation->restartWatch(), view, args, [view] {
        QWidget *bar = startButtons(view, 0);
        return QList<QPushButton *>{bar ? bar->findChild<QPushButton *>(QStringLiteral("btnRightStop")) : nullptr};
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    const QString restoreDir = args.at(3);
    SettingsManager &settings = SettingsManager::instance();
    settings.resetForTesting();
    settings.setTestDataPath(args.at(2));
    settings.setRestorePath(restoreDir);
    settings.setEnableTips(false);
    // Every box is answered as the operator would: yes.
    Dialogs::setResponder([](const Dialogs::Request &request) {
        BoxWriter::write(request.title, request.text, request.informativeText);
        return Dialogs::Yes;
    });
    BoxWriter boxes;
    app.installEventFilter(&boxes);
    registerTriaxialViews();

    MinibusClient bus(args.at(1), false, 1);
    InstrumentConfig *config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, &bus));
    configure(config);
    const int limitAt = args.indexOf(QStringLiteral("--cell-limit"));
    if (limitAt > 0 && limitAt + 1 < args.size())
        config->unitConfig(QStringLiteral("cellVolumeter"))->maxPressure =
            Pressure::fromKilopascals(args.at(limitAt + 1).toDouble());
    const int maxForceAt = args.indexOf(QStringLiteral("--max-force"));
    if (maxForceAt > 0 && maxForceAt + 1 < args.size())
        config->unitConfig(QStringLiteral("loadFrame"))->maxForce = Force::fromNewtons(args.at(maxForceAt + 1).toDouble());
    const int modelAt = args.indexOf(QStringLiteral("--model"));
    if (modelAt > 0 && modelAt + 1 < args.size())
        config->instrumentType = args.at(modelAt + 1).toInt();
    Instrument instrument(1, &bus);
    // As the main window gives each instrument found the model its settings name.
    instrument.setType(config->instrumentType);
    instrument.updatePollInterval();

    if (args.contains(QStringLiteral("--resume"))) {
        ExperimentManager *store = ExperimentManager::instance();
        store->setInstrumentLookup(
            [&instrument](const QString &name) { return name == instrument.name() ? &instrument : nullptr; });
        store->scan();
        say(QStringLiteral("scanned"));
        ExperimentManager::Experiment found = store->checkForUnfinished(instrument.name());
        if (!found.unfinished)
            return 3;
        auto *container = new ExperimentContainer(&instrument, nullptr);
        container->setAutoStart(true);
        container->autoResumeRequested(&found);
        auto *view = container->findChild<TriaxialAutoExperimentView *>();
        if (!view)
            return 4;
        say(QStringLiteral("resumed %1").arg(found.stage));
        sayDeviatorEnds(view);
        say(QStringLiteral("groups ") + controlGroups(view));
        sayEndedSteps(view);
        const bool endWaiting = args.contains(QStringLiteral("--end-waiting"));
        if (endWaiting) {
            sayDeviatorSetUp(view);
            container->show();
        }
        const QList<AbstractExperiment *> resumedStages{view->findChild<TriaxialSaturationExperiment *>(),
                                                        view->findChild<TriaxialConsolidationExperiment *>(),
                                                        view->findChild<TriaxialConsolidationAltExperiment *>(),
                                                        view->findChild<TriaxialShearExperiment *>()};
        for (int i = 0; i < resumedStages.size(); ++i) {
            for (const QString &message : logMessages(*resumedStages.at(i)->logger()))
                say(QStringLiteral("note %1: %2").arg(i).arg(message));
        }
        TriaxialAutoExperiment *test = nullptr;
        const auto experiments = container->findChildren<AbstractExperiment *>(QString(), Qt::FindDirectChildrenOnly);
        for (AbstractExperiment *e : experiments)
            test = test ? test : dynamic_cast<TriaxialAutoExperiment *>(e);
        if (!test)
            return 4;
        Follower follower(view, test, restoreDir, &container->resumedExperiment(), &app);
        followSaturationHold(view, args);
        narrowWhileRunning(view, config, args);
        const bool failing = args.contains(QStringLiteral("--failing-step")) || args.contains(QStringLiteral("--failing-pressure"));
        if (failing && found.stage == 0)
            reportEnd(view, view->findChild<TriaxialSaturationExperiment *>(), &app);
        // After the panel's own receivers of its automatic start.
        const bool startResumed = args.contains(QStringLiteral("--start-resumed"));
        const int startStage = startResumed ? found.stage : 0;
        if (startResumed && startStage == 1)
            reportEnd(view, view->findChild<TriaxialConsolidationExperiment *>(), &app);
        else if (startResumed && startStage == 2)
            reportEnd(view, view->findChild<TriaxialConsolidationAltExperiment *>(), &app);
        const bool startSaturation = startResumed || args.contains(QStringLiteral("--start-saturation"));
        if (startSaturation)
            container->show();
        const int resumedStage = found.stage;
        const bool endFailed = args.contains(QStringLiteral("--end-failed"));
        if (endFailed)
            container->show();
        ExperimentSequencer *resumedRun =
            resumedStage >= 0 && resumedStage < resumedStages.size() ? resumedStages.at(resumedStage) : nullptr;
        QObject::connect(view, &AbstractExperimentView::autoStartRequsted, view, [view, startSaturation, startStage,
                                                                                  resumedStage, endFailed, resumedRun,
                                                                                  endWaiting] {
            whenReadingsIn(resumedRun, view, [view, startSaturation, startStage, resumedStage, endFailed, resumedRun,
                                              endWaiting] {
                say(QStringLiteral("auto start"));
                sayDeviatorEnds(view);
                auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
                const int shownTab = tabs->currentIndex();
                if (QWidget *resumedBar = startButtons(view, resumedStage)) {
                    auto enabled = [resumedBar](const char *name) {
                        auto *button = resumedBar->findChild<QPushButton *>(QLatin1String(name));
                        return button && button->isEnabled() ? 1 : 0;
                    };
                    say(QStringLiteral("offered start=%1 stop=%2").arg(enabled("btnLeftStart")).arg(enabled("btnRightStop")));
                }
                if (resumedRun && resumedRun->hasFailed() && resumedStage == 3)
                    sayDeviatorSetUp(view);
                if (tabs->currentIndex() != shownTab)
                    tabs->setCurrentIndex(shownTab);
                if (endFailed) {
                    clickEnd(view, resumedStage);
                    return;
                }
                if (endWaiting) {
                    clickEnd(view, waitingStage(view, resumedStage));
                    return;
                }
                if (!startSaturation)
                    return;
                clickRunButton(view, startStage, "btnLeftStart", QStringLiteral("start"));
            });
        });
        const int result = app.exec();
        delete container;
        return result;
    }

    Specimen specimen;
    setTriaxialSpecimen(&specimen);
    specimen.setId(43);
    QJsonObject json = newDescription(instrument.name());
    ProcessVariables pv(&instrument, &specimen, &json);
    const QString templatePath = QDir(args.at(2)).filePath(QStringLiteral("chain-template.xml"));
    const int failingAt = args.indexOf(QStringLiteral("--failing-pressure"));
    const double failingKPa = failingAt > 0 && failingAt + 1 < args.size() ? args.at(failingAt + 1).toDouble()
                              : args.contains(QStringLiteral("--failing-step")) ? 100.0
                                                                                 : 0.0;
    const bool failingStep = failingKPa > 0.0;
    const int holdAt = args.indexOf(QStringLiteral("--hold"));
    const double holdSeconds = holdAt > 0 && holdAt + 1 < args.size() ? args.at(holdAt + 1).toDouble() : 10.0;
    const int calculatedAt = args.indexOf(QStringLiteral("--calculated"));
    const QStringList calculated =
        calculatedAt > 0 ? args.value(calculatedAt + 1).split(QLatin1Char(',')) : QStringList();
    const bool compaction = args.contains(QStringLiteral("--compaction"));
    const bool deviatorOnly = args.contains(QStringLiteral("--deviator"));
    const int targetAt = args.indexOf(QStringLiteral("--target"));
    const double targetMm = targetAt > 0 && targetAt + 1 < args.size() ? args.at(targetAt + 1).toDouble() : 0.3;
    const int rateAt = args.indexOf(QStringLiteral("--rate"));
    const double rockRateKpa = rateAt > 0 && rateAt + 1 < args.size() ? args.at(rateAt + 1).toDouble() : 0.0;
    const auto kilopascalsAfter = [&args](const char *option) {
        const int at = args.indexOf(QLatin1String(option));
        return at > 0 && at + 1 < args.size() ? args.at(at + 1).toDouble() : 0.0;
    };
    if (!saveTemplate(&pv, instrument.name(), templatePath, failingKPa, holdSeconds, calculated.size() == 3,
                      compaction, deviatorOnly, deviatorOnly && args.contains(QStringLiteral("--adjust")), targetMm,
                      rockRateKpa, kilopascalsAfter("--consolidation-cell"), kilopascalsAfter("--deviator-cell"),
                      args.contains(QStringLiteral("--no-consolidation"))))
        return 5;

    TriaxialAutoExperiment experiment(&pv);
    std::unique_ptr<TriaxialAutoExperimentView> view(new TriaxialAutoExperimentView(&experiment, &pv, &json, nullptr));
    // A test the wizard set up: its stages share one folder named after it.
    const int named = args.indexOf(QStringLiteral("--specimen"));
    if (named > 0 && named + 1 < args.size()) {
        json.insert(SetupKeys::MasterTemplate, SetupKeys::Yes);
        json.insert(SetupKeys::Specimen, QJsonObject{{SetupKeys::Name, args.at(named + 1)}});
        if (calculated.size() == 3) {
            json.insert(SetupKeys::Specimen, QJsonObject{{SetupKeys::Name, args.at(named + 1)},
                                                         {SetupKeys::PressureGround, calculated.at(0).toDouble()},
                                                         {SetupKeys::PressureBuilding, 0.0}});
            QJsonObject experiment = json.value(SetupKeys::Experiment).toObject();
            experiment.insert(SetupKeys::PressureConsolidationNum, calculated.at(1).toInt());
            experiment.insert(SetupKeys::EffectivePressureConsolidation, calculated.at(2).toDouble());
            experiment.insert(SetupKeys::Consolidation, QJsonObject{{SetupKeys::CalcPressure, SetupKeys::Yes}});
            json.insert(SetupKeys::Experiment, experiment);
        }
    }
    auto *templates = view->findChild<TemplateWidget *>(QStringLiteral("templateControlWidget"));
    emit templates->openTemplateRequested(templatePath);
    QFile::remove(templatePath);
    if (view->templateError())
        return 6;
    Follower follower(view.get(), &experiment, restoreDir, nullptr, &app);
    // As the container does for every panel it builds.
    if (const ExperimentRegistry::PanelDuty duty = ExperimentRegistry::panelDuty())
        duty({&experiment, view.get()});
    followSaturationHold(view.get(), args);
    auto *saturationExperiment = view->findChild<TriaxialSaturationExperiment *>();
    // The first stage of the test: the saturation, or the compaction.
    AbstractExperiment *firstStage = compaction
                                         ? static_cast<AbstractExperiment *>(
                                               view->findChild<TriaxialConsolidationAltExperiment *>())
                                         : saturationExperiment;
    narrowWhileRunning(view.get(), config, args);
    const bool rerunStep = failingStep && args.contains(QStringLiteral("--rerun-failed-step"));
    if (args.contains(QStringLiteral("--stop")) || failingStep) {
        // The operator's mouse on the panel as the program shows it.
        view->show();
        reportEnd(view.get(), firstStage, &app, rerunStep ? 1 : 0);
    }
    if (rerunStep && !compaction) {
        // The saturation goes by its steps, not by the B value it reaches.
        auto *saturationView = view->findChild<SaturationExperimentView *>();
        auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
        tabs->setCurrentIndex(tabs->indexOf(saturationView));
        auto *box = saturationView->findChild<QCheckBox *>(QStringLiteral("chkDisableSkepmpton"));
        if (box && !box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        say(QStringLiteral("skempton end %1").arg(box && box->isChecked() ? 0 : 1));
    }
    if (rerunStep) {
        QWidget *shown = view.get();
        const int stageIndex = compaction ? 2 : 0;
        auto rerunDone = std::make_shared<bool>(false);
        QObject::connect(firstStage, &ExperimentSequencer::finished, shown,
                         [shown, firstStage, stageIndex, rerunDone] {
            // After the panel's own receivers of the stage's end.
            QTimer::singleShot(0, shown, [shown, firstStage, stageIndex, rerunDone] {
                if (firstStage->hasFailed() && !std::exchange(*rerunDone, true))
                    clickWhenOffered(shown, stageIndex, "btnLeftStart", QStringLiteral("rerun"));
            });
        });
    }
    if (deviatorOnly)
        view->show();
    if (args.contains(QStringLiteral("--ends-ticked"))) {
        view->show();
        auto *deviator = view->findChild<TriaxialShearExperimentView *>();
        auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("experimentAutoTab"));
        tabs->setCurrentIndex(tabs->indexOf(deviator));
        for (const char *name : {"chkParkLoad", "chkPressureReset"}) {
            auto *box = deviator->findChild<QCheckBox *>(QLatin1String(name));
            if (box && !box->isChecked())
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        }
        sayDeviatorEnds(view.get());
    }
    QWidget *bar = startButtons(view.get(), deviatorOnly ? 3 : compaction ? 2 : 0);
    if (!bar)
        return 7;
    QPushButton *start = bar->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    if (args.contains(QStringLiteral("--stop"))) {
        QPushButton *stop = bar->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
        const int afterAt = args.indexOf(QStringLiteral("--stop-after"));
        const int afterMs = afterAt > 0 ? int(args.value(afterAt + 1).toDouble() * 1000.0) : 0;
        QObject::connect(saturationExperiment->simpleSaturationOperation(), &AbstractOperation::started, stop,
                         [stop, afterMs] {
                             QTimer::singleShot(afterMs, stop, [stop] {
                                 say(QStringLiteral("stop clicked"));
                                 QTest::mouseClick(stop, Qt::LeftButton);
                             });
                         });
    }
    if (deviatorOnly) {
        AbstractExperiment *deviator = view->findChild<TriaxialShearExperiment *>();
        QWidget *shown = view.get();
        QObject::connect(deviator, &ExperimentSequencer::finished, shown, [shown, deviator] {
            // After the panel's own receivers of the stage's end.
            QTimer::singleShot(0, shown, [shown, deviator] {
                if (deviator->hasFailed())
                    sayDeviatorSetUp(shown);
            });
        });
    }
    const bool rerunFailed = args.contains(QStringLiteral("--rerun-failed"));
    if (args.contains(QStringLiteral("--end-failed")) || rerunFailed) {
        AbstractExperiment *deviator = view->findChild<TriaxialShearExperiment *>();
        QWidget *shown = view.get();
        auto rerunDone = std::make_shared<bool>(false);
        const int rerunForceAt = args.indexOf(QStringLiteral("--rerun-max-force"));
        const double rerunForceN = rerunForceAt > 0 ? args.value(rerunForceAt + 1).toDouble() : 0.0;
        UnitConfig *frame = config->unitConfig(QStringLiteral("loadFrame"));
        QObject::connect(deviator, &ExperimentSequencer::finished, shown,
                         [shown, deviator, rerunFailed, rerunDone, rerunForceN, frame] {
            // After the panel's own receivers of the stage's end.
            QTimer::singleShot(0, shown, [shown, deviator, rerunFailed, rerunDone, rerunForceN, frame] {
                if (!deviator->hasFailed())
                    return;
                if (!rerunFailed) {
                    clickWhenOffered(shown, 3, "btnRightStop", QStringLiteral("end"));
                    return;
                }
                if (std::exchange(*rerunDone, true))
                    return;
                if (rerunForceN > 0.0)
                    frame->maxForce = Force::fromNewtons(rerunForceN);
                clickWhenOffered(shown, 3, "btnLeftStart", QStringLiteral("rerun"));
            });
        });
    }
    if (args.contains(QStringLiteral("--double-click"))) {
        // The operator's double click: the second comes before anything is read.
        view->show();
        QTimer::singleShot(0, start, [start] {
            for (int click = 0; click < 2 && start->isEnabled(); ++click) {
                say(QStringLiteral("start clicked"));
                QTest::mouseClick(start, Qt::LeftButton);
            }
        });
    } else {
        QTimer::singleShot(0, start, &QPushButton::click);
    }
    const int result = app.exec();
    view.reset();
    return result;
}
