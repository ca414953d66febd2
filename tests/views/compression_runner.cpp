// The compression panel as a program of its own, for the test that kills it
// mid-step and starts it again: a relaxation test of two 0.02 mm steps on the
// simulated board at <port>, data files in <data folder>, restore files in
// <restore folder>. With --restore it resumes the restore file it finds there
// instead; with --store as well it finds it as the program does, through the
// store of unfinished experiments, which knows this instrument, and writes
// "scanned" after the store's scan. It starts the test as the operator does,
// writes "step N at T" at every step change (T: the test's time then,
// minutes, as its rows count it), "row R for step N" for the step
// table's highlighted row shortly after each step change and after a resume,
// and 3 s after the resume again (N: the step resumed, or the step that
// runs then) and "log: <text>" for every message of the panel's log, followed
// by "logged <priority>: <text>" with the priority the log shows it with, and ends 2.5 s after the test, once the restore file is gone.
//   compression_runner <port> <data folder> <restore folder> [--restore [--store]]
//       [--step-mm MM]          each step's deformation (0.02)
//       [--step-s S]            each step's duration (12)
//       [--hold-shear-n N]      before the start, the second axis' regulator holds N newtons
//       [--start-after-ms MS]   the operator presses the start button after MS (0)
//       [--chain NAME]          set up as the wizard does, for a specimen NAME: the data
//                               file in a folder of its own inside the data folder
//       [--static-kpa P,...]    a static compression test instead, a step of each
//                               pressure (kPa) that the operator ends; it writes "cons step N
//                               t90 X cv Y at T" whenever the "Консолидация" tab's t90
//                               or Cv changes (N: the step that runs, X and Y as shown)
//       [--rate R --clock-origin MS] [--next-at MIN] [--stop-at MIN] [--from-step N]  see ConsolidationRun.h
//       [--plots]               when the test has finished, every sample of the panel's
//                               time plots (printTimeCurves)
//       [--adjust]              the operator ticks "Подвести нагрузочную траверсу к образцу"
//                               before the start: the frame is brought to the specimen first

