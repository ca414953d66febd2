// A direct-shear panel as a program of its own, for the test that kills it
// during a run and starts it again: on the simulated board at <port>, data
// files in <data folder>, restore files in <restore folder>, a test of the
// type code (65 static, 66 kinematic, 67 and 68 the same of the second
// variant) with two vertical steps of 10 s and a shear to 0.3 mm (10-s steps
// of the static test, 2 mm/min in the kinematic one). The operator's start
// button starts it.
//
// With --resume it finds its restore file as the program does: the store of
// unfinished experiments scans the folder, and a tab of the instrument resumes
// the record with its automatic start (the panel then comes from the type the
// file names). It writes "scanned" after the scan, "operation N" when an
// operation of the main list starts, "step N" at every step change of the
// stepped operations ("step <operation> <step>") and "finished" at the end,
// and ends 1 s after the test. A resumed test also writes "panel <class>".
// With --kill-at N a new test kills itself (SIGKILL) as main operation N
// starts, once the panel has written its restore file. With --long N the
// first step of main operation N (0 the vertical load, the shear index the
// static shear) lasts 10 minutes, for a test that kills it in that step.
// The panel kit's duty is the container's (the box of a board's restart): a
// test the restart holds writes "held <what was lost>"; with --end-held box
// the operator ends it 2 s later with the box's "Завершить", with --end-held
// panel with the panel's own, the box closed by its ✕.
// With --static-kpa the vertical load's steps are of those pressures, each
// ended by the operator; it writes "step N at T" at every step change of the
// vertical load and its "Консолидация" tab's results (see ConsolidationRun.h,
// which also gives the test's clock and the operator's clicks), a resumed
// test as well.
// With --stall-in-step MS the program stands still MS real milliseconds as
// the step of --from-step begins, before its target goes to the board; with
// --stall-after-target MS just after its target was given.
//   shear_runner <port> <data folder> <restore folder> <type> [--resume | --kill-at N] [--long N]
//                [--end-held box|panel]
//                [--static-kpa P,... [--rate R --clock-origin MS] [--next-at MIN] [--stop-at MIN] [--from-step N]
//                 [--stall-in-step MS | --stall-after-target MS]]

#include "AbstractShearExperiment.h"
#include "ConsolidationRun.h"
#include "Dialogs.h"
#include "HoldFollower.h"
#include "RunnerArguments.h"
#include "ExperimentContainer.h"
#include "ExperimentManager.h"
#include "ExperimentRegistry.h"
#include "HelpManager.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "ProcessVariables.h"
#include "RestartWatch.h"
#include "SettingsManager.h"
#include "ShearExperimentView.h"
#include "ShearExperimentViewM1.h"
#include "ShearViews.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestClock.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"

#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace Measurements;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

SteppedLoadingModel::Step tenSeconds(double kpa, bool longStep = false)
{
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(kpa);
    step.criterion = StepCells::Duration;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, longStep ? 10 : 0, longStep ? 0 : 10);
    return step;
}

// The programme of a new test; the first step of main operation `longAt`
// lasts 10 minutes. Vertical steps of `pressures` (kPa) the operator ends
// stand for the two timed ones when there are any.
void fillProgramme(ExperimentSequencer *experiment, int shearIndex, int longAt, const QStringList &pressures)
{
    auto *vertical = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(0));
    for (const QString &pressure : pressures) {
        SteppedLoadingModel::Step step;
        step.pressure = Pressure::fromKilopascals(pressure.toDouble());
        step.criterion = StepCells::Manual;
        vertical->model()->addStep(step);
    }
    if (pressures.isEmpty()) {
        vertical->model()->addStep(tenSeconds(25, longAt == 0));
        vertical->model()->addStep(tenSeconds(50));
    }
    AbstractOperation *shear = experiment->mainOperations().value(shearIndex);
    if (auto *stepped = qobject_cast<StaticLoadingOperation *>(shear)) {
        for (double kpa : {10.0, 20.0, 30.0, 40.0, 50.0, 60.0})
            stepped->model()->addStep(tenSeconds(kpa, longAt == shearIndex && kpa == 10.0));
        stepped->maxDeformModel()->setData(stepped->maxDeformModel()->index(0, 1), StepCells::weighted(0, 0.3),
                                           Qt::EditRole);
    } else if (auto *kinematic = qobject_cast<KinematicLoadingOperation *>(shear)) {
        kinematic->model()->setData(kinematic->model()->index(0, 0), 2.0, Qt::EditRole);
        kinematic->model()->setData(kinematic->model()->index(0, 1), StepCells::weighted(0, 0.3), Qt::EditRole);
    }
}

// Reports what the tests follow of a running experiment.
void follow(ExperimentSequencer *experiment, QApplication *app)
{
    const QList<AbstractOperation *> main = experiment->mainOperations();
    for (int i = 0; i < main.size(); ++i) {
        QObject::connect(main.at(i), &AbstractOperation::started, [i] { say(QStringLiteral("operation %1").arg(i)); });
        if (auto *stepped = qobject_cast<StaticLoadingOperation *>(main.at(i)))
            QObject::connect(stepped, &StaticLoadingOperation::currentStepChanged,
                             [i](int step) { say(QStringLiteral("step %1 %2").arg(i).arg(step)); });
    }
    QObject::connect(experiment, &ExperimentSequencer::finished, app, [app] {
        say(QStringLiteral("finished"));
        QTimer::singleShot(1000, app, &QCoreApplication::quit);
    });
}

