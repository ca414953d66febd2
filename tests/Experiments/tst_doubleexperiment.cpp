// The two-specimen sequencer with operations defined in the tests: two chains
// on one instrument, each with its own lists, state, logger and data file.

#include "AbstractDoubleExperiment.h"
#include "Instrument.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SequencerTestKit.h"
#include "SettingsManager.h"
#include "Specimen.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace SequencerTestKit;

namespace {

// The texts are compared whole, so a change of wording in the sequencer must be repeated here.
// FinishedText is also the last message of a chain ended by an emergency stop; only an operation
// that fails gives FailedText.
const QString FinishedText = QStringLiteral("Испытание завершено.");
const QString FailedText = QStringLiteral("Операция завершилась с ошибкой. Испытание прервано.");

// The base is built first, so the instrument exists when the constructor hands it to the
// experiment. The journal of operation starts and the list of instrument states also come from the
// base and cover both chains together.
struct Rig : InstrumentRig
{
    Rig()
    {
        // The names go into the data file names ("A" gives "-D1-A") and are read at the start of a
        // chain, so a test may still change them after the rig is built.
        first.setName("A");
        second.setName("B");
        experiment.reset(new AbstractDoubleExperiment(instrument.get(), &first, &second, &json));
    }

    // Lists as "initial | main | finishing" for each chain.
    void fill(const QString &firstLists, const QString &secondLists)
    {
        AbstractDoubleExperiment *e = experiment.get();
        // A part left out reads as an empty string through value(), so "" fills all three lists of
        // a chain with nothing and "| a1 |" fills only the main one. In an entry such as
        // "a1:now:0:off" the word after the name says how the operation ends, and "off" disables
        // it. With "later" it runs until the test calls complete().
        const QStringList a = firstLists.split('|');
        const QStringList b = secondLists.split('|');
        e->setInitialOperations(ScriptedOperation::parseList(a.value(0), &journal, e));
        e->setMainOperations(ScriptedOperation::parseList(a.value(1), &journal, e));
        e->setFinishingOperations(ScriptedOperation::parseList(a.value(2), &journal, e));
        e->setInitialSecondOperations(ScriptedOperation::parseList(b.value(0), &journal, e));
        e->setMainSecondOperations(ScriptedOperation::parseList(b.value(1), &journal, e));
        e->setFinishingSecondOperations(ScriptedOperation::parseList(b.value(2), &journal, e));
    }

    // The lookup takes no chain, so operation names must differ between the chains. The tests use
    // a1, a2 ... for the first and b1, b2 ... for the second.
    ScriptedOperation *op(const QString &name) const { return findOperation(experiment.get(), name); }

    // The specimens and the JSON object are declared before the experiment because it keeps
    // pointers to them. Members are destroyed in reverse order, so the experiment goes first.
    Specimen first;
    Specimen second;
    QJsonObject json;
    std::unique_ptr<AbstractDoubleExperiment> experiment;
};

} // namespace

class TestDoubleExperiment : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and each data row, so no row
    // sees the settings or data files of another.
    void init();
    void cleanup();

    void chainsRunIndependently();
    void failureInSecondChain();
    void normalEndAfterOtherChainFailed();
    void disabledListsEndInOneCall();
    void dataFileNames();
    void emergencyStopPerChain_data();
    void emergencyStopPerChain();
    void instrumentErrorStopsBothChains_data();
    void instrumentErrorStopsBothChains();
    void delayedStartCancelledByEmergencyStop();
    void resetReturnsChainToIdle();
    void secondStartRefused();
    void experimentTypes();

private:
    // Replaced in init(), which deletes the previous test's directory with its data files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDoubleExperiment::init()
{
    // The settings are one instance for the whole process. The reset has to come before the path
    // and the tips are set, since it is there to drop what an earlier test stored.
    SettingsManager::instance().resetForTesting();
    m_dir.reset(new QTemporaryDir);
    // A failure here makes Qt Test skip the test function, so no chain starts without a directory
    // to write to.
    QVERIFY(m_dir->isValid());
    SettingsManager::instance().setTestDataPath(m_dir->path());
    SettingsManager::instance().setEnableTips(false);
}

