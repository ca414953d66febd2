// Process variables against an instrument whose units read a board on a
// pseudo-terminal: the board's registers are set to known readings, the units
// poll them, and the derived quantities and signals are checked. One case runs
// against the simulated board with a real load on the specimen.

#include "AuxDevices.h"
#include "FakeBoard.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "Volumeter.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace Measurements;

namespace {

// Sensor blocks of the register map.
constexpr quint16 RegPorePressure = 14;
// Addresses run in steps of two because a reading is 32 bits wide and fills two 16-bit registers;
// floatWords and intWords build such a pair.
constexpr quint16 RegCellPressure = 16;
constexpr quint16 RegAuxPressure = 18;
constexpr quint16 RegForce = 20;       // SensLoad0 of the load frame
constexpr quint16 RegDeform = 24;      // SensDeform0, micrometres
constexpr quint16 RegShearForce = 22;  // SensLoad1 of the shear device
constexpr quint16 RegShearDeform = 26; // SensDeform1
// Unlike the sensor blocks this pair holds a signed integer, so it is written with setSteps, not
// setFloat. With the 1 µm step set in Rig, 2000 steps read back as a position of 2 mm.
constexpr quint16 RegCellPiston = 8; // ActVol1 step counter

// Stands in the data tables both for an input that is not given and for an expected invalid
// result. NaN equals nothing under ==, so such expectations have to be compared through same() or
// std::isnan.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Splits the bit pattern of a float into two registers, low word first. For example 500.0f is
// 0x43FA0000 and gives {0x0000, 0x43FA}; swapping the words would make the units read a quite
// different number.
QVector<quint16> floatWords(float value)
{
    quint32 bits;
    // Copies the bits rather than casting a pointer, which would break the aliasing rules of C++.
    std::memcpy(&bits, &value, sizeof bits);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

// The integer counterpart of floatWords, with the same word order: 2000 gives {2000, 0}. The value
// is made unsigned first, so a negative count keeps its two's complement pattern and the shift
// brings in no sign bits: -1 gives {0xFFFF, 0xFFFF}.
QVector<quint16> intWords(qint32 value)
{
    const quint32 bits = quint32(value);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

// Compares derived quantities, which pass through several unit conversions and so may differ in
// the last digits. The tolerance is relative for large values and absolute below 1: 300000 Pa may
// be off by 0.0003, while a value near 0 may be off by 1e-9.
bool same(double a, double b)
{
    // Must come before the subtraction: a comparison with NaN is false, so without this branch a
    // row that expects NaN could not pass.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Shows both numbers with 12 digits when they differ. Like QVERIFY2 it returns from the enclosing
// function on failure, so it belongs directly in a test function. The arguments appear more than
// once in the expansion, so pass expressions that give the same answer when asked again.
#define VERIFY_SAME(actual, expected)                                                                          \
    QVERIFY2(same((actual), (expected)),                                                                         \
             qPrintable(QStringLiteral("%1 is %2, expected %3").arg(#actual).arg((actual), 0, 'g', 12)           \
                            .arg((expected), 0, 'g', 12)))

// Reads the first argument of the latest recorded signal and converts it with the given member
// function; T follows from that function, so &Pressure::toPascals unpacks a Pressure. The spy must
// hold at least one emission, since last() on an empty list is not allowed.
template<typename T>
double lastArgument(const QSignalSpy &spy, double (T::*unit)() const)
{
    return (spy.last().at(0).value<T>().*unit)();
}

// A fresh configuration record for the instrument name (pseudo-terminal names
// come round again): the shear device on its own sensors, 1 µm volumeter steps.
InstrumentConfig *freshConfig(const QString &instrumentName)
{
    // The record is handed to SettingsManager and is not deleted here. Callers go on changing it
    // through the returned pointer after it has been registered.
    auto *config = new InstrumentConfig;
    SettingsManager::instance().setInstrumentConfig(instrumentName, config);
    // With sensors of its own the shear device reads registers 22 and 26 while the load frame
    // reads 20 and 24, so a test can give the two different forces and deformations.
    UnitConfig *shear = config->unitConfig(QStringLiteral("shearDevice"));
    shear->channels.sensor = QStringLiteral("SensLoad1");
    shear->channels.deformSensor = QStringLiteral("SensDeform1");
    return config;
}

// A board at address 1, its bus client, the instrument on it (polling every
// 20 ms), a 38 × 76 mm specimen and the process variables under test, in a
// run of a test.
struct Rig
{
    // The order of the steps matters: the configuration is registered under the instrument's name
    // before the Instrument is built, and the process variables come last because they are given
    // the finished instrument and specimen.
    Rig()
        : bus(board.portName(), false, 1)
    {
        config = freshConfig(Instrument::makeName(1, &bus));
        config->pollPeriodPort = 20;
        instrument.reset(new Instrument(1, &bus));
        // One step is one micrometre, so a step count written by setSteps is a piston position in
        // µm: 3500 steps are 3.5 mm.
        config->unitConfig(QStringLiteral("cellVolumeter"))->reducer.stepDistance = Length::fromMicrometers(1.0);
        config->unitConfig(QStringLiteral("poreVolumeter"))->reducer.stepDistance = Length::fromMicrometers(1.0);
        instrument->updatePollInterval();
        specimen.setDiameter(Length::fromMillimeters(38.0));
        specimen.setHeight(Length::fromMillimeters(76.0));
        pv.reset(new ProcessVariables(instrument.get(), &specimen, &json));
        // Counted as within a run of a test.
        pv->beginCellVolumeCount();
    }

    InstrumentUnits units() const { return instrument->units(); }
    // Narrows the value to float, as the register pair holds one. The forces and pressures written
    // by the tests are whole numbers that a float holds exactly, which lets waitForce and
    // waitCellPressure compare with ==.
    void setFloat(quint16 reg, double value) { board.setRegisters(1, reg, floatWords(float(value))); }
    void setSteps(quint16 reg, qint32 steps) { board.setRegisters(1, reg, intWords(steps)); }
    // Tests set the registers before calling this, so that the first readings are already the
    // intended ones. The stepper of the pore volumeter is left out; unitSignalsAreReemitted
    // expects no pore volume signal.
    void subscribeAll()
    {
        units().loadFrame->subscribeSensors(true);
        units().shearDevice->subscribeSensors(true);
        units().cellVolumeter->subscribeSensors(true);
        units().cellVolumeter->subscribeStepper(true);
        units().poreVolumeter->subscribeSensors(true);
        units().auxDevices->subscribeSensors(true);
    }
    // Waits until the condition holds (the units poll every 20 ms).
    template<typename Condition>
    static bool waitFor(Condition condition, int ms = 3000)
    {
        // The condition is tested before the time, so one that already holds returns true without
        // waiting. The result has to be checked with QVERIFY, as a timeout only returns false.
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms)
                return false;
            // Runs the event loop while waiting. A plain sleep would hold up the timers and queued
            // signals of this thread, and the readings waited for might not arrive.
            QTest::qWait(10);
        }
        return true;
    }
    // Exact equality works only for forces a float can represent. A force of 0.1 N would come back
    // as the nearest float, differ from the double 0.1 and run into the timeout.
    bool waitForce(double newtons)
    {
        return waitFor([&] { return units().loadFrame->force().toNewtons() == newtons; });
    }
    bool waitDeform(double micrometres)
    {
        return waitFor([&] {
            const double deform = units().loadFrame->deform().toMicrometers();
            // NaN has to be asked for explicitly, because a difference with NaN is never below the
            // tolerance. For the same reason a wait for a real number goes on while the reading is
            // still NaN. The tolerance absorbs rounding in the conversion to Length and back.
            return std::isnan(micrometres) ? std::isnan(deform) : std::fabs(deform - micrometres) < 1e-6;
        });
    }
    bool waitCellPressure(double pascals)
    {
        return waitFor([&] { return units().cellVolumeter->pressure().toPascals() == pascals; });
    }
    // Compares within 1e-9 mm, because the position is a step count times a step length and need
    // not come out as the exact decimal.
    bool waitCellPiston(double millimetres)
    {
        return waitFor([&] { return std::fabs(units().cellVolumeter->position().toMillimeters() - millimetres) < 1e-9; });
    }

    // The order of the members is part of the design: the bus opens the board's port, so the board
    // is built first. Destruction runs in reverse, so the process variables go before the
    // specimen, the JSON object and the instrument they were given pointers to, and the bus goes
    // before the board.
    FakeBoard board;
    MinibusClient bus;
    std::unique_ptr<Instrument> instrument;
    // Not owned by the rig: it points to the record that freshConfig registered with
    // SettingsManager.
    InstrumentConfig *config = nullptr;
    Specimen specimen;
    QJsonObject json;
    std::unique_ptr<ProcessVariables> pv;
};

// The area in square metres, so that newtons divided by it give pascals. A diameter of 38 mm gives
// about 0.001134 m², and 500 N on it about 441 kPa.
double areaOf(double diameterMm)
{
    return Area::fromDiameter(Length::fromMillimeters(diameterMm)).value();
}

// Volume in mm3 of a cylinder of the diameter and height in mm.
double cylinderMm3(double diameterMm, double heightMm)
{
    // Worked out in plain doubles, apart from the measurement types under test. A 50 mm piston
    // moved by 2 mm displaces about 3926.99 mm³.
    return Pi * diameterMm * diameterMm / 4.0 * heightMm;
}

} // namespace

// Test functions with a matching _data slot run once for each of its rows. Every test but the last
// builds its own Rig, so offsets, open intervals and register values do not carry over from one
// row or test to the next; the last one sets up the simulated board itself.
class TestProcessVariables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void verticalPressureByTriaxialType_data();
    void verticalPressureByTriaxialType();
    void zeroDiameterGivesZeroStresses();
    void pistonForce_data();
    void pistonForce();
    void shearPressure_data();
    void shearPressure();
    void unitSignalsAreReemitted();

    void cellVolumeByChamber_data();
    void cellVolumeByChamber();
    void cellVolumeCountsFromTheRun();
    void transitionIntervalKeepsVolumeContinuous();
    void invalidSumKeepsLastValidCellVolume();
    void intervalEndingOnInvalidVolumeKeepsOffset();

    void naturalPressure_data();
    void naturalPressure();
    void deviatorSpeed_data();
    void deviatorSpeed();
    void commandTraces();

    void loadedSpecimenOnSimulatedBoard();
};

void TestProcessVariables::initTestCase()
{
    // Has to run before the tests: QSignalSpy can record arguments such as Pressure or Volume only
    // if their types are known to the meta-object system.
    Measurements::registerMetaTypes();
}

void TestProcessVariables::verticalPressureByTriaxialType_data()
{
    QTest::addColumn<int>("triaxialType");
    QTest::addColumn<double>("configuredMultiplier"); // for the type's setting; 0: the default
    QTest::addColumn<double>("factor");

    QTest::newRow("0 НН") << 0 << 0.0 << 1.0;
    QTest::newRow("1 КН") << 1 << 0.0 << 1.0;
    QTest::newRow("2 КД прочностные") << 2 << 0.0 << 1.0;
    // Type 3 is the one whose default differs from 1: a measured 441 kPa is reported as about 617
    // kPa.
    QTest::newRow("3 КД деформационные") << 3 << 0.0 << 1.4;
    // Types outside 0 to 3 have no setting and use a factor of 1. Their configured multiplier must
    // stay 0 in this table, because the test uses the type as an index into an array of four
    // settings.
    QTest::newRow("4 no multiplier") << 4 << 0.0 << 1.0;
    QTest::newRow("-1 no multiplier") << -1 << 0.0 << 1.0;
    QTest::newRow("0 configured") << 0 << 1.1 << 1.1;
    QTest::newRow("1 configured") << 1 << 1.25 << 1.25;
    QTest::newRow("2 configured") << 2 << 0.9 << 0.9;
    QTest::newRow("3 configured") << 3 << 1.6 << 1.6;
}

void TestProcessVariables::verticalPressureByTriaxialType()
{
    QFETCH(int, triaxialType);
    QFETCH(double, configuredMultiplier);
    QFETCH(double, factor);

    Rig rig;
    if (configuredMultiplier != 0.0) {
        UnitConfig *frame = rig.config->unitConfig(QStringLiteral("loadFrame"));
        // The order of the pointers must match the triaxial types 0 to 3, as the type picks the
        // setting to change.
        double *settings[] = {&frame->multDeviatorNNprochn, &frame->multDeviatorCNprochn,
                              &frame->multDeviatorCDprochn, &frame->multDeviatorCDdeform};
        *settings[triaxialType] = configuredMultiplier;
    }
    rig.specimen.triaxialType = triaxialType;
    // Created before the sensors are subscribed, so that the first force reading is recorded too.
    QSignalSpy spy(rig.pv.get(), &ProcessVariables::verticalPressureChanged);

    rig.setFloat(RegForce, 500.0);
    rig.units().loadFrame->subscribeSensors(true);
    QVERIFY(rig.waitForce(500.0));

    // The unscaled pressure must leave the multiplier out, so it is the same in each row; only the
    // scaled one follows the factor.
    const double forceOverArea = 500.0 / areaOf(38.0);
    VERIFY_SAME(rig.pv->verticalPressureUnscaled().toPascals(), forceOverArea);
    VERIFY_SAME(rig.pv->verticalPressure().toPascals(), factor * forceOverArea);
    QVERIFY(!spy.isEmpty());
    VERIFY_SAME(lastArgument(spy, &Pressure::toPascals), factor * forceOverArea);

    // The offset adds to the measured force before the multiplier.
    rig.pv->setVerticalForceOffset(Force::fromNewtons(-100.0));
    // Shows the order of the two corrections: with a factor of 1.4 the force is 1.4 * (500 - 100)
    // = 560 N, whereas multiplying first would give 600 N. No wait is needed, since the getter
    // applies the new offset to the reading already there.
    VERIFY_SAME(rig.pv->verticalPressure().toPascals(), factor * 400.0 / areaOf(38.0));
}

void TestProcessVariables::zeroDiameterGivesZeroStresses()
{
    Rig rig;
    // Nothing is set on this specimen, in contrast to the 38 × 76 mm one of the rig. Real forces
    // and deformations are applied to it, so the zeros below do not come from missing readings.
    Specimen empty;
    rig.pv->setSpecimen(&empty);
    QCOMPARE(rig.pv->specimen(), &empty);
    rig.setFloat(RegForce, 500.0);
    rig.setFloat(RegDeform, 1500.0);
    rig.setFloat(RegShearForce, 500.0);
    rig.setFloat(RegShearDeform, 1500.0);
    rig.subscribeAll();
    QVERIFY(rig.waitForce(500.0));
    QVERIFY(rig.waitDeform(1500.0));
    QVERIFY(rig.waitFor([&] { return same(rig.units().shearDevice->deform().toMicrometers(), 1500.0); }));
    QVERIFY(rig.waitFor([&] { return rig.units().shearDevice->force().toNewtons() == 500.0; }));

    // Compared with an exact 0: dividing by the zero area would give infinity or NaN, which must
    // not reach the caller.
    QCOMPARE(rig.pv->verticalPressure().toPascals(), 0.0);
    QCOMPARE(rig.pv->verticalPressureUnscaled().toPascals(), 0.0);
    QCOMPARE(rig.pv->shearPressure().toPascals(), 0.0);
    // A deformation in millimetres needs no specimen size, so it is still reported: 1500 µm are
    // 1.5 mm. Only the relative values become 0.
    VERIFY_SAME(rig.pv->shearDeform().toMillimeters(), 1.5);
    QCOMPARE(rig.pv->shearDeformRelative(), 0.0);
    QCOMPARE(rig.pv->shearDeformRelativeToHeight(), 0.0);
    QCOMPARE(rig.pv->verticalDeformRelative(), 0.0);
    QCOMPARE(rig.pv->cellVolumeRelative(), 0.0);

    // Without any specimen the stresses are 0 as well.
    rig.pv->setSpecimen(nullptr);
    QCOMPARE(rig.pv->verticalPressure().toPascals(), 0.0);
    QCOMPARE(rig.pv->shearPressure().toPascals(), 0.0);
}

void TestProcessVariables::pistonForce_data()
{
    QTest::addColumn<int>("chamberType");
    QTest::addColumn<bool>("forceZeroed");
    QTest::addColumn<double>("cellPressureKpa");
    QTest::addColumn<double>("pistonWeightN");
    QTest::addColumn<double>("pistonDiameterMm");
    QTest::addColumn<double>("expectedN");

    // The expected values follow from 20 N minus the piston weight, plus cell pressure times
    // piston area in chamber A only. With 300 kPa on a 16 mm piston the area term is about 60.3 N,
    // so a piston of 25 N leaves about 55.3 N. Chamber B gives 20 - 25 = -5 N whatever the
    // pressure.
    const double areaOf16 = areaOf(16.0);
    // The piston weighs 20 N here, so the weight term is 0 and the row shows that the pressure
    // term drops out once the force has been zeroed. The matching row for chamber B shows that the
    // flag has no effect there.
    QTest::newRow("A, force zeroed") << 0 << true << 300.0 << 20.0 << 16.0 << 0.0;
    QTest::newRow("A") << 0 << false << 300.0 << 20.0 << 16.0 << 300e3 * areaOf16;
    QTest::newRow("A, heavier piston") << 0 << false << 300.0 << 25.0 << 16.0 << 300e3 * areaOf16 - 5.0;
    QTest::newRow("A, wider piston") << 0 << false << 100.0 << 20.0 << 20.0 << 100e3 * areaOf(20.0);
    QTest::newRow("A, no cell pressure") << 0 << false << 0.0 << 12.0 << 16.0 << 8.0;
    QTest::newRow("B") << 1 << false << 300.0 << 25.0 << 16.0 << -5.0;
    QTest::newRow("B, force zeroed") << 1 << true << 300.0 << 25.0 << 16.0 << -5.0;
    QTest::newRow("odometer") << 2 << false << 300.0 << 15.0 << 16.0 << 5.0;
    QTest::newRow("unknown chamber") << 3 << false << 300.0 << 20.0 << 16.0 << NaN;
}

void TestProcessVariables::pistonForce()
{
    QFETCH(int, chamberType);
    QFETCH(bool, forceZeroed);
    QFETCH(double, cellPressureKpa);
    QFETCH(double, pistonWeightN);
    QFETCH(double, pistonDiameterMm);
    QFETCH(double, expectedN);

    Rig rig;
    rig.config->chamber.triaxialChamberType = chamberType;
    rig.config->chamber.pistonWeight = Force::fromNewtons(pistonWeightN);
    rig.config->chamber.triaxialPistonDiameter = Length::fromMillimeters(pistonDiameterMm);
    rig.pv->setForceZeroed(forceZeroed);
    // The table is in kilopascals, the register in pascals.
    rig.setFloat(RegCellPressure, cellPressureKpa * 1e3);
    rig.units().cellVolumeter->subscribeSensors(true);
    QVERIFY(rig.waitCellPressure(cellPressureKpa * 1e3));

    VERIFY_SAME(rig.pv->pistonForce().toNewtons(), expectedN);
    // Only chamber A depends on the flag. The expected value leaves out the weight term, which
    // holds because the one row that gets here has a piston of 20 N; a new zeroed row with another
    // weight would need that term added.
    if (chamberType == 0 && forceZeroed) {
        // Cleared again by the force reset: the cell pressure counts once more.
        rig.pv->setForceZeroed(false);
        VERIFY_SAME(rig.pv->pistonForce().toNewtons(), cellPressureKpa * 1e3 * areaOf(pistonDiameterMm));
    }
}

void TestProcessVariables::shearPressure_data()
{
    QTest::addColumn<int>("instrumentType");
    QTest::addColumn<int>("chamberType");
    QTest::addColumn<double>("expectedForceN"); // the force over the specimen area

    // Shear force 500 N, offset 20 N; piston weight 30 N; cell pressure 200 kPa.
    const double cellPistonForce = 200e3 * areaOf(16.0) + 20.0 - 30.0;
    // An ordinary instrument uses just the measured force and its offset, 500 + 20 N, and ignores
    // the piston.
    QTest::newRow("ordinary instrument") << 2 << 0 << 520.0;
    // A double load frame also takes off the piston force. In chamber A that is about 40.2 + 20 -
    // 30 = 30.2 N, leaving about 489.8 N. In chamber B it is 20 - 30 = -10 N, so taking it off
    // raises the force to 530 N.
    QTest::newRow("double load frame, chamber A") << 5 << 0 << 520.0 - cellPistonForce;
    QTest::newRow("double load frame, chamber B") << 5 << 1 << 530.0;
    // The invalid piston force of an unknown chamber carries through to the shear pressure instead
    // of being counted as 0.
    QTest::newRow("double load frame, unknown chamber") << 5 << 7 << NaN;
}

void TestProcessVariables::shearPressure()
{
    QFETCH(int, instrumentType);
    QFETCH(int, chamberType);
    QFETCH(double, expectedForceN);

    Rig rig;
    rig.instrument->setType(instrumentType);
    rig.config->chamber.triaxialChamberType = chamberType;
    // The piston diameter is not set here; the 16 mm in the expected values is the default of the
    // configuration.
    rig.config->chamber.pistonWeight = Force::fromNewtons(30.0);
    rig.pv->setShearForceOffset(Force::fromNewtons(20.0));
    rig.setFloat(RegShearForce, 500.0);
    rig.setFloat(RegCellPressure, 200e3);
    rig.subscribeAll();
    // Force and cell pressure are read by different units and can arrive in either order, so both
    // are waited for before the result is checked.
    QVERIFY(rig.waitFor([&] { return rig.units().shearDevice->force().toNewtons() == 500.0; }));
    QVERIFY(rig.waitCellPressure(200e3));

    VERIFY_SAME(rig.pv->shearPressure().toPascals(), expectedForceN / areaOf(38.0));
}

// Every unit signal reaches its process-variable signal with the derived
// value; a cell pressure change also re-emits the vertical pressure.
void TestProcessVariables::unitSignalsAreReemitted()
{
    Rig rig;
    // Selects the default multiplier of 1.4, so the check of the last vertical pressure also shows
    // that the signal carries the scaled value.
    rig.specimen.triaxialType = 3;
    QSignalSpy vertical(rig.pv.get(), &ProcessVariables::verticalPressureChanged);
    QSignalSpy verticalDeform(rig.pv.get(), &ProcessVariables::verticalDeformChanged);
    QSignalSpy shear(rig.pv.get(), &ProcessVariables::shearPressureChanged);
    QSignalSpy shearDeform(rig.pv.get(), &ProcessVariables::shearDeformChanged);
    QSignalSpy cell(rig.pv.get(), &ProcessVariables::cellPressureChanged);
    QSignalSpy pore(rig.pv.get(), &ProcessVariables::porePressureChanged);
    QSignalSpy aux(rig.pv.get(), &ProcessVariables::porePressureAuxChanged);
    QSignalSpy poreVolume(rig.pv.get(), &ProcessVariables::poreVolumeChanged);

    // Set before the first readings, so the signals already carry them: 2000 µm and 0.25 mm give
    // 2.25 mm, 3000 µm and -0.5 mm give 2.5 mm.
    rig.pv->setVerticalDeformOffset(Length::fromMillimeters(0.25));
    rig.pv->setShearDeformOffset(Length::fromMillimeters(-0.5));
    rig.setFloat(RegForce, 250.0);
    rig.setFloat(RegDeform, 2000.0);
    rig.setFloat(RegShearForce, 120.0);
    rig.setFloat(RegShearDeform, 3000.0);
    rig.setFloat(RegCellPressure, 150e3);
    rig.setFloat(RegPorePressure, 40e3);
    rig.setFloat(RegAuxPressure, 35e3);
    rig.subscribeAll();
    QVERIFY(rig.waitForce(250.0));
    QVERIFY(rig.waitDeform(2000.0));
    QVERIFY(rig.waitFor([&] { return same(rig.pv->shearDeform().toMillimeters(), 2.5); }));
    QVERIFY(rig.waitFor([&] { return rig.units().shearDevice->force().toNewtons() == 120.0; }));
    QVERIFY(rig.waitFor([&] { return rig.pv->porePressureAux().toPascals() == 35e3; }));
    QVERIFY(rig.waitCellPressure(150e3));
    QVERIFY(rig.waitFor([&] { return rig.pv->porePressure().toPascals() == 40e3; }));

    VERIFY_SAME(lastArgument(vertical, &Pressure::toPascals), 1.4 * 250.0 / areaOf(38.0));
    VERIFY_SAME(lastArgument(verticalDeform, &Length::toMillimeters), 2.25);
    VERIFY_SAME(lastArgument(shear, &Pressure::toPascals), 120.0 / areaOf(38.0));
    VERIFY_SAME(lastArgument(shearDeform, &Length::toMillimeters), 2.5);
    VERIFY_SAME(lastArgument(cell, &Pressure::toPascals), 150e3);
    VERIFY_SAME(lastArgument(pore, &Pressure::toPascals), 40e3);
    VERIFY_SAME(lastArgument(aux, &Pressure::toPascals), 35e3);
    QCOMPARE(poreVolume.count(), 0);
    VERIFY_SAME(rig.pv->verticalDeformRelative(), 2.25 / 76.0);
    // The shear deformation has two relative forms, over the diameter and over the height: 2.5 /
    // 38 and 2.5 / 76.
    VERIFY_SAME(rig.pv->shearDeformRelative(), 2.5 / 38.0);
    VERIFY_SAME(rig.pv->shearDeformRelativeToHeight(), 2.5 / 76.0);
    // Cell pressure less pore pressure: 150 - 40 = 110 kPa.
    VERIFY_SAME(rig.pv->differentialPressure().toPascals(), 110e3);

    // A new cell pressure alone: both the cell and the vertical pressure are re-emitted.
    const int verticalBefore = vertical.count();
    // Both counts are taken after all the waits above, when the first readings have arrived, so
    // what is added below belongs to the new cell pressure.
    const int cellBefore = cell.count();
    rig.setFloat(RegCellPressure, 180e3);
    QVERIFY(rig.waitCellPressure(180e3));
    // Exactly one more: the units go on polling every 20 ms, and rereading an unchanged value must
    // not emit again.
    QCOMPARE(cell.count(), cellBefore + 1);
    QCOMPARE(vertical.count(), verticalBefore + 1);
    VERIFY_SAME(lastArgument(cell, &Pressure::toPascals), 180e3);
}

void TestProcessVariables::cellVolumeByChamber_data()
{
    QTest::addColumn<int>("chamberType");
    QTest::addColumn<double>("expectedMm3");

    // Cell piston at 2 mm (1 µm steps), vertical deformation 0.5 mm.
    const double volumeter = cylinderMm3(50.0, 2.0);
    // In chamber A the piston entering the cell adds its own volume, about 3926.99 + 100.53 mm³.
    // Chamber B counts the full 38 mm section of the specimen instead, about 3926.99 + 567.06 mm³.
    QTest::newRow("A: volumeter + piston") << 0 << volumeter + cylinderMm3(16.0, 0.5);
    QTest::newRow("B: volumeter + specimen") << 1 << volumeter + cylinderMm3(38.0, 0.5);
    QTest::newRow("odometer") << 2 << 0.0;
    QTest::newRow("unknown chamber") << 3 << NaN;
}

void TestProcessVariables::cellVolumeByChamber()
{
    QFETCH(int, chamberType);
    QFETCH(double, expectedMm3);

    Rig rig;
    rig.config->chamber.triaxialChamberType = chamberType;
    QSignalSpy volume(rig.pv.get(), &ProcessVariables::volumeChanged);
    rig.setFloat(RegDeform, 500.0);
    rig.setSteps(RegCellPiston, 2000);
    rig.subscribeAll();
    QVERIFY(rig.waitDeform(500.0));
    QVERIFY(rig.waitCellPiston(2.0));
    // Checks the volumeter alone first, so that a wrong piston diameter or step length shows up
    // here and not as an error in the sum.
    VERIFY_SAME(rig.units().cellVolumeter->volume().toCubicMillimeters(), cylinderMm3(50.0, 2.0));

    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), expectedMm3);
    if (std::isnan(expectedMm3)) {
        // An invalid volume from an unknown chamber is returned by the getter but never announced
        // by the signal.
        QCOMPARE(volume.count(), 0);
    } else {
        QVERIFY(!volume.isEmpty());
        VERIFY_SAME(lastArgument(volume, &Volume::toCubicMillimeters), expectedMm3);
        // Relative to the volume of the whole specimen, about 86193 mm³; the chamber A row gives
        // about 0.047.
        VERIFY_SAME(rig.pv->cellVolumeRelative(), expectedMm3 / cylinderMm3(38.0, 76.0));
    }
}

