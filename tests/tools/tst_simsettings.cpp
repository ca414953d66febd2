// The settings that korven-simsettings writes for scripts/run.sh, tried on the
// simulated board: an instrument built from them measures what the board does.

#include "ApplicationDir.h"
#include "InstrumentConfig.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "MinibusClient.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Stepper.h"
#include "Volumeter.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using Measurements::Pressure;
using TestSupport::SimulatorFixture;

class TestSimSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void volumetersMeasureTheBoardsVolume_data();
    void volumetersMeasureTheBoardsVolume();
    void instrumentsGetTheirModelsSettings_data();
    void instrumentsGetTheirModelsSettings();
    void cleanup();

private:
    SimulatorFixture m_simulator;
    QTemporaryDir m_folder;
    std::unique_ptr<MinibusClient> m_bus;
    std::unique_ptr<Instrument> m_instrument;
};

void TestSimSettings::initTestCase()
{
    Measurements::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    // The settings name the port as run.sh does: a /dev/ttyUSB9N name.
    if (!m_simulator.start({QStringLiteral("--addresses"), QStringLiteral("1")},
                           SimulatorFixture::LinkPlace::DeviceDir))
        QSKIP(qPrintable(m_simulator.errorString()));
    QVERIFY(m_folder.isValid());
    const QString port = QFileInfo(m_simulator.portName()).fileName();

    // The triaxial instrument of the run command, with both volumeters.
    QProcess simsettings;
    simsettings.setProcessChannelMode(QProcess::ForwardedChannels);
    simsettings.start(QStringLiteral(KORVEN_SIMSETTINGS_PATH),
                      {QStringLiteral("--relaxation"), m_folder.path(), port + QStringLiteral("=1:model=6")});
    QVERIFY(simsettings.waitForFinished(15000));
    QCOMPARE(simsettings.exitCode(), 0);

    ApplicationDir::setOverride(m_folder.path());
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().load();
    m_bus.reset(new MinibusClient(port, false, 5));
    m_instrument.reset(new Instrument(1, m_bus.get()));
    QCOMPARE(m_instrument->name(), QStringLiteral("INSTR1@") + port);
    QVERIFY(m_instrument->hardReset());
}

void TestSimSettings::cleanupTestCase()
{
    if (m_instrument) {
        m_instrument->unsubscribeAll();
        m_instrument->stopAll();
    }
    m_instrument.reset();
    m_bus.reset();
}

void TestSimSettings::volumetersMeasureTheBoardsVolume_data()
{
    QTest::addColumn<bool>("cell");
    QTest::newRow("cell volumeter") << true;
    QTest::newRow("pore volumeter") << false;
}

// A volumeter brought to 100 kPa is aimed the band ("rangePressureVolumeter")
// past it, and the simulated regulator stops at the band's edge, the asked
// 100 kPa: its 50-mm piston has gone 0.1 mm into the board's cylinder
// (1000 kPa a millimetre), 196.3 mm3, which the instrument reads from the
// board's step counter.
void TestSimSettings::volumetersMeasureTheBoardsVolume()
{
    QFETCH(bool, cell);
    const InstrumentUnits units = m_instrument->units();
    Volumeter *volumeter = cell ? units.cellVolumeter : units.poreVolumeter;
    QVERIFY(volumeter);
    volumeter->subscribeSensors(true);
    QVERIFY(volumeter->setPressure(Pressure::fromKilopascals(100.0)));
    QTRY_COMPARE_WITH_TIMEOUT(volumeter->state(), int(StepperUnit::Locked), 20000);
    QSignalSpy volumeRead(volumeter, &Volumeter::volumeChanged);
    volumeter->stepper()->requestPosition();
    QTRY_VERIFY_WITH_TIMEOUT(!volumeRead.isEmpty(), 15000);
    const double expected = M_PI / 4.0 * 50.0 * 50.0 * 100.0 / 1000.0;
    QVERIFY2(std::abs(volumeter->volume().toCubicMillimeters() - expected) <= 2.0,
             qPrintable(QString::number(volumeter->volume().toCubicMillimeters())));
}

void TestSimSettings::instrumentsGetTheirModelsSettings_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<double>("maxForceKn");
    QTest::newRow("1 t frame with volumeters") << 6 << 9.5;
    QTest::newRow("5 t frame") << 9 << 47.5;
    QTest::newRow("25 t frame") << 12 << 237.5;
    QTest::newRow("25 t frame with volumeters") << 13 << 237.5;
}

// Each model of the run command gets what a real instrument of it has: every
// drive the reducer of the board's step with its speed, so that each can be
// moved by hand, and the frame the highest force of its capacity.
void TestSimSettings::instrumentsGetTheirModelsSettings()
{
    QFETCH(int, model);
    QFETCH(double, maxForceKn);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess simsettings;
    simsettings.setProcessChannelMode(QProcess::ForwardedChannels);
    simsettings.start(QStringLiteral(KORVEN_SIMSETTINGS_PATH),
                      {folder.path(), QStringLiteral("ttyUSB97=1,2:model=%1").arg(model)});
    QVERIFY(simsettings.waitForFinished(15000));
    QCOMPARE(simsettings.exitCode(), 0);

    ApplicationDir::setOverride(folder.path());
    SettingsManager &settings = SettingsManager::instance();
    settings.resetForTesting();
    QVERIFY(settings.load());
    for (const char *instrument : {"INSTR1@ttyUSB97", "INSTR2@ttyUSB97"}) {
        const InstrumentConfig *config = settings.instrumentConfig(QLatin1String(instrument));
        QCOMPARE(config->instrumentType, model);
        for (const char *unit : {"loadFrame", "shearDevice", "cellVolumeter", "poreVolumeter"}) {
            const ReducerConfig &reducer = config->unitConfig(QLatin1String(unit))->reducer;
            QVERIFY2(reducer.maxSpeed > 0, unit);
            QCOMPARE(reducer.stepDistance.toMicrometers(), 0.3125);
        }
        QCOMPARE(config->unitConfig(QStringLiteral("loadFrame"))->maxForce.toNewtons(), maxForceKn * 1000.0);
    }
    ApplicationDir::setOverride(m_folder.path());
    settings.resetForTesting();
    settings.load();
}

void TestSimSettings::cleanup()
{
    const InstrumentUnits units = m_instrument->units();
    for (Volumeter *volumeter : {units.cellVolumeter, units.poreVolumeter}) {
        if (volumeter->state() == StepperUnit::Setting || volumeter->state() == StepperUnit::Locked)
            QVERIFY(volumeter->releasePressure());
        QTRY_COMPARE_WITH_TIMEOUT(volumeter->state(), int(StepperUnit::Idle), 20000);
    }
}

QTEST_GUILESS_MAIN(TestSimSettings)
#include "tst_simsettings.moc"
