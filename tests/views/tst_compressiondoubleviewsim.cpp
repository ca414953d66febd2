// The double compression panel on the simulated board of a model 5
// instrument, as the operator drives it: the first frame loads its specimen in
// two short static steps, the second at a constant rate to a small target,
// both started from their own "Начать"; the readouts and curves move, each
// frame writes its own data file, and the one restore file with the frames'
// companions goes two seconds after the last frame has finished. After
// "Сброс эксперимента" a new test on a frame counts its time from its own
// start, also after a test that a restart of the board held and the operator
// ended.

#include "BoxRecorder.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "DecoratedPlot.h"
#include "DataRows.h"
#include "Dialogs.h"
#include "DoubleFrameRig.h"
#include "ExperimentChain.h"
#include "ExperimentData.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "PanelBox.h"
#include "ReadoutLabel.h"
#include "SettingsManager.h"
#include "SimulatedInstrument.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "SpecimenResetDialog.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "TestSupport.h"
#include "TipRecorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <memory>

using namespace Measurements;
using DataRows::rowTimes;
using DataRows::wholeRows;
using TestSupport::SimulatorFixture;

namespace {

const QStringList BoardOptions{"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"};

struct Rig : DoubleFrameRig
{
    using DoubleFrameRig::DoubleFrameRig;
    QStringList restoreFiles() const { return QDir(restoreDir).entryList(QDir::Files); }
    template <typename T>
    T *child(const char *name) const
    {
        return view->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *controls, const char *name) const
    {
        return child<QWidget>(controls)->findChild<QPushButton *>(QLatin1String(name));
    }
};

// "Сброс эксперимента" on the first frame once the test has ended, then a
// specimen entered by hand ("Локальный запуск") with its laboratory number.
void newSpecimen(Rig &rig, const QString &id)
{
    QPushButton *reset = rig.button("wgtFirstControlButtons", "btnTouchRedNull");
    QTRY_VERIFY_WITH_TIMEOUT(!reset->isHidden(), 30000);
    QTest::mouseClick(reset, Qt::LeftButton);
    auto *dialog = rig.view->findChild<SpecimenResetDialog *>();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnHugeManual")), Qt::LeftButton);
    auto *editor = dialog->findChild<SimpleSpecimenEditor *>();
    QVERIFY(editor);
    QTest::keyClicks(editor->findChild<QLineEdit *>(QStringLiteral("lineId")), id);
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rig.experiment->specimen() != &rig.first, 15000);
}

} // namespace

class TestCompressionDoubleViewSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void bothFramesRunFromTheirButtons();
    void newTestAfterResetStartsAtZero();
    void newTestAfterARestartRuns();
    void startClickedAtOnceAfterTheNewSpecimen();
    void runningFrameKeepsItsStepsWhenTheOtherEnds_data();
    void runningFrameKeepsItsStepsWhenTheOtherEnds();

private:
    SimulatorFixture m_simulator;
};