// Before a run began the volumeter's counter counts from nothing the test
// set: no cell volume change, until the run begins.
void TestProcessVariables::cellVolumeCountsFromTheRun()
{
    Rig rig;
    // Chamber B with a deformation of 0 leaves the volumeter as the only contribution, so the
    // expected volumes are plain piston travel.
    rig.config->chamber.triaxialChamberType = 1;
    // A second object on the same instrument, because the one in the rig has already begun its
    // count in the constructor.
    ProcessVariables idle(rig.instrument.get(), &rig.specimen, &rig.json);
    QSignalSpy volume(&idle, &ProcessVariables::volumeChanged);
    rig.setFloat(RegDeform, 0.0);
    rig.setSteps(RegCellPiston, 2000);
    rig.subscribeAll();
    QVERIFY(rig.waitCellPiston(2.0));
    QVERIFY(!idle.cellVolume().isValid());
    // Signals are allowed before the run begins, but they must carry an invalid volume.
    for (const QList<QVariant> &emitted : qAsConst(volume))
        QVERIFY(!emitted.at(0).value<Volume>().isValid());

    // Begins the count at the counter's own zero, so the 2 mm already travelled are included. The
    // new volume is emitted within the call: the event loop does not run before the spy is
    // checked.
    idle.beginCellVolumeCount();
    VERIFY_SAME(idle.cellVolume().toCubicMillimeters(), cylinderMm3(50.0, 2.0));
    QVERIFY(!volume.isEmpty());
    VERIFY_SAME(lastArgument(volume, &Volume::toCubicMillimeters), cylinderMm3(50.0, 2.0));

    // A fresh run counts from where the volumeter stands: nothing measured
    // reads 0, and a movement of the volumeter counts from there.
    ProcessVariables fresh(rig.instrument.get(), &rig.specimen, &rig.json);
    QSignalSpy freshVolume(&fresh, &ProcessVariables::volumeChanged);
    // In contrast to beginCellVolumeCount, the present position becomes the zero point. Moving on
    // from 2 mm to 3 mm then counts as 1 mm, about 1963.5 mm³.
    fresh.beginCellVolumeCountHere();
    VERIFY_SAME(fresh.cellVolume().toCubicMillimeters(), 0.0);
    VERIFY_SAME(lastArgument(freshVolume, &Volume::toCubicMillimeters), 0.0);
    rig.setSteps(RegCellPiston, 3000);
    QVERIFY(rig.waitCellPiston(3.0));
    VERIFY_SAME(fresh.cellVolume().toCubicMillimeters(), cylinderMm3(50.0, 1.0));
}

