// The engine without a window: under a plain QCoreApplication (no platform
// plugin, no widget library) a sequencer runs scripted operations and one that
// drives the load frame of the simulated controller board from the start to
// "Finished". The operator is a test presenter: it answers the help tip of an
// operation, and a start refused for a sanity error reaches it through the
// same seam.

#include "AbstractExperiment.h"
#include "ExperimentChain.h"
#include "Instrument.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SequencerTestKit.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "Stepper.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace SequencerTestKit;
using Measurements::Length;
using Measurements::Speed;
using TestSupport::SimulatorFixture;
using TestSupport::TipRecorder;

namespace {

// Lowers the load frame until the board reports the given travel, then stops it.
class LowerLoadFrame : public AbstractOperation
{
    Q_OBJECT

public:
    LowerLoadFrame(LoadFrame *frame, Length travel, QStringList *journal, QObject *parent)
        : AbstractOperation(nullptr, nullptr, parent)
        , m_frame(frame)
        , m_travel(travel)
        , m_journal(journal)
    {
        setEnabled(true);
    }

protected:
    bool begin() override
    {
        m_journal->append(QStringLiteral("start lower"));
        m_start = m_frame->position();
        connect(m_frame, &StepperUnit::positionChanged, this, &LowerLoadFrame::onPositionChanged,
                Qt::UniqueConnection);
        m_frame->subscribeStepper(true);
        return m_frame->moveDown(Speed::fromMillimetersPerMinute(6.0));
    }

    bool stopUnits() override
    {
        disconnect(m_frame, &StepperUnit::positionChanged, this, &LowerLoadFrame::onPositionChanged);
        return m_frame->stop();
    }

private:
    void onPositionChanged(Length position)
    {
        if (isRunning() && std::fabs(position.toMillimeters() - m_start.toMillimeters()) >= m_travel.toMillimeters())
            finish(OperationResult::success());
    }

    LoadFrame *m_frame;
    Length m_travel;
    Length m_start;
    QStringList *m_journal;
};

} // namespace

class TestHeadlessSequencer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsToFinishedWithoutWindow();

private:
    SimulatorFixture m_simulator;
};

void TestHeadlessSequencer::initTestCase()
{
    QVERIFY(QCoreApplication::instance());
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    SKIP_WITHOUT_SIMULATOR();
    QVERIFY2(m_simulator.start({QStringLiteral("--addresses"), QStringLiteral("1")}),
             qPrintable(m_simulator.errorString()));
}

void TestHeadlessSequencer::runsToFinishedWithoutWindow()
{
    SettingsManager::instance().resetForTesting();
    QTemporaryDir dataDir;
    QVERIFY(dataDir.isValid());
    SettingsManager::instance().setTestDataPath(dataDir.path());
    SettingsManager::instance().setEnableTips(true);

    InstrumentRig rig(m_simulator.portName());
    TipRecorder &operatorStandIn = tipRecorder();
    operatorStandIn.clear();
    Specimen specimen;
    QJsonObject json;
    ProcessVariables processVariables(rig.instrument.get(), &specimen, &json);
    AbstractExperiment experiment(&processVariables);
    LoadFrame *frame = rig.instrument->units().loadFrame;
    QVERIFY(frame);

    auto *prepare = new ScriptedOperation("prepare", ScriptedOperation::FinishAtOnce, &rig.journal, &experiment);
    prepare->setHelpTip(HelpTip("Установите образец", "Поставьте образец на столик пресса."));
    auto *lower = new LowerLoadFrame(frame, Length::fromMillimeters(0.05), &rig.journal, &experiment);
    auto *unload = new ScriptedOperation("unload", ScriptedOperation::FinishAtOnce, &rig.journal, &experiment);
    experiment.setInitialOperations({prepare});
    experiment.setMainOperations({lower});
    experiment.setFinishingOperations({unload});
    QSignalSpy started(&experiment, &AbstractExperiment::started);
    QSignalSpy finished(&experiment, &AbstractExperiment::finished);

    // A sanity error refuses the start; the operator is told why.
    prepare->sanityMessages = QStringList{"Не задана программа нагружения"};
    experiment.start();
    QCOMPARE(experiment.state(), ExperimentChain::State::Idle);
    QList<TipRecorder::Tip> tips = visibleTips();
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().tip.title, QString("Невозможно запустить испытание"));
    QVERIFY(tips.first().tip.text.contains("<p>• Не задана программа нагружения</p>"));
    QCOMPARE(tips.first().instrumentName, rig.instrument->name());
    confirmTip();
    QCOMPARE(started.count(), 0);
    QVERIFY(rig.journal.isEmpty());

    // Mended, the test starts and waits for the operator's confirmation.
    prepare->sanityMessages.clear();
    experiment.start();
    QCOMPARE(started.count(), 1);
    tips = visibleTips();
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().tip.title, QString("Установите образец"));
    QCOMPARE(tips.first().instrumentName, rig.instrument->name());
    QVERIFY(rig.journal.isEmpty());
    confirmTip();

    // The load frame of the board moves until the operation has seen its travel.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(ExperimentChain::stateName(experiment.state()), QString("Finished"));
    QCOMPARE(startedNames(rig.journal), (QStringList{"prepare", "lower", "unload"}));
    QCOMPARE(messages(experiment.logger()).last(), QString("Испытание завершено."));
    QCOMPARE(rig.instrumentStates, (QList<int>{1, 0}));
    QVERIFY(std::fabs(frame->position().toMillimeters()) >= 0.05);
    // The drive was stopped: the board's step counter stays where it is.
    const int stoppedAt = freshPosition(rig.instrument->client(), frame->stepper());
    QTest::qWait(300);
    QCOMPARE(freshPosition(rig.instrument->client(), frame->stepper()), stoppedAt);
    QCOMPARE(operatorStandIn.tips().size(), 2);
    QVERIFY(!operatorStandIn.isShowing());
}

QTEST_GUILESS_MAIN(TestHeadlessSequencer)
#include "tst_headlesssequencer.moc"