void TestCompressionDoubleViewSim::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a test held at its end) is not the next case's to zero under.
void TestCompressionDoubleViewSim::init()
{
    QVERIFY2(m_simulator.start(BoardOptions, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestCompressionDoubleViewSim::bothFramesRunFromTheirButtons()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    // The first frame: two static steps of ten seconds.
    SteppedLoadingModel *steps = rig.experiment->firstLoadingOperation()->model();
    for (double kpa : {20.0, 40.0}) {
        SteppedLoadingModel::Step step;
        step.pressure = Pressure::fromKilopascals(kpa);
        step.criterion = StepCells::Duration;
        step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 10);
        steps->addStep(step);
    }
    // The second frame: a constant rate to a short target.
    rig.child<QComboBox>("cmb_secondCompressionType")->setCurrentIndex(1);
    KinematicLoadingModel *kinematic = rig.experiment->secondKinematicCompressionOperation()->model();
    kinematic->setData(kinematic->index(0, 0), 2.0);
    kinematic->setData(kinematic->index(0, 1), StepCells::weighted(0, 0.05));
    for (const char *box : {"chkAdjustFirst", "chkAdjustSecond"})
        rig.child<QCheckBox>(box)->setChecked(false);

    auto *deformFirst = rig.child<ReadoutLabel>("lblDisplayDeformFirst");
    auto *deformSecond = rig.child<ReadoutLabel>("lblDisplayDeformSecond");
    const QString placeholderFirst = deformFirst->text();
    const QString placeholderSecond = deformSecond->text();
    QSignalSpy finishedFirst(rig.experiment.get(), &AbstractDoubleExperiment::finished);
    QSignalSpy finishedSecond(rig.experiment.get(), &AbstractDoubleExperiment::finishedSecond);
    QElapsedTimer clock;
    clock.start();

    QTest::mouseClick(rig.button("wgtFirstControlButtons", "btnLeftStart"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.view->restoreFileName().isEmpty(), 15000);
    const QString restoreFile = rig.view->restoreFileName();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(restoreFile), 15000);
    QTest::mouseClick(rig.button("wgtSecondControlButtons", "btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.experiment->stateSecond()) > 0, true, 15000);
    // One file for both frames: the second start keeps its name.
    QCOMPARE(rig.view->restoreFileName(), restoreFile);

    QTRY_VERIFY_WITH_TIMEOUT(deformFirst->text() != placeholderFirst, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(deformSecond->text() != placeholderSecond, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.experiment->logger()->curve(QStringLiteral("VerticalDeformRelative"))->size() > 3,
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.experiment->loggerSecond()->curve(QStringLiteral("VerticalDeformRelative"))->size() > 3, 30000);
    // Both companions while both frames run.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(rig.restoreDir).filePath(rig.view->companionName(0))), 12000);
    QVERIFY(QFile::exists(QDir(rig.restoreDir).filePath(rig.view->companionName(1))));

    QVERIFY(finishedFirst.count() > 0 || finishedFirst.wait(60000 - int(clock.elapsed())));
    QVERIFY(finishedSecond.count() > 0 || finishedSecond.wait(60000 - int(clock.elapsed())));
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    const QString first = rig.simulated.dataFilePath(rig.experiment->logger()->relativeFileName());
    const QString second = rig.simulated.dataFilePath(rig.experiment->loggerSecond()->relativeFileName());
    QVERIFY2(first.contains(QStringLiteral("-D1")), qPrintable(first));
    QVERIFY2(second.contains(QStringLiteral("-D2")), qPrintable(second));
    QVERIFY(wholeRows(first) > 5);
    QVERIFY(wholeRows(second) > 3);
    QTRY_COMPARE_WITH_TIMEOUT(rig.restoreFiles(), QStringList(), 15000);
}

// A test of one static step on the first frame runs to its end; the
// operator presses "Сброс эксперимента", enters a new specimen and starts
// again: the new test's data file counts its time from the new start, as the
// first test's did.
void TestCompressionDoubleViewSim::newTestAfterResetStartsAtZero()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    BoxRecorder boxes(Dialogs::Yes);
    SteppedLoadingModel *steps = rig.experiment->firstLoadingOperation()->model();
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(20.0);
    step.criterion = StepCells::Duration;
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 8);
    steps->addStep(step);
    QCheckBox *adjust = rig.child<QCheckBox>("chkAdjustFirst");
    if (adjust->isChecked())
        QTest::mouseClick(adjust, Qt::LeftButton);
    QVERIFY(!adjust->isChecked());
    // The frame parks at the end, so the new test finds no load left on its
    // specimen (one left would refuse its zero).
    QCheckBox *park = rig.child<QCheckBox>("chkParkLoadFirst");
    if (!park->isChecked())
        QTest::mouseClick(park, Qt::LeftButton);
    QVERIFY(park->isChecked());
    QSignalSpy finished(rig.experiment.get(), &AbstractDoubleExperiment::finished);

    QPushButton *start = rig.button("wgtFirstControlButtons", "btnLeftStart");
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 90000);
    const QString firstFile = rig.simulated.dataFilePath(rig.experiment->logger()->relativeFileName());
    const QList<double> firstTimes = rowTimes(TestSupport::readFile(firstFile));
    QVERIFY2(firstTimes.size() > 3, qPrintable(firstFile));

    newSpecimen(rig, QStringLiteral("G2"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!start->isHidden(), 15000);
    // The new specimen gets its programme: the reset cleared the table.
    rig.experiment->firstLoadingOperation()->model()->addStep(step);

    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 90000);
    const QString secondFile = rig.simulated.dataFilePath(rig.experiment->logger()->relativeFileName());
    QVERIFY2(secondFile != firstFile, qPrintable(secondFile));
    const QList<double> times = rowTimes(TestSupport::readFile(secondFile));
    QVERIFY2(times.size() > 3, qPrintable(secondFile));
    // Both begin the same way; a few seconds either way for a busy machine.
    const double slack = 5.0 / 60.0;
    QVERIFY2(times.first() <= firstTimes.first() + slack,
             qPrintable(QStringLiteral("first row at %1 min, the first test's at %2 min")
                            .arg(times.first())
                            .arg(firstTimes.first())));
    QVERIFY2(times.last() <= firstTimes.last() + slack,
             qPrintable(QStringLiteral("last row at %1 min, the first test's at %2 min")
                            .arg(times.last())
                            .arg(firstTimes.last())));
}

// A light step on the first frame is under way when the board restarts; the
// operator ends the held test in the restart's box ("Завершить"), presses
// "Сброс эксперимента", enters a new specimen and starts a test of one timed
// step: it runs its step and writes its rows to its end (the hold does not
// outlive the test it held).
void TestCompressionDoubleViewSim::newTestAfterARestartRuns()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    BoxRecorder boxes(Dialogs::Yes);
    // The duty the container gives every panel it builds.
    PanelBox::followBoardRestarts(rig.view.get(), rig.experiment.get());
    SteppedLoadingModel::Step light;
    light.pressure = Pressure::fromKilopascals(2.0);
    rig.experiment->firstLoadingOperation()->model()->addStep(light);
    QCheckBox *adjust = rig.child<QCheckBox>("chkAdjustFirst");
    if (adjust->isChecked())
        QTest::mouseClick(adjust, Qt::LeftButton);
    QVERIFY(!adjust->isChecked());
    QSignalSpy finished(rig.experiment.get(), &AbstractDoubleExperiment::finished);
    QPushButton *start = rig.button("wgtFirstControlButtons", "btnLeftStart");
    QTest::mouseClick(start, Qt::LeftButton);
    const auto rows = [&rig] {
        return wholeRows(rig.simulated.dataFilePath(rig.experiment->logger()->relativeFileName()));
    };
    QTRY_VERIFY_WITH_TIMEOUT(rig.experiment->state() == ExperimentChain::State::Running && rows() >= 2, 90000);

    QVERIFY(m_simulator.restartBoard(0.5));
    const auto restartBox = [&rig]() -> QMessageBox * {
        for (QMessageBox *box : rig.view->findChildren<QMessageBox *>()) {
            if (box->isVisible() && box->findChild<QPushButton *>(QStringLiteral("btnRestartEnd")))
                return box;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(restartBox(), 60000);
    QTest::mouseClick(restartBox()->findChild<QPushButton *>(QStringLiteral("btnRestartEnd")), Qt::LeftButton);
    // The restarted board's force sensor reads from no zero, and what it
    // reads depends on where the restart caught the frame: the frame's
    // settings count a contact force under which the new test's zero is
    // taken, so that the new test runs whatever the sensor shows.
    rig.simulated.instrument->units().loadFrame->unitConfig()->friction = Force::fromNewtons(400.0);
    newSpecimen(rig, QStringLiteral("G3"));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!start->isHidden(), 15000);
    SteppedLoadingModel::Step timed = light;
    timed.criterion = StepCells::Duration;
    timed.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 8);
    rig.experiment->firstLoadingOperation()->model()->addStep(timed);
    const int endsBefore = finished.count();
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(finished.count() == endsBefore + 1, qPrintable(boxes.texts().join(QLatin1Char('\n'))),
                              120000);
    QVERIFY2(rows() > 3, qPrintable(QString::number(rows())));
}