void TestDoubleExperiment::cleanup()
{
    // This runs even when a test failed halfway, and by then the test's own Rig is already
    // destroyed.
    confirmAllTips();
}

// The first chain ending while the second runs keeps the instrument at 1;
// the second ending then sets 0.
void TestDoubleExperiment::chainsRunIndependently()
{
    Rig rig;
    // Only a2 and b2 wait for complete(). a1 and b1 end by themselves, so each start call returns
    // with its chain already in the main list.
    rig.fill("a1 | a2:later | a3", "b1 | b2:later | b3");
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy finished(e, &AbstractDoubleExperiment::finished);
    QSignalSpy finishedSecond(e, &AbstractDoubleExperiment::finishedSecond);
    QSignalSpy startedSecond(e, &AbstractDoubleExperiment::startedSecond);
    e->start();
    e->startSecond();
    QCOMPARE(startedSecond.count(), 1);
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    QCOMPARE(e->stateSecond(), ExperimentChain::State::Running);

    // Completing a2 also runs a3 and ends the chain inside this call; the checks below rely on
    // that, as no event loop runs in between.
    rig.op("a2")->complete();
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finishedSecond.count(), 0);
    // A single 1 although two chains were started: the second start adds no entry, and neither
    // does the first chain's end while the other runs.
    QCOMPARE(rig.instrumentStates, QList<int>{1});
    QCOMPARE(messages(e->logger()).last(), FinishedText);
    QVERIFY(!messages(e->loggerSecond()).contains(FinishedText));

    rig.op("b2")->complete();
    QCOMPARE(finishedSecond.count(), 1);
    // The extra parentheses are needed: without them the preprocessor would take the comma inside
    // the braces as one between macro arguments.
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 0}));
    // The journal is shared, so it shows how the chains interleave: a3 comes after b2 because the
    // first chain was held at a2 while the second started.
    QCOMPARE(startedNames(rig.journal), (QStringList{"a1", "a2", "b1", "b2", "a3", "b3"}));
    QVERIFY(messages(e->logger()).contains("Подготовка к проведению первого испытания ..."));
    QVERIFY(messages(e->loggerSecond()).contains("Подготовка к проведению испытания ..."));
}

// A failure in the second chain sets the instrument to 2 and ends only that chain.
void TestDoubleExperiment::failureInSecondChain()
{
    Rig rig;
    // "faillater" runs until complete() and then fails. b2 stands in the finishing list to show
    // whether a failed chain still runs that list.
    rig.fill("| a1:later |", "| b1:faillater | b2");
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy finished(e, &AbstractDoubleExperiment::finished);
    QSignalSpy finishedSecond(e, &AbstractDoubleExperiment::finishedSecond);
    QSignalSpy failed(e, &AbstractDoubleExperiment::failed);
    QSignalSpy failedSecond(e, &AbstractDoubleExperiment::failedSecond);
    e->start();
    e->startSecond();
    rig.op("b1")->complete();
    // A failure emits both signals, finishedSecond and failedSecond, so a receiver of the first
    // alone can't tell a failure from a normal end.
    QCOMPARE(finishedSecond.count(), 1);
    QCOMPARE(failedSecond.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(e->stateSecond(), ExperimentChain::State::Finished);
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    QVERIFY(rig.op("a1")->isRunning());
    // 2 is Instrument::Failed. It is set although the first chain still runs, and that chain's a1
    // is not stopped by it.
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 2}));
    QCOMPARE(messages(e->loggerSecond()).last(), FailedText);
    QVERIFY(!messages(e->logger()).contains(FailedText));
    // A failed chain skips its finishing operations as well.
    QCOMPARE(rig.op("b2")->starts, 0);
}

// The failure happens inside startSecond(), with no complete() call. The first chain's normal end
// then replaces the failed state, so the states run 1, 2, 0 and the last chain to end decides the
// final one.
void TestDoubleExperiment::normalEndAfterOtherChainFailed()
{
    Rig rig;
    rig.fill("| a1:later |", "| b1:failstart |");
    AbstractDoubleExperiment *e = rig.experiment.get();
    e->start();
    e->startSecond();
    QCOMPARE(rig.instrument->state(), Instrument::Failed);
    rig.op("a1")->complete();
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 2, 0}));
}