void TestProcessVariables::transitionIntervalKeepsVolumeContinuous()
{
    Rig rig;
    rig.config->chamber.triaxialChamberType = 0;
    const double piston = cylinderMm3(16.0, 0.5);
    // The volume grows in proportion to the travel, so differences can be written as a single
    // travel: from 1 mm to 3 mm is volumeterAt(2.0).
    const auto volumeterAt = [](double mm) { return cylinderMm3(50.0, mm); };
    QSignalSpy volume(rig.pv.get(), &ProcessVariables::volumeChanged);
    rig.setFloat(RegDeform, 500.0);
    rig.setSteps(RegCellPiston, 1000);
    rig.subscribeAll();
    QVERIFY(rig.waitDeform(500.0));
    QVERIFY(rig.waitCellPiston(1.0));
    // About 1963.50 + 100.53 = 2064.03 mm³, the value that has to survive the interval.
    const double start = volumeterAt(1.0) + piston;
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), start);

    // The cell pressure is raised: the piston moves by 2 mm while the interval is open.
    rig.pv->beginTransitionInterval();
    // Opening the interval stores the current volume in prev; until it is closed the getter
    // returns an invalid volume and volumeChanged stays silent.
    QVERIFY(rig.pv->cellState().active);
    VERIFY_SAME(rig.pv->cellState().prev.toCubicMillimeters(), start);
    QVERIFY(!rig.pv->cellVolume().isValid());
    const int emitted = volume.count();
    rig.setSteps(RegCellPiston, 3000);
    QVERIFY(rig.waitCellPiston(3.0));
    // Three more poll periods, so that a late signal would still be counted before the comparison.
    QTest::qWait(60);
    QCOMPARE(volume.count(), emitted);

    rig.pv->endTransitionInterval();
    QVERIFY(!rig.pv->cellState().active);
    // Closing the interval puts the jump of 2 mm, about 3926.99 mm³, into the offset. The volume
    // is the measured sum less this offset, so it is back at 2064.03 mm³.
    VERIFY_SAME(rig.pv->cellState().offset.toCubicMillimeters(), volumeterAt(3.0) - volumeterAt(1.0));
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), start);

    // Afterwards the specimen's own volume change counts again.
    rig.setSteps(RegCellPiston, 3500);
    QVERIFY(rig.waitCellPiston(3.5));
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), start + volumeterAt(0.5));
    VERIFY_SAME(lastArgument(volume, &Volume::toCubicMillimeters), start + volumeterAt(0.5));

    // A second begin while one runs ends the first: its jump joins the offset.
    rig.pv->beginTransitionInterval();
    rig.setSteps(RegCellPiston, 4500);
    QVERIFY(rig.waitCellPiston(4.5));
    rig.pv->beginTransitionInterval();
    QVERIFY(rig.pv->cellState().active);
    // The 2 mm of the first interval and the 1 mm from 3.5 to 4.5 mm of the second add up, about
    // 5890.49 mm³; a new jump must not replace the earlier ones.
    const double offset = volumeterAt(2.0) + volumeterAt(1.0);
    VERIFY_SAME(rig.pv->cellState().offset.toCubicMillimeters(), offset);

    // A reset during the interval changes nothing; after it, prev and offset go to 0.
    rig.pv->setSaturationStarted(true);
    rig.pv->resetTransitionInterval();
    VERIFY_SAME(rig.pv->cellState().offset.toCubicMillimeters(), offset);
    VERIFY_SAME(rig.pv->cellState().prev.toCubicMillimeters(), start + volumeterAt(0.5));
    // The piston has not moved since the second begin, so closing adds nothing to the offset and
    // the volume is the one from before the interval.
    rig.pv->endTransitionInterval();
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), start + volumeterAt(0.5));
    rig.pv->resetTransitionInterval();
    QCOMPARE(rig.pv->cellState().offset.toCubicMillimeters(), 0.0);
    QCOMPARE(rig.pv->cellState().prev.toCubicMillimeters(), 0.0);
    // Without the offset the whole travel of 4.5 mm counts again, so the reported volume jumps.
    // Resetting therefore suits a new start, not the middle of a measurement.
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), volumeterAt(4.5) + piston);
    // The saturation flag is kept in the same state as prev and offset, but the reset leaves it
    // alone.
    QVERIFY(rig.pv->saturationStarted());
    QVERIFY(rig.pv->cellState().saturationStarted);
}

