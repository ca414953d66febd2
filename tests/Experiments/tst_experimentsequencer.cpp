// The single-specimen sequencers (AbstractExperiment and AbstractExperimentM1)
// run with operations defined in the tests: the order of the three lists,
// results of every kind, stops, emergency stops, help tips, the data file,
// instrument errors and the soft restore.

#include "AbstractExperiment.h"
#include "AbstractExperimentM1.h"
#include "ControllerProtocol.h"
#include "FakeBoard.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "LogModel.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "ResumeReason.h"
#include "SequencerTestKit.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "Stepper.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

#include <memory>

using namespace SequencerTestKit;

namespace {

// These texts are compared with the log and the tips word for word, so a change of wording in the
// sequencers needs the same change here.
const QString PreparingText = QStringLiteral("Подготовка к проведению испытания ...");
const QString FinishedText = QStringLiteral("Испытание завершено.");
const QString FailedText = QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.");
const QString AlreadyStartedText = QStringLiteral("Испытание уже было запущено.");
const QString CannotStartTitle = QStringLiteral("Невозможно запустить испытание");

// The M1 variant with its hook recording the instrument state and whether
// finished() had been emitted when it ran.
class ProbeExperimentM1 : public AbstractExperimentM1
{
    Q_OBJECT
public:
    using AbstractExperimentM1::AbstractExperimentM1;
    // The state is read inside the hook, because a check after the run could not show the order of
    // the hook, the state change and finished().
    QList<QPair<int, bool>> hookCalls; // (instrument state, finished() already emitted)
    // Set by the test through its own connection to finished(); the class does not set it itself.
    bool finishedSeen = false;

protected:
    void unsubscribeAll() override { hookCalls.append({instrument()->state(), finishedSeen}); }
};

// An experiment that reports its reconnection like the concrete ones: 2 when
// the load frame's position reads exactly 0.
class WatchingExperiment : public AbstractExperiment
{
    Q_OBJECT
public:
    using AbstractExperiment::AbstractExperiment;
    int subscribeOn = 0;
    int subscribeOff = 0;

protected:
    // The conditional selects which counter is incremented. Nothing is passed on to the base class
    // or the instrument, so this class only counts the requests.
    void subscribeSensors(bool on) override { ++(on ? subscribeOn : subscribeOff); }
};

// WatchingExperiment polling the load frame's sensors, as the compression tests do.
class PollingExperiment : public WatchingExperiment
{
    Q_OBJECT
public:
    using WatchingExperiment::WatchingExperiment;

protected:
    void subscribeSensors(bool on) override
    {
        // The count is kept as in the parent, then the load frame is really subscribed, so that
        // its values are read from the board and can become fresh or stale.
        WatchingExperiment::subscribeSensors(on);
        instrument()->units().loadFrame->subscribeSensors(on);
    }
};

// The process variables of one experiment on the test's instrument.
struct Rig : InstrumentRig
{
    // The default port suits tests without a board. Tests that talk to a FakeBoard pass its port
    // name instead.
    explicit Rig(const QString &portName = QStringLiteral("COM3"))
        : InstrumentRig(portName)
        , processVariables(new ProcessVariables(instrument.get(), &specimen, &json))
    {
    }

    // The rig owns the returned experiment. A second call deletes the earlier one, so pointers and
    // spies from the first call must not be used after it.
    AbstractExperiment *make(const QString &initial, const QString &main, const QString &finishing)
    {
        experiment.reset(new AbstractExperiment(processVariables.get()));
        fill(experiment.get(), initial, main, finishing);
        return experiment.get();
    }

    // A template, because it fills both the rig's own experiment and sequencers that a test
    // creates itself. All three lists write to one journal, which makes the order of starts
    // visible across the lists.
    template<typename Experiment>
    void fill(Experiment *e, const QString &initial, const QString &main, const QString &finishing)
    {
        // A script holds operations separated by spaces, with fields separated by colons. For
        // example "m1+:now:1 m2:now:0:off" gives m1, which passes on data and ends at once with
        // type 1, and m2, which is disabled.
        e->setInitialOperations(ScriptedOperation::parseList(initial, &journal, e));
        e->setMainOperations(ScriptedOperation::parseList(main, &journal, e));
        e->setFinishingOperations(ScriptedOperation::parseList(finishing, &journal, e));
    }

    // Searches only the experiment held by the rig. Operations of a sequencer that was merely
    // passed to fill() are not found here.
    ScriptedOperation *op(const QString &name) const { return findOperation(experiment.get(), name); }

    // The order of these members matters. The process variables hold pointers to the specimen and
    // the set-up object, and the experiment uses the process variables, so members declared later
    // must be destroyed first. The instrument lives in the base class and outlasts them all.
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> processVariables;
    std::unique_ptr<AbstractExperiment> experiment;
};

} // namespace

class TestExperimentSequencer : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around each test function and also around each data row,
    // so every row starts with fresh settings and an empty data folder.
    void init();
    void cleanup();

    void emptyListsRunInOneCall();
    void runs_data();
    void runs();
    void operationsEndingLater_data();
    void operationsEndingLater();
    void manyOperationsEndingAtOnceDoNotNest();
    void stop_data();
    void stop();
    void emergencyStop_data();
    void emergencyStop();
    void instrumentErrorStopsTheTest_data();
    void instrumentErrorStopsTheTest();
    void instrumentErrorAfterTheEnd();
    void helpTipHoldsOperation();
    void helpTipConfirmedAfterStop_data();
    void helpTipConfirmedAfterStop();
    void helpTipsSwitchedOff();
    void startRefusedUnlessIdle_data();
    void startRefusedUnlessIdle();
    void dataFileName_data();
    void dataFileName();
    void chainedStage();
    void resumedRunFailedRunsAgainBeside_data();
    void resumedRunFailedRunsAgainBeside();
    void sanityErrorShowsTip();
    void dataFileErrorShowsTip();
    void delayedStart();
    void reconnection_data();
    void reconnection();
    void communicationErrorsReachingTheLimit_data();
    void communicationErrorsReachingTheLimit();
    void portErrorOfAnotherPortIgnored();
    void restoredOnlyOnceReadAgain_data();
    void restoredOnlyOnceReadAgain();
    void m1IgnoresMasterTemplate();
    void m1ReleaseHook_data();
    void m1ReleaseHook();
    void m1StartWhenFinished();
    void m1DeletedWhileRunning();

private:
    // Replaced by each init(). Destroying a QTemporaryDir removes its folder, so data files do not
    // pile up from row to row.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestExperimentSequencer::init()
{
    // The settings are one object shared by the whole program. Without the reset, a value such as
    // the timeout count of one test would still hold in the next.
    SettingsManager::instance().resetForTesting();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    SettingsManager::instance().setTestDataPath(m_dir->path());
    // Help tips would hold operations until confirmed, so they are off here and the tests about
    // them switch them on.
    SettingsManager::instance().setEnableTips(false);
    // A static counter that only manyOperationsEndingAtOnceDoNotNest() reads. It is cleared so
    // that the nesting of earlier tests does not count.
    ScriptedOperation::maxNesting = 0;
}

void TestExperimentSequencer::cleanup()
{
    // Runs after a failed test as well, so a tip left open is not counted by visibleTips() in the
    // next test.
    confirmAllTips();
}