// With every operation off, start() passes through the three lists and ends the chain before it
// returns. The instrument still goes through 1 and 0, but the journal stays empty because no
// operation was started.
void TestDoubleExperiment::disabledListsEndInOneCall()
{
    Rig rig;
    rig.fill("a1:now:0:off | a2:now:0:off | a3:now:0:off", "");
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy finished(e, &AbstractDoubleExperiment::finished);
    e->start();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    QVERIFY(rig.journal.isEmpty());
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 0}));
}

void TestDoubleExperiment::dataFileNames()
{
    Rig rig;
    // An empty name must leave out its dash too: the second file name ends in "-D2", not in
    // "-D2-".
    rig.second.setName(QString());
    rig.fill("| a1:later |", "| b1:later |");
    AbstractDoubleExperiment *e = rig.experiment.get();
    e->start();
    e->startSecond();
    // Four digits and four pairs of digits, matched by shape only, so the result does not depend
    // on when the test runs.
    const QString stamp = "\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}";
    QVERIFY2(QRegularExpression("^INSTR1@COM3-" + stamp + "-D1-A$").match(e->fileName()).hasMatch(),
             qPrintable(e->fileName()));
    QVERIFY2(QRegularExpression("^INSTR1@COM3-" + stamp + "-D2$").match(e->fileNameSecond()).hasMatch(),
             qPrintable(e->fileNameSecond()));
    // Neither a1 nor b1 has completed, so the files must exist from the start of a chain, not only
    // from its end.
    QVERIFY(QFileInfo::exists(m_dir->path() + "/" + e->fileName() + ".csv"));
    QVERIFY(QFileInfo::exists(m_dir->path() + "/" + e->fileNameSecond() + ".csv"));
}

// An emergency stop ends its own chain inside the call and starts nothing more.
void TestDoubleExperiment::emergencyStopPerChain_data()
{
    // The lists are those of the second chain; `stopped` names the operation that is running when
    // the stop comes.
    QTest::addColumn<QString>("lists");
    QTest::addColumn<QString>("stopped");
    QTest::newRow("running, later operations disabled") << "| b1:later b2:now:0:off | b3:now:0:off" << "b1";
    QTest::newRow("running, enabled operations left") << "| b1:later b2 | b3" << "b1";
    // b1 ends by itself, so startSecond() has already moved on to b2 in the finishing list when
    // the stop is called.
    QTest::newRow("finishing") << "| b1 | b2:later b3" << "b2";
}

void TestDoubleExperiment::emergencyStopPerChain()
{
    QFETCH(QString, lists);
    QFETCH(QString, stopped);
    Rig rig;
    rig.fill("| a1:later |", lists);
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy finishedSecond(e, &AbstractDoubleExperiment::finishedSecond);
    e->start();
    e->startSecond();
    // Taken just before the stop and compared after it: an unchanged list proves that the enabled
    // b2 or b3 was not started on the way to the end.
    const QStringList before = startedNames(rig.journal);
    e->emergencyStopSecond();
    QCOMPARE(rig.op(stopped)->stops, 1);
    QCOMPARE(e->stateSecond(), ExperimentChain::State::Finished);
    QCOMPARE(finishedSecond.count(), 1);
    QCOMPARE(startedNames(rig.journal), before);
    // A stopped chain logs the normal end text, not the failure text.
    QCOMPARE(messages(e->loggerSecond()).last(), FinishedText);
    QCOMPARE(e->state(), ExperimentChain::State::Running);
    QCOMPARE(rig.instrument->state(), 1); // the first chain still runs
}

