/*
 * Checks an instrument's configuration record: the units it is built with, the defaults they start
 * from, and its trip through QSettings. The central test sets values in one record, writes it to a
 * temporary INI file under a group, reads that group into a second, fresh record and checks what
 * arrived. A table-driven test hands readSettings() raw text for the poll period and watches both
 * the resulting number and the warning. The caller opens the group before writing or reading, as
 * the keys are relative to it. Each test builds its own records and files, so none depends on
 * another having run.
 */
#include "InstrumentConfig.h"

#include <QtTest>

using Measurements::Force;
using Measurements::Length;
using Measurements::Pressure;
using Measurements::Speed;

// Qt Test calls the private slots in the order declared and takes a slot ending in _data as the
// table for its namesake, so the two names must change together.
class TestInstrumentConfig : public QObject
{
    Q_OBJECT

private slots:
    void newRecordHasTheFourUnits();
    void defaults();
    void reducerCopies();
    void writeThenReadRestoresEveryField();
    void pollPeriodPortMustBePositive_data();
    void pollPeriodPortMustBePositive();
};

// Pins the set of units and the two orders they are seen in: unitNames() gives a fixed list, while
// keys() comes out sorted by name. The write and read test counts through unitNames(), so that
// order also decides which numbers each unit gets there.
void TestInstrumentConfig::newRecordHasTheFourUnits()
{
    InstrumentConfig config;
    const QStringList names{"loadFrame", "shearDevice", "cellVolumeter", "poreVolumeter"};
    QCOMPARE(InstrumentConfig::unitNames(), names);
    QCOMPARE(config.units.keys(), (QStringList{"cellVolumeter", "loadFrame", "poreVolumeter", "shearDevice"}));
    for (const QString &name : names) {
        // A null result must stop the test here, since the next line dereferences it; QVERIFY
        // returns from the slot on failure.
        QVERIFY(config.unitConfig(name));
        QCOMPARE(config.unitConfig(name)->name, name);
        // The same pointer, not just equal contents: unitConfig() hands out the record's own unit,
        // so a change made through it reaches what writeSettings() later stores.
        QCOMPARE(config.units[name], config.unitConfig(name));
    }
    // An unknown or null name gives a null pointer, so a caller has to test the result for a name
    // that may not be one of the four.
    QCOMPARE(config.unitConfig("auxiliary"), nullptr);
    QCOMPARE(config.unitConfig(QString()), nullptr);
}

// A fresh record still holds these numbers after reading settings that lack a key, as the
// volumeters' channels do in the write and read test, so a changed default also changes how such
// settings are read.
void TestInstrumentConfig::defaults()
{
    InstrumentConfig config;
    QCOMPARE(config.instrumentType, 2);
    QCOMPARE(config.pollPeriodPort, 1000);
    QCOMPARE(config.chamber.triaxialChamberType, 0);
    QCOMPARE(config.chamber.triaxialPistonDiameter.toMillimeters(), 16.0);
    QCOMPARE(config.chamber.pistonWeight.toNewtons(), 20.0);

    // Every unit gets the same defaults, the load frame's function names included.
    for (const QString &name : InstrumentConfig::unitNames()) {
        const UnitConfig *unit = config.unitConfig(name);
        QVERIFY(unit->reducer.ratio.isEmpty());
        QCOMPARE(unit->reducer.stepDistance.toMeters(), 0.0);
        QCOMPARE(unit->reducer.maxSpeed, 0);
        QCOMPARE(unit->distance.toMillimeters(), 50.0);
        QCOMPARE(unit->channels.sensor, QString("SensLoad0"));
        QCOMPARE(unit->channels.deformSensor, QString("SensDeform0"));
        QCOMPARE(unit->channels.actuator, QString("ActLoad0"));
        QCOMPARE(unit->channels.controller, QString("CtrlLoad0"));
        QCOMPARE(unit->scaling, 15.0);
        QCOMPARE(unit->pidScallingExperiment, 100.0);
        QCOMPARE(unit->filter.enabled, false);
        QCOMPARE(unit->filter.range, 3.0f);
        QCOMPARE(unit->filter.speedReaction, 3.0f);
        QCOMPARE(unit->volumeterMultiplicationCoefficient, 1.0);
        QCOMPARE(unit->maxPressure.toKilopascals(), 2800.0);
        QCOMPARE(unit->pid.kp, 0.3);
        QCOMPARE(unit->pid.ki, 0.3);
        QCOMPARE(unit->pid.kd, 0.3);
        QCOMPARE(unit->direction, 1);
        QCOMPARE(unit->adjustCoefficient, 1.0);
        QCOMPARE(unit->multDeviatorCDdeform, 1.4);
        QCOMPARE(unit->multDeviatorCDprochn, 1.0);
        QCOMPARE(unit->multDeviatorNNprochn, 1.0);
        QCOMPARE(unit->multDeviatorCNprochn, 1.0);
        QCOMPARE(unit->friction.toNewtons(), 10.0);
        QCOMPARE(unit->adjustSpeed.toMillimetersPerMinute(), 1.0);
        QCOMPARE(unit->maxForce.toNewtons(), 9500.0);
    }
}

