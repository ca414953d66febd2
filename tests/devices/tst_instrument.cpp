// The instrument: its name, the functions wired to the configured channels, the
// run state, the unit error handling, and the commands it sends for all units.

#include "AuxDevices.h"
#include "Controller.h"
#include "InstrumentConfig.h"
#include "LoadFrame.h"
#include "Sensor.h"
#include "Stepper.h"
#include "UnitRig.h"
#include "Volumeter.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ControllerCommand;

namespace {

// Registers of a loading unit's force sensor, deformation sensor, drive and regulator.
QList<int> loadingRegisters(const LoadFrame *unit)
{
    // The order is that of setChannels(), so entry i of a channel list and entry i of a register
    // list belong to the same function.
    return {unit->sensor(0)->registerAddress(), unit->sensor(1)->registerAddress(),
            unit->stepper()->registerAddress(), unit->controller()->registerAddress()};
}

// Takes the names in the order force sensor, deformation sensor, drive, regulator. The list must
// hold four entries, since at() requires a valid index.
void setChannels(UnitConfig *unit, const QStringList &channels)
{
    unit->channels.sensor = channels.at(0);
    unit->channels.deformSensor = channels.at(1);
    unit->channels.actuator = channels.at(2);
    unit->channels.controller = channels.at(3);
}

// Differs from the default channels in every place: registers 22, 26, 12, 34 instead of 20, 24,
// 10, 32. A function that kept its default therefore shows up.
const QStringList ShearChannels{QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"),
                                QStringLiteral("ActShear0"), QStringLiteral("CtrlShear0")};

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot's _data() twin first
// to fill its table. Tests that drive units build a UnitRig of their own, so subscriptions, states
// and sent commands do not carry over from one test to the next.
class TestInstrument : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first test: QSignalSpy can record a signal's arguments only if the
    // meta-object system knows their types.
    void initTestCase() { Measurements::registerMetaTypes(); }

    void nameAndConstruction();
    void parseName_data();
    void parseName();
    void channels_data();
    void channels();
    void volumeterAndAuxFunctions();
    void setStateEmitsOnChange();
    void errorTypeNames_data();
    void errorTypeNames();
    void unitErrors_data();
    void unitErrors();
    void stopAll();
    void hardReset();
    void refreshVolumeters();
    void updatePollInterval();
    void destroyedWithRequestsWaiting();
    void unitsOnOneChannelAreReadAgainTogether();
    void zeroedSensorIsReadAgain();
    void refreshedReadingsAreShown();
};

// Builds the instrument directly on a bus client, without a rig, so that what the constructor does
// by itself can be checked.
void TestInstrument::nameAndConstruction()
{
    SettingsManager::instance().resetForTesting();
    MinibusClient bus(QStringLiteral("COM4"), false, 1);
    // Starting from two users, the count of 3 below shows that the constructor adds itself to the
    // count instead of setting it to 1.
    bus.setUserCount(2);
    // Set up before the instrument exists, so that a change of the bus state during construction
    // is counted as well.
    QSignalSpy states(&bus, &MinibusClient::stateChanged);
    Instrument instrument(3, &bus);
    QCOMPARE(instrument.name(), QStringLiteral("INSTR3@COM4"));
    QCOMPARE(Instrument::makeName(3, &bus), QStringLiteral("INSTR3@COM4"));
    QCOMPARE(int(instrument.address()), 3);
    QCOMPARE(bus.userCount(), 3);
    QCOMPARE(instrument.state(), 0);
    QCOMPARE(instrument.type(), 2);
    QVERIFY(!instrument.isConnectionLost());
    QCOMPARE(instrument.parent(), nullptr);
    // A second look-up by name must give the very config the instrument works with; an instrument
    // with a config of its own would not follow the settings.
    QCOMPARE(instrument.config(), SettingsManager::instance().instrumentConfig(QStringLiteral("INSTR3@COM4")));
    // The client is a child of the instrument and is destroyed with it; the bus client is shared
    // and is not.
    QCOMPARE(instrument.client()->parent(), &instrument);

    const InstrumentUnits units = instrument.units();
    QCOMPARE(units.cellVolumeter->name(), QStringLiteral("cellVolumeter"));
    QCOMPARE(units.poreVolumeter->name(), QStringLiteral("poreVolumeter"));
    QCOMPARE(units.loadFrame->name(), QStringLiteral("loadFrame"));
    QCOMPARE(units.shearDevice->name(), QStringLiteral("shearDevice"));
    // The auxiliary devices have an empty unit name. Functions carry the name of their unit, so
    // the sensor's name below is empty too.
    QCOMPARE(units.auxDevices->name(), QString());
    QCOMPARE(units.loadFrame->stepper()->name(), QStringLiteral("loadFrame"));
    QCOMPARE(units.shearDevice->sensor(1)->name(), QStringLiteral("shearDevice"));
    QCOMPARE(units.auxDevices->sensor(0)->name(), QString());
    QCOMPARE(units.loadFrame->unitConfig(), instrument.config()->unitConfig(QStringLiteral("loadFrame")));
    // Nothing was sent: the port was never opened.
    QCOMPARE(states.count(), 0);

    // 7 differs from the initial type 2, so the getter cannot pass by returning its start value.
    instrument.setType(7);
    instrument.setConnectionLost(true);
    QCOMPARE(instrument.type(), 7);
    QVERIFY(instrument.isConnectionLost());
}

