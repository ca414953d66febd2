// The double compression test as the operator sets it up and the program
// resumes it, as a program of its own for the test that kills it: an
// instrument tab (ExperimentContainer) on the simulated board at <port>, a
// model 5 instrument, data files in <data folder>, restore files in <restore
// folder>.
//
// A new test: "Двойная компрессия" in the tab's menu, the first specimen's
// lab number "G1-A" typed in the editor and its test set up by the wizard
// ("Автоматический расчёт параметров испытания...", every page taken as it
// comes), the second specimen entered by hand as "G2-B", 25 × 71.4 mm; the
// second frame gets one static step of 30 kPa held 10 min, and "Начать" is
// pressed on both frames. It writes "running <frame>" as a frame's loading
// starts.
//
// With --resume it finds the restore file as the program does: the store of
// unfinished experiments scans the folder, and a new tab resumes the record
// with its automatic start. It writes "resumed" once the panel is built, or
// "not offered" when the store offers nothing, and "running <frame>" again.
// With --start-second as well, "Начать" of the second frame is pressed once
// the first frame's loading goes on and the button is open.
//
// Either way it writes "file <frame> <data file below the data folder>" when
// a frame's loading starts, "finished 2" at the second frame's end, and
// follows the hold of a board's restart as HoldFollower says (--end-held).
//
// With --frozen the test is the frozen-soil one ("Двойная компрессия
// мёрзлых грунтов"); --thawing ticks the first frame's "Оттаивание" and
// gives its frozen step a duration of <s> seconds and its last step 2 s;
// --first-only starts the first frame alone. Then it writes "step 1 <n>
// <minutes>" at each step of the first frame (once the panel has recorded
// it), "box <title> <minutes>" for each message box (answered OK), the
// minutes being the first frame's test time, and, once the first frame has
// finished, "finished 1" and "second editable <0|1>" (the second frame's
// programme and start button open to the operator). A resumed run presses
// "Следующая ступень" when the thawing step begins.
//
// With --end-second the second frame's "Перевести нагрузочную траверсу в
// исходное положение" is ticked before the start, and its "Завершить"
// pressed two seconds after its loading starts. Either way it writes
// "parking 2" when the second frame's parking starts, and "loaded 2 <kPa>
// <kPa>" at its end: the second frame's first vertical pressure read since
// the start (or the resume), and the highest read after it.
//   doubleoperator_runner <port> <data folder> <restore folder> [--resume]
//                         [--start-second] [--frozen] [--thawing <s>] [--first-only] [--end-held box|panel]
//                         [--end-second]

#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "CompressionViews.h"
#include "Dialogs.h"
#include "HoldFollower.h"
#include "RunnerArguments.h"
#include "ExperimentContainer.h"
#include "ExperimentManager.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatedInstrument.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestClock.h"
#include "WizardRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using namespace Measurements;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The first frame's test time, minutes; -1 before its logger is known.
QPointer<Logger> firstLogger;

QString testTime()
{
    return QString::number(firstLogger ? firstLogger->elapsedTime(TestClock::now()).toMinutes() : -1.0, 'f', 4);
}

SimpleSpecimenEditor *editorOf(ExperimentContainer *container)
{
    const QList<SimpleSpecimenEditor *> editors = container->findChildren<SimpleSpecimenEditor *>();
    return editors.size() == 1 ? editors.first() : nullptr;
}

QPushButton *startButton(QWidget *view, const char *controls)
{
    return view->findChild<QWidget *>(QLatin1String(controls))
        ->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
}

// The first frame's steps and end, and what the second frame offers then.
void followFirst(CompressionDoubleExperiment *experiment, QWidget *view, bool pressNextWhenThawing)
{
    QObject::connect(experiment->firstLoadingOperation(), &StaticLoadingOperation::currentStepChanged, view,
                     [view, pressNextWhenThawing](int step) {
                         // After the panel has taken the step into its restore file.
                         QTimer::singleShot(0, view, [view, step, pressNextWhenThawing] {
                             say(QStringLiteral("step 1 %1 %2").arg(step).arg(testTime()));
                             if (pressNextWhenThawing && step == 1)
                                 view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"))
                                     ->findChild<QPushButton *>(QStringLiteral("btnMiddleNext"))
                                     ->click();
                         });
                     });
    QObject::connect(experiment, &AbstractDoubleExperiment::finished, view, [view] {
        // After the panel's own handlers of the end.
        QTimer::singleShot(0, view, [view] {
            say(QStringLiteral("finished 1"));
            const bool editable = view->findChild<QGroupBox *>(QStringLiteral("grpEditorSecond"))->isEnabled()
                                  && startButton(view, "wgtSecondControlButtons")->isEnabled()
                                  && startButton(view, "wgtSecondControlButtons")->isVisible();
            say(QStringLiteral("second editable %1").arg(editable ? 1 : 0));
        });
    });
}