void TestInstrumentConfig::reducerCopies()
{
    ReducerConfig a;
    a.ratio = "1:10";
    a.stepDistance = Length::fromMicrometers(0.3125);
    a.maxSpeed = 4000;
    ReducerConfig b(a);
    ReducerConfig c;
    // c already exists, so this runs the assignment operator, where b above came from the copy
    // constructor; either could lose a field without the other.
    c = a;
    // The braced list holds copies of b and c, so both have been through one more copy
    // construction by the time they are compared.
    for (const ReducerConfig &r : {b, c}) {
        QCOMPARE(r.ratio, QString("1:10"));
        QCOMPARE(r.stepDistance.toMicrometers(), 0.3125);
        QCOMPARE(r.maxSpeed, 4000);
    }
}

// The second record starts from the defaults, so a key that is not written or not read leaves the
// default in place: an instrumentType lost on the way would come back as 2, not 11.
void TestInstrumentConfig::writeThenReadRestoresEveryField()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("group.ini");

    InstrumentConfig written;
    written.instrumentType = 11;
    written.pollPeriodPort = 700;
    written.chamber.triaxialChamberType = 2;
    written.chamber.triaxialPistonDiameter = Length::fromMillimeters(12.5);
    written.chamber.pistonWeight = Force::fromNewtons(31);
    // Numbers the units from 1 in unitNames() order, so that a value read from another unit's key
    // stands out. For cellVolumeter n is 3: ratio "1:3", speed 3000, step 0.75 µm, distance 43 mm,
    // filter range 4.5 and speed reaction 2.25.
    int n = 0;
    for (const QString &name : InstrumentConfig::unitNames()) {
        UnitConfig *u = written.unitConfig(name);
        ++n;
        u->reducer.ratio = QString("1:%1").arg(n);
        u->reducer.maxSpeed = 1000 * n;
        u->reducer.stepDistance = Length::fromMicrometers(0.25 * n);
        u->distance = Length::fromMillimeters(40 + n);
        u->direction = 0;
        u->filter.enabled = true;
        u->filter.range = 1.5f * n;
        u->filter.speedReaction = 0.75f * n;
    }
    UnitConfig *frame = written.unitConfig("loadFrame");
    frame->scaling = 7;
    frame->friction = Force::fromNewtons(12);
    frame->maxForce = Force::fromNewtons(45000);
    // The order is sensor, deformSensor, actuator, controller, as the comparisons after reading
    // confirm; with four strings in a row the compiler would not notice a swap.
    frame->channels = UnitChannels("SensLoad1", "SensDeform1", "ActLoad1", "CtrlLoad1");
    frame->adjustSpeed = Speed::fromMillimetersPerMinute(0.5);
    frame->adjustCoefficient = 1.1;
    // The four multDeviator factors differ from one another (1.5, 1.2, 1.3, 1.4), so two swapped
    // keys would show.
    frame->multDeviatorCDdeform = 1.5;
    frame->multDeviatorCDprochn = 1.2;
    frame->multDeviatorNNprochn = 1.3;
    frame->multDeviatorCNprochn = 1.4;
    UnitConfig *shear = written.unitConfig("shearDevice");
    shear->channels = UnitChannels("SensLoad2", "SensDeform2", "ActShear0", "CtrlShear0");
    shear->maxForce = Force::fromNewtons(5000);
    UnitConfig *cell = written.unitConfig("cellVolumeter");
    cell->maxPressure = Pressure::fromKilopascals(2000);
    cell->pidScallingExperiment = 80;
    cell->volumeterMultiplicationCoefficient = 1.05;
    // Has to differ from the cell volumeter's 1.05: with equal factors, two volumeters sharing one
    // key would go unnoticed.
    written.unitConfig("poreVolumeter")->volumeterMultiplicationCoefficient = 1.2;
    written.unitConfig("poreVolumeter")->maxPressure = Pressure::fromKilopascals(1500);
    {
        // The inner scope destroys this QSettings before the path is opened again; its destructor
        // writes out any pending changes.
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup("INSTR1@ttyUSB0");
        written.writeSettings(settings);
    }

    InstrumentConfig read;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup("INSTR1@ttyUSB0");
    // Must leave the group open as it found it, since the settings.value() calls further down look
    // up bare key names in it.
    read.readSettings(settings);
    QCOMPARE(read.instrumentType, 11);
    QCOMPARE(read.pollPeriodPort, 700);
    QCOMPARE(read.chamber.triaxialChamberType, 2);
    QCOMPARE(read.chamber.triaxialPistonDiameter.toMillimeters(), 12.5);
    QCOMPARE(read.chamber.pistonWeight.toNewtons(), 31.0);
    // Counting restarts so that each unit meets the same n as when it was written.
    n = 0;
    for (const QString &name : InstrumentConfig::unitNames()) {
        const UnitConfig *u = read.unitConfig(name);
        ++n;
        QCOMPARE(u->reducer.ratio, QString("1:%1").arg(n));
        QCOMPARE(u->reducer.maxSpeed, 1000 * n);
        QCOMPARE(u->reducer.stepDistance.toMicrometers(), 0.25 * n);
        QCOMPARE(u->distance.toMillimeters(), 40.0 + n);
        QCOMPARE(u->direction, 0);
        QCOMPARE(u->filter.enabled, true);
        QCOMPARE(u->filter.range, 1.5f * n);
        QCOMPARE(u->filter.speedReaction, 0.75f * n);
    }
    const UnitConfig *f = read.unitConfig("loadFrame");
    QCOMPARE(f->scaling, 7.0);
    QCOMPARE(f->friction.toNewtons(), 12.0);
    QCOMPARE(f->maxForce.toNewtons(), 45000.0);
    QCOMPARE(f->channels.sensor, QString("SensLoad1"));
    QCOMPARE(f->channels.deformSensor, QString("SensDeform1"));
    QCOMPARE(f->channels.actuator, QString("ActLoad1"));
    QCOMPARE(f->channels.controller, QString("CtrlLoad1"));
    QCOMPARE(f->adjustSpeed.toMillimetersPerMinute(), 0.5);
    QCOMPARE(f->adjustCoefficient, 1.1);
    QCOMPARE(f->multDeviatorCDdeform, 1.5);
    QCOMPARE(f->multDeviatorCDprochn, 1.2);
    QCOMPARE(f->multDeviatorNNprochn, 1.3);
    QCOMPARE(f->multDeviatorCNprochn, 1.4);
    const UnitConfig *s = read.unitConfig("shearDevice");
    QCOMPARE(s->channels.sensor, QString("SensLoad2"));
    QCOMPARE(s->channels.actuator, QString("ActShear0"));
    QCOMPARE(s->channels.controller, QString("CtrlShear0"));
    QCOMPARE(s->maxForce.toNewtons(), 5000.0);
    QCOMPARE(s->adjustCoefficient, 1.0); // the shear device has no such key
    QCOMPARE(read.unitConfig("cellVolumeter")->maxPressure.toKilopascals(), 2000.0);
    QCOMPARE(read.unitConfig("cellVolumeter")->pidScallingExperiment, 80.0);
    QCOMPARE(read.unitConfig("poreVolumeter")->maxPressure.toKilopascals(), 1500.0);
    // Each volumeter keeps its own factor: the shared key holds the cell
    // volumeter's, the pore volumeter's has a key of its own.
    QCOMPARE(settings.value("volumeterMultiplicationCoefficient").toDouble(), 1.05);
    QCOMPARE(settings.value("poreVolumeterMultiplicationCoefficient").toDouble(), 1.2);
    QCOMPARE(read.unitConfig("cellVolumeter")->volumeterMultiplicationCoefficient, 1.05);
    QCOMPARE(read.unitConfig("poreVolumeter")->volumeterMultiplicationCoefficient, 1.2);
    // The volumeters have no regulator function keys: defaults stay.
    QCOMPARE(read.unitConfig("cellVolumeter")->channels.sensor, QString("SensLoad0"));

    // The filter values travel as single-precision variants.
    QCOMPARE(settings.value("loadFrameFilterRange").userType(), int(QMetaType::Float));
}