// With nothing to run, start() goes through all stages and emits finished() before it returns. The
// instrument still gets state 1 and then 0.
void TestExperimentSequencer::emptyListsRunInOneCall()
{
    Rig rig;
    AbstractExperiment *e = rig.make("", "", "");
    QSignalSpy started(e, &AbstractExperiment::started);
    QSignalSpy finished(e, &AbstractExperiment::finished);
    e->start();
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 0}));
    const QStringList log = messages(e->logger());
    QVERIFY(!log.contains(PreparingText)); // the initial list is empty
    QCOMPARE(log.last(), FinishedText);
}

// Lists of operations that end inside their start(): which ones run, which
// data they get, how the run ends.
void TestExperimentSequencer::runs_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("finishing");
    QTest::addColumn<QStringList>("expectedStarts");
    QTest::addColumn<int>("instrumentState");
    QTest::addColumn<QString>("lastMessage");
    QTest::addColumn<QString>("dataKey");      // the key the data receiver got
    QTest::addColumn<QString>("dataReceiver");

    QTest::newRow("every list")
        << "i1 i2" << "m1 m2" << "f1" << QStringList{"i1", "i2", "m1", "m2", "f1"} << 0 << FinishedText << "" << "";
    // Type 1 ends the main list only: m2 is left out, but both finishing operations still run. The
    // data of m1 go to f1, the next operation that starts.
    QTest::newRow("type 1 skips the rest of the main list")
        << "i1" << "m1+:now:1 m2" << "f1 f2" << QStringList{"i1", "m1", "f1", "f2"} << 0 << FinishedText << "m1"
        << "f1";
    // In the initial list, type 1 goes straight on to the finishing list, so neither m1 nor m2
    // starts.
    QTest::newRow("type 1 of the last initial operation skips the main list")
        << "i1 i2+:now:1" << "m1 m2" << "f1" << QStringList{"i1", "i2", "f1"} << 0 << FinishedText << "i2" << "f1";
    // i2 and m1 are disabled and never start, so the data of i1 must reach f1 across two lists.
    QTest::newRow("disabled operations are skipped, data travel over them")
        << "i1+ i2:now:0:off" << "m1:now:0:off" << "f1" << QStringList{"i1", "f1"} << 0 << FinishedText << "i1"
        << "f1";
    // The list has an operation, although a disabled one, so the log must still hold the preparing
    // message. An empty list gives none.
    QTest::newRow("initial list all disabled") << "i1:now:0:off" << "m1" << "" << QStringList{"m1"} << 0
                                               << FinishedText << "" << "";
    // A failure differs from type 1 in that the finishing list is skipped too, and the instrument
    // ends in state 2 instead of 0.
    QTest::newRow("failure while preparing skips everything")
        << "i1 i2:failstart i3" << "m1" << "f1" << QStringList{"i1", "i2"} << 2 << FailedText << "" << "";
    // The failing operation is already in the finishing list, so only f2 is left to skip.
    QTest::newRow("failure while finishing ends at once")
        << "" << "m1" << "f1:failstart f2" << QStringList{"m1", "f1"} << 2 << FailedText << "" << "";
}

void TestExperimentSequencer::runs()
{
    QFETCH(QString, initial);
    QFETCH(QString, main);
    QFETCH(QString, finishing);
    QFETCH(QStringList, expectedStarts);
    QFETCH(int, instrumentState);
    QFETCH(QString, lastMessage);
    QFETCH(QString, dataKey);
    QFETCH(QString, dataReceiver);

    Rig rig;
    AbstractExperiment *e = rig.make(initial, main, finishing);
    QSignalSpy finished(e, &AbstractExperiment::finished);
    // A failure is told apart from a normal end, before finished().
    QList<int> ends;
    // Stores how often finished() had been emitted when failed() arrived. A failing run must give
    // exactly one entry, 0, which proves the order. A normal run gives an empty list.
    QObject::connect(e, &ExperimentSequencer::failed, e, [&] { ends << finished.count(); });
    e->start();

    QCOMPARE(startedNames(rig.journal), expectedStarts);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(ends, instrumentState == 2 ? QList<int>{0} : QList<int>());
    QCOMPARE(e->hasFailed(), instrumentState == 2);
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    // Exactly two changes are expected: 1 at the start, then 0 for a normal end or 2 for a
    // failure.
    QCOMPARE(rig.instrumentStates, (QList<int>{1, instrumentState}));
    const QStringList log = messages(e->logger());
    QCOMPARE(log.last(), lastMessage);
    // Compares with the script text, not with the started operations, so a list of disabled
    // operations counts as a list.
    QCOMPARE(log.contains(PreparingText), !initial.isEmpty());
    if (!dataReceiver.isEmpty())
        QVERIFY(rig.op(dataReceiver)->receivedData.value(dataKey).toBool());
    if (instrumentState == 2)
        QVERIFY(!log.contains(FinishedText));
}

// Operations that end later, from the event loop or the test.
void TestExperimentSequencer::operationsEndingLater_data()
{
    // One flag serves both rows, because complete() reports whatever result the script gave the
    // operation: success for "later", failure for "faillater".
    QTest::addColumn<bool>("mainFails");
    QTest::newRow("main operation finishes later") << false;
    QTest::newRow("main operation fails later") << true;
}

void TestExperimentSequencer::operationsEndingLater()
{
    QFETCH(bool, mainFails);
    Rig rig;
    AbstractExperiment *e = rig.make("i1:later", mainFails ? "m1:faillater m2" : "m1:later m2", "f1:later");
    QSignalSpy finished(e, &AbstractExperiment::finished);
    e->start();
    // start() returns while i1 is still running, so the stage and the index can be looked at
    // between operations.
    QCOMPARE(e->state(), ExperimentChain::State::Preparing);
    QCOMPARE(e->currentOperationIndex(), 0);
    QVERIFY(rig.op("i1")->isRunning());

    // The end of i1 is handled inside this call. The next stage begins and m1 is started before
    // complete() returns.
    rig.op("i1")->complete();
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    QVERIFY(rig.op("m1")->isRunning());
    QVERIFY(messages(e->logger()).contains("Испытание начато."));
    QVERIFY(e->logger()->startTime().isValid());

    QSignalSpy failed(e, &ExperimentSequencer::failed);
    rig.op("m1")->complete();
    QCOMPARE(failed.count(), mainFails ? 1 : 0);
    // A late failure ends the run like one inside start(): m2 and f1 are never started, and
    // finished() still comes once.
    if (mainFails) {
        QCOMPARE(e->state(), ExperimentChain::State::Finished);
        QCOMPARE(startedNames(rig.journal), (QStringList{"i1", "m1"}));
        QCOMPARE(rig.instrumentStates, (QList<int>{1, 2}));
        QCOMPARE(finished.count(), 1);
        return;
    }
    // m2 ends inside its start(), so completing m1 carries the run through m2 and into f1, which
    // then waits for the test.
    QCOMPARE(e->state(), ExperimentChain::State::Finishing);
    QCOMPARE(finished.count(), 0);
    rig.op("f1")->complete();
    QCOMPARE(startedNames(rig.journal), (QStringList{"i1", "m1", "m2", "f1"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 0}));
    // A late second report of an operation that ended changes nothing.
    rig.op("m1")->complete();
    QCOMPARE(finished.count(), 1);
}

