// The unloading of the shear carriage after a frozen test, on the simulated
// board: down to the lower end stop at the reducer's highest speed, 2 s later
// back up to the upper one, where the polling ends and the button comes back.

#include "AbstractShearExperiment.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "SettingsManager.h"
#include "ShearExperimentViewM1.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StepCells.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using TestSupport::SimulatorFixture;

class TestShearUnload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downThenUp();

private:
    SimulatorFixture m_simulator;
};

void TestShearUnload::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    SKIP_WITHOUT_SIMULATOR();
    // 4 mm between the end stops: 2 s each way at 60 mm/min.
    QVERIFY2(m_simulator.start({"--addresses", "1", "--travel", "4"}), qPrintable(m_simulator.errorString()));
}

void TestShearUnload::downThenUp()
{
    SimulatedInstrument simulated(m_simulator.portName(), [](InstrumentConfig *config) {
        config->chamber.triaxialChamberType = 2;
    });
    QVERIFY(simulated.isValid());
    Specimen specimen;
    SimulatedInstrument::setCompressionSize(&specimen);
    QJsonObject json;
    StaticShearExperimentM1 experiment(simulated.instrument.get(), &specimen);
    ShearExperimentViewM1 view(&experiment, &json, nullptr);
    view.show();
    auto *button = view.findChild<QPushButton *>(QStringLiteral("btnUnloadShearAfterFroze"));
    QVERIFY(!button->isEnabled());
    // As after a finished run.
    button->setEnabled(true);
    LoadFrame *carriage = simulated.instrument->units().shearDevice;
    QSignalSpy endStops(carriage, &StepperUnit::endstopChanged);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(view.isUnloading());
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.driveState("ActShear0").rateStepsPerSecond != 0.0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(endStops.contains({StepperUnit::LowerEndstop}), 20000);
    const qint64 atLower = clock.elapsed();
    // It stands 2 s at the lower end stop, then goes up.
    QTRY_COMPARE_WITH_TIMEOUT(m_simulator.driveState("ActShear0").rateStepsPerSecond, 0.0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator.driveState("ActShear0").rateStepsPerSecond != 0.0, 10000);
    QVERIFY(clock.elapsed() - atLower >= 1900);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isUnloading(), 30000);
    QCOMPARE(endStops.last().first().toInt(), int(StepperUnit::UpperEndstop));
    QVERIFY(button->isEnabled());
    QCOMPARE(m_simulator.driveState("ActShear0").rateStepsPerSecond, 0.0);
}

QTEST_MAIN(TestShearUnload)
#include "tst_shearunload.moc"
