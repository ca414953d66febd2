// The load frame panel on the simulated controller board: it follows the
// board's force, and its "Обнулить" on the deformation row zeroes the board's
// deformation sensor.

#include "Instrument.h"
#include "InstrumentTestTools.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "ReadoutTexts.h"
#include "ReadoutWidget.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include <memory>

using Measurements::Force;
using Measurements::Length;
using TestSupport::SimulatorFixture;

// Runs a load frame panel against a simulated board, from the port up to the label texts.
// initTestCase starts the simulator, connects the bus client to its port and waits until the reset
// instrument is idle. The test then presses, compares the panel with the unit, and zeroes the
// deformation through the panel's own menu. cleanupTestCase stops the instrument and deletes it
// before the bus it uses.
class TestReadoutWidgetSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadFramePanelFollowsBoard();

private:
    SimulatorFixture m_simulator;
    std::unique_ptr<MinibusClient> m_bus;
    std::unique_ptr<Instrument> m_instrument;
};

void TestReadoutWidgetSim::initTestCase()
{
    Measurements::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    // Skipping here skips the test function too, but cleanupTestCase still runs, which is why it
    // checks for a missing instrument.
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY2(m_simulator.start({QStringLiteral("--addresses"), QStringLiteral("1"), QStringLiteral("-v")}),
             qPrintable(m_simulator.errorString()));
    SettingsManager::instance().resetForTesting();
    m_bus.reset(new MinibusClient(m_simulator.portName(), false, 5));
    // Settings are stored under the instrument's name, so they are written before the instrument
    // with that name is created.
    configureSimulatedInstrument(Instrument::makeName(1, m_bus.get()));
    m_instrument.reset(new Instrument(1, m_bus.get()));
    QVERIFY(m_instrument->hardReset());
    QVERIFY(waitInstrumentIdle(m_instrument.get()));
}

void TestReadoutWidgetSim::cleanupTestCase()
{
    if (m_instrument) {
        m_instrument->unsubscribeAll();
        m_instrument->stopAll();
        waitInstrumentIdle(m_instrument.get());
    }
    m_instrument.reset();
    m_bus.reset();
}

void TestReadoutWidgetSim::loadFramePanelFollowsBoard()
{
    LoadFrame *frame = m_instrument->units().loadFrame;
    std::unique_ptr<ReadoutWidget> panel(ReadoutWidget::create(frame, nullptr));
    QLabel *force = panel->findChild<QLabel *>(QStringLiteral("lblBigForceValue"));
    QLabel *deform = panel->findChild<QLabel *>(QStringLiteral("lblBigDeformValue"));
    frame->subscribeSensors(true);

    // Pressed to about 300 N: the panel shows the board's force in kN.
    QVERIFY(frame->setForce(Force::fromNewtons(300.0)));
    QTRY_COMPARE_WITH_TIMEOUT(frame->state(), int(StepperUnit::Locked), 20000);
    QVERIFY(frame->unlock());
    QVERIFY(waitInstrumentIdle(m_instrument.get()));
    // Both sides are evaluated again on each try, so the label is compared with the unit's current
    // force and not with an old reading.
    QTRY_COMPARE_WITH_TIMEOUT(force->text(), QString::number(frame->force().toKilonewtons(), 'f', 3), 10000);
    // Accepts 0.28 to 0.32 kN, that is 300 N give or take 20 N.
    QVERIFY2(std::abs(force->text().toDouble() - 0.3) < 0.02, qPrintable(force->text()));
    // The deformation must be clearly above zero here, or the check after zeroing, below 0.002,
    // could pass without any effect.
    QVERIFY2(deform->text().toDouble() > 0.01, qPrintable(deform->text()));

    // "Обнулить" of the deformation row.
    auto *grid = static_cast<QGridLayout *>(panel->layout());
    auto *button = static_cast<QToolButton *>(grid->itemAtPosition(1, 3)->widget());
    QAction *zero = nullptr;
    for (QAction *action : button->menu()->actions())
        if (action->text() == QString(strZero))
            zero = action;
    QVERIFY(zero);
    zero->trigger();
    // The simulator's log shows that the command reached the board; the label must then follow
    // with a new reading.
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.simulatorLog().contains("SensorNull SensDeform0"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(deform->text().toDouble()) < 0.002, 15000);
    frame->subscribeSensors(false);
}

QTEST_MAIN(TestReadoutWidgetSim)
#include "tst_readoutwidgetsim.moc"