// Operations that all end inside their start() are taken one after another,
// not each inside the one before.
void TestExperimentSequencer::manyOperationsEndingAtOnceDoNotNest()
{
    Rig rig;
    QStringList names;
    for (int i = 0; i < 200; ++i)
        names << QStringLiteral("m%1").arg(i);
    AbstractExperiment *e = rig.make("i1", names.join(' '), "f1");
    QSignalSpy finished(e, &AbstractExperiment::finished);
    e->start();
    QCOMPARE(finished.count(), 1);
    // One initial, 200 main and one finishing operation.
    QCOMPARE(startedNames(rig.journal).size(), 202);
    // No start() may run inside another. If each operation were started from the end of the one
    // before, the depth would grow with the list, and a long list could use up the stack.
    QCOMPARE(ScriptedOperation::maxNesting, 1);
}

// An empty name means the test is never started. The name "end" belongs to no operation, so that
// run is taken to its end before the stop.
void TestExperimentSequencer::stop_data()
{
    QTest::addColumn<QString>("when"); // the operation running at the stop
    QTest::addColumn<bool>("acts");
    QTest::addColumn<QStringList>("expectedStarts");

    // A stop while preparing skips the rest of the initial list and the whole main list, but the
    // finishing operations still run.
    QTest::newRow("preparing") << "i1" << true << QStringList{"i1", "f1", "f2"};
    QTest::newRow("running") << "m1" << true << QStringList{"i1", "i2", "m1", "f1", "f2"};
    // Here the stop has no effect: f1 is not stopped and goes on running.
    QTest::newRow("finishing") << "f1" << false << QStringList{"i1", "i2", "m1", "m2", "f1"};
    QTest::newRow("idle") << "" << false << QStringList{};
    QTest::newRow("finished") << "end" << false << QStringList{"i1", "i2", "m1", "m2", "f1", "f2"};
}

void TestExperimentSequencer::stop()
{
    QFETCH(QString, when);
    QFETCH(bool, acts);
    QFETCH(QStringList, expectedStarts);

    Rig rig;
    AbstractExperiment *e = rig.make("i1:later i2", "m1:later m2", "f1:later f2");
    QSignalSpy finished(e, &AbstractExperiment::finished);
    if (!when.isEmpty())
        e->start();
    // Ends the waiting operations in order until the one named by the row is running. For the
    // running row, i1 is completed and the loop breaks at m1. In the idle row the same calls reach
    // operations that were never started, and they must start nothing.
    for (const QString &name : {"i1", "m1", "f1"}) {
        if (name == when)
            break;
        rig.op(name)->complete();
    }
    const auto stateBefore = e->state();
    e->stop();
    // Where a stop has no effect, neither the state nor the journal may show a trace of it.
    if (!acts) {
        QCOMPARE(e->state(), stateBefore);
        QVERIFY(!rig.journal.join(',').contains("stop"));
        QCOMPARE(startedNames(rig.journal), expectedStarts);
        return;
    }
    // The running operation is told to stop exactly once. The test then waits in f1, which ends
    // later, so f2 follows only after f1 is completed by hand.
    QCOMPARE(rig.op(when)->stops, 1);
    QCOMPARE(e->state(), ExperimentChain::State::Finishing);
    rig.op("f1")->complete();
    QCOMPARE(startedNames(rig.journal), expectedStarts);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 0}));
}

// An emergency stop stops the running operation, starts nothing more and ends
// the test inside the call with finished() once.
void TestExperimentSequencer::emergencyStop_data()
{
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("finishing");
    QTest::addColumn<QString>("stopped");   // the running operation at the stop
    QTest::addColumn<bool>("deferredStop"); // it reports its stop only later
    QTest::addColumn<int>("instrumentState");

    QTest::newRow("running, every later operation disabled")
        << "m1:later m2:now:0:off" << "f1:now:0:off" << "m1" << false << 0;
    QTest::newRow("running, enabled operations left") << "m1:later m2" << "f1 f2" << "m1" << false << 0;
    QTest::newRow("finishing") << "m1" << "f1:later f2" << "f1" << false << 0;
    // The operation has not yet reported its stop when emergencyStop() returns, so the sequencer
    // must end the test without waiting for it.
    QTest::newRow("operation reporting its stop later") << "m1:later m2" << "f1" << "m1" << true << 0;
}

// All checks up to the wait run without the event loop, so the end of the test must happen inside
// emergencyStop() itself.
void TestExperimentSequencer::emergencyStop()
{
    QFETCH(QString, main);
    QFETCH(QString, finishing);
    QFETCH(QString, stopped);
    QFETCH(bool, deferredStop);
    QFETCH(int, instrumentState);

    Rig rig;
    AbstractExperiment *e = rig.make("i1", main, finishing);
    QSignalSpy finished(e, &AbstractExperiment::finished);
    e->start();
    // m1 ends at once in this row, so f1 is the running operation when the stop comes.
    if (stopped.startsWith('f'))
        QCOMPARE(e->state(), ExperimentChain::State::Finishing);
    // Set after the start and before the stop, the only moment at which it matters.
    rig.op(stopped)->deferredStop = deferredStop;
    const QStringList startsBefore = startedNames(rig.journal);

    e->emergencyStop();
    QCOMPARE(rig.op(stopped)->stops, 1);
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    QCOMPARE(finished.count(), 1);
    // Unlike stop(), which runs the finishing list, an emergency stop must add no start to the
    // journal.
    QCOMPARE(startedNames(rig.journal), startsBefore);
    QCOMPARE(messages(e->logger()).last(), FinishedText);
    QCOMPARE(rig.instrumentStates.last(), instrumentState);

    QTest::qWait(20); // a late report finds the test ended
    flushEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(startedNames(rig.journal), startsBefore);
    // A second emergency stop on an ended test must not emit finished() again.
    e->emergencyStop();
    QCOMPARE(finished.count(), 1);
}

// An instrument error of kind 1 or 2 stops the test of either sequencer at
// once. The instrument keeps the error state unless the emergency stop finds
// the test at its end; before the start the test is finished, so it cannot be
// started on the faulted instrument.
void TestExperimentSequencer::instrumentErrorStopsTheTest_data()
{
    QTest::addColumn<bool>("m1");
    QTest::addColumn<Instrument::ErrorType>("error");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("finishing");
    QTest::addColumn<bool>("beforeStart");
    QTest::addColumn<QStringList>("expectedStarts");
    QTest::addColumn<QList<int>>("instrumentStates");

    const QString left = "m1:later m2";
    const QString nothingLeft = "m1:later m2:now:0:off";
    const QStringList running{"i1", "m1"};
    // Both sequencers get the same rows and expectations, and the prefix keeps the row names
    // apart.
    for (bool m1 : {false, true}) {
        const char *variant = m1 ? "M1, " : "";
        QTest::addRow("%smechanical while running", variant)
            << m1 << Instrument::MechanicalErrorType << left << "f1" << false << running << QList<int>{1, 2};
        QTest::addRow("%sother while running", variant)
            << m1 << Instrument::UnknownErrorType << left << "f1" << false << running << QList<int>{1, 2};
        // All operations after m1 are disabled, so the emergency stop finds the test at its end.
        // State 2 from the error is then followed by the normal 0.
        QTest::addRow("%swhile running, nothing left to run", variant)
            << m1 << Instrument::MechanicalErrorType << nothingLeft << "f1:now:0:off" << false << running << QList<int>{1, 2, 0};
        // No state 1 appears because the test never started; the error alone sets 2.
        QTest::addRow("%smechanical before the start", variant)
            << m1 << Instrument::MechanicalErrorType << left << "f1" << true << QStringList{} << QList<int>{2};
        QTest::addRow("%sother before the start", variant)
            << m1 << Instrument::UnknownErrorType << left << "f1" << true << QStringList{} << QList<int>{2};
    }
}