// Chamber A: a deformation reading that is not a number makes the cell volume
// fall back to the last valid one, never to a made-up 0.
void TestProcessVariables::invalidSumKeepsLastValidCellVolume()
{
    Rig rig;
    rig.config->chamber.triaxialChamberType = 0;
    QSignalSpy volume(rig.pv.get(), &ProcessVariables::volumeChanged);
    rig.setFloat(RegDeform, 500.0);
    rig.setSteps(RegCellPiston, 1000);
    rig.subscribeAll();
    QVERIFY(rig.waitCellPiston(1.0));
    QVERIFY(rig.waitDeform(500.0));
    // About 2064.03 mm³. It has to be read once while valid, since this is the value the fallback
    // returns later.
    const double valid = cylinderMm3(50.0, 1.0) + cylinderMm3(16.0, 0.5);
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), valid);

    rig.setFloat(RegDeform, NaN);
    // Waits for the invalid reading itself; otherwise the check below could pass on the old 500
    // µm.
    QVERIFY(rig.waitDeform(NaN));
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), valid);
    VERIFY_SAME(lastArgument(volume, &Volume::toCubicMillimeters), valid);

    // An interval across the invalid stretch: begins on the fallback, ends on a
    // valid reading, and the volume continues from the fallback.
    rig.pv->beginTransitionInterval();
    VERIFY_SAME(rig.pv->cellState().prev.toCubicMillimeters(), valid);
    rig.setSteps(RegCellPiston, 2000);
    QVERIFY(rig.waitCellPiston(2.0));
    rig.setFloat(RegDeform, 500.0);
    QVERIFY(rig.waitDeform(500.0));
    // The sum is now 2 mm of travel plus the piston, about 4027.52 mm³. The offset becomes its
    // difference from prev, about 1963.50, and the volume stays at 2064.03 mm³.
    rig.pv->endTransitionInterval();
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), valid);
}