// The address is the number between the prefix and the at sign, the port is whatever follows that
// sign. Either part may be missing without spoiling the other.
void TestInstrument::parseName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("port");
    // The name makeName() builds for address 3 on COM4, so parsing is checked as the reverse of
    // building.
    QTest::newRow("INSTR3@COM4") << "INSTR3@COM4" << 3 << "COM4";
    QTest::newRow("INSTR12@ttyUSB0") << "INSTR12@ttyUSB0" << 12 << "ttyUSB0";
    // A number that cannot be read gives address 0, while the port is still found.
    QTest::newRow("INSTRx@COM1") << "INSTRx@COM1" << 0 << "COM1";
    QTest::newRow("a path as port") << "INSTR1@/dev/ttyUSB90" << 1 << "/dev/ttyUSB90";
    // Without an at sign the address is still read and the port stays empty.
    QTest::newRow("no at sign") << "INSTR5" << 5 << "";
    QTest::newRow("empty") << "" << 0 << "";
}

void TestInstrument::parseName()
{
    QFETCH(QString, name);
    QFETCH(int, address);
    QFETCH(QString, port);
    const InstrumentAddress parsed = Instrument::parseName(name);
    QCOMPARE(parsed.address, address);
    QCOMPARE(parsed.portName, port);
}

// Each row gives the shear device's channel names, the registers its functions must end up with in
// the order of loadingRegisters(), and how many names were replaced by a default.
void TestInstrument::channels_data()
{
    QTest::addColumn<QStringList>("shearChannels"); // empty: the defaults
    QTest::addColumn<QList<int>>("shearRegisters");
    QTest::addColumn<int>("warnings");

    // By default the shear device uses the same four channels as the load frame, which is no
    // reason for a warning.
    QTest::newRow("defaults") << QStringList() << QList<int>{20, 24, 10, 32} << 0;
    QTest::newRow("shear channels") << ShearChannels << QList<int>{22, 26, 12, 34} << 0;
    // Names that belong to another kind of function, differ only in the case of their letters or
    // are empty are all refused. Each one is replaced and reported separately, hence four
    // warnings.
    QTest::newRow("names of no function fall back")
        << QStringList{QStringLiteral("SensPress0"), QStringLiteral("sensdeform1"), QString(),
                       QStringLiteral("CtrlVol0")}
        << QList<int>{20, 24, 10, 32} << 4;
    // The fallback works per function: only the drive returns to its default register 10, while
    // 22, 26 and 34 come from the accepted names.
    QTest::newRow("one bad name") << QStringList{QStringLiteral("SensLoad1"), QStringLiteral("SensDeform1"),
                                                 QStringLiteral("ActVol0"), QStringLiteral("CtrlShear0")}
                                  << QList<int>{22, 26, 10, 34} << 1;
}