void TestExperimentSequencer::instrumentErrorStopsTheTest()
{
    QFETCH(bool, m1);
    QFETCH(Instrument::ErrorType, error);
    QFETCH(QString, main);
    QFETCH(QString, finishing);
    QFETCH(bool, beforeStart);
    QFETCH(QStringList, expectedStarts);
    QFETCH(QList<int>, instrumentStates);
    // The log text depends on the kind of error: exceeded limits for a mechanical one, an unknown
    // error for the other.
    const QString warning = error == Instrument::MechanicalErrorType
                                ? "Параметры испытания превысили допустимые пределы. Испытание приостановлено."
                                : "Произошла неизвестная ошибка. Испытание остановлено.";

    Rig rig;
    // Held through the common base class, so the same steps check both sequencers.
    std::unique_ptr<ExperimentSequencer> e;
    // Stays null for the plain sequencer. Otherwise it points to the object owned by e and gives
    // access to the hook record.
    ProbeExperimentM1 *probe = nullptr;
    if (m1)
        e.reset(probe = new ProbeExperimentM1(rig.instrument.get(), &rig.specimen));
    else
        e.reset(new AbstractExperiment(rig.processVariables.get()));
    rig.fill(e.get(), "i1", main, finishing);
    QSignalSpy started(e.get(), &ExperimentSequencer::started);
    QSignalSpy finished(e.get(), &ExperimentSequencer::finished);
    QSignalSpy emergency(e.get(), &ExperimentSequencer::emergencyStopEvent);
    // Starts with a value that is no real state, so a missing event cannot pass as Idle or
    // Running.
    auto stateAtEvent = ExperimentChain::State(-1);
    // Reads the state during the signal. The event must come before the test is ended, so
    // listeners still see Running, or Idle before a start, although the state is Finished once the
    // emission returns.
    connect(e.get(), &ExperimentSequencer::emergencyStopEvent, this, [&] { stateAtEvent = e->state(); });
    if (!beforeStart)
        e->start();

    emit rig.instrument->errorOccured(error);
    QCOMPARE(emergency.count(), 1);
    QCOMPARE(stateAtEvent, (beforeStart ? ExperimentChain::State::Idle : ExperimentChain::State::Running));
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    QVERIFY(e->isCritical());
    QCOMPARE(startedNames(rig.journal), expectedStarts);
    // Before the start the state becomes Finished, but finished() is not emitted, since no run
    // took place.
    QCOMPARE(finished.count(), beforeStart ? 0 : 1);
    QVERIFY(messages(e->logger()).contains(warning));
    QCOMPARE(rig.instrumentStates, instrumentStates);
    if (probe) // the release hook belongs to the normal end only
        QVERIFY(probe->hookCalls.isEmpty());

    // Finished: a start is refused and the instrument keeps its state.
    e->start();
    // The count covers the whole test: the first start emitted the signal, and the refused one
    // must not add to it.
    QCOMPARE(started.count(), beforeStart ? 0 : 1);
    QCOMPARE(messages(e->logger()).last(), AlreadyStartedText);
    QCOMPARE(startedNames(rig.journal), expectedStarts);
    QCOMPARE(rig.instrumentStates, instrumentStates);
}

void TestExperimentSequencer::instrumentErrorAfterTheEnd()
{
    Rig rig;
    AbstractExperiment *e = rig.make("", "m1", "");
    e->start();
    QSignalSpy emergency(e, &AbstractExperiment::emergencyStopEvent);
    // The row count is taken after the normal end, so a single new log line caused by the late
    // error would show.
    const int logged = e->logger()->logModel()->rowCount();
    emit rig.instrument->errorOccured(Instrument::MechanicalErrorType);
    // An error after the end belongs to no running test. It raises no event, sets no critical mark
    // and does not replace the instrument's final state 0.
    QCOMPARE(emergency.count(), 0);
    QVERIFY(!e->isCritical());
    QCOMPARE(e->logger()->logModel()->rowCount(), logged);
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 0}));
}

void TestExperimentSequencer::helpTipHoldsOperation()
{
    SettingsManager::instance().setEnableTips(true);
    Rig rig;
    AbstractExperiment *e = rig.make("i1 i2", "m1", "");
    // The tip is on the second operation, so the run must pause in the middle of the initial list,
    // after i1 has ended.
    rig.op("i2")->setHelpTip(HelpTip("Автоматическая настройка", "Шток к образцу"));
    QSignalSpy finished(e, &AbstractExperiment::finished);
    e->start();
    QCOMPARE(startedNames(rig.journal), QStringList{"i1"});
    const QList<TestSupport::TipRecorder::Tip> tips = visibleTips();
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().tip.title, QString("Автоматическая настройка"));
    // Checked again after reading the tips: showing a tip must not release the operation, only
    // confirming it may.
    QCOMPARE(startedNames(rig.journal), QStringList{"i1"});
    // Confirming starts i2, and as the remaining operations end at once, the run is finished when
    // the call returns.
    confirmTip();
    QCOMPARE(startedNames(rig.journal), (QStringList{"i1", "i2", "m1"}));
    QCOMPARE(finished.count(), 1);
}

// A tip confirmed after the test moved on starts nothing.
void TestExperimentSequencer::helpTipConfirmedAfterStop_data()
{
    QTest::addColumn<bool>("emergency");
    QTest::addColumn<QStringList>("expectedStarts");
    // With a normal stop the finishing operation f1 still runs. An emergency stop leaves it out.
    QTest::newRow("stop") << false << QStringList{"i1", "f1"};
    QTest::newRow("emergency stop") << true << QStringList{"i1"};
}

void TestExperimentSequencer::helpTipConfirmedAfterStop()
{
    QFETCH(bool, emergency);
    QFETCH(QStringList, expectedStarts);
    SettingsManager::instance().setEnableTips(true);
    Rig rig;
    AbstractExperiment *e = rig.make("i1", "m1 m2", "f1");
    rig.op("m1")->setHelpTip(HelpTip("Тип", "Текст"));
    QSignalSpy finished(e, &AbstractExperiment::finished);
    e->start();
    // The test counts as running although m1, held by its tip, has not been started.
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    if (emergency)
        e->emergencyStop();
    else
        e->stop();
    // The held operation has nothing to stop and will report nothing, so the sequencer must go on
    // without waiting for it. As f1 ends at once, the test is over in both rows.
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    QCOMPARE(finished.count(), 1);
    // The tip stays open after the stop, which is why a late confirmation is possible and must be
    // ignored.
    QCOMPARE(visibleTips().size(), 1);
    confirmTip();
    QCOMPARE(startedNames(rig.journal), expectedStarts);
    QCOMPARE(rig.op("m1")->starts, 0);
    QCOMPARE(finished.count(), 1);
}