// The operator chooses the new specimen and clicks "Начать" at once, before
// anything else happens on the panel: the row is ready as soon as the
// specimen is chosen, "Начать" is refused for the empty programme with its
// reason and leaves nothing to finish; with a step entered the next click at
// once runs the new test, whose programme, file and plots stay its own to
// its end.
void TestCompressionDoubleViewSim::startClickedAtOnceAfterTheNewSpecimen()
{
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    BoxRecorder boxes(Dialogs::Yes);
    TestSupport::TipRecorder tips(TestSupport::TipRecorder::Answer::ByItself);
    SteppedLoadingModel::Step step;
    step.pressure = Pressure::fromKilopascals(20.0);
    step.criterion = StepCells::Duration;
    // Long enough for several rows even where a busy machine reads slowly.
    step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, 20);
    rig.experiment->firstLoadingOperation()->model()->addStep(step);
    for (const char *box : {"chkAdjustFirst", "chkParkLoadFirst"}) {
        QCheckBox *check = rig.child<QCheckBox>(box);
        // No adjustment; parked at the end, so the next zero finds no load.
        if (check->isChecked() != (QByteArray(box) == "chkParkLoadFirst"))
            QTest::mouseClick(check, Qt::LeftButton);
    }
    QSignalSpy started(rig.experiment.get(), &AbstractDoubleExperiment::started);
    QSignalSpy finished(rig.experiment.get(), &AbstractDoubleExperiment::finished);
    QPushButton *start = rig.button("wgtFirstControlButtons", "btnLeftStart");
    QPushButton *stop = rig.button("wgtFirstControlButtons", "btnRightStop");
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 90000);
    const QString firstFile = rig.simulated.dataFilePath(rig.experiment->logger()->relativeFileName());

    newSpecimen(rig, QStringLiteral("G5"));
    if (QTest::currentTestFailed())
        return;
    // At once: the row is the new test's.
    QVERIFY(!start->isHidden());
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isHidden());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(rig.experiment->firstLoadingOperation()->model()->stepCount(), 0);
    tips.clear();
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!tips.tips().isEmpty(), 15000);
    QVERIFY2(tips.tips().last().tip.text.contains(QStringLiteral("Не задано ни одной ступени нагружения")),
             qPrintable(tips.tips().last().tip.text));
    QCOMPARE(started.count(), 1);
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());

    // The step entered, "Начать" at once again.
    rig.experiment->firstLoadingOperation()->model()->addStep(step);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 30000);
    QVERIFY(stop->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 90000);
    QCOMPARE(rig.experiment->firstLoadingOperation()->model()->stepCount(), 1);
    const QString secondFile = rig.simulated.dataFilePath(rig.experiment->logger()->relativeFileName());
    QVERIFY2(secondFile != firstFile, qPrintable(secondFile));
    const int rows = wholeRows(secondFile);
    QVERIFY2(rows > 3, qPrintable(QString::number(rows)));
    // The time plot of the first frame draws the new test's points.
    const QList<DecoratedPlot *> plots = rig.child<QWidget>("tabWidgetFirst")->findChildren<DecoratedPlot *>();
    QVERIFY(!plots.isEmpty());
    int drawn = 0;
    for (DecoratedPlot *plot : plots) {
        for (QwtPlotItem *item : plot->plot()->itemList(QwtPlotItem::Rtti_PlotCurve))
            drawn = qMax(drawn, int(static_cast<QwtPlotCurve *>(item)->dataSize()));
    }
    QVERIFY2(drawn > 3, qPrintable(QString::number(drawn)));
}