// Chamber B has no fallback: an interval that ends on an invalid volume keeps
// the offset it had instead of making every later volume invalid.
void TestProcessVariables::intervalEndingOnInvalidVolumeKeepsOffset()
{
    Rig rig;
    rig.config->chamber.triaxialChamberType = 1;
    rig.setFloat(RegDeform, 0.0);
    rig.setSteps(RegCellPiston, 1000);
    rig.subscribeAll();
    QVERIFY(rig.waitCellPiston(1.0));

    rig.pv->beginTransitionInterval();
    rig.setFloat(RegDeform, NaN);
    // The interval must not be closed before the NaN has arrived, or it would end on a valid
    // volume and miss the case.
    QVERIFY(rig.waitDeform(NaN));
    rig.pv->endTransitionInterval();
    QCOMPARE(rig.pv->cellState().offset.toCubicMillimeters(), 0.0);
    // The volume is invalid only because the deformation still is. Once a number is read again,
    // the kept offset of 0 gives the full 1 mm of travel.
    QVERIFY(!rig.pv->cellVolume().isValid());

    rig.setFloat(RegDeform, 0.0);
    QVERIFY(rig.waitDeform(0.0));
    VERIFY_SAME(rig.pv->cellVolume().toCubicMillimeters(), cylinderMm3(50.0, 1.0));
}