// Relies on init() having switched tips off. An operation that carries a tip then starts without
// waiting.
void TestExperimentSequencer::helpTipsSwitchedOff()
{
    Rig rig;
    AbstractExperiment *e = rig.make("i1", "m1", "");
    rig.op("i1")->setHelpTip(HelpTip("Тип", "Текст"));
    e->start();
    QCOMPARE(startedNames(rig.journal), (QStringList{"i1", "m1"}));
    QVERIFY(visibleTips().isEmpty());
}

// A second start neither restarts the test nor opens another data file.
void TestExperimentSequencer::startRefusedUnlessIdle_data()
{
    QTest::addColumn<bool>("chained");
    QTest::addColumn<bool>("finishFirst");
    QTest::newRow("normal, running") << false << false;
    QTest::newRow("normal, finished") << false << true;
    QTest::newRow("chained, running") << true << false;
    QTest::newRow("chained, finished") << true << true;
}

void TestExperimentSequencer::startRefusedUnlessIdle()
{
    QFETCH(bool, chained);
    QFETCH(bool, finishFirst);
    Rig rig;
    // This key turns the run into a stage of a chained test, whose data file lies in a subfolder.
    if (chained)
        rig.json.insert("masterTemplate", "YES");
    AbstractExperiment *e = rig.make("", finishFirst ? "m1" : "m1:later", "");
    QSignalSpy started(e, &AbstractExperiment::started);
    e->start();
    // The relative name already includes the chain's folder where there is one, so the same
    // expression finds the file in all rows.
    const QString path = QFileInfo(m_dir->path() + "/" + e->logger()->relativeFileName() + ".csv").absoluteFilePath();
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    // A row is written first, so that a second opening that emptied the file or repeated its
    // heading would change the size.
    e->logger()->writeDataRow(1.0, "StaticCompression", 0);
    const qint64 size = QFileInfo(path).size();
    const auto stateBefore = e->state();

    e->start();
    QCOMPARE(started.count(), 1);
    QCOMPARE(e->state(), stateBefore);
    QCOMPARE(rig.op("m1")->starts, 1);
    QCOMPARE(messages(e->logger()).last(), AlreadyStartedText);
    // A new QFileInfo is made for each reading, because one object may keep the size it read
    // earlier.
    QCOMPARE(QFileInfo(path).size(), size);
    int files = 0;
    // Searches subfolders too, since a chained stage writes there. A second file created anywhere
    // under the data folder would make the count 2.
    for (QDirIterator it(m_dir->path(), {"*.csv"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++files;
    QCOMPARE(files, 1);
}

void TestExperimentSequencer::dataFileName_data()
{
    QTest::addColumn<QString>("specimenName");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("givenName");
    QTest::addColumn<QString>("pattern");

    // Year, month, day, hour and minute. Only the form is checked, as the value comes from the
    // clock.
    const QString stamp = "\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}";
    QTest::newRow("specimen") << "S-12" << false << "" << "INSTR1@COM3-" + stamp + "-S-12";
    // Without a specimen name the file name ends with the time and has no trailing dash.
    QTest::newRow("specimen without a name") << "" << false << "" << "INSTR1@COM3-" + stamp;
    QTest::newRow("restored keeps its name") << "S-12" << true << "INSTR1@COM3-2020-01-02-03-04-S-12"
                                             << "INSTR1@COM3-2020-01-02-03-04-S-12";
    // The restored mark alone is not enough: with no name to keep, a new one is made.
    QTest::newRow("restored without a name gets one") << "S" << true << "" << "INSTR1@COM3-" + stamp + "-S";
    // A given name counts only for a restored test, so "old" must not appear.
    QTest::newRow("name given, not restored") << "S" << false << "old" << "INSTR1@COM3-" + stamp + "-S";
}

void TestExperimentSequencer::dataFileName()
{
    QFETCH(QString, specimenName);
    QFETCH(bool, restored);
    QFETCH(QString, givenName);
    QFETCH(QString, pattern);

    Rig rig;
    rig.specimen.setName(specimenName);
    AbstractExperiment *e = rig.make("", "m1:later", "");
    // Both values must be set before start(), which decides on the name and opens the file.
    e->setRestored(restored);
    e->setFileName(givenName);
    e->start();
    QVERIFY(QRegularExpression("^" + pattern + "$").match(e->fileName()).hasMatch());
    // Outside a chain there is no folder part, so the logger's relative name equals the plain file
    // name.
    QCOMPARE(e->logger()->relativeFileName(), e->fileName());
    QVERIFY(QFileInfo::exists(m_dir->path() + "/" + e->fileName() + ".csv"));
}

void TestExperimentSequencer::resumedRunFailedRunsAgainBeside_data()
{
    QTest::addColumn<QString>("resumedName");
    QTest::newRow("in the data folder") << "INSTR1@COM3-2020-01-02-03-04-S-12";
    QTest::newRow("in the folder of its chain") << "INSTR1@COM3-2020-01-02-03-04-S-12/INSTR1@COM3-2020-01-02-03-04-S-12";
}

// A resumed run goes on in its file; when it fails and is started again, the
// run again writes a file of its own beside it (in its folder), as the run
// again of a fresh run does, and the resumed file keeps its rows. The failed
// file is one of the test's earlier runs.
void TestExperimentSequencer::resumedRunFailedRunsAgainBeside()
{
    QFETCH(QString, resumedName);
    Rig rig;
    rig.specimen.setName("S-12");
    // The operation fails inside its start(), so each start() of this test ends as a failed run
    // before it returns.
    AbstractExperiment *e = rig.make("", "m1:failstart", "");
    const QString folder = Logger::dataSubfolder(resumedName);
    // The first row has no folder. In the second the chain's folder must exist before the file can
    // be written into it.
    if (!folder.isEmpty())
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
    const QString resumedPath = m_dir->path() + "/" + resumedName + ".csv";
    {
        // The inner block closes the file before the sequencer opens it, so the heading and the
        // row are on disk by then.
        QFile file(resumedPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Logger::dataFileColumns().join('\t').toUtf8() + "\n0.500\tStaticCompression\t0\n");
    }
    // As a resume sets it up.
    e->setRestored(true);
    // The logger keeps a restored mark of its own, set here besides that of the experiment.
    e->logger()->setRestored(true);
    e->setFileName(resumedName);
    e->start();
    QVERIFY(e->hasFailed());
    QCOMPARE(e->logger()->relativeFileName(), resumedName);
    // Closed before reading, so that the bytes taken for comparison are the file's final content.
    e->logger()->close();
    const QByteArray resumedRows = TestSupport::readFile(resumedPath);

    // A failed test can be started again, unlike one that ended normally, where a start is
    // refused.
    e->start();
    const QString rerun = e->logger()->relativeFileName();
    QVERIFY2(rerun != resumedName, qPrintable(rerun));
    QCOMPARE(Logger::dataSubfolder(rerun), folder);
    QVERIFY(QFileInfo::exists(m_dir->path() + "/" + rerun + ".csv"));
    // Compared byte for byte: the second run must neither add to the resumed file nor shorten it.
    QCOMPARE(TestSupport::readFile(resumedPath), resumedRows);
    QCOMPARE(e->logger()->earlierFiles(), QStringList{resumedName});
}

// A stage of a chained test: no sanity check, the chain's start time fixed in
// the set-up object, the data file in the chain's directory.
void TestExperimentSequencer::chainedStage()
{
    Rig rig;
    rig.json.insert("masterTemplate", "YES");
    rig.json.insert("specimen", QJsonObject{{"name", "P-7"}});
    // In a chain the specimen name comes from the set-up object, so "P-7" must appear in the names
    // and this one must not.
    rig.specimen.setName("ignored");
    AbstractExperiment *e = rig.make("", "m1:later", "");
    // Outside a chain this message would prevent the start. Here the operation must not even be
    // asked.
    rig.op("m1")->sanityMessages = QStringList{"not asked in a chain"};
    e->start();
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    QCOMPARE(rig.op("m1")->sanityChecks, 0);
    // The first stage writes the start time into the shared object, where later stages find it.
    // The directory name is built from this value.
    const QString startTime = rig.json.value("startTime").toString();
    QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}$").match(startTime).hasMatch());
    QCOMPARE(e->directoryName(), "INSTR1@COM3-" + startTime + "-P-7");
    QVERIFY(e->fileName().endsWith("-P-7"));
    QVERIFY(QFileInfo::exists(m_dir->path() + "/" + e->directoryName() + "/" + e->fileName() + ".csv"));

    // The next stage of the chain keeps the start time and the directory.
    rig.json.insert("startTime", "2020-01-02-03-04");
    Rig other;
    other.json = rig.json;
    // Used directly as a path, this name would lead out of the data folder. The directory name
    // must come out as a single component without a slash.
    other.json.insert("specimen", QJsonObject{{"name", "../up"}});
    AbstractExperiment *next = other.make("", "m1:later", "");
    next->start();
    QCOMPARE(next->directoryName(), Logger::safeFileToken("INSTR1@COM3-2020-01-02-03-04-../up"));
    QVERIFY(!next->directoryName().contains('/'));
    QVERIFY(QFileInfo(m_dir->path() + "/" + next->directoryName()).isDir());
}

void TestExperimentSequencer::sanityErrorShowsTip()
{
    Rig rig;
    // f1 is disabled and will not run, so its message must not block the start, and the operation
    // must not be asked.
    AbstractExperiment *e = rig.make("i1", "m1 m2", "f1:now:0:off");
    rig.op("m1")->sanityMessages = QStringList{"Не задана программа нагружения"};
    rig.op("m2")->sanityMessages = QStringList{"Ступень 2: давление", "Ступень 3: время"};
    rig.op("f1")->sanityMessages = QStringList{"disabled: not asked"};
    QSignalSpy started(e, &AbstractExperiment::started);
    e->start();
    // The check comes before any other action: no signal, no instrument state, no started
    // operation, and the test stays Idle.
    QCOMPARE(started.count(), 0);
    QCOMPARE(e->state(), ExperimentChain::State::Idle);
    QVERIFY(rig.instrumentStates.isEmpty());
    QVERIFY(rig.journal.isEmpty());
    QCOMPARE(rig.op("f1")->sanityChecks, 0);

    const QList<TestSupport::TipRecorder::Tip> tips = visibleTips();
    // The tip appears although init() switched help tips off, so that setting does not hide
    // errors.
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().tip.title, CannotStartTitle);
    const QString text = tips.first().tip.text;
    // Messages of all enabled operations are collected in list order into one tip, each in its own
    // paragraph. The start does not give up at the first faulty operation.
    QVERIFY(text.contains("<p>Обнаружены следующие ошибки:</p><p>• Не задана программа нагружения</p>"
                          "<p>• Ступень 2: давление</p><p>• Ступень 3: время</p>"));
    QVERIFY(!text.contains("disabled"));
    QCOMPARE(tips.first().instrumentName, QString("INSTR1@COM3"));
}

void TestExperimentSequencer::dataFileErrorShowsTip()
{
    // Replaces the path set by init() with a folder that is never created, so opening the data
    // file must fail.
    SettingsManager::instance().setTestDataPath(m_dir->path() + "/absent");
    Rig rig;
    rig.specimen.setName("S");
    AbstractExperiment *e = rig.make("", "m1", "");
    QSignalSpy started(e, &AbstractExperiment::started);
    e->start();
    QCOMPARE(started.count(), 0);
    // The file is opened before the test leaves Idle and before the instrument is touched, so a
    // failure here leaves nothing to undo.
    QCOMPARE(e->state(), ExperimentChain::State::Idle);
    QVERIFY(rig.instrumentStates.isEmpty());
    const QList<TestSupport::TipRecorder::Tip> tips = visibleTips();
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().tip.title, CannotStartTitle);
    QVERIFY(tips.first().tip.text.contains(QString("<p>Невозможно создать файл \"%1\"</p>").arg(e->fileName())));
    // The reason with it, not only in the journal: as the box reads.
    const QString shown = QTextDocumentFragment::fromHtml(tips.first().tip.text).toPlainText();
    // Compared as plain text, because the tip is HTML and may hold tags or escaped characters
    // inside the path.
    QVERIFY2(shown.contains(QString("Причина: папка \"%1\" не найдена.")
                                .arg(QDir::toNativeSeparators(m_dir->path() + "/absent"))),
             qPrintable(shown));
}

