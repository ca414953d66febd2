// A tab on the simulated controller board: an unfinished experiment resumed
// with auto start drives the load frame three seconds after its set-up; a
// vanished and returned port reaches the experiment and its panel through the
// port service; closing the tab leaves every drive still.

#include "AbstractOperation.h"
#include "AuxDevices.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentRegistry.h"
#include "Instrument.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "ProbeTest.h"
#include "Resources.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using Measurements::Speed;
using TestSupport::SimulatorFixture;

namespace {

// Lowers the load frame until it is stopped.
class LowerFrame : public AbstractOperation
{
    Q_OBJECT
public:
    // The frame belongs to the instrument and is only borrowed here, while the parent owns the
    // operation.
    LowerFrame(LoadFrame *frame, QObject *parent)
        : AbstractOperation(nullptr, nullptr, parent)
        , m_frame(frame)
    {
        setEnabled(true);
    }

protected:
    // Reports whether the frame accepted the command. At 6 mm/min it travels 0.1 mm a second, and
    // nothing here ends the movement, so it lasts until stopUnits.
    bool begin() override { return m_frame->moveDown(Speed::fromMillimetersPerMinute(6.0)); }
    bool stopUnits() override { return m_frame->stop(); }

private:
    LoadFrame *m_frame;
};

} // namespace

class TestContainerSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resumedTestRunsReconnectsAndStops();

private:
    // A member, so the folder exists for the whole run: the settings are placed in it first, and
    // the test data path points to it later.
    QTemporaryDir m_dir;
};

void TestContainerSimulator::initTestCase()
{
    Resources::init();
    Measurements::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
}

void TestContainerSimulator::resumedTestRunsReconnectsAndStops()
{
    SimulatorFixture simulator;
    QString port;
    Instrument *instrument = nullptr;
    START_ONE_INSTRUMENT(simulator, port, instrument);
    configureSimulatedInstrument(instrument->name());
    InstrumentManager::instance().updatePollIntervals();
    QVERIFY(waitInstrumentIdle(instrument));
    SettingsManager::instance().setTestDataPath(m_dir.path());
    SettingsManager::instance().setEnableTips(false);
    RestoreManager &restore = RestoreManager::instance();
    // Shortened so that the returned port is noticed quickly. The manager is a singleton, so the
    // default is put back at the end.
    restore.setReconnectionInterval(300);
    restore.scan();

    ExperimentRegistry::clear();
    LoadFrame *frame = instrument->units().loadFrame;
    // The lambda runs only when the container builds the test, so it captures the frame pointer by
    // value. The experiment is the parent of the new operation.
    registerProbe({ExperimentType::ShearStatic}, [frame](ProbeExperiment *experiment) { experiment->setMainOperations({new LowerFrame(frame, experiment)}); });

    ExperimentManager::Experiment record;
    record.unfinished = true;
    // This code has to match the type registered above, or the container would not build the
    // ProbePanel checked below.
    record.type = 65;
    record.instrumentName = instrument->name();
    record.specimen = new Specimen;
    record.specimen->setHeight(Measurements::Length::fromMillimeters(35.0));
    record.specimen->setDiameter(Measurements::Length::fromMillimeters(71.4));
    // Created without a parent, so the test deletes it itself, which stands for closing the tab.
    auto *container = new ExperimentContainer(instrument, nullptr);
    container->setAutoStart(true);
    QElapsedTimer clock;
    // Started before the resume, so set-up time counts too and the check for at least 3000 ms
    // cannot fail because of a late clock.
    clock.start();
    container->autoResumeRequested(&record);
    auto *panel = qobject_cast<ProbePanel *>(container->view());
    QVERIFY(panel);
    auto *experiment = qobject_cast<ExperimentSequencer *>(container->experimentObject());
    QVERIFY(experiment);
    QSignalSpy started(experiment, &ExperimentSequencer::started);

    // Still before the auto start.
    const QList<int> resting = drivePositions(instrument);
    // Waits until 2500 ms on the clock, not for 2500 ms more. If set-up took 400 ms, the wait is
    // 2100 ms, and qMax keeps it from going negative.
    QTest::qWait(qMax(0, 2500 - int(clock.elapsed())));
    QCOMPARE(started.count(), 0);
    QCOMPARE(drivePositions(instrument), resting);
    // QSignalSpy::wait needs a new emission, so the zero count checked above matters: an earlier
    // start would be missed here.
    QVERIFY(started.wait(15000));
    QVERIFY(clock.elapsed() >= 3000);
    QTRY_VERIFY_WITH_TIMEOUT(drivePositions(instrument).first() != resting.first(), 15000);

    // The port vanishes while the sensors are polled, and returns.
    instrument->units().auxDevices->subscribeSensors(true);
    QSignalSpy reconnectionRequested(experiment, &ExperimentSequencer::portReconnectionRequested);
    QVERIFY(simulator.dropPort());
    QTRY_COMPARE_WITH_TIMEOUT(reconnectionRequested.count(), 1, 15000);
    QCOMPARE(reconnectionRequested.first().first().toString(), port);
    QVERIFY2(simulator.restorePort(), qPrintable(simulator.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!panel->reconnections.isEmpty(), 15000);
    // The 1 is the reason ProbeExperiment emits when its soft restore timer fires, and the panel
    // appends it to its list.
    QCOMPARE(panel->reconnections.first(), 1);

    // Closing the tab.
    delete container;
    // The panel and experiment were children of the container and are gone, so their pointers must
    // not be used from here on. Waiting for idle lets pending commands finish before the positions
    // are read.
    QVERIFY(waitInstrumentIdle(instrument));
    const QList<int> stopped = drivePositions(instrument);
    QTest::qWait(500);
    QCOMPARE(drivePositions(instrument), stopped);
    QCOMPARE(instrument->state(), int(Instrument::Ready));

    restore.setReconnectionInterval(RestoreManager::DefaultReconnectionInterval);
    // Drops the registered factory, which still holds the frame pointer, before the managers are
    // cleared.
    ExperimentRegistry::clear();
    DiscoveryRig::clearManagers();
}

QTEST_MAIN(TestContainerSimulator)
#include "tst_containersimulator.moc"