void TestProcessVariables::naturalPressure_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("storedKpa");
    QTest::addColumn<double>("depthM");
    QTest::addColumn<double>("density");
    QTest::addColumn<double>("expectedKpa");
    QTest::addColumn<double>("storedAfterKpa");

    // A negative id is a specimen entered by the operator: its pressure is taken as given and not
    // computed, so a missing one stays NaN.
    QTest::newRow("operator specimen, not given") << -1 << NaN << 10.0 << 1800.0 << NaN << NaN;
    QTest::newRow("operator specimen, given") << -1 << 50.0 << 10.0 << 1800.0 << 50.0 << 50.0;
    QTest::newRow("operator specimen, 0") << -1 << 0.0 << 10.0 << 1800.0 << 0.0 << 0.0;
    QTest::newRow("database, given") << 7 << 120.0 << 10.0 << 1800.0 << 120.0 << 120.0;
    // Zero or less in a database specimen is replaced in the result by density * 9.81 * depth,
    // 1800 * 9.81 * 10 = 176.58 kPa, but the stored value is left as it was.
    QTest::newRow("database, 0 kPa: computed, 0 kept") << 7 << 0.0 << 10.0 << 1800.0 << 176.58 << 0.0;
    QTest::newRow("database, negative: computed, kept") << 7 << -3.0 << 10.0 << 1800.0 << 176.58 << -3.0;
    // Only a value that is not given is also written back to the specimen: 1900 * 9.81 * 5 =
    // 93.195 kPa. The id 0 counts as a database specimen.
    QTest::newRow("database id 0, not given: stored") << 0 << NaN << 5.0 << 1900.0 << 93.195 << 93.195;
    // A missing density is taken as 2000, so 2000 * 9.81 * 5 = 98.1 kPa.
    QTest::newRow("database, no density: 2000") << 7 << NaN << 5.0 << NaN << 98.1 << 98.1;
}