// Checks the wiring through register addresses, which show the channel a function really talks to,
// and through the log, which shows whether a default had to step in.
void TestInstrument::channels()
{
    QFETCH(QStringList, shearChannels);
    QFETCH(QList<int>, shearRegisters);
    QFETCH(int, warnings);

    // Must exist before the rig, because the messages about channels come while the instrument is
    // being built.
    MessageRecorder log;
    UnitRig rig([&](InstrumentConfig *config) {
        // An empty list leaves the config untouched. Passing it on would fail, as setChannels()
        // reads four entries.
        if (!shearChannels.isEmpty())
            setChannels(config->unitConfig(QStringLiteral("shearDevice")), shearChannels);
    });
    const InstrumentUnits units = rig.units();
    // The load frame keeps its default channels in each row: names set for one unit must not reach
    // the other.
    QCOMPARE(loadingRegisters(units.loadFrame), (QList<int>{20, 24, 10, 32}));
    QCOMPARE(loadingRegisters(units.shearDevice), shearRegisters);
    QCOMPARE(log.count(QStringLiteral("the default")), warnings);
    QCOMPARE(log.count(QStringLiteral("loadFrame = SensLoad0")), 1);
    // Each unit has objects of its own, also on the same channel.
    QVERIFY(units.loadFrame->stepper() != units.shearDevice->stepper());
    // Separate objects let each unit keep its own name, subscriptions and state, even where both
    // read the same registers.
    QVERIFY(units.loadFrame->sensor(0) != units.shearDevice->sensor(0));
    // The overload watch finds the two loading units.
    QCOMPARE(rig.instrument->loadFrameWatch(), static_cast<OverloadWatchedUnit *>(units.loadFrame));
    // QCOMPARE needs both sides to have one type, hence the cast to the watch's base class.
    QCOMPARE(rig.instrument->shearDeviceWatch(), static_cast<OverloadWatchedUnit *>(units.shearDevice));
}

// Each pore volumeter register lies two below its cell volumeter counterpart (14 and 16, 6 and 8,
// 28 and 30), so swapped units would fail here.
void TestInstrument::volumeterAndAuxFunctions()
{
    UnitRig rig;
    const InstrumentUnits units = rig.units();
    QCOMPARE(units.cellVolumeter->sensor(0)->registerAddress(), 16);
    QCOMPARE(units.cellVolumeter->stepper()->registerAddress(), 8);
    QCOMPARE(units.cellVolumeter->controller()->registerAddress(), 30);
    QCOMPARE(units.poreVolumeter->sensor(0)->registerAddress(), 14);
    QCOMPARE(units.poreVolumeter->stepper()->registerAddress(), 6);
    QCOMPARE(units.poreVolumeter->controller()->registerAddress(), 28);
    QCOMPARE(units.auxDevices->sensors().size(), 1);
    QCOMPARE(units.auxDevices->sensor(0)->registerAddress(), 18);
}

// A new instrument is Ready. Of the three calls the second changes nothing, so two signals are
// expected, not three.
void TestInstrument::setStateEmitsOnChange()
{
    UnitRig rig;
    QSignalSpy states(rig.instrument.get(), &Instrument::stateChanged);
    rig.instrument->setState(Instrument::Running);
    rig.instrument->setState(Instrument::Running);
    rig.instrument->setState(Instrument::Ready);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.at(0).at(0).value<Instrument::RunState>(), Instrument::Running);
    QCOMPARE(states.at(1).at(0).value<Instrument::RunState>(), Instrument::Ready);
    // The stored numbers.
    QCOMPARE(states.at(0).at(0).toInt(), 1);
    QCOMPARE(states.at(1).at(0).toInt(), 0);
}

// Codes outside 0 to 2, negative ones included, share one fixed text instead of giving an empty
// name.
void TestInstrument::errorTypeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "CommunicationError";
    QTest::newRow("1") << 1 << "MechanicalError";
    QTest::newRow("2") << 2 << "UnknownError";
    QTest::newRow("5") << 5 << "Undefiend";
    QTest::newRow("-1") << -1 << "Undefiend";
}

void TestInstrument::errorTypeNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(Instrument::errorTypeName(Instrument::ErrorType(type)), name);
}