void TestExperimentSequencer::delayedStart()
{
    Rig rig;
    AbstractExperiment *e = rig.make("", "m1:later", "");
    e->delayedStart();
    QVERIFY(e->isDelayedStartPending());
    // Four ways to void a pending start are tried in turn: the direct call, an emergency reset, a
    // start by hand and an emergency stop.
    e->stopDelayedStart();
    QVERIFY(!e->isDelayedStartPending());
    e->delayedStart();
    e->emergencyReset();
    QVERIFY(!e->isDelayedStartPending());
    // A start by hand makes a pending one void.
    e->delayedStart();
    e->start();
    QVERIFY(!e->isDelayedStartPending());
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    e->delayedStart();
    e->emergencyStop();
    QVERIFY(!e->isDelayedStartPending());
    // An emergency stop before the start finishes the test as well.
    AbstractExperiment *idle = rig.make("", "m1:later", "");
    // The second make() has deleted the first experiment, so only the new pointer is used from
    // here on.
    idle->delayedStart();
    idle->emergencyStop();
    QVERIFY(!idle->isDelayedStartPending());
    QCOMPARE(idle->state(), ExperimentChain::State::Finished);
}

// Communication lost and restored: the soft restore after a quiet interval
// of "pollPeriodPort" × 10 + 200 ms reports 2 only when the watched position
// reads exactly 0.
void TestExperimentSequencer::reconnection_data()
{
    QTest::addColumn<bool>("throughPort"); // port error and reconnection, else communication errors
    QTest::addColumn<int>("positionSteps");
    QTest::addColumn<int>("reason");

    QTest::newRow("errors, position 0") << false << 0 << 2;
    // The smallest step away from 0 must already change the reason from 2 to 1.
    QTest::newRow("errors, position 1 step") << false << 1 << 1;
    QTest::newRow("errors, negative position") << false << -2000 << 1;
    QTest::newRow("port, position 0") << true << 0 << 2;
    QTest::newRow("port, position away") << true << 3000 << 1;
}