// The hold of a board's restart, told and ended as --end-held says.
void followHold(ExperimentSequencer *experiment, QWidget *panel, const QStringList &args)
{
    HoldFollower::follow(experiment->restartWatch(), panel, args, [panel] {
        return QList<QPushButton *>{panel->findChild<QPushButton *>(QStringLiteral("btnRightStop"))};
    });
}

// With --static-kpa: the vertical load's steps and the "Консолидация" tab's
// results as they come, and the operator's clicks.
void followConsolidation(ExperimentSequencer *experiment, QWidget *panel, const QStringList &args)
{
    auto *vertical = qobject_cast<StaticLoadingOperation *>(experiment->mainOperations().value(0));
    if (ConsolidationRun::staticPressures(args).isEmpty() || !vertical)
        return;
    Logger *logger = experiment->logger();
    const auto minutes = [logger] { return logger->elapsedTime(TestClock::now()).toMinutes(); };
    QObject::connect(vertical, &StaticLoadingOperation::currentStepChanged,
                     [minutes](int step) { ConsolidationRun::announceStep(step, minutes()); });
    // A machine too busy for the program, at a moment a signal cannot hit
    // reliably.
    QObject::connect(vertical, &StaticLoadingOperation::currentStepChanged, ConsolidationRun::stallHook(args));
    ConsolidationRun::reportResults(panel, logger->curve(QStringLiteral("VerticalDeformRelative")),
                                    [vertical] { return vertical->currentStep(); }, minutes);
    ConsolidationRun::clickNextAndStop(panel, args, minutes);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const int type = args.at(4).toInt();
    const std::unique_ptr<FastTestClock> clock = ConsolidationRun::testClock(args);
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SimulatedInstrument simulated(args.at(1));
    takeRunnerArguments(simulated, args);
    registerShearViews();
    Instrument *instrument = simulated.instrument.get();

    if (args.contains(QStringLiteral("--resume"))) {
        ExperimentManager *store = ExperimentManager::instance();
        store->setInstrumentLookup(
            [instrument](const QString &name) { return name == instrument->name() ? instrument : nullptr; });
        store->scan();
        say(QStringLiteral("scanned"));
        ExperimentManager::Experiment found = store->checkForUnfinished(instrument->name());
        if (!found.unfinished)
            return 3;
        // Why the test resumes, found as the main window finds it: from the
        // drives' positions once they have told them.
        found.restoreReason = readResumeReason(instrument);
        auto *container = new ExperimentContainer(instrument, nullptr);
        container->setAutoStart(true);
        container->autoResumeRequested(&found);
        auto *panel = container->findChild<ShearPanel *>();
        if (!panel)
            return 4;
        say(QStringLiteral("resumed %1 at operation %2").arg(found.type).arg(found.operationIndex));
        say(QStringLiteral("panel ") + QLatin1String(panel->metaObject()->className()));
        follow(panel->experiment(), &app);
        followHold(panel->experiment(), panel, args);
        followConsolidation(panel->experiment(), panel, args);
        const int result = app.exec();
        delete container;
        return result;
    }

    Specimen specimen;
    SimulatedInstrument::setCompressionSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(instrument, &specimen, &json);
    std::unique_ptr<ExperimentSequencer> experiment;
    std::unique_ptr<ShearPanel> view;
    switch (type) {
    case 65: {
        auto *e = new StaticShearExperiment(&pv);
        experiment.reset(e);
        view.reset(new ShearExperimentView(e, &json, nullptr));
        break;
    }
    case 66: {
        auto *e = new KinematicShearExperiment(&pv);
        experiment.reset(e);
        view.reset(new ShearExperimentView(e, &json, nullptr));
        break;
    }
    case 67: {
        auto *e = new StaticShearExperimentM1(instrument, &specimen);
        experiment.reset(e);
        view.reset(new ShearExperimentViewM1(e, &json, nullptr));
        break;
    }
    default: {
        auto *e = new KinematicShearExperimentM1(instrument, &specimen);
        experiment.reset(e);
        view.reset(new ShearExperimentViewM1(e, &json, nullptr));
        break;
    }
    }
    const int longAt = args.indexOf(QStringLiteral("--long"));
    fillProgramme(experiment.get(), view->shearIndex(),
                  longAt > 0 && longAt + 1 < args.size() ? args.at(longAt + 1).toInt() : -1,
                  ConsolidationRun::staticPressures(args));
    follow(experiment.get(), &app);
    followConsolidation(experiment.get(), view.get(), args);
    // As the container does for every panel it builds.
    if (const ExperimentRegistry::PanelDuty duty = ExperimentRegistry::panelDuty())
        duty({experiment.get(), view.get()});
    followHold(experiment.get(), view.get(), args);
    const int killAt = args.indexOf(QStringLiteral("--kill-at"));
    if (killAt > 0 && killAt + 1 < args.size()) {
        // Connected after the panel's own slots: its restore file is written.
        if (AbstractOperation *operation = experiment->mainOperations().value(args.at(killAt + 1).toInt()))
            QObject::connect(operation, &AbstractOperation::started, [] { ::raise(SIGKILL); });
    }
    QPushButton *start = view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QTimer::singleShot(0, start, &QPushButton::click);
    const int result = app.exec();
    view.reset();
    experiment.reset();
    return result;
}