// Both frames run static programmes of long steps, each started from its
// own "Начать"; the operator ends one frame with its "Завершить". The other
// frame runs on and keeps what the operator steps it with: "Следующая
// ступень" and its programme's buttons stay offered, and its next step is
// taken at a click.
void TestCompressionDoubleViewSim::runningFrameKeepsItsStepsWhenTheOtherEnds_data()
{
    QTest::addColumn<int>("ended");
    QTest::newRow("second frame ended, first runs") << 1;
    QTest::newRow("first frame ended, second runs") << 0;
}

void TestCompressionDoubleViewSim::runningFrameKeepsItsStepsWhenTheOtherEnds()
{
    QFETCH(int, ended);
    const int running = 1 - ended;
    Rig rig(m_simulator.portName());
    QVERIFY(rig.simulated.isValid());
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    for (StaticLoadingOperation *loading :
         {rig.experiment->firstLoadingOperation(), rig.experiment->secondLoadingOperation()}) {
        for (double kpa : {20.0, 40.0, 60.0}) {
            SteppedLoadingModel::Step step;
            step.pressure = Pressure::fromKilopascals(kpa);
            step.criterion = StepCells::Duration;
            step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 30, 0);
            loading->model()->addStep(step);
        }
    }
    for (const char *box : {"chkAdjustFirst", "chkAdjustSecond"})
        rig.child<QCheckBox>(box)->setChecked(false);
    const char *controls[] = {"wgtFirstControlButtons", "wgtSecondControlButtons"};
    const char *editors[] = {"wgtFirstStaticEditor", "wgtSecondStaticEditor"};
    StaticLoadingOperation *runningLoading =
        running == 0 ? rig.experiment->firstLoadingOperation() : rig.experiment->secondLoadingOperation();
    const auto state = [&rig](int frame) {
        return int(frame == 0 ? rig.experiment->state() : rig.experiment->stateSecond());
    };
    // What of the running frame the operator cannot press.
    const auto notOffered = [&] {
        QStringList off;
        QPushButton *next = rig.button(controls[running], "btnMiddleNext");
        if (!next->isVisible() || !next->isEnabled())
            off << next->text();
        for (const char *name :
             {"btnLeftStepAdd", "btnMiddleStepRemove", "btnMiddleStepUp", "btnRightStepDown", "btnDuplicateStep"}) {
            QPushButton *button = rig.button(editors[running], name);
            if (!button->isEnabled())
                off << button->text();
        }
        return off.join(QStringLiteral(", "));
    };
    // The operator's click on a frame's tab.
    const auto showFrame = [&rig](int frame) {
        QTabBar *bar = rig.child<QTabWidget>("tabCompression")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(frame).center());
        QTRY_COMPARE(rig.child<QTabWidget>("tabCompression")->currentIndex(), frame);
    };
    rig.view->show();

    showFrame(0);
    QTest::mouseClick(rig.button(controls[0], "btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.experiment->firstLoadingOperation()->currentStep(), 0, 30000);
    showFrame(1);
    QTest::mouseClick(rig.button(controls[1], "btnLeftStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.experiment->secondLoadingOperation()->currentStep(), 0, 30000);
    showFrame(running);
    QTRY_COMPARE_WITH_TIMEOUT(notOffered(), QString(), 15000);

    showFrame(ended);
    QPushButton *stop = rig.button(controls[ended], "btnRightStop");
    QTRY_VERIFY_WITH_TIMEOUT(stop->isVisible() && stop->isEnabled(), 15000);
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state(ended), int(ExperimentChain::State::Finished), 30000);
    QTest::qWait(500);
    QCOMPARE(state(running), int(ExperimentChain::State::Running));
    showFrame(running);
    QCOMPARE(notOffered(), QString());

    QTest::mouseClick(rig.button(controls[running], "btnMiddleNext"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(runningLoading->currentStep(), 1, 15000);
    QCOMPARE(rig.child<SteppedModelEditor>(editors[running])->findChild<QTableView *>(QStringLiteral("stepView"))
                 ->currentIndex()
                 .row(),
             1);
}

QTEST_MAIN(TestCompressionDoubleViewSim)
#include "tst_compressiondoubleviewsim.moc"
