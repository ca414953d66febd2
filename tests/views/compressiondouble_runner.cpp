// The double compression panel as a program of its own, for the test that
// kills it while both frames run and starts it again: on the simulated board
// at <port> (a model 5 instrument), the first frame loads its specimen in two
// static steps of 12 s, the second at a constant rate to a small target; data
// files in <data folder>, restore files in <restore folder>. With --restore it
// resumes the restore file it finds there instead and starts both frames as
// the container's automatic start does. It writes "step N" at every step
// change of the first frame, "running 2" when the second frame loads,
// "finished 1" / "finished 2" at each frame's end, "processed <minutes>" with
// the time the first frame's consolidation processing gave each point it
// took, and ends 2.5 s after both have finished, once the restore file is
// gone. --step <s> makes each step of the first frame that long (12 s). With
// --positions-read the resumed record gets the reason the program gives it
// from where the board's drives stand. With --plots it writes, when the
// first frame has finished, every sample of its time plots (printTimeCurves).
// With --plots-at-resume (and --restore) the panel is shown, and at the
// resumed run's first reading of the first frame it writes every sample of
// those plots with the ink drawn at its place, as the operator sees them
// then.
// With --static-kpa the first frame's steps are of those pressures, each
// ended by the operator, and the second frame is not started; it writes
// "step N at T" at every step change of the first frame and its
// "Консолидация" tab's results (see ConsolidationRun.h, which also gives the
// test's clock and the operator's clicks on the first frame's buttons); the
// first frame's "Подвести нагрузочную траверсу к образцу" is then left off,
// or with --adjust on, as the panel offers it.
// Each message of the first frame's log is written as it is logged ("said 1:
// <text>"). It writes "failed 1" when the first frame's run fails, which ends no test:
// the frame waits for the operator. With --start-failed (and --restore) the
// operator clicks the first frame's "Начать" once the resumed frame offers it
// and it writes "start clicked".
// It writes "row R for step N" with the first frame's step table's
// highlighted row shortly after each step change of the first frame (unless
// the next step has begun meanwhile) and, resumed, shortly after the resume
// (N: the step resumed).
//   compressiondouble_runner <port> <data folder> <restore folder> [--restore [--positions-read]] [--step <s>]
//       [--static-kpa P,... [--rate R --clock-origin MS] [--next-at MIN] [--stop-at MIN] [--from-step N] [--adjust]]
//       [--plots] [--plots-at-resume] [--start-failed]

#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "ConsProcInstanceInterface.h"
#include "ConsolidationProcessor.h"
#include "ConsolidationRun.h"
#include "ExperimentData.h"
#include "LogModel.h"
#include "Logger.h"
#include "PlotSamples.h"
#include "Dialogs.h"
#include "RunnerArguments.h"
#include "ExperimentManager.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "RestoreFileNames.h"
#include "RestoreFileReader.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestClock.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <functional>

#include <cstdio>
#include <memory>