// The two inputs act independently. The error code decides type, text and whether polls are kept,
// which only code 1 does; the start state decides the end state: Running stays Running, Ready
// becomes Failed and Failed remains.
void TestInstrument::unitErrors_data()
{
    QTest::addColumn<int>("unitError");
    QTest::addColumn<Instrument::RunState>("startState");
    QTest::addColumn<Instrument::ErrorType>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Instrument::RunState>("endState");
    QTest::addColumn<bool>("pollsKept");

    QTest::newRow("communication, ready")
        << 0 << Instrument::Ready << Instrument::CommunicationErrorType << "Communication Error" << Instrument::Failed << false;
    QTest::newRow("overload, ready")
        << 1 << Instrument::Ready << Instrument::MechanicalErrorType << "Overload Error" << Instrument::Failed << true;
    QTest::newRow("end stop, during a test")
        << 2 << Instrument::Running << Instrument::MechanicalErrorType << "Unexpected endstop Error" << Instrument::Running << false;
    QTest::newRow("communication, during a test")
        << 0 << Instrument::Running << Instrument::CommunicationErrorType << "Communication Error" << Instrument::Running << false;
    // Codes above the known ones and negative codes, as in the row after next, are treated alike.
    QTest::newRow("unknown, after an error")
        << 3 << Instrument::Failed << Instrument::UnknownErrorType << "Unknown Error" << Instrument::Failed << false;
    QTest::newRow("negative code")
        << -4 << Instrument::Ready << Instrument::UnknownErrorType << "Unknown Error" << Instrument::Failed << false;
    QTest::newRow("overload, during a test")
        << 1 << Instrument::Running << Instrument::MechanicalErrorType << "Overload Error" << Instrument::Running << true;
}

// Raises the error by emitting the unit's signal directly, so the handling is tested without a
// board fault.
void TestInstrument::unitErrors()
{
    QFETCH(int, unitError);
    QFETCH(Instrument::RunState, startState);
    QFETCH(Instrument::ErrorType, type);
    QFETCH(QString, text);
    QFETCH(Instrument::RunState, endState);
    QFETCH(bool, pollsKept);

    UnitRig rig;
    Instrument *instrument = rig.instrument.get();
    instrument->setState(startState);
    const InstrumentUnits units = rig.units();
    // The subscriptions sit on three units, none of them the one that raises the error. That shows
    // the polls are dropped for the whole instrument and not just for the failing unit.
    units.loadFrame->subscribeSensors(true);
    units.cellVolumeter->subscribeStepper(true);
    units.auxDevices->subscribeSensors(true);
    QSignalSpy errors(instrument, &Instrument::errorOccured);
    MessageRecorder log;

    // Any of the five units may raise it.
    emit units.shearDevice->errorOccured(unitError);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<Instrument::ErrorType>(), type);
    QCOMPARE(errors.at(0).at(0).toInt(), int(type));
    QCOMPARE(instrument->state(), endState);
    QCOMPARE(log.count(QStringLiteral(" Instrument::onUnitError(): ") + text), 1);
    // Every poll subscription of the instrument is gone, and counted gone;
    // an overload, which the watch has stopped, keeps them all.
    QCOMPARE(units.loadFrame->sensor(0)->subscriberCount(~0), pollsKept ? 1 : 0);
    QCOMPARE(units.loadFrame->sensor(0)->isPolling(), pollsKept);
    QCOMPARE(units.cellVolumeter->stepper()->subscriberCount(~0) > 0, pollsKept);
    QCOMPARE(units.auxDevices->sensor(0)->subscriberCount(~0), pollsKept ? 1 : 0);
    // Counts the occasions on which polls were dropped, not the subscriptions: three units lose
    // theirs here and the count is 1.
    QCOMPARE(instrument->pollsDropped(), pollsKept ? 0u : 1u);

    // A second error with the same code, from another unit, is passed on as well: neither the
    // Failed state nor the repetition silences it.
    emit units.auxDevices->errorOccured(unitError);
    QCOMPARE(errors.count(), 2);
}