// One instrument error stops both chains; an Idle chain becomes Finished and
// can no longer be started. The instrument keeps the error state unless a
// chain reaches its end inside the stop and none is cut short.
void TestDoubleExperiment::instrumentErrorStopsBothChains_data()
{
    QTest::addColumn<QString>("firstLists");
    QTest::addColumn<QString>("secondLists");
    QTest::addColumn<bool>("startFirst");
    QTest::addColumn<bool>("startSecond");
    QTest::addColumn<QStringList>("expectedStarts");
    QTest::addColumn<QList<int>>("instrumentStates");
    QTest::addColumn<int>("finishedCount");
    QTest::addColumn<int>("finishedSecondCount");

    // In `left` the enabled a2 and a3 still wait behind a1, so a stop cuts the chain short. In
    // `nothingLeft` they are disabled, so the stopped chain passes over them and reaches its end.
    const QString left = "| a1:later a2 | a3";
    const QString nothingLeft = "| a1:later a2:now:0:off | a3:now:0:off";
    // 1 is from the start and 2 from the error. a2 was still to run, so no 0 follows.
    QTest::newRow("first running, second idle")
        << left << "| b1 |" << true << false << QStringList{"a1"} << QList<int>{1, 2} << 1 << 0;
    // The states end in 0 because the first chain reaches its end inside the stop, after the error
    // has set 2.
    QTest::newRow("first at its end, second idle")
        << nothingLeft << "| b1 |" << true << false << QStringList{"a1"} << QList<int>{1, 2, 0} << 1 << 0;
    // b2 is still waiting in the second chain, which is enough to keep the 2 although the first
    // chain reached its end.
    QTest::newRow("first at its end, second cut short")
        << nothingLeft << "| b1:later b2 |" << true << true << QStringList{"a1", "b1"} << QList<int>{1, 2} << 1 << 1;
    // No chain ran, so there is no 1 and no finished signal, yet both chains must end up Finished.
    QTest::newRow("before the start")
        << left << "| b1 |" << false << false << QStringList{} << QList<int>{2} << 0 << 0;
}

void TestDoubleExperiment::instrumentErrorStopsBothChains()
{
    QFETCH(QString, firstLists);
    QFETCH(QString, secondLists);
    QFETCH(bool, startFirst);
    QFETCH(bool, startSecond);
    QFETCH(QStringList, expectedStarts);
    QFETCH(QList<int>, instrumentStates);
    QFETCH(int, finishedCount);
    QFETCH(int, finishedSecondCount);

    Rig rig;
    rig.fill(firstLists, secondLists);
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy emergency(e, &AbstractDoubleExperiment::emergencyStopEvent);
    QSignalSpy finished(e, &AbstractDoubleExperiment::finished);
    QSignalSpy finishedSecond(e, &AbstractDoubleExperiment::finishedSecond);
    if (startFirst)
        e->start();
    if (startSecond)
        e->startSecond();
    // The test emits the instrument's own signal. The checks follow at once, so both chains must
    // be stopped before the emit returns.
    emit rig.instrument->errorOccured(Instrument::MechanicalErrorType);
    // One event for the whole experiment, not one for each chain.
    QCOMPARE(emergency.count(), 1);
    QCOMPARE(e->state(), ExperimentChain::State::Finished);
    QCOMPARE(e->stateSecond(), ExperimentChain::State::Finished);
    QCOMPARE(finished.count(), finishedCount);
    QCOMPARE(finishedSecond.count(), finishedSecondCount); // an idle chain never ran
    QCOMPARE(startedNames(rig.journal), expectedStarts);
    QCOMPARE(rig.instrumentStates, instrumentStates);
    const QString warning = "Параметры испытания превысили допустимые пределы. Испытание приостановлено.";
    QVERIFY(messages(e->logger()).contains(warning));
    QVERIFY(messages(e->loggerSecond()).contains(warning));
    QVERIFY(e->isCritical());

    // Both Finished: an error is only counted, and neither chain starts again.
    emit rig.instrument->errorOccured(Instrument::MechanicalErrorType);
    QCOMPARE(emergency.count(), 1);
    // These spies are created after the first starts, so they count only the two attempts below.
    QSignalSpy started(e, &AbstractDoubleExperiment::started);
    QSignalSpy startedSecond(e, &AbstractDoubleExperiment::startedSecond);
    e->start();
    e->startSecond();
    QCOMPARE(started.count() + startedSecond.count(), 0);
    // The same text is logged for a chain that never ran: the error made it Finished, and any
    // state but Idle refuses a start.
    QCOMPARE(messages(e->logger()).last(), QString("Испытание уже было запущено."));
    QCOMPARE(messages(e->loggerSecond()).last(), QString("Испытание уже было запущено."));
    QCOMPARE(startedNames(rig.journal), expectedStarts);
    QCOMPARE(rig.instrumentStates, instrumentStates);
}

