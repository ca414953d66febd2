// The service dialog's manual drive of the load frame onto a specimen, on the
// simulated board with the program's own polling period: the drive down is
// stopped at the first force reading above the frame's maximum, whatever the
// specimen's stiffness, the board's highest force stays within a bound of
// the maximum, the operator is told why with the load, the instrument stays
// in service (its polls go on, the readings above the maximum that follow
// the stop put nothing out of service), a further drive down is refused
// while the load stays above the maximum, and a drive up (which unloads) is
// not.

#include "ClientManager.h"
#include "ComboPick.h"
#include "DiscoveryRig.h"
#include "ForceReads.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "InstrumentManager.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "ServiceDialog.h"
#include "SettingsManager.h"
#include "LoopStall.h"
#include "SimulatorFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::LoopStall;
using TestSupport::SimulatorFixture;

namespace {

// The board's highest step rate and step (4000 steps/s of 0.3125 µm): the
// drive's speed whatever the slider asks above it, 75 mm/min.
constexpr double DriveUmPerSecond = 4000.0 * 0.3125;
// How long the drive may run past the first reading above the maximum: a
// read of the force and the stop on the bus, with room for a loaded
// machine (the time the program was kept from running comes on top). The
// drive ran on about 1.2 s, two readings of the polling period, before.
constexpr double RunOnSeconds = 0.2;
// Force reads the board answers after the stop, the frame standing above
// the maximum: more than the two readings the overload watch counts.
constexpr int ReadsAfterStop = 4;

int forceReads(const QByteArray &trace)
{
    return trace.count("SensorRead SensLoad0 ->");
}

} // namespace

class TestServiceDriveLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void driveDownStopsAtTheMaximum_data();
    void driveDownStopsAtTheMaximum();

private:
    template <typename T>
    T *child(QWidget *parent, const char *name)
    {
        return parent->findChild<T *>(QLatin1String(name));
    }
    void click(ServiceDialog &dialog, const char *button)
    {
        QTest::mouseClick(child<QPushButton>(&dialog, button), Qt::LeftButton);
    }
    // The unit picked from the combo's list with the mouse and the keys.
    void choose(ServiceDialog &dialog, int unit);
    double frameRate() { return m_simulator.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond; }

    QTemporaryDir m_dir;
    SimulatorFixture m_simulator;
    Instrument *m_instrument = nullptr;
};

void TestServiceDriveLoad::initTestCase()
{
    Measurements::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setEnablePasswords(false);
}

void TestServiceDriveLoad::cleanup()
{
    if (m_instrument) {
        m_instrument->stopAll();
        waitInstrumentIdle(m_instrument);
        m_instrument->unsubscribeAll();
        waitInstrumentIdle(m_instrument);
        m_instrument = nullptr;
    }
    DiscoveryRig::clearManagers();
    ClientManager::instance().setPortNameSource(nullptr);
    m_simulator.stop();
}

void TestServiceDriveLoad::choose(ServiceDialog &dialog, int unit)
{
    TestSupport::pickFromList(child<QComboBox>(&dialog, "cmbUnit"), unit);
}

void TestServiceDriveLoad::driveDownStopsAtTheMaximum_data()
{
    QTest::addColumn<double>("stiffness"); // N/µm
    QTest::newRow("soft specimen, 1 N/um") << 1.0;
    QTest::newRow("stiff specimen, 20 N/um") << 20.0;
}