// The record under test starts at 500, which tells the two bad outcomes apart: 1000 means the
// default replaced a zero or negative period, 500 means the text gave no number and the field was
// left alone.
void TestInstrumentConfig::pollPeriodPortMustBePositive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("warned");
    QTest::newRow("positive") << "250" << 250 << false;
    QTest::newRow("zero") << "0" << 1000 << true;
    QTest::newRow("negative") << "-40" << 1000 << true;
    QTest::newRow("not a number") << "fast" << 500 << true; // unreadable: kept
}

void TestInstrumentConfig::pollPeriodPortMustBePositive()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString path = dir.filePath("group.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written as raw text because the field is an int and writeSettings() could not put "fast" in
    // the file. The header must match the group opened below.
    file.write("[INSTR2@ttyS0]\npollPeriodPort=" + text.toUtf8() + "\n");
    file.close();

    InstrumentConfig config;
    config.pollPeriodPort = 500;
    // Has to be set up before readSettings(): Qt Test then swallows the matching warning, and
    // fails the test if it never comes.
    if (warned)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("pollPeriodPort"));
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup("INSTR2@ttyS0");
    config.readSettings(settings);
    QCOMPARE(config.pollPeriodPort, expected);
}

// A QCoreApplication is enough here, so no display is needed. The moc include follows because
// Q_OBJECT stands in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestInstrumentConfig)
#include "tst_instrumentconfig.moc"