// "running" and "file" lines of both frames, the second frame's end and the
// hold of a board's restart.
void follow(CompressionDoubleExperiment *experiment, QWidget *view, const QStringList &args)
{
    // The second frame's first pressure read since this program began, and the highest after it.
    auto *read = new QList<double>{qQNaN(), 0.0};
    QObject::connect(experiment->processVariablesSecond(), &ProcessVariables::shearPressureChanged, view,
                     [read](Pressure pressure) {
                         if (!pressure.isValid())
                             return;
                         if (qIsNaN(read->at(0)))
                             (*read)[0] = pressure.toKilopascals();
                         else
                             (*read)[1] = std::max(read->at(1), pressure.toKilopascals());
                     });
    QObject::connect(experiment, &AbstractDoubleExperiment::finishedSecond, view, [read] {
        say(QStringLiteral("loaded 2 %1 %2").arg(read->at(0), 0, 'f', 2).arg(read->at(1), 0, 'f', 2));
        say(QStringLiteral("finished 2"));
    });
    if (AbstractOperation *parking =
            experiment->finishingSecondOperations().value(CompressionDoubleExperiment::Parking))
        QObject::connect(parking, &AbstractOperation::started, [] { say(QStringLiteral("parking 2")); });
    HoldFollower::follow(experiment->restartWatch(), view, args, [view] {
        QList<QPushButton *> stops;
        for (const char *controls : {"wgtFirstControlButtons", "wgtSecondControlButtons"})
            stops << view->findChild<QWidget *>(QLatin1String(controls))
                         ->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
        return stops;
    });
    QObject::connect(experiment->firstLoadingOperation(), &AbstractOperation::started, [experiment] {
        say(QStringLiteral("file 1 ") + experiment->logger()->relativeFileName());
        say(QStringLiteral("running 1"));
    });
    QObject::connect(experiment->secondLoadingOperation(), &AbstractOperation::started, [experiment] {
        say(QStringLiteral("file 2 ") + experiment->loggerSecond()->relativeFileName());
        say(QStringLiteral("running 2"));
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
    SimulatedInstrument simulated(args.at(1));
    takeRunnerArguments(simulated, args);
    Instrument *instrument = simulated.instrument.get();
    instrument->setType(5);
    registerCompressionViews();
    // The wizard is walked through as it comes; every other box is answered yes.
    QList<int> pages;
    const Dialogs::DialogResponder wizard = WizardRig::responder(WizardRig::walkThrough(&pages));
    Dialogs::setResponder([](const Dialogs::Request &request) {
        if (request.kind == Dialogs::Kind::Information)
            say(QStringLiteral("box %1 %2").arg(request.title, testTime()));
        return request.kind == Dialogs::Kind::Information ? Dialogs::Ok : Dialogs::Yes;
    });
    const bool frozen = args.contains(QStringLiteral("--frozen"));
    const int thawingAt = args.indexOf(QStringLiteral("--thawing"));
    const double frozenSeconds = thawingAt > 0 ? args.value(thawingAt + 1).toDouble() : 0.0;
    const bool firstOnly = args.contains(QStringLiteral("--first-only"));
    Dialogs::setDialogResponder(wizard);

    auto *container = new ExperimentContainer(instrument, nullptr);
    container->resize(1200, 800);
    container->show();
    if (args.contains(QStringLiteral("--resume"))) {
        ExperimentManager *store = ExperimentManager::instance();
        store->setInstrumentLookup([instrument](const QString &name) {
            return name == instrument->name() ? instrument : nullptr;
        });
        store->scan();
        ExperimentManager::Experiment found = store->checkForUnfinished(instrument->name());
        if (!found.unfinished) {
            say(QStringLiteral("not offered"));
            return 3;
        }
        container->setAutoStart(true);
        container->autoResumeRequested(&found);
        auto *experiment = qobject_cast<CompressionDoubleExperiment *>(container->experimentObject());
        if (!experiment)
            return 4;
        auto *view = container->findChild<CompressionDoubleExperimentView *>();
        follow(experiment, view, args);
        firstLogger = experiment->logger();
        view->setDelayScale(0.1);
        followFirst(experiment, view, true);
        if (args.contains(QStringLiteral("--start-second"))) {
            QObject::connect(experiment->firstLoadingOperation(), &AbstractOperation::started, view, [view] {
                static bool pressed = false;
                if (pressed)
                    return;
                pressed = true;
                auto *poll = new QTimer(view);
                QObject::connect(poll, &QTimer::timeout, view, [view, poll] {
                    QPushButton *start = startButton(view, "wgtSecondControlButtons");
                    if (!start->isEnabled() || !start->isVisible())
                        return;
                    poll->deleteLater();
                    start->click();
                });
                poll->start(100);
            });
        }
        say(QStringLiteral("resumed"));
    } else {
        container
            ->findChild<QPushButton *>(frozen ? QStringLiteral("btnHugeDoubleFrozenCompression")
                                              : QStringLiteral("btnHugeDoubleCompression"))
            ->click();
        SimpleSpecimenEditor *first = editorOf(container);
        if (!first) {
            say(QStringLiteral("no first editor"));
            return 5;
        }
        first->findChild<QLineEdit *>(QStringLiteral("lineId"))->setText(QStringLiteral("G1-A"));
        first->findChild<QPushButton *>(QStringLiteral("btnHugeReady_2"))->click();
        // The first editor goes with the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SimpleSpecimenEditor *second = editorOf(container);
        if (!second || second == first) {
            say(QStringLiteral("no second editor after the wizard's pages %1").arg(pages.size()));
            return 6;
        }
        second->findChild<QLineEdit *>(QStringLiteral("lineId"))->setText(QStringLiteral("G2-B"));
        second->findChild<QDoubleSpinBox *>(QStringLiteral("spinSpecimenHeight"))->setValue(25.0);
        second->findChild<QDoubleSpinBox *>(QStringLiteral("spinSpecimenDiameter"))->setValue(71.4);
        second->findChild<QPushButton *>(QStringLiteral("btnHugeReady"))->click();
        auto *experiment = qobject_cast<CompressionDoubleExperiment *>(container->experimentObject());
        if (!experiment) {
            say(QStringLiteral("no experiment"));
            return 7;
        }
        SteppedLoadingModel::Step step;
        step.pressure = Pressure::fromKilopascals(30.0);
        step.criterion = StepCells::Duration;
        step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 10, 0);
        experiment->secondLoadingOperation()->model()->addStep(step);
        auto *view = container->findChild<CompressionDoubleExperimentView *>();
        follow(experiment, view, args);
        view->setDelayScale(0.1);
        firstLogger = experiment->logger();
        followFirst(experiment, view, false);
        if (thawingAt > 0) {
            view->findChild<QCheckBox *>(QStringLiteral("chkThawingFirst"))->click();
            SteppedLoadingModel *model = experiment->firstLoadingOperation()->model();
            SteppedLoadingModel::Step frozenStep = model->step(0);
            frozenStep.pressure = Pressure::fromKilopascals(30.0);
            frozenStep.criterion = StepCells::Duration;
            frozenStep.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, frozenSeconds);
            model->setStep(0, frozenStep);
            SteppedLoadingModel::Step last = model->step(2);
            last.criterion = StepCells::Duration;
            last.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 2);
            model->setStep(2, last);
        }
        if (args.contains(QStringLiteral("--end-second"))) {
            view->findChild<QCheckBox *>(QStringLiteral("chkParkLoadSecond"))->click();
            QObject::connect(experiment->secondLoadingOperation(), &AbstractOperation::started, view, [view] {
                QTimer::singleShot(2000, view, [view] {
                    view->findChild<QWidget *>(QStringLiteral("wgtSecondControlButtons"))
                        ->findChild<QPushButton *>(QStringLiteral("btnRightStop"))
                        ->click();
                });
            });
        }
        QTimer::singleShot(0, [view, firstOnly] {
            startButton(view, "wgtFirstControlButtons")->click();
            if (!firstOnly)
                startButton(view, "wgtSecondControlButtons")->click();
        });
    }
    const int result = app.exec();
    delete container;
    return result;
}
