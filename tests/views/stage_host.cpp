// A stand-in for the automatic triaxial panel around one stage panel, as a
// program of its own so a test can kill it and start it again: it builds the
// stage experiment and its panel on the simulated triaxial cell at <port>,
// enables the stage, and keeps the combined template (the triaxial head, the
// stage's section, the closing tag) and the restore file of type 37 written
// at the start, at every step change, when the cell volume's base changes,
// when the consolidation's step has its pressure and every 10 s. With --restore it reads
// the restore file it finds, reads the template back and resumes the stage
// (a record of the running state with a step; any other starts afresh).
//
//   stage_host <port> <data folder> <restore folder> saturation|consolidation|compaction|deviator [--restore]
//              [--hold S] [--read-all] [--start-after S] [--chamber-b]
//              [--rate R --clock-origin MS] [--next-at MIN [--from-step N]]
//
// The instrument has a chamber of type A, or of type B with --chamber-b (as
// the instrument's settings name it): there the load frame sets each step's
// vertical force for the step's cell pressure once the cell holds it, and the
// step's load is reached when the frame holds its force.
//
// The saturation raises the cell pressure to 50, 100 and 150 kPa, each step
// <hold> s long, until B is reached (with --read-all its rows hold every
// value). The consolidation holds 50 kPa for 10 s,
// then records 100 kPa until the operator's next step, which the host gives
// after 15 s of recording. The compaction holds 50 kPa for <hold> s (default
// 10, --hold S) and then 100 kPa until the cell volume has settled. The
// deviator stage loads the specimen kinematically at 2 mm/min to 0.3 mm,
// without the gap correction, the force zeroing, the gap compensation and the
// finishing operations. The stage starts at once, or after S s with
// --start-after (as the triaxial panel's automatic start waits). It prints
// "step N at T" at every step change (T: the test's time, minutes) and, at the
// end, the readouts and "finished" (the saturation also the points of its B
// line and whether its settings are still open); it quits once the restore
// file is gone. Each new message of the stage's log is printed as
// "log <message>", and the consolidation prints "processed <minutes>" with
// the time the consolidation processing gave each point it took, and its
// "Консолидация" tab's results as "cons step N t90 X cv Y at T" whenever they
// change; at its end every point the processing holds as "point <minutes>
// <relative volume>". The consolidation's operator gives the next step at MIN minutes of
// the test's time with --next-at instead (with --from-step, MIN minutes after
// that step began); --rate and --clock-origin give the test's clock (see
// ConsolidationRun.h).