void TestExperimentSequencer::reconnection()
{
    QFETCH(bool, throughPort);
    QFETCH(int, positionSteps);
    QFETCH(int, reason);

    // Declared before the rig, so the board is destroyed after the instrument that uses its port.
    FakeBoard board;
    Rig rig(board.portName());
    auto *e = new WatchingExperiment(rig.processVariables.get());
    // The rig takes ownership, which also lets op() find the operations of this special
    // experiment.
    rig.experiment.reset(e);
    rig.fill(e, "", "m1:later", "f1");
    // 20 × 10 + 200 = 400 ms. The waits and limits below are chosen around this value.
    QCOMPARE(e->softRestoreInterval(), 20 * 10 + 200);
    e->start();
    // With a target of 0, the first signal sets 7, so the second is a real change to 0 and not a
    // value the position may have held from the beginning.
    emit rig.instrument->units().loadFrame->stepper()->positionChanged(positionSteps + 7);
    emit rig.instrument->units().loadFrame->stepper()->positionChanged(positionSteps);
    // In this set-up one step is one micrometre, so the numbers can be compared directly.
    QCOMPARE(rig.instrument->units().loadFrame->position().toMicrometers(), double(positionSteps));

    QSignalSpy reconnected(e, &AbstractExperiment::reconnectionEvent);
    QSignalSpy portRequests(e, &AbstractExperiment::portReconnectionRequested);
    QElapsedTimer clock;
    if (throughPort) {
        const QString port = Instrument::parseName(rig.instrument->name()).portName;
        const int logged = e->logger()->logModel()->rowCount();
        e->onPortError(port);
        // The experiment does not reopen the port itself. It asks for this by a signal and drops
        // its sensor subscription meanwhile.
        QCOMPARE(portRequests.count(), 1);
        QCOMPARE(e->subscribeOff, 1);
        // As a communication error: the operations store and decide nothing,
        // and the operator reads why at once.
        QVERIFY(rig.op("m1")->isConnectionLost());
        QCOMPARE(e->logger()->logModel()->rowCount(), logged + 1);
        QVERIFY(e->logger()->logModel()->item(logged, 2)->text().contains(port));
        e->onPortError(port); // a second report of the same loss says nothing new
        QCOMPARE(e->logger()->logModel()->rowCount(), logged + 1);
        // A request lost with the port, then silence: still no restore.
        emit rig.instrument->errorOccured(Instrument::CommunicationErrorType);
        // Longer than the 400 ms interval, so a restore that counted only silence would show up
        // here.
        QTest::qWait(700);
        QCOMPARE(reconnected.count(), 0); // nothing while the port is away
        QVERIFY(rig.op("m1")->isConnectionLost());
        // Started before the call, so the measured time covers the full quiet interval.
        clock.start();
        e->onPortReconnected(port);
        QVERIFY(rig.op("m1")->isConnectionLost()); // until the sensors have been read again
    } else {
        emit rig.instrument->errorOccured(Instrument::CommunicationErrorType);
        QVERIFY(rig.op("m1")->isConnectionLost());
        QCOMPARE(e->subscribeOff, 1);
        // Shorter than 400 ms, so the second error arrives while the interval still runs. Without
        // a restart, the restore would come about 150 ms after that error and fail the time check
        // below.
        QTest::qWait(250);
        emit rig.instrument->errorOccured(Instrument::CommunicationErrorType); // restarts the quiet interval
        clock.start();
    }
    // The generous limit covers the reading of the sensors after the quiet interval. The lower
    // bound of 370 ms lies just under 400 ms less 5 %, which is 380 ms.
    QVERIFY(reconnected.wait(15000));
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 370, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(reconnected.count(), 1);
    QCOMPARE(reconnected.first().first().toInt(), reason);
    QVERIFY(!rig.op("m1")->isConnectionLost());
    QVERIFY(!e->isCritical());
    QVERIFY(rig.op("m1")->isRunning()); // the test goes on
    // The loss and return of the connection must not move the test to another stage.
    QCOMPARE(e->state(), ExperimentChain::State::Running);
}

// Communication errors up to the limit mark the operations; reaching it
// emits emergencyStopEvent while the test runs, and nothing while preparing.
void TestExperimentSequencer::communicationErrorsReachingTheLimit_data()
{
    QTest::addColumn<bool>("preparing");
    QTest::addColumn<int>("events");
    QTest::newRow("running") << false << 1;
    QTest::newRow("preparing") << true << 0;
}

void TestExperimentSequencer::communicationErrorsReachingTheLimit()
{
    QFETCH(bool, preparing);
    QFETCH(int, events);
    // Lowers the limit so that three errors reach it. It is set before the instrument and the
    // experiment are created.
    SettingsManager::instance().setTimeoutCount(3);
    FakeBoard board;
    Rig rig(board.portName());
    AbstractExperiment *e = rig.make(preparing ? "i1:later" : "", "m1:later", "");
    e->start();
    QSignalSpy emergency(e, &AbstractExperiment::emergencyStopEvent);
    // The errors follow each other without a return to the event loop, so the timer of the soft
    // restore cannot fire between them.
    for (int i = 0; i < 3; ++i)
        emit rig.instrument->errorOccured(Instrument::CommunicationErrorType);
    QCOMPARE(emergency.count(), events);
    // Reaching the limit only reports the event here. The sequencer does not end the test, and the
    // current operation goes on.
    QCOMPARE(e->state(), (preparing ? ExperimentChain::State::Preparing : ExperimentChain::State::Running));
    QVERIFY(rig.op(preparing ? "i1" : "m1")->isRunning());
    // The mark goes to all lists: in the preparing row m1 has not been started and is marked all
    // the same.
    QVERIFY(rig.op("m1")->isConnectionLost());
}

// After the port's return a quiet spell restores nothing by itself: the test
// asked to start while the port was away starts, and a running one judges
// again, only once every polled value has been read since the return.
void TestExperimentSequencer::restoredOnlyOnceReadAgain_data()
{
    QTest::addColumn<bool>("startWhileAway");
    QTest::newRow("start while the port is away") << true;
    QTest::newRow("running test") << false;
}