void TestServiceDriveLoad::driveDownStopsAtTheMaximum()
{
    QFETCH(double, stiffness);
    QString port;
    // A specimen that does not creep: the load the stop leaves stands above
    // the maximum, reading after reading.
    START_BOARD(m_simulator,
                (QStringList{"--addresses", "1", "--stiffness", QString::number(stiffness), "--gap", "0.2", "--creep", "0",
                             "-v"}),
                QStringLiteral("1"), port);
    const QString name = QStringLiteral("INSTR1@") + port;
    InstrumentConfig *config = configureSimulatedInstrument(name);
    config->pollPeriodPort = InstrumentConfig().pollPeriodPort; // the program's own
    UnitConfig *frameConfig = config->unitConfig(QStringLiteral("loadFrame"));
    frameConfig->reducer.maxSpeed = 200; // the "1:10" reducer's
    const double maxN = frameConfig->maxForce.toNewtons();
    QVERIFY(DiscoveryRig::runScan());
    m_instrument = InstrumentManager::instance().instrument(name);
    QVERIFY(m_instrument);
    LoadFrame *frame = m_instrument->units().loadFrame;

    // Every reading the program takes while the drive runs, by its clock;
    // heard while this function runs only (the frame is polled on).
    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, double>> readings;
    qint64 stoppedAt = -1;
    const QObject listener;
    connect(frame, &LoadFrame::forceChanged, &listener,
            [&](Measurements::Force force) { readings.append({clock.elapsed(), force.toNewtons()}); });
    connect(frame, &StepperUnit::stateChanged, &listener, [&](int state) {
        if (state == StepperUnit::Idle && stoppedAt < 0)
            stoppedAt = clock.elapsed();
    });

    ServiceDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    choose(dialog, 2);
    auto *slider = child<QSlider>(&dialog, "sliderSpeed");
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(slider->value(), 200);
    auto *notice = child<QLabel>(&dialog, "lblMotionNotice");
    auto *drive = dialog.findChild<ManualFrameDrive *>();
    QVERIFY(drive);
    QSignalSpy overloadStops(drive, &ManualFrameDrive::overloadStopped);
    QSignalSpy instrumentErrors(m_instrument, &Instrument::errorOccured);
    const int traceFrom = m_simulator.simulatorLog().size();
    const LoopStall stall;
    click(dialog, "btnTouchMoveDown");
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::MovingDown), 15000);
    // Onto the specimen until the drive is stopped, by the board's own report.
    QTRY_VERIFY_WITH_TIMEOUT(frame->state() == StepperUnit::Idle, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(frameRate(), 0.0, 15000);
    const QByteArray trace = m_simulator.simulatorLog().mid(traceFrom);
    QVERIFY2(trace.contains("StepperStop ActLoad0"), trace.right(3000).constData());
    const double peak = m_simulator.specimenPeakForce(0);

    // What the program read, and how long the drive ran on after the first
    // reading above the maximum.
    int firstOver = -1;
    for (int i = 0; i < readings.size() && firstOver < 0; ++i)
        if (readings.at(i).second > maxN)
            firstOver = i;
    QVERIFY2(firstOver >= 0, "the drive stopped before any reading above the maximum");
    int loaded = 0; // the first reading with the specimen loaded
    while (loaded < firstOver && readings.at(loaded).second < 100.0)
        ++loaded;
    const double spanMs = double(readings.at(firstOver).first - readings.at(loaded).first);
    qInfo().noquote() << QStringLiteral("readings while loaded: %1 in %2 ms (%3 ms apart); first above the "
                                        "maximum %4 N; stop confirmed %5 ms after it; board's highest %6 N")
                             .arg(firstOver - loaded)
                             .arg(spanMs)
                             .arg(firstOver > loaded ? spanMs / (firstOver - loaded) : 0.0)
                             .arg(readings.at(firstOver).second)
                             .arg(stoppedAt - readings.at(firstOver).first)
                             .arg(peak);

    // The stop went out at the first reading above the maximum, once; the
    // specimen carries no more than the drive added in the time of a read
    // and a stop past the maximum.
    QCOMPARE(overloadStops.count(), 1);
    QCOMPARE(overloadStops.at(0).at(0).value<Measurements::Force>().toNewtons(), readings.at(firstOver).second);
    const double boundN = stiffness * DriveUmPerSecond * (RunOnSeconds + stall.stalledMs() / 1000.0);
    QVERIFY2(peak > maxN && peak <= maxN + boundN,
             qPrintable(QStringLiteral("highest force %1 N for a maximum of %2 N, %3 N past it at most")
                            .arg(peak)
                            .arg(maxN)
                            .arg(boundN)));
    QVERIFY(child<QPushButton>(&dialog, "btnTouchStop")->isChecked());
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(QStringLiteral("превышено максимально допустимое усилие"))
                 && notice->text().contains(QStringLiteral("кН")),
             qPrintable(notice->text()));

    // The frame stands above the maximum and the dialog's polls go on: the
    // board keeps answering reads of the force, the instrument is not put
    // out of service, and the notice of the stop stands.
    const QString stopNotice = notice->text();
    const int readsAtStop = forceReads(m_simulator.simulatorLog());
    QTRY_VERIFY_WITH_TIMEOUT(forceReads(m_simulator.simulatorLog()) >= readsAtStop + ReadsAfterStop, 30000);
    QVERIFY(frame->isOverloaded());
    QCOMPARE(instrumentErrors.count(), 0);
    QCOMPARE(m_instrument->state(), Instrument::Ready);
    QCOMPARE(notice->text(), stopNotice);
    QVERIFY(notice->isVisible());

    // Above the maximum a drive down is refused, nothing sent; a drive up
    // unloads the specimen.
    const int beforeDown = m_simulator.simulatorLog().size();
    click(dialog, "btnTouchMoveDown");
    QVERIFY(waitInstrumentIdle(m_instrument));
    QVERIFY(!m_simulator.simulatorLog().mid(beforeDown).contains("StepperSpeed ActLoad0"));
    QCOMPARE(frame->state(), int(StepperUnit::Idle));
    QVERIFY2(notice->text().contains(QStringLiteral("невозможно")), qPrintable(notice->text()));
    click(dialog, "btnTouchMoveUp");
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.specimenForce(0) < maxN, 30000);
    click(dialog, "btnTouchStop");
    QTRY_COMPARE_WITH_TIMEOUT(frameRate(), 0.0, 15000);
    // Polled throughout, never out of service.
    const int readsUnloaded = forceReads(m_simulator.simulatorLog());
    QTRY_VERIFY_WITH_TIMEOUT(forceReads(m_simulator.simulatorLog()) > readsUnloaded, 15000);
    QCOMPARE(instrumentErrors.count(), 0);
    QCOMPARE(m_instrument->state(), Instrument::Ready);
}

QTEST_MAIN(TestServiceDriveLoad)
#include "tst_servicedriveload.moc"