void TestDoubleExperiment::delayedStartCancelledByEmergencyStop()
{
    Rig rig;
    rig.fill("| a1:later |", "| b1:later |");
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy started(e, &AbstractDoubleExperiment::started);
    QSignalSpy startedSecond(e, &AbstractDoubleExperiment::startedSecond);
    e->delayedStartFirst();
    e->delayedStartSecond();
    QVERIFY(e->isDelayedStartPending());
    e->emergencyStop();
    e->emergencyStopSecond();
    QVERIFY(!e->isDelayedStartPending());
    // Waits 300 ms longer than the start delay, so that a timer left running would fire and show
    // in the spies. Without the wait the counts would be 0 in any case.
    QTest::qWait(AbstractDoubleExperiment::DelayedStartMs + 300);
    QCOMPARE(started.count(), 0);
    QCOMPARE(startedSecond.count(), 0);
    QVERIFY(rig.journal.isEmpty());
}

void TestDoubleExperiment::resetReturnsChainToIdle()
{
    Rig rig;
    rig.fill("| a1 |", "| b1:later |");
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy resetEvent(e, &AbstractDoubleExperiment::resetEvent);
    QSignalSpy finished(e, &AbstractDoubleExperiment::finished);
    e->start();
    QCOMPARE(finished.count(), 1);
    // Kept to show that reset() leaves the old file name in place; only the next start makes a new
    // one, with the new specimen's name.
    const QString firstName = e->fileName();
    Specimen next;
    next.setName("C");
    e->reset(&next);
    QCOMPARE(resetEvent.count(), 1);
    QCOMPARE(e->state(), ExperimentChain::State::Idle);
    QCOMPARE(e->specimen(), &next);
    QCOMPARE(e->fileName(), firstName);
    e->start();
    QCOMPARE(finished.count(), 2);
    // The same operation object runs again after the reset, so the lists need not be filled anew.
    QCOMPARE(rig.op("a1")->starts, 2);
    QVERIFY(e->fileName().endsWith("-D1-C"));
}

void TestDoubleExperiment::secondStartRefused()
{
    Rig rig;
    // This entry makes the first chain part of a chained experiment. It is read after the
    // experiment is built, so it may be inserted here, before start().
    rig.json.insert("masterTemplate", "YES");
    rig.fill("| a1:later |", "| b1:later |");
    AbstractDoubleExperiment *e = rig.experiment.get();
    QSignalSpy started(e, &AbstractDoubleExperiment::started);
    QSignalSpy startedSecond(e, &AbstractDoubleExperiment::startedSecond);
    e->start();
    e->start();
    e->startSecond();
    e->startSecond();
    QCOMPARE(started.count(), 1);
    QCOMPARE(startedSecond.count(), 1);
    // The chained first chain: no "-D1", the chain's start time fixed once.
    QVERIFY2(!e->fileName().contains("-D1"), qPrintable(e->fileName()));
    // The first chain writes its file name into the shared JSON object as the start time. The
    // refused second start must not change either of them.
    QCOMPARE(rig.json.value("startTime").toString(), e->fileName());
    QVERIFY(e->fileNameSecond().contains("-D2"));
    QCOMPARE(rig.op("a1")->starts, 1);
    QCOMPARE(rig.op("b1")->starts, 1);
    QCOMPARE(messages(e->logger()).last(), QString("Испытание уже было запущено."));
    QCOMPARE(messages(e->loggerSecond()).last(), QString("Испытание уже было запущено."));
}

void TestDoubleExperiment::experimentTypes()
{
    Rig rig;
    AbstractDoubleExperiment *e = rig.experiment.get();
    QCOMPARE(e->experimentType(), -1);
    e->setExperimentType(20);
    // The first chain gets a type that differs from the common one, so the checks show that
    // setting it leaves experimentType() at 20.
    e->setExperimentTypeFirst(21);
    e->setExperimentTypeSecond(20);
    QCOMPARE(e->experimentType(), 20);
    QCOMPARE(e->experimentTypeFirst(), 21);
    QCOMPARE(e->experimentTypeSecond(), 20);
}

// A core application without a GUI is enough here, but it is needed: qWait() and the delayed
// start's timer depend on its event loop.
QTEST_GUILESS_MAIN(TestDoubleExperiment)
#include "tst_doubleexperiment.moc"