void TestExperimentSequencer::restoredOnlyOnceReadAgain()
{
    QFETCH(bool, startWhileAway);
    FakeBoard board;
    Rig rig(board.portName());
    // The polling variant is needed because freshness depends on values really read from the
    // board.
    auto *e = new PollingExperiment(rig.processVariables.get());
    rig.experiment.reset(e);
    rig.fill(e, "", "m1:later", "");
    Instrument *instrument = rig.instrument.get();
    const QString port = Instrument::parseName(instrument->name()).portName;
    QSignalSpy started(e, &AbstractExperiment::started);
    QSignalSpy reconnected(e, &AbstractExperiment::reconnectionEvent);
    e->onPortReconnected(port); // the sensors poll, as in a panel
    // This first restore counts as one, so the restore under test must bring the count to 2.
    QTRY_COMPARE(reconnected.count(), 1);
    QVERIFY(instrument->readingsFresh());
    if (!startWhileAway) {
        e->start();
        QCOMPARE(e->state(), ExperimentChain::State::Running);
        // The board has its identity from the start (GetID) before the port goes.
        QTRY_COMPARE_WITH_TIMEOUT(board.registers(1).value(ControllerRegister::IData), quint16(1),
                                  5000);
    }

    // The instrument and the experiment are told of the loss separately, in this order. Afterwards
    // the earlier readings no longer count as fresh.
    instrument->setConnectionLost(true);
    e->onPortError(port);
    QVERIFY(!instrument->readingsFresh());
    if (startWhileAway) {
        // The start is neither refused nor carried out. The request is remembered, the state stays
        // Idle and started() is not emitted.
        e->start();
        QVERIFY(e->isStartWaiting());
        QCOMPARE(e->state(), ExperimentChain::State::Idle);
        QCOMPARE(started.count(), 0);
        QVERIFY(messages(e->logger()).last().startsWith("Нет связи с прибором"));
        e->start(); // pressed again: one message
        QCOMPARE(messages(e->logger()).filter("Нет связи с прибором").size(), 1);
    }

    // The port is back, the board does not answer yet: past the quiet spell
    // nothing is restored and nothing starts.
    board.setSilent(true);
    // The port is reported as back while the board is still silent, which separates an open port
    // from an answering board.
    instrument->setConnectionLost(false);
    e->onPortReconnected(port);
    // With an interval of 400 ms this waits 1100 ms, more than two quiet intervals.
    QTest::qWait(2 * e->softRestoreInterval() + 300);
    QCOMPARE(reconnected.count(), 1);
    // Only the running test must still be marked. For the waiting start the mark is not checked.
    QVERIFY(rig.op("m1")->isConnectionLost() || startWhileAway);
    QCOMPARE(started.count(), startWhileAway ? 0 : 1);
    QCOMPARE(e->state(), startWhileAway ? ExperimentChain::State::Idle : ExperimentChain::State::Running);

    // Answered again: restored, and at that moment every polled value is fresh.
    bool freshAtRestore = false;
    bool freshAtStart = false;
    // Freshness is recorded during the signals. Checked after the wait, it would only show that
    // the values became fresh at some time, perhaps after the restore.
    connect(e, &AbstractExperiment::reconnectionEvent, this, [&] { freshAtRestore = instrument->readingsFresh(); });
    connect(e, &AbstractExperiment::started, this, [&] { freshAtStart = instrument->readingsFresh(); });
    board.setSilent(false);
    QTRY_VERIFY_WITH_TIMEOUT(reconnected.count() == 2, 15000);
    QVERIFY(freshAtRestore);
    QVERIFY(!rig.op("m1")->isConnectionLost());
    // One in both rows: the waiting start is carried out without another call, and the running
    // test is not started a second time.
    QCOMPARE(started.count(), 1);
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    QVERIFY(!e->isStartWaiting());
    if (startWhileAway) {
        QVERIFY(freshAtStart);
        QVERIFY(rig.op("m1")->isRunning());
    }
}

void TestExperimentSequencer::portErrorOfAnotherPortIgnored()
{
    Rig rig;
    AbstractExperiment *e = rig.make("", "m1:later", "");
    QSignalSpy requests(e, &AbstractExperiment::portReconnectionRequested);
    // The rig is on COM3. Errors are sent for any port, so a foreign or empty name must cause no
    // request.
    e->onPortError("COM4");
    e->onPortError("");
    QCOMPARE(requests.count(), 0);
    e->onPortError("COM3");
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.first().first().toString(), QString("COM3"));
}

void TestExperimentSequencer::m1IgnoresMasterTemplate()
{
    Rig rig;
    // The M1 sequencer gets only the instrument and the specimen, not this object, so the mark
    // must not reach its own description.
    rig.json.insert("masterTemplate", "YES"); // the container's set-up object
    rig.specimen.setName("S1");
    ProbeExperimentM1 e(rig.instrument.get(), &rig.specimen);
    rig.fill(&e, "", "m1", "");
    QVERIFY(!e.processVariables()->experimentDescription->contains("masterTemplate"));
    e.start();
    QCOMPARE(e.state(), ExperimentChain::State::Finished);
    // The file lies directly in the data folder, not in the folder of a chain.
    QVERIFY(QFileInfo::exists(m_dir->path() + "/" + e.fileName() + ".csv"));
    QCOMPARE(e.logger()->relativeFileName(), e.fileName());
    // A search through all subfolders must find no experiment.json.
    QVERIFY(QDirIterator(m_dir->path(), {"experiment.json"}, QDir::Files, QDirIterator::Subdirectories).hasNext()
            == false);
}

// The release hook runs once at the normal end, after the instrument state 0
// and before finished(); not after a failure or an emergency stop.
void TestExperimentSequencer::m1ReleaseHook_data()
{
    QTest::addColumn<QString>("main");
    QTest::addColumn<bool>("emergency");
    QTest::addColumn<int>("hookCalls");
    QTest::addColumn<int>("instrumentState");
    QTest::newRow("normal end") << "m1" << false << 1 << 0;
    QTest::newRow("failed operation") << "m1:failstart" << false << 0 << 2;
    QTest::newRow("emergency stop") << "m1:later" << true << 0 << 0;
}

void TestExperimentSequencer::m1ReleaseHook()
{
    QFETCH(QString, main);
    QFETCH(bool, emergency);
    QFETCH(int, hookCalls);
    QFETCH(int, instrumentState);
    Rig rig;
    // Declared after the rig, so it is destroyed first, while the instrument and the specimen it
    // points to still exist.
    ProbeExperimentM1 e(rig.instrument.get(), &rig.specimen);
    rig.fill(&e, "i1", main, "f1");
    QSignalSpy finished(&e, &AbstractExperimentM1::finished);
    // Gives the probe its mark, so the hook can tell whether it ran before or after finished().
    connect(&e, &AbstractExperimentM1::finished, this, [&e] { e.finishedSeen = true; });
    e.start();
    if (emergency)
        e.emergencyStop();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(e.hookCalls.size(), hookCalls);
    // State 0 already set and finished() not yet emitted: the release sits exactly between the
    // two.
    if (hookCalls)
        QCOMPARE(e.hookCalls.first(), qMakePair(0, false));
    QCOMPARE(rig.instrumentStates.last(), instrumentState);
}

void TestExperimentSequencer::m1StartWhenFinished()
{
    Rig rig;
    ProbeExperimentM1 e(rig.instrument.get(), &rig.specimen);
    rig.fill(&e, "", "m1", "");
    e.start();
    QCOMPARE(e.state(), ExperimentChain::State::Finished);
    const QString file = e.fileName();
    // The states, the file name and the hook count are compared after the second start, so a
    // refused start that still touched the instrument or chose a new file would show.
    const QList<int> states = rig.instrumentStates;
    QSignalSpy started(&e, &AbstractExperimentM1::started);
    QSignalSpy finished(&e, &AbstractExperimentM1::finished);
    e.start();
    QCOMPARE(messages(e.logger()).last(), AlreadyStartedText);
    QCOMPARE(started.count(), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(e.fileName(), file);
    QCOMPARE(rig.instrumentStates, states);
    // The single call comes from the first run; the refused start must not release again.
    QCOMPARE(e.hookCalls.size(), 1);
    QCOMPARE(startedNames(rig.journal), QStringList{"m1"});
}

void TestExperimentSequencer::m1DeletedWhileRunning()
{
    Rig rig;
    auto *e = new ProbeExperimentM1(rig.instrument.get(), &rig.specimen);
    rig.fill(e, "", "m1:later", "");
    e->start();
    QCOMPARE(rig.instrument->state(), Instrument::Running);
    // Deleting a running sequencer must hand the instrument back as Ready. The instrument belongs
    // to the rig and outlives it, and would otherwise stay Running with no test to end it.
    delete e;
    QCOMPARE(rig.instrument->state(), Instrument::Ready);
}

QTEST_GUILESS_MAIN(TestExperimentSequencer)
#include "tst_experimentsequencer.moc"