void TestProcessVariables::naturalPressure()
{
    QFETCH(int, id);
    QFETCH(double, storedKpa);
    QFETCH(double, depthM);
    QFETCH(double, density);
    QFETCH(double, expectedKpa);
    QFETCH(double, storedAfterKpa);

    Rig rig;
    rig.specimen.setId(id);
    rig.specimen.setNaturalPressure(Pressure::fromKilopascals(storedKpa));
    rig.specimen.setDepth(Length::fromMeters(depthM));
    rig.specimen.setDensity(Density(density));
    rig.specimen.setBuildingPressure(Pressure::fromKilopascals(30.0));
    rig.setFloat(RegCellPressure, 100e3);
    rig.units().cellVolumeter->subscribeSensors(true);
    QVERIFY(rig.waitCellPressure(100e3));

    // Has to come before the check of the specimen, because this call is what stores a computed
    // pressure there.
    VERIFY_SAME(rig.pv->naturalPressure().toKilopascals(), expectedKpa);
    VERIFY_SAME(rig.specimen.naturalPressure().toKilopascals(), storedAfterKpa);
    VERIFY_SAME(rig.pv->buildingPressure().toKilopascals(), 30.0);
    // Natural plus building pressure less the cell pressure, for example 176.58 + 30 - 100 =
    // 106.58 kPa. Where the natural pressure is NaN the result is NaN too.
    VERIFY_SAME(rig.pv->anisotropicDeviatorPressure().toKilopascals(), expectedKpa + 30.0 - 100.0);
    // Asked again: the same answer.
    VERIFY_SAME(rig.pv->naturalPressure().toKilopascals(), expectedKpa);
}

void TestProcessVariables::deviatorSpeed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("heightMm");
    QTest::addColumn<double>("t50");
    QTest::addColumn<double>("expectedMmPerMin");

    // A tenth of the height over a multiple of t50 that depends on the kind: 7.6 / 21 is about
    // 0.362 mm/min for kind 1, and 7.6 / 340 about 0.022 for kind 2.
    QTest::newRow("kind 1") << 1 << 76.0 << 10.0 << 0.1 * 76.0 / (2.1 * 10.0);
    QTest::newRow("kind 2") << 2 << 76.0 << 10.0 << 0.1 * 76.0 / (34.0 * 10.0);
    // The fallback of 0.2 mm/min is used for other kinds and whenever the formula has no usable
    // input: t50 zero, negative or NaN, or a height of 0, which would otherwise give a speed of 0.
    QTest::newRow("kind 0") << 0 << 76.0 << 10.0 << 0.2;
    QTest::newRow("kind 3") << 3 << 76.0 << 10.0 << 0.2;
    QTest::newRow("kind 1, t50 0") << 1 << 76.0 << 0.0 << 0.2;
    QTest::newRow("kind 2, t50 0") << 2 << 76.0 << 0.0 << 0.2;
    QTest::newRow("kind 1, t50 negative") << 1 << 76.0 << -4.0 << 0.2;
    QTest::newRow("kind 2, t50 NaN") << 2 << 76.0 << NaN << 0.2;
    QTest::newRow("kind 1, height 0") << 1 << 0.0 << 10.0 << 0.2;
}

void TestProcessVariables::deviatorSpeed()
{
    QFETCH(int, kind);
    QFETCH(double, heightMm);
    QFETCH(double, t50);
    QFETCH(double, expectedMmPerMin);

    Rig rig;
    rig.specimen.setHeight(Length::fromMillimeters(heightMm));
    rig.specimen.setT50(t50);
    // The speed depends on the specimen and the kind alone, so nothing is subscribed or waited
    // for.
    VERIFY_SAME(rig.pv->deviatorSpeed(kind).toMillimetersPerMinute(), expectedMmPerMin);
}