#include "ChamberBench.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationAltOperation.h"
#include "ConsolidationExperimentAltView.h"
#include "ConsolidationExperimentView.h"
#include "ConsolidationModel.h"
#include "ConsolidationProcessor.h"
#include "ConsolidationRun.h"
#include "ConsProcInstanceInterface.h"
#include "LogModel.h"
#include "LogMessages.h"
#include "ConsolidationOperation.h"
#include "KinematicLoadingModel.h"
#include "KinematicLoadingOperation.h"
#include "Dialogs.h"
#include "ExperimentControlWidget.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "Logger.h"
#include "PanelStatus.h"
#include "ProcessVariables.h"
#include "ReadoutLabel.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "RestoreFileWriter.h"
#include "SaturationExperimentView.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "SimpleSaturationOperation.h"
#include "StepCells.h"
#include "SteppedPressuriseModel.h"
#include "TestClock.h"
#include "TriaxialExperiments.h"
#include "TriaxialShearExperimentView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Measurements;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    const QString restoreDir = args.at(3);
    const bool saturation = args.at(4) == QLatin1String("saturation");
    const bool consolidation = args.at(4) == QLatin1String("consolidation");
    const bool deviator = args.at(4) == QLatin1String("deviator");
    const bool restore = args.contains(QStringLiteral("--restore"));
    const std::unique_ptr<FastTestClock> clock = ConsolidationRun::testClock(args);
    const double nextAt = ConsolidationRun::option(args, "--next-at", -1.0);
    const int holdIndex = args.indexOf(QStringLiteral("--hold"));
    const double holdSeconds = holdIndex > 0 ? args.value(holdIndex + 1).toDouble() : 10.0;
    SettingsManager &settings = SettingsManager::instance();
    settings.setTestDataPath(args.at(2));
    settings.setRestorePath(restoreDir);
    settings.setEnableTips(false);
    // Every box is answered as the operator would: yes.
    Dialogs::setResponder([](const Dialogs::Request &) { return Dialogs::Yes; });

    const bool chamberB = args.contains(QStringLiteral("--chamber-b"));
    ChamberBench bench(args.at(1), [chamberB](InstrumentConfig *config) {
        if (chamberB)
            config->chamber.triaxialChamberType = int(ChamberType::TypeB);
    });
    bench.json.insert(SetupKeys::MasterTemplate, SetupKeys::Yes);
    bench.json.insert(SetupKeys::Specimen, QJsonObject{{SetupKeys::Name, QStringLiteral("S1")}});
    bench.json.insert(SetupKeys::Experiment, QJsonObject{{SetupKeys::Type, QStringLiteral("TriaxialExperiment")}});

    std::unique_ptr<AbstractExperiment> experiment;
    std::unique_ptr<AbstractExperimentView> view;
    ConsolidationExperimentView *consolidationView = nullptr;
    ConsolidationExperimentAltView *compactionView = nullptr;
    SaturationExperimentView *saturationView = nullptr;
    TriaxialShearExperimentView *deviatorView = nullptr;
    AbstractOperation *operation = nullptr;
    if (saturation) {
        auto *e = new TriaxialSaturationExperiment(bench.pv.get());
        experiment.reset(e);
        // Every value in every row, the cell volume among them.
        if (args.contains(QStringLiteral("--read-all")))
            e->setReadAllSensorsState(true);
        saturationView = new SaturationExperimentView(e, &bench.json, nullptr);
        view.reset(saturationView);
        operation = e->simpleSaturationOperation();
    } else if (deviator) {
        auto *e = new TriaxialShearExperiment(bench.pv.get());
        experiment.reset(e);
        deviatorView = new TriaxialShearExperimentView(e, &bench.json, nullptr);
        view.reset(deviatorView);
        operation = e->kinematicLoadingOperation();
    } else if (consolidation) {
        auto *e = new TriaxialConsolidationExperiment(bench.pv.get());
        experiment.reset(e);
        consolidationView = new ConsolidationExperimentView(e, &bench.json, nullptr);
        view.reset(consolidationView);
        operation = e->consolidationOperation();
    } else {
        auto *e = new TriaxialConsolidationAltExperiment(bench.pv.get());
        experiment.reset(e);
        compactionView = new ConsolidationExperimentAltView(e, &bench.json, nullptr);
        view.reset(compactionView);
        operation = e->consolidationAltOperation();
    }
    if (saturationView)
        saturationView->setStageEnabled(true);
    else if (consolidationView)
        consolidationView->setStageEnabled(true);
    else if (compactionView)
        compactionView->setStageEnabled(true);
    else
        deviatorView->setStageEnabled(true);
    auto section = [&] {
        if (saturationView)
            return saturationView->settingsSection();
        if (deviatorView)
            return deviatorView->settingsSection();
        return consolidationView ? consolidationView->settingsSection() : compactionView->settingsSection();
    };
    // The panel that hosts a stage adds the units' aims to the stage's status.
    auto status = [&] {
        ExperimentManager::Experiment s = view->getExperimentStatus();
        PanelStatus::setAims(&s, experiment->instrument());
        return s;
    };
    // The frame stays where it is: the adjustment has tests of its own.
    if (saturationView) {
        for (AbstractOperation *initial : experiment->initialOperations())
            initial->setEnabled(false);
    } else if (auto *adjust = view->findChild<QCheckBox *>(QStringLiteral("chkFrameAutoAdjust"))) {
        adjust->setChecked(false);
    }
    if (deviatorView) {
        // The approach, the force zeroing (which waits 30 s for the cell to
        // settle) and the finishing have tests of their own.
        deviatorView->setConsolidationState(1);
        experiment->initialOperations().at(TriaxialShearExperiment::ForceZero)->setEnabled(false);
        deviatorView->setDeformAdjustOptions(false, false);
        deviatorView->setFinishingOperations(false, false);
    }

    Instrument *instrument = experiment->instrument();
    QString fileName;
    QString templateName;
    std::unique_ptr<ExperimentManager::Experiment> record;
    if (restore) {
        const QStringList files = RestoreFileNames::listRestoreFiles(restoreDir);
        if (files.isEmpty())
            return 3;
        bool opened = false;
        record.reset(RestoreFileReader(restoreDir).read(files.first(), &opened));
        if (!record)
            return 4;
        fileName = record->fileName;
        templateName = record->templateName;
        view->setExperimentSettings(restoreDir + QLatin1Char('/') + templateName);
        if (view->templateError())
            return 5;
        // Only a stage that was running a step (or the deviator's loading,
        // which has none) is resumed; the preparation starts afresh with its
        // programme.
        if (record->state == 2 && (record->step >= 0 || deviator))
            view->setRestoredState(record.get());
        if (view->restoreStateError())
            return 6;
    } else {
        fileName = RestoreFileNames::restoreFileName(instrument->name(), QDateTime::currentDateTime(),
                                                     RestoreFileNames::testCode(37));
        templateName = RestoreFileNames::templateCompanion(fileName);
        if (saturationView) {
            SteppedPressuriseModel *model = static_cast<SimpleSaturationOperation *>(operation)->model();
            for (double kpa : {50.0, 100.0, 150.0}) {
                SteppedPressuriseModel::Step timed;
                timed.cellPressure = Pressure::fromKilopascals(kpa);
                timed.criterion = StepCells::Duration;
                timed.duration = TimeInterval(holdSeconds);
                model->addStep(timed);
            }
        } else if (deviatorView) {
            KinematicLoadingModel *model = static_cast<KinematicLoadingOperation *>(operation)->model();
            model->setData(model->index(0, KinematicRowModel::SpeedColumn), 2.0);
            model->setData(model->index(0, KinematicRowModel::TargetColumn),
                           StepCells::weighted(KinematicRowModel::Millimeters, 0.3));
        } else if (consolidationView) {
            ConsolidationModel *model = static_cast<ConsolidationOperation *>(operation)->model();
            ConsolidationModel::Step held;
            held.cellPressure = Pressure::fromKilopascals(50.0);
            held.duration = TimeLongInterval(holdSeconds);
            ConsolidationModel::Step recorded;
            recorded.cellPressure = Pressure::fromKilopascals(100.0);
            recorded.criterion = ConsolidationModel::Manual;
            model->addStep(held);
            model->addStep(recorded);
        } else {
            ConsolidationAltModel *model = static_cast<ConsolidationAltOperation *>(operation)->model();
            ConsolidationAltModel::Step timed;
            timed.cellPressure = Pressure::fromKilopascals(50.0);
            timed.criterion = StepCells::Duration;
            timed.duration = TimeInterval(holdSeconds);
            ConsolidationAltModel::Step settled;
            settled.cellPressure = Pressure::fromKilopascals(100.0);
            settled.criterion = StepCells::Stabilisation;
            settled.stabilisationType = ConsolidationAltModel::AbsoluteStabilisation;
            settled.stabilisationAbsolute = Volume::fromCubicMillimeters(20.0);
            settled.stabilisationTime = TimeInterval(3.0);
            model->addStep(timed);
            model->addStep(settled);
        }
    }

    Logger *logger = experiment->logger();
    const int stage = saturation ? 0 : deviator ? 3 : consolidation ? 1 : 2;
    auto writeRestoreFile = [&] {
        ExperimentManager::Experiment s = status();
        s.instrumentName = instrument->name();
        s.type = 37;
        s.stage = stage;
        s.state = int(experiment->state());
        s.operationIndex = experiment->currentOperationIndex();
        s.protocolName = logger->relativeFileName();
        s.fileName = fileName;
        s.templateName = templateName;
        s.specimen = experiment->specimen();
        QString error;
        if (!RestoreFileWriter::write(restoreDir, fileName, RestoreFileWriter::singleDocument(s),
                                      {{templateName, RestoreFileWriter::companionHead(37) + section()
                                                          + "</ExperimentTemplate>"}},
                                      &error))
            say(QStringLiteral("restore file not written: ") + error);
    };
    QTimer everyTenSeconds;
    everyTenSeconds.setInterval(10000);
    QObject::connect(&everyTenSeconds, &QTimer::timeout, writeRestoreFile);
    QObject::connect(experiment.get(), &ExperimentSequencer::started, [&] {
        writeRestoreFile();
        everyTenSeconds.start();
    });
    // As the triaxial panel does: the deviator's record names the operation
    // that runs, and the volume base a pressure change set.
    if (deviator)
        QObject::connect(experiment.get(), &ExperimentSequencer::operationStarted, writeRestoreFile);
    // And what the stage says changed in its step (the consolidation's step
    // has its pressure).
    if (consolidationView)
        QObject::connect(experiment.get(), &ExperimentSequencer::operationCurrentStepChanged, writeRestoreFile);
    QObject::connect(bench.pv.get(), &ProcessVariables::cellVolumeBaseChanged, [&] {
        if (experiment->state() != ExperimentSequencer::State::Idle)
            writeRestoreFile();
    });
    // After the panel's own receivers: the file holds the new step's begin.
    auto onStep = [&](int step) {
        const double minutes = logger->elapsedTime(TestClock::now()).toMinutes();
        ConsolidationRun::stepBegan(step, minutes);
        say(QStringLiteral("step %1 at %2").arg(step).arg(minutes, 0, 'f', 5));
        writeRestoreFile();
    };
    if (saturationView)
        QObject::connect(static_cast<SimpleSaturationOperation *>(operation),
                         &SimpleSaturationOperation::currentStepChanged, onStep);
    else if (consolidationView) {
        QObject::connect(static_cast<ConsolidationOperation *>(operation), &ConsolidationOperation::currentStepChanged,
                         onStep);
        QObject::connect(static_cast<ConsolidationOperation *>(operation), &ConsolidationOperation::currentStepChanged,
                         ConsolidationRun::stallHook(args));
    }
    else if (compactionView)
        QObject::connect(static_cast<ConsolidationAltOperation *>(operation),
                         &ConsolidationAltOperation::currentStepChanged, onStep);
    else
        QObject::connect(operation, &AbstractOperation::started, [&] { say(QStringLiteral("loading")); });

    auto *control = view->findChild<ExperimentControlWidget *>(
        (saturationView || deviatorView) ? QStringLiteral("wgtControlButtons") : QStringLiteral("wgtExperimentControl"));
    // The operator's next step after 15 s of recording the last consolidation step.
    QTimer operatorWatch;
    operatorWatch.setInterval(500);
    bool nextGiven = false;
    QObject::connect(&operatorWatch, &QTimer::timeout, [&] {
        const ExperimentData *volume = logger->curve(QStringLiteral("CellVolume"));
        auto *steps = static_cast<ConsolidationOperation *>(operation);
        if (nextGiven || !volume || volume->size() == 0 || steps->currentStep() != steps->model()->stepCount() - 1)
            return;
        const bool due = nextAt >= 0.0
                             ? ConsolidationRun::operatorDue(nextAt, logger->elapsedTime(TestClock::now()).toMinutes())
                             : volume->firstPointTime().msecsTo(QDateTime::currentDateTime()) >= 15000;
        if (due) {
            nextGiven = true;
            say(QStringLiteral("next step"));
            emit control->nextStepRequested();
        }
    });
    if (consolidationView)
        operatorWatch.start();

    QObject::connect(experiment.get(), &ExperimentSequencer::finished, [&] {
        everyTenSeconds.stop();
        operatorWatch.stop();
        QStringList readouts;
        const QList<const char *> names = deviatorView ? QList<const char *>{"lblDisplayVerticalPressure", "lblDisplayVerticalDeform"}
                                                       : QList<const char *>{"lblDisplayCellPressure", "lblDisplayVolumeDeform"};
        for (const char *name : names)
            readouts << view->findChild<ReadoutLabel *>(QLatin1String(name))->text();
        say(QStringLiteral("readouts %1").arg(readouts.join(QStringLiteral(" | "))));
        if (saturationView) {
            say(QStringLiteral("beta %1").arg(view->findChild<ReadoutLabel *>(QStringLiteral("lblDisplayBeta"))->text()));
            const ExperimentData *lineX = logger->curve(QStringLiteral("BetaCoordinatesX"));
            const ExperimentData *lineY = logger->curve(QStringLiteral("BetaCoordinatesY"));
            say(QStringLiteral("b line %1 %2").arg(lineX ? lineX->size() : 0).arg(lineY ? lineY->size() : 0));
            const bool open = view->findChild<QWidget *>(QStringLiteral("groupBox_2"))->isEnabled()
                              || view->findChild<QWidget *>(QStringLiteral("grpAdvancedSaturation"))->isEnabled();
            say(QStringLiteral("settings %1").arg(open ? QStringLiteral("open") : QStringLiteral("greyed")));
        }
        say(QStringLiteral("data %1").arg(logger->relativeFileName()));
        // Every point the consolidation processing holds for the step.
        if (consolidationView) {
            QList<ConsProcRecord> points;
            consolidationView->findChild<ConsolidationProcessor *>()->instance()->experimentData(points);
            for (const ConsProcRecord &point : qAsConst(points))
                say(QStringLiteral("point %1 %2").arg(point.tMin, 0, 'f', 5).arg(point.eps, 0, 'g', 12));
        }
        // The test is over: nothing to resume.
        QFile::remove(QDir(restoreDir).filePath(fileName));
        QFile::remove(QDir(restoreDir).filePath(templateName));
        say(QStringLiteral("finished"));
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
    });
    int messagesSaid = 0;
    QObject::connect(logger->logModel(), &QAbstractItemModel::rowsInserted, [&] {
        const QStringList messages = logMessages(*logger);
        for (; messagesSaid < messages.size(); ++messagesSaid)
            say(QStringLiteral("log ") + messages.at(messagesSaid));
    });
    if (consolidationView) {
        // After the processor's own receiver: the point it has just taken.
        auto *processor = consolidationView->findChild<ConsolidationProcessor *>();
        QObject::connect(logger->curve(QStringLiteral("CellVolumeRelative")), &ExperimentData::pointInserted, [processor] {
            QList<ConsProcRecord> points;
            processor->instance()->experimentData(points);
            if (!points.isEmpty())
                say(QStringLiteral("processed %1").arg(points.last().tMin, 0, 'f', 4));
        });
        auto *steps = static_cast<ConsolidationOperation *>(operation);
        ConsolidationRun::reportResults(
            consolidationView, logger->curve(QStringLiteral("CellVolumeRelative")),
            [steps] { return steps->currentStep(); },
            [logger] { return logger->elapsedTime(TestClock::now()).toMinutes(); });
    }
    const int startAfter = args.indexOf(QStringLiteral("--start-after"));
    if (startAfter > 0)
        QTimer::singleShot(int(args.value(startAfter + 1).toDouble() * 1000), control,
                           [control] { emit control->startRequested(); });
    else
        emit control->startRequested();
    const int result = app.exec();
    view.reset();
    experiment.reset();
    if (record)
        delete record->specimen;
    return result;
}