#include "AbstractCompressionExperiment.h"
#include "CompressionExperimentView.h"
#include "ConsolidationRun.h"
#include "Dialogs.h"
#include "RunnerArguments.h"
#include "ExperimentManager.h"
#include "FastTestClock.h"
#include "LoadFrame.h"
#include "LogModel.h"
#include "Logger.h"
#include "InstrumentConfig.h"
#include "ExperimentData.h"
#include "MaxPressureModel.h"
#include "PlotSamples.h"
#include "ProcessVariables.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestClock.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Measurements;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    auto option = [&args](const char *name, double fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args.at(at + 1).toDouble() : fallback;
    };
    const int chainAt = args.indexOf(QStringLiteral("--chain"));
    const QString chain = chainAt > 0 && chainAt + 1 < args.size() ? args.at(chainAt + 1) : QString();
    const std::unique_ptr<FastTestClock> clock = ConsolidationRun::testClock(args);
    const QStringList pressures = ConsolidationRun::staticPressures(args);
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SimulatedInstrument simulated(args.at(1));
    takeRunnerArguments(simulated, args);

    Specimen specimen;
    SimulatedInstrument::setCompressionSize(&specimen);
    QJsonObject json;
    ProcessVariables pv(simulated.instrument.get(), &specimen, &json);
    AbstractCompressionExperiment *experiment = nullptr;
    CompressionExperimentView *view = nullptr;
    CompressionRelaxationExperiment *relaxation = nullptr;
    CompressionStaticExperiment *compression = nullptr;
    if (pressures.isEmpty()) {
        experiment = relaxation = new CompressionRelaxationExperiment(&pv);
        view = new CompressionExperimentView(relaxation, &json, nullptr);
    } else {
        experiment = compression = new CompressionStaticExperiment(&pv);
        view = new CompressionExperimentView(compression, &json, nullptr);
    }
    RelaxationCompressionOperation *operation = relaxation ? relaxation->relaxationCompressionOperation() : nullptr;
    StaticCompressionOperation *loading = compression ? compression->staticCompressionOperation() : nullptr;
    QObject::connect(experiment->logger()->logModel(), &QAbstractItemModel::rowsInserted,
                     [experiment](const QModelIndex &, int first, int last) {
                         const LogModel *log = experiment->logger()->logModel();
                         for (int row = first; row <= last; ++row) {
                             const QString text = log->index(row, log->columnCount() - 1).data().toString();
                             std::printf("log: %s\n", qPrintable(text));
                             std::printf("logged %s: %s\n", qPrintable(log->index(row, 0).data().toString()),
                                         qPrintable(text));
                         }
                         std::fflush(stdout);
                     });

    std::unique_ptr<ExperimentManager::Experiment> record;
    if (args.contains(QStringLiteral("--store"))) {
        ExperimentManager *store = ExperimentManager::instance();
        Instrument *instrument = simulated.instrument.get();
        store->setInstrumentLookup(
            [instrument](const QString &name) { return name == instrument->name() ? instrument : nullptr; });
        store->scan();
        std::printf("scanned\n");
        std::fflush(stdout);
        const ExperimentManager::Experiment found = store->checkForUnfinished(instrument->name());
        if (!found.unfinished)
            return 3;
        record.reset(new ExperimentManager::Experiment(found));
        takeResumeReason(args, instrument, record.get());
        view->setRestoredState(record.get());
    } else if (args.contains(QStringLiteral("--restore"))) {
        const QStringList files = RestoreFileNames::listRestoreFiles(args.at(3));
        if (files.isEmpty())
            return 3;
        bool opened = false;
        record.reset(RestoreFileReader(args.at(3)).read(files.first(), &opened));
        if (!record)
            return 4;
        takeResumeReason(args, simulated.instrument.get(), record.get());
        view->setRestoredState(record.get());
    } else if (loading) {
        for (const QString &pressure : pressures) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(pressure.toDouble());
            step.criterion = StepCells::Manual;
            loading->model()->addStep(step);
        }
    } else {
        for (int i = 0; i < 2; ++i) {
            RelaxationLoadingModel::Step step;
            step.deformation = Length::fromMillimeters(option("--step-mm", 0.02));
            step.criterion = StepCells::Duration;
            step.duration = TimeInterval::fromHoursMinutesSeconds(0, 0, option("--step-s", 12.0));
            operation->model()->addStep(step);
        }
        operation->maxPressureModel()->setValue(5000.0);
        if (!chain.isEmpty()) {
            json.insert(SetupKeys::MasterTemplate, SetupKeys::Yes);
            json.insert(SetupKeys::Specimen, QJsonObject{{SetupKeys::Name, chain}});
        }
        const double holdN = option("--hold-shear-n", 0.0);
        if (holdN > 0.0)
            simulated.instrument->units().shearDevice->setForce(Force::fromNewtons(holdN));
    }
    const auto minutes = [experiment] { return experiment->logger()->elapsedTime(TestClock::now()).toMinutes(); };
    const auto announce = [minutes](int step) { ConsolidationRun::announceStep(step, minutes()); };
    if (operation)
        QObject::connect(operation, &RelaxationCompressionOperation::currentStepChanged, announce);
    if (loading) {
        QObject::connect(loading, &StaticCompressionOperation::currentStepChanged, announce);
        QObject::connect(loading, &StaticCompressionOperation::currentStepChanged,
                         ConsolidationRun::stallHook(QCoreApplication::arguments()));
    }
    // The results as the "Консолидация" tab shows them, after every reading
    // the processing took in; the operator's next step and stop.
    ConsolidationRun::reportResults(
        view, experiment->logger()->curve(QStringLiteral("VerticalDeformRelative")),
        [=] { return loading ? loading->currentStep() : operation->currentStep(); }, minutes);
    ConsolidationRun::clickNextAndStop(view, args, minutes);
    const bool plots = args.contains(QStringLiteral("--plots"));
    QObject::connect(experiment, &ExperimentSequencer::finished, &app, [&app, view, plots] {
        std::printf("finished\n");
        if (plots)
            printTimeCurves(view);
        std::fflush(stdout);
        QTimer::singleShot(2500, &app, &QCoreApplication::quit);
    });
    // The step table's highlighted row, as the operator sees it, once the
    // table has caught up with a step change (and with a resume).
    auto *table = view->findChild<QWidget *>(QStringLiteral("wgtStaticEditor"))->findChild<QTableView *>(
        QStringLiteral("stepView"));
    auto reportRow = [table](int step) {
        QTimer::singleShot(200, table, [table, step] {
            std::printf("row %d for step %d\n", table->currentIndex().row(), step);
            std::fflush(stdout);
        });
    };
    if (operation)
        QObject::connect(operation, &RelaxationCompressionOperation::currentStepChanged, table, reportRow);
    if (loading)
        QObject::connect(loading, &StaticCompressionOperation::currentStepChanged, table, reportRow);
    if (record) {
        reportRow(record->step);
        // Again once the resumed test has settled, for the step it runs then.
        auto running = std::make_shared<int>(record->step);
        const auto follow = [running](int step) { *running = step; };
        if (operation)
            QObject::connect(operation, &RelaxationCompressionOperation::currentStepChanged, table, follow);
        if (loading)
            QObject::connect(loading, &StaticCompressionOperation::currentStepChanged, table, follow);
        QTimer::singleShot(3000, table, [reportRow, running] { reportRow(*running); });
    }
    if (args.contains(QStringLiteral("--adjust")) && !record) {
        auto *adjust = view->findChild<QCheckBox *>(QStringLiteral("chkAdjust"));
        if (!adjust->isChecked())
            adjust->click();
    }
    QPushButton *start = view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QTimer::singleShot(int(option("--start-after-ms", 0.0)), start, &QPushButton::click);
    const int result = app.exec();
    delete view;
    delete experiment;
    // A record of the store shares its specimen with the store.
    if (record && !args.contains(QStringLiteral("--store")))
        delete record->specimen;
    return result;
}