void TestProcessVariables::commandTraces()
{
    auto rig = std::make_unique<Rig>();
    // The name is escaped because it goes into a regular expression, where characters such as dots
    // or brackets would have a meaning of their own.
    const QString head = QRegularExpression::escape(rig->instrument->name()) + QStringLiteral(" .*ProcessVariables::");
    const auto expect = [&](const QString &tail) {
        // ignoreMessage does more than silence the output: the test fails if a registered message
        // does not appear. The messages therefore have to be registered before the commands that
        // print them, and the anchors make the pattern cover the whole line.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^") + head + tail + QStringLiteral("$")));
    };
    expect(QStringLiteral("setVerticalForceOffset\\(.*\\) force=12.5\\(H\\)"));
    expect(QStringLiteral("setShearForceOffset\\(.*\\) force=-3\\(H\\)"));
    expect(QStringLiteral("setVerticalDeformOffset\\(.*\\) deform=0.25\\(mm\\)"));
    expect(QStringLiteral("setShearDeformOffset\\(.*\\) deform=1.5\\(mm\\)"));
    // Restoring a base sets the offset to the given volume and prev to 0.
    expect(QStringLiteral("restoreCellVolumeBase\\(.*\\) cellState.prev=0   cellState.offset=2000"));
    expect(QStringLiteral("resetOffsets\\(\\)"));
    expect(QStringLiteral("resetTransitionInterval\\(\\) cellState.prev=0   cellState.offset=0"));
    rig->pv->setVerticalForceOffset(Force::fromNewtons(12.5));
    rig->pv->setShearForceOffset(Force::fromNewtons(-3.0));
    rig->pv->setVerticalDeformOffset(Length::fromMillimeters(0.25));
    rig->pv->setShearDeformOffset(Length::fromMillimeters(1.5));
    rig->pv->restoreCellVolumeBase(Volume::fromCubicMillimeters(2000.0));
    rig->pv->resetOffsets();
    // Clears the cell volume state, which has its own reset besides the one for the force and
    // deformation offsets.
    rig->pv->resetTransitionInterval();

    // After the reset no offset is applied any more.
    QCOMPARE(rig->pv->verticalPressureUnscaled().toPascals(), 0.0);
    // No sensor is subscribed in this test, so a value other than 0 could only come from an offset
    // that was left behind.
    QCOMPARE(rig->pv->verticalDeform().toMillimeters(), 0.0);
    QCOMPARE(rig->pv->shearDeform().toMillimeters(), 0.0);

    rig->pv->setGapForce(Force::fromNewtons(42.0));
    QCOMPARE(rig->pv->gapForce().toNewtons(), 42.0);
    QCOMPARE(rig->pv->instrument(), rig->instrument.get());
    // Compares addresses: the object works on the caller's JSON object, not on a copy, so that
    // object has to outlive it.
    QCOMPARE(rig->pv->experimentDescription, &rig->json);
    QCOMPARE(rig->pv->instrumentConfig(), rig->config);

    // Registered only now, just before the object is destroyed by hand. Leaving this to the end of
    // the rig would print the message after the checks of this test function.
    QTest::ignoreMessage(QtDebugMsg, "virtual ProcessVariables::~ProcessVariables()");
    rig->pv.reset();
}

// The simulated board under a real load: the load frame presses the specimen
// spring, and the vertical pressure follows the force reading with the
// multiplier of a КД deformation test; the cell volume follows the volumeter.
void TestProcessVariables::loadedSpecimenOnSimulatedBoard()
{
    SKIP_WITHOUT_SIMULATOR();
    // Declared first and so destroyed last: the bus and the instrument are gone before the
    // simulator goes down.
    TestSupport::SimulatorFixture simulator;
    // The simulated board gets address 1, the address given to the Instrument below.
    QVERIFY2(simulator.start({QStringLiteral("--addresses"), QStringLiteral("1")}), qPrintable(simulator.errorString()));

    MinibusClient bus(simulator.portName(), false, 3);
    InstrumentConfig *config = freshConfig(Instrument::makeName(1, &bus));
    Instrument instrument(1, &bus);
    config->pollPeriodPort = 50;
    config->chamber.triaxialChamberType = 0;
    // Every unit gets the same step length, so 0.5 mm of travel are 1600 steps.
    for (const QString &unit : InstrumentConfig::unitNames())
        config->unitConfig(unit)->reducer.stepDistance = Length::fromMicrometers(0.3125);
    instrument.updatePollInterval();
    Specimen specimen;
    specimen.setDiameter(Length::fromMillimeters(38.0));
    specimen.setHeight(Length::fromMillimeters(76.0));
    specimen.triaxialType = 3;
    ProcessVariables pv(&instrument, &specimen, nullptr);
    // Counted as within a run of a test.
    pv.beginCellVolumeCount();
    // Both spies exist before the subscriptions and movements, so the last recorded signal belongs
    // to the final readings.
    QSignalSpy vertical(&pv, &ProcessVariables::verticalPressureChanged);
    QSignalSpy volume(&pv, &ProcessVariables::volumeChanged);

    const InstrumentUnits units = instrument.units();
    units.loadFrame->subscribeSensors(true);
    units.cellVolumeter->subscribeSensors(true);
    units.cellVolumeter->subscribeStepper(true);
    QVERIFY(units.loadFrame->moveDown(Speed::fromMillimetersPerMinute(6.0)));
    // The force is not known in advance, so the test waits for a clear load and later compares
    // with whatever was actually read.
    QTRY_VERIFY_WITH_TIMEOUT(units.loadFrame->force().toNewtons() > 100.0, 10000);
    QVERIFY(units.loadFrame->stop());
    QVERIFY(units.cellVolumeter->moveUp(Speed::fromMillimetersPerMinute(30.0)));
    // The absolute value is used so that the test does not depend on the sign of the upward
    // travel. At 30 mm/min half a millimetre takes about one second.
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(units.cellVolumeter->position().toMillimeters()) > 0.5, 10000);
    QVERIFY(units.cellVolumeter->stop());
    // Six poll periods of 50 ms after the stop, so that the readings have settled and the last
    // signals agree with what the getters return now.
    QTest::qWait(300);

    const double force = units.loadFrame->force().toNewtons();
    QVERIFY(force > 100.0);
    VERIFY_SAME(pv.verticalPressure().toPascals(), 1.4 * force / areaOf(38.0));
    VERIFY_SAME(lastArgument(vertical, &Pressure::toPascals), pv.verticalPressure().toPascals());

    // The chamber A sum again, this time from live readings: the volumeter plus the 16 mm piston
    // over the measured deformation.
    const double expectedVolume = units.cellVolumeter->volume().toCubicMillimeters()
                                  + cylinderMm3(16.0, units.loadFrame->deform().toMillimeters());
    // Keeps the comparison below from passing on a volumeter that never moved.
    QVERIFY(std::fabs(units.cellVolumeter->volume().toCubicMillimeters()) > 0.0);
    VERIFY_SAME(pv.cellVolume().toCubicMillimeters(), expectedVolume);
    VERIFY_SAME(lastArgument(volume, &Volume::toCubicMillimeters), expectedVolume);
    instrument.stopAll();
    // Gives the event loop time after stopAll before the instrument and the bus are destroyed.
    QTest::qWait(100);
}

// Runs the tests under QCoreApplication, so no display is needed. The .moc include that follows is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProcessVariables)
#include "tst_processvariables.moc"