// Brings the units into different states first, then checks that each driven unit gets the same
// pair of commands and ends up idle.
void TestInstrument::stopAll()
{
    // With channels of its own the shear device sends to regulator 14 and drive 3. On the defaults
    // its commands could not be told from the load frame's 13 and 2.
    UnitRig rig([](InstrumentConfig *config) {
        setChannels(config->unitConfig(QStringLiteral("shearDevice")), ShearChannels);
        config->unitConfig(QStringLiteral("cellVolumeter"))->reducer.stepDistance =
            Measurements::Length::fromMicrometers(1.0);
    });
    const InstrumentUnits units = rig.units();
    // A held force, a running volumeter and two idle units.
    QVERIFY(units.loadFrame->setForce(Measurements::Force::fromNewtons(100.0)));
    // Stands in for the board's report that the regulator has taken hold; the unit counts as
    // Locked once this status arrives.
    emit units.loadFrame->controller()->statusChanged(1);
    QCOMPARE(units.loadFrame->state(), int(StepperUnit::Locked));
    QVERIFY(units.cellVolumeter->moveUp(Measurements::Speed::fromMillimetersPerMinute(2.0)));
    // Empties the record, so that the commands sent while setting up do not mix with those of
    // stopAll().
    rig.takeSent();

    rig.instrument->stopAll();
    // The running volumeter runs until the board has answered its release
    // and stop; the others are released at once.
    QCOMPARE(units.cellVolumeter->state(), int(StepperUnit::MovingUp));
    // The stop is on its way but not yet answered, so the unit may not claim to be at rest.
    QVERIFY(units.cellVolumeter->isMotionPending());
    QVERIFY(rig.waitIdle());
    const StepperUnit *driven[] = {units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
    for (const StepperUnit *unit : driven)
        QCOMPARE(unit->state(), int(StepperUnit::Idle));

    QList<QPair<int, int>> commands;
    QList<int> modes;
    // Keeps code and index of each command in the order sent; the value matters only for
    // ControllerLock, where 0 means release.
    for (const SentCommand &command : rig.takeSent()) {
        commands << qMakePair(command.code(), command.index());
        if (command.code() == ControllerLock)
            modes << command.intValue();
    }
    // One pair per unit, regulator release first and drive stop second, in the order load frame,
    // shear device, cell volumeter, pore volumeter. Idle units get their pair too, so stopping
    // does not depend on the state held here.
    QCOMPARE(commands, (QList<QPair<int, int>>{{ControllerLock, 13}, {StepperStop, 2},
                                                {ControllerLock, 14}, {StepperStop, 3},
                                                {ControllerLock, 12}, {StepperStop, 1},
                                                {ControllerLock, 11}, {StepperStop, 0}}));
    QCOMPARE(modes, (QList<int>{0, 0, 0, 0}));
}

void TestInstrument::hardReset()
{
    UnitRig rig;
    QVERIFY(rig.instrument->hardReset());
    const QList<SentCommand> sent = rig.takeSent();
    // Exactly one command for the whole instrument, not one per unit.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).word, quint16(0xFE00));
}

// A refresh subscribes and unsubscribes within one call: cached values are shown at once, fresh
// ones follow through the polls already queued, and no polling is left running.
void TestInstrument::refreshVolumeters()
{
    UnitRig rig([](InstrumentConfig *config) {
        for (const QString &name : {QStringLiteral("cellVolumeter"), QStringLiteral("poreVolumeter")})
            config->unitConfig(name)->reducer.stepDistance = Measurements::Length::fromMicrometers(1.0);
    });
    const InstrumentUnits units = rig.units();
    // At 1 µm per step, 2000 steps are 2.0 mm, and the -500 steps of the next line are -0.5 mm;
    // the sign must survive the conversion.
    rig.report(1, 2000); // ActVol1 position
    rig.report(0, -500); // ActVol0 position
    QSignalSpy cellPositions(units.cellVolumeter, &StepperUnit::positionChanged);
    QSignalSpy poreEndstops(units.poreVolumeter, &StepperUnit::endstopChanged);

    rig.instrument->refreshVolumeters();
    QVERIFY(cellPositions.count() >= 1); // the cached values at once
    QVERIFY(poreEndstops.count() >= 1);
    // ~0 sets every bit of the mask, so a subscription of any kind left behind would be counted.
    QCOMPARE(units.cellVolumeter->stepper()->subscriberCount(~0), 0);
    QCOMPARE(units.poreVolumeter->stepper()->subscriberCount(~0), 0);
    QVERIFY(!units.cellVolumeter->stepper()->isPolling());

    // The polls queued by the subscriptions still run and bring the positions.
    QList<QPair<int, int>> polls;
    for (const SentCommand &command : rig.takeSent())
        polls << qMakePair(command.code(), command.index());
    // Each drive is asked once for position and status, cell volumeter (1) before pore volumeter
    // (0). More entries would mean that polling went on.
    QCOMPARE(polls, (QList<QPair<int, int>>{{StepperPos, 1}, {StepperStatus, 1}, {StepperPos, 0}, {StepperStatus, 0}}));
    QCOMPARE(units.cellVolumeter->position().toMillimeters(), 2.0);
    QCOMPARE(units.poreVolumeter->position().toMillimeters(), -0.5);
}

void TestInstrument::updatePollInterval()
{
    UnitRig rig;
    rig.config->pollPeriodPort = 250;
    rig.instrument->updatePollInterval();
    // findChildren() searches the whole object tree, so it also finds functions that hang below a
    // unit rather than directly below the instrument.
    const QList<InstrumentFunction *> functions = rig.instrument->findChildren<InstrumentFunction *>();
    // Four for each loading unit, three for each volumeter and one auxiliary sensor: 4 + 4 + 3 + 3
    // + 1 = 15. The count keeps the loop from passing on an incomplete list.
    QCOMPARE(functions.size(), 15);
    for (const InstrumentFunction *function : functions)
        QCOMPARE(function->pollInterval(), 250);
}

// Destroys an instrument with one request on the bus and others queued, then uses the same bus
// again. The end of the old transaction must neither reach a deleted object nor block the port.
void TestInstrument::destroyedWithRequestsWaiting()
{
    UnitRig rig;
    const InstrumentUnits units = rig.units();
    units.loadFrame->subscribeSensors(true);
    QVERIFY(units.shearDevice->setForce(Measurements::Force::fromNewtons(50.0)));
    rig.instrument->stopAll();
    QTest::qWait(3); // the first request is on the bus, the others wait
    // Makes sure the case is really met: with an empty queue the test would prove nothing.
    QVERIFY(rig.client()->queueSize() > 0);
    rig.instrument.reset();
    // Lets the event loop run, so that the reply to the dropped request arrives while its receiver
    // is gone.
    QTest::qWait(100);

    // The port serves the next instrument as before.
    Instrument again(UnitRig::address, &rig.bus);
    // Forgets what the old instrument sent, so the count of 1 below covers only the new one.
    rig.sent.clear();
    QVERIFY(again.hardReset());
    QTRY_COMPARE(again.client()->state(), int(InstrumentClient::Idle));
    QCOMPARE(rig.sent.size(), 1);
    QCOMPARE(rig.sent.at(0).word, quint16(0xFE00));
}

// Both loading units on one channel, as a new instrument's settings put
// them: one read of the board answers both, so that after the readings were
// marked old (a lost port) both count as read again and both show what the
// board reports.
void TestInstrument::unitsOnOneChannelAreReadAgainTogether()
{
    UnitRig rig([](InstrumentConfig *config) { config->pollPeriodPort = 100; });
    const InstrumentUnits units = rig.units();
    // The test rests on the default channels putting both units on the same sensor; if those
    // change, this line says so first.
    QCOMPARE(units.shearDevice->sensor(0)->registerAddress(), units.loadFrame->sensor(0)->registerAddress());
    units.loadFrame->subscribeSensors(true);
    units.shearDevice->subscribeSensors(true);
    QVERIFY(rig.waitIdle());

    rig.instrument->markReadingsStale();
    // Nothing has been read since the readings were marked, so the answer is no, and
    // readingsRefreshed announces the moment when it turns to yes.
    QVERIFY(!rig.instrument->awaitFreshReadings());
    QSignalSpy refreshed(rig.instrument.get(), &Instrument::readingsRefreshed);
    rig.reportFloat(units.loadFrame->sensor(0)->functionIndex(), 1.5f);
    QVERIFY(refreshed.wait(15000));
    QVERIFY(rig.instrument->readingsFresh());
    // Waits for a value other than zero first, as two units still showing 0 would satisfy the
    // comparison that follows.
    QTRY_VERIFY_WITH_TIMEOUT(units.loadFrame->force().toNewtons() != 0.0, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(units.shearDevice->force().toNewtons(), units.loadFrame->force().toNewtons(), 15000);
    units.loadFrame->subscribeSensors(false);
    units.shearDevice->subscribeSensors(false);
}

// A value read before the board took a sensor's zero is of the old zero: the
// readings count as fresh again only once the sensor was read after it.
void TestInstrument::zeroedSensorIsReadAgain()
{
    UnitRig rig([](InstrumentConfig *config) { config->pollPeriodPort = 100; });
    const InstrumentUnits units = rig.units();
    Sensor *force = units.loadFrame->sensor(0);
    units.loadFrame->subscribeSensors(true);
    rig.reportFloat(force->functionIndex(), 157.0f);
    // The readings must be fresh beforehand, otherwise the check after setting the zero would pass
    // for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh() && force->hasBeenRead(), 15000);
    // Unsubscribing and waiting for the queue to empty removes polls from before the zero, which
    // could otherwise be taken for a reading made after it.
    units.loadFrame->subscribeSensors(false);
    QVERIFY(rig.waitIdle());

    QVERIFY(force->setZero());
    QVERIFY(rig.waitIdle());
    units.loadFrame->subscribeSensors(true);
    // Checked before the event loop runs again, so no new poll can have been answered yet.
    QVERIFY(!rig.instrument->readingsFresh());
    QVERIFY(force->hasBeenRead()); // the readouts still show a value
    rig.reportFloat(force->functionIndex(), 0.5f);
    QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh(), 15000);
    units.loadFrame->subscribeSensors(false);
}

// Provides a main() with a QCoreApplication, which gives timers and the bus an event loop without
// a display. The test defined below still runs, because its slot is declared in the class.
QTEST_GUILESS_MAIN(TestInstrument)
// Whoever hears that the readings are fresh finds every unit showing what
// was read: a decision taken then (an operation's end after a stop) must not
// see the value before the last read.
void TestInstrument::refreshedReadingsAreShown()
{
    UnitRig rig([](InstrumentConfig *config) { config->pollPeriodPort = 100; });
    LoadFrame *frame = rig.units().loadFrame;
    Sensor *force = frame->sensor(0);
    Sensor *deform = frame->sensor(1);
    // Reads what the unit shows, not what the sensors hold, since the two could differ for a
    // moment after a read.
    auto shown = [frame] { return QPair<double, double>(frame->force().toNewtons(), frame->deform().toMicrometers()); };
    auto report = [&](float newtons, float micrometers) {
        rig.reportFloat(force->functionIndex(), newtons);
        rig.reportFloat(deform->functionIndex(), micrometers);
    };
    // Whole numbers that a float holds exactly, as the pairs are compared without tolerance.
    report(157.0f, 300.0f);
    frame->subscribeSensors(true);
    // The old pair must be on show first, so that a unit lagging behind is caught showing 157 and
    // 300 instead of 42 and 120.
    QTRY_VERIFY_WITH_TIMEOUT(rig.instrument->readingsFresh() && shown() == qMakePair(157.0, 300.0), 15000);
    frame->subscribeSensors(false);
    QVERIFY(rig.waitIdle());

    report(42.0f, 120.0f);
    frame->subscribeSensors(true);
    rig.instrument->markReadingsStale();
    QVERIFY(!rig.instrument->awaitFreshReadings());
    QList<QPair<double, double>> heard;
    // Sender and receiver live in one thread, so the lambda runs inside the emission and notes
    // what is shown at that very moment.
    connect(rig.instrument.get(), &Instrument::readingsRefreshed, this, [&] { heard << shown(); });
    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 15000);
    frame->subscribeSensors(false);
    // Only the first entry counts: a later one could be right although the first listener was told
    // too early.
    QCOMPARE(heard.first(), qMakePair(42.0, 120.0));
}

#include "tst_instrument.moc"