using namespace Measurements;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const std::unique_ptr<FastTestClock> clock = ConsolidationRun::testClock(args);
    const QStringList pressures = ConsolidationRun::staticPressures(args);
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SimulatedInstrument simulated(args.at(1));
    takeRunnerArguments(simulated, args);
    simulated.instrument->setType(5);

    std::unique_ptr<ExperimentManager::Experiment> record;
    std::unique_ptr<ExperimentManager::Experiment> secondRecord;
    Specimen first;
    Specimen second;
    SimulatedInstrument::setCompressionSize(&first);
    SimulatedInstrument::setCompressionSize(&second);
    const bool restore = args.contains(QStringLiteral("--restore"));
    const int stepAt = args.indexOf(QStringLiteral("--step"));
    const int stepSeconds = stepAt > 0 ? args.value(stepAt + 1).toInt() : 12;
    if (restore) {
        const QStringList files = RestoreFileNames::listRestoreFiles(args.at(3));
        if (files.isEmpty())
            return 3;
        bool opened = false;
        record.reset(RestoreFileReader(args.at(3)).read(files.first(), &opened));
        if (!record || !record->secondExperiment)
            return 4;
        secondRecord.reset(record->secondExperiment);
    }
    QJsonObject json;
    auto *experiment = new CompressionDoubleExperiment(simulated.instrument.get(),
                                                       record && record->specimen ? record->specimen : &first,
                                                       secondRecord && secondRecord->specimen ? secondRecord->specimen
                                                                                              : &second,
                                                       &json);
    experiment->setExperimentType(20);
    experiment->setExperimentTypeFirst(20);
    experiment->setExperimentTypeSecond(20);
    auto *view = new CompressionDoubleExperimentView(experiment, 1, &json, nullptr);

    if (restore) {
        view->setAutoStart(true);
        takeResumeReason(args, simulated.instrument.get(), record.get());
        view->setRestoredState(record.get());
    } else if (!pressures.isEmpty()) {
        for (const QString &pressure : pressures) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(pressure.toDouble());
            step.criterion = StepCells::Manual;
            experiment->firstLoadingOperation()->model()->addStep(step);
        }
        if (!args.contains(QStringLiteral("--adjust")))
            view->findChild<QCheckBox *>(QStringLiteral("chkAdjustFirst"))->setChecked(false);
    } else {
        for (int i = 0; i < 2; ++i) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(20.0 * (i + 1));
            step.criterion = StepCells::Duration;
            step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, stepSeconds);
            experiment->firstLoadingOperation()->model()->addStep(step);
        }
        view->findChild<QComboBox *>(QStringLiteral("cmb_secondCompressionType"))->setCurrentIndex(1);
        KinematicLoadingModel *kinematic = experiment->secondKinematicCompressionOperation()->model();
        kinematic->setData(kinematic->index(0, 0), 0.3);
        kinematic->setData(kinematic->index(0, 1), StepCells::weighted(0, 0.1));
        for (const char *box : {"chkAdjustFirst", "chkAdjustSecond"})
            view->findChild<QCheckBox *>(QLatin1String(box))->setChecked(false);
    }
    QObject::connect(experiment->firstLoadingOperation(), &StaticLoadingOperation::currentStepChanged,
                     [](int step) { say(QStringLiteral("step %1").arg(step)); });
    // The first frame's step table as the operator sees it, once it has
    // caught up with a step change (and with the resume).
    auto *table = view->findChild<QWidget *>(QStringLiteral("wgtFirstStaticEditor"))
                      ->findChild<QTableView *>(QStringLiteral("stepView"));
    StaticLoadingOperation *firstLoading = experiment->firstLoadingOperation();
    auto reportRow = [table](int step, std::function<bool()> current) {
        QTimer::singleShot(200, table, [table, step, current] {
            // A step that has already given way to the next one is not reported.
            if (current())
                say(QStringLiteral("row %1 for step %2").arg(table->currentIndex().row()).arg(step));
        });
    };
    QObject::connect(firstLoading, &StaticLoadingOperation::currentStepChanged, table, [reportRow, firstLoading](int step) {
        reportRow(step, [firstLoading, step] { return firstLoading->currentStep() == step; });
    });
    if (record && record->state == 2) {
        // Before its start the resumed run stands before the record's step.
        const int resumed = record->step;
        reportRow(resumed, [firstLoading, resumed] { return firstLoading->currentStep() <= resumed; });
    }
    QObject::connect(experiment->secondKinematicCompressionOperation(), &AbstractOperation::started,
                     [] { say(QStringLiteral("running 2")); });
    // Queued, after the processor's own receiver: the point it has just
    // taken. The first frame's processor is the first one the panel made.
    const QList<ConsolidationProcessor *> processors = view->findChildren<ConsolidationProcessor *>();
    if (!processors.isEmpty()) {
        QPointer<ConsolidationProcessor> processor = processors.first();
        QObject::connect(
            experiment->logger()->curve(QStringLiteral("VerticalDeformRelative")), &ExperimentData::pointInserted,
            view,
            [processor] {
                QList<ConsProcRecord> points;
                if (processor)
                    processor->instance()->experimentData(points);
                if (!points.isEmpty())
                    say(QStringLiteral("processed %1").arg(points.last().tMin, 0, 'f', 4));
            },
            Qt::QueuedConnection);
    }
    if (restore && args.contains(QStringLiteral("--plots-at-resume"))) {
        view->findChild<QTabWidget *>(QStringLiteral("tabCompression"))->setCurrentIndex(0);
        view->resize(1280, 860);
        view->show();
        // Connected after the plotted series' own receiver: the reading is
        // on the curve.
        auto printed = std::make_shared<bool>(false);
        QObject::connect(experiment->logger()->curve(QStringLiteral("VerticalDeformRelative")),
                         &ExperimentData::pointInserted, view, [view, printed] {
                             if (*printed)
                                 return;
                             *printed = true;
                             printTimeCurves(view->findChild<QWidget *>(QStringLiteral("tabWidgetFirst")), true);
                         });
    }
    if (!pressures.isEmpty()) {
        QWidget *firstButtons = view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"));
        Logger *logger = experiment->logger();
        const auto minutes = [logger] { return logger->elapsedTime(TestClock::now()).toMinutes(); };
        StaticLoadingOperation *loading = experiment->firstLoadingOperation();
        QObject::connect(loading, &StaticLoadingOperation::currentStepChanged,
                         [minutes](int step) { ConsolidationRun::announceStep(step, minutes()); });
        QObject::connect(loading, &StaticLoadingOperation::currentStepChanged, ConsolidationRun::stallHook(args));
        ConsolidationRun::reportResults(view, logger->curve(QStringLiteral("VerticalDeformRelative")),
                                        [loading] { return loading->currentStep(); }, minutes);
        ConsolidationRun::clickNextAndStop(firstButtons, args, minutes);
    }
    // A test of the first frame alone ends with it.
    int finished = pressures.isEmpty() ? 0 : 1;
    const bool plots = args.contains(QStringLiteral("--plots"));
    QObject::connect(experiment, &AbstractDoubleExperiment::failed, [] { say(QStringLiteral("failed 1")); });
    // Each message of the first frame's log as it is logged, its text only.
    if (LogModel *messages = experiment->logger()->logModel()) {
        QObject::connect(messages, &QAbstractItemModel::rowsInserted, view,
                         [messages](const QModelIndex &, int firstRow, int lastRow) {
                             for (int row = firstRow; row <= lastRow; ++row)
                                 say(QStringLiteral("said 1: %1").arg(messages->index(row, 2).data().toString()));
                         });
    }
    auto onFinished = [&app, &finished, view, plots, experiment](int frame) {
        say(QStringLiteral("finished %1").arg(frame));
        // A failed frame waits for the operator: its test is not over.
        if (frame == 1 && experiment->hasFailed())
            return;
        if (plots && frame == 1)
            printTimeCurves(view->findChild<QWidget *>(QStringLiteral("tabWidgetFirst")));
        if (++finished == 2)
            QTimer::singleShot(2500, &app, &QCoreApplication::quit);
    };
    QObject::connect(experiment, &AbstractDoubleExperiment::finished, [&] { onFinished(1); });
    QObject::connect(experiment, &AbstractDoubleExperiment::finishedSecond, [&] { onFinished(2); });
    if (restore && args.contains(QStringLiteral("--start-failed"))) {
        auto *start = view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"))
                          ->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
        auto *offered = new QTimer(view);
        QObject::connect(offered, &QTimer::timeout, view, [start, offered] {
            if (start->isHidden() || !start->isEnabled())
                return;
            offered->stop();
            say(QStringLiteral("start clicked"));
            start->click();
        });
        view->show();
        offered->start(500);
    }
    if (!restore) {
        const bool both = pressures.isEmpty();
        QTimer::singleShot(0, [view, both] {
            view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"))
                ->findChild<QPushButton *>(QStringLiteral("btnLeftStart"))
                ->click();
            if (both)
                view->findChild<QWidget *>(QStringLiteral("wgtSecondControlButtons"))
                ->findChild<QPushButton *>(QStringLiteral("btnLeftStart"))
                ->click();
        });
    }
    const int result = app.exec();
    delete view;
    delete experiment;
    if (record)
        delete record->specimen;
    if (secondRecord)
        delete secondRecord->specimen;
    return result;
}
