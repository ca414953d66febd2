// The simulated controller board seen from outside: through mbpoll (a Modbus
// master we did not write) and through libmodbus as master, on pseudo-terminals.

#include "SimulatorFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <modbus.h>

using TestSupport::SimulatorFixture;

namespace {

// Command codes and function indices of the board.
enum : int {
    SensorRead = 0x10, SensorReadRaw = 0x11, SensorCalStore = 0x13, SensorNull = 0x14, SensorReset = 0x15,
    StepperPos = 0x22, StepperStatus = 0x23, StepperSpeed = 0x24, StepperStop = 0x25, StepperNull = 0x26,
    ControllerSet = 0x30, ControllerLock = 0x31, ControllerSetKp = 0x32, ControllerStatus = 0x35,
};
enum : int {
    ActVol0 = 0, SensPress0 = 4, CtrlVol0 = 11, ActVol1 = 1, ActLoad0 = 2, ActShear0 = 3, SensPress1 = 5, SensLoad0 = 7, SensLoad1 = 8, SensDeform0 = 9, SensDeform1 = 10, CtrlVol1 = 12,
    CtrlLoad0 = 13
};
constexpr quint16 GetIdWord = 0xF100;
constexpr quint16 HardResetWord = 0xFE00;

QVector<quint16> floatWords(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

QVector<quint16> intWords(qint32 value)
{
    return {quint16(quint32(value) & 0xFFFF), quint16(quint32(value) >> 16)};
}

// A libmodbus master on the program's end of the pty pair. Its reply wait
// ends at the reply; its ceiling is a loaded machine's (a simulator starved
// for a second or more), unless a test asks for a board's silence.
class Master
{
public:
    explicit Master(const QString &port, int timeoutMs = 5000)
    {
        m_ctx = modbus_new_rtu(port.toLocal8Bit().constData(), 115200, 'E', 8, 1);
        if (m_ctx && modbus_connect(m_ctx) == 0) {
            modbus_set_response_timeout(m_ctx, uint32_t(timeoutMs / 1000), uint32_t(timeoutMs % 1000) * 1000);
            m_open = true;
        }
    }
    ~Master()
    {
        if (m_ctx) {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
    }
    bool isOpen() const { return m_open; }
    int lastError() const { return m_errno; }
    void flush() { modbus_flush(m_ctx); }

    bool write(int address, int reg, const QVector<quint16> &words)
    {
        modbus_set_slave(m_ctx, address);
        const int rc = modbus_write_registers(m_ctx, reg, words.size(), words.constData());
        m_errno = rc == -1 ? errno : 0;
        return rc == words.size();
    }
    bool read(int address, int reg, int count, QVector<quint16> *words)
    {
        words->resize(count);
        modbus_set_slave(m_ctx, address);
        const int rc = modbus_read_registers(m_ctx, reg, count, words->data());
        m_errno = rc == -1 ? errno : 0;
        return rc == count;
    }
    bool command(int address, quint16 word) { return write(address, 0, {word}); }
    bool set(int address, int code, int index, const QVector<quint16> &value)
    {
        return write(address, 6 + 2 * index, value) && command(address, quint16(code << 8 | index));
    }
    // A get command: the command word, then the function's two-register block.
    bool get(int address, int code, int index, quint32 *bits)
    {
        QVector<quint16> words;
        if (!command(address, quint16(code << 8 | index)) || !read(address, 6 + 2 * index, 2, &words))
            return false;
        *bits = quint32(words[0]) | (quint32(words[1]) << 16);
        return true;
    }
    qint32 getInt(int address, int code, int index)
    {
        quint32 bits = 0;
        const bool ok = get(address, code, index, &bits);
        [&] { QVERIFY2(ok, modbus_strerror(m_errno)); }();
        return qint32(bits);
    }
    double getFloat(int address, int code, int index)
    {
        quint32 bits = 0;
        const bool ok = get(address, code, index, &bits);
        [&] { QVERIFY2(ok, modbus_strerror(m_errno)); }();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    }

private:
    modbus_t *m_ctx = nullptr;
    bool m_open = false;
    int m_errno = 0;
};

QString runMbpoll(const QStringList &args, int *exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KORVEN_MBPOLL_PATH),
            QStringList{"-m", "rtu", "-b", "115200", "-P", "even", "-0", "-1", "-o", "1"} + args);
    p.waitForFinished(10000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// The value mbpoll prints for one reference, as in "[24]: 	39999".
QString mbpollValue(const QString &output, int reference)
{
    const QRegularExpression re(QStringLiteral("\\[%1\\]:\\s+(\\S+)").arg(reference));
    return re.match(output).captured(1);
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(30);
    }
    return true;
}

// Presses the specimen with the first loading drive: 0.25 s at 2000 steps/s
// is about 156 um, past the 100 um gap. The force it bears, N.
double pressSpecimen(Master &master)
{
    const bool ran = master.set(1, StepperSpeed, ActLoad0, floatWords(2000.0f));
    QThread::msleep(250);
    const bool stopped = master.command(1, quint16(StepperStop << 8 | ActLoad0));
    const double force = master.getFloat(1, SensorRead, SensLoad0);
    [&] {
        QVERIFY(ran && stopped);
        QVERIFY2(force > 50.0, qPrintable(QString::number(force)));
    }();
    return force;
}

} // namespace

Q_DECLARE_METATYPE(TestSupport::SimulatorFixture::AnswerDamage)

class TestBoardSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mbpollReadsIdentityAndSensorBlock();
    void stepperMovesAtCommandedRate_data();
    void stepperMovesAtCommandedRate();
    void endStopsStopTheDrive();
    void regulatorHoldsTarget_data();
    void regulatorHoldsTarget();
    void regulatorWithoutGainStandsStill();
    void specimenSettlesUnderConstantLoad_data();
    void specimenSettlesUnderConstantLoad();
    void specimenConsolidatesUnderTheLoad();
    void forceRampsToItsTarget_data();
    void forceRampsToItsTarget();
    void shearStrengthCapsTheCarriage_data();
    void shearStrengthCapsTheCarriage();
    void triaxialCellCouplesPorePressure_data();
    void triaxialCellCouplesPorePressure();
    void consolidatingSpecimenShrinks_data();
    void consolidatingSpecimenShrinks();
    void sensorZeroResetAndHardReset();
    void mutedBoardAnswersNothingAndKeepsItsState();
    void restartedBoardLosesItsState_data();
    void restartedBoardLosesItsState();
    void pinnedSensorReadsExactly_data();
    void pinnedSensorReadsExactly();
    void identityCanAnswerAnotherAddress();
    void noiseVariesRawReadings();
    void faultsAreInjected_data();
    void faultsAreInjected();
    void damagedAnswersGoOutAsAsked_data();
    void damagedAnswersGoOutAsAsked();
    void deviceLinksAreDistinct();
    void vanishedPortEndsTheSimulator();
    void boardThatStaysOnKeepsItsStateAcrossAPulledPort();
    void refusedCommandsAreNotCarriedOut();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void startScriptServesSeveralInstruments();
};

void TestBoardSim::initTestCase()
{
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

void TestBoardSim::mbpollReadsIdentityAndSensorBlock()
{
    if (QStringLiteral(KORVEN_MBPOLL_PATH).isEmpty())
        QSKIP("mbpoll is not installed");
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--addresses", "1,3"}), qPrintable(sim.errorString()));
    const QString port = sim.portName();
    int rc = 0;

    // GetID, then the identity register holds the board's own address.
    QString out = runMbpoll({"-a", "3", "-r", "0", "-t", "4:hex", port, "0xF100"}, &rc);
    QVERIFY2(rc == 0 && out.contains("Written 1 references"), qPrintable(out));
    out = runMbpoll({"-a", "3", "-r", "1", "-t", "4", port}, &rc);
    QCOMPARE(mbpollValue(out, 1), QStringLiteral("3"));

    // The raw count of the deformation sensor, read as a 32-bit integer, low word first.
    runMbpoll({"-a", "1", "-r", "0", "-t", "4:hex", port, "0x1109"}, &rc);
    out = runMbpoll({"-a", "1", "-r", "24", "-t", "4:int", port}, &rc);
    QCOMPARE(mbpollValue(out, 24), QStringLiteral("20000"));

    // Calibration slope 2, intercept -1 into registers 2-5, stored for that sensor;
    // its calibrated reading (a float, low word first) becomes 2 x 20000 - 1.
    out = runMbpoll({"-a", "1", "-r", "2", "-t", "4:float", port, "--", "2", "-1"}, &rc);
    QVERIFY2(rc == 0 && out.contains("Written 2 references"), qPrintable(out));
    runMbpoll({"-a", "1", "-r", "0", "-t", "4:hex", port, "0x1309"}, &rc);
    runMbpoll({"-a", "1", "-r", "0", "-t", "4:hex", port, "0x1009"}, &rc);
    out = runMbpoll({"-a", "1", "-r", "24", "-t", "4:float", port}, &rc);
    QCOMPARE(mbpollValue(out, 24), QStringLiteral("39999"));

    // An address the simulator does not serve stays silent.
    out = runMbpoll({"-a", "2", "-r", "1", "-t", "4", port}, &rc);
    QVERIFY2(mbpollValue(out, 1).isEmpty() && out.contains("timed out"), qPrintable(out));
}

void TestBoardSim::stepperMovesAtCommandedRate_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<float>("rate");
    QTest::newRow("load frame forward") << int(ActLoad0) << 1000.0f;
    QTest::newRow("cell volumeter back") << int(ActVol1) << -1500.0f;
}

void TestBoardSim::stepperMovesAtCommandedRate()
{
    QFETCH(int, drive);
    QFETCH(float, rate);
    SimulatorFixture sim;
    QVERIFY2(sim.start({}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());

    QCOMPARE(master.getInt(1, StepperPos, drive), 0);
    // The drive starts while the speed command is on the line and is sampled
    // while the position request is: bound the run time from both sides.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(master.set(1, StepperSpeed, drive, floatWords(rate)));
    const double setDone = clock.nsecsElapsed() / 1e9;
    QThread::msleep(400);
    const double getStart = clock.nsecsElapsed() / 1e9;
    const qint32 moved = master.getInt(1, StepperPos, drive);
    const double getDone = clock.nsecsElapsed() / 1e9;
    const double shortest = std::abs(rate) * (getStart - setDone) - 3;
    const double longest = std::abs(rate) * getDone + 3;
    QVERIFY2(std::abs(moved) >= shortest && std::abs(moved) <= longest && (moved > 0) == (rate > 0),
             qPrintable(QStringLiteral("moved %1 steps, expected %2 to %3").arg(moved).arg(shortest).arg(longest)));
    // Its status says it runs at the speed it was given (bit 2), off its end stops.
    QCOMPARE(master.getInt(1, StepperStatus, drive), 4);

    // Stopped, the counter stays; zeroed, it reads 0.
    QVERIFY(master.command(1, quint16(StepperStop << 8 | drive)));
    const qint32 stopped = master.getInt(1, StepperPos, drive);
    QThread::msleep(200);
    QCOMPARE(master.getInt(1, StepperPos, drive), stopped);
    QVERIFY(master.command(1, quint16(StepperNull << 8 | drive)));
    QCOMPARE(master.getInt(1, StepperPos, drive), 0);
    QCOMPARE(master.getInt(1, StepperStatus, drive), 0);
}

void TestBoardSim::endStopsStopTheDrive()
{
    SimulatorFixture sim;
    // 0.1 mm of travel at 0.3125 um per step: the end stops are 160 steps either side.
    QVERIFY2(sim.start({"--travel", "ActShear0=0.1"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());

    const struct { float rate; int status; int position; } legs[] = {{2000.0f, 1, 160}, {-2000.0f, 2, -160}};
    for (const auto &leg : legs) {
        QVERIFY(master.set(1, StepperSpeed, ActShear0, floatWords(leg.rate)));
        QVERIFY(waitFor([&] { return master.getInt(1, StepperStatus, ActShear0) == leg.status; }, 3000));
        QCOMPARE(master.getInt(1, StepperPos, ActShear0), leg.position);
    }
    // The drive stopped at the stop: it does not move on by itself.
    QThread::msleep(100);
    QCOMPARE(master.getInt(1, StepperPos, ActShear0), -160);
}

void TestBoardSim::regulatorHoldsTarget_data()
{
    QTest::addColumn<int>("regulator");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<int>("drive");
    QTest::addColumn<float>("before"); // the target held first, 0 none
    QTest::addColumn<float>("target");
    QTest::addColumn<double>("rest"); // where the reading comes to rest
    QTest::addColumn<double>("tolerance");
    // The band: 4 N for a force, 2.3 kPa for a pressure.
    QTest::newRow("force from below, N") << int(CtrlLoad0) << int(SensLoad0) << int(ActLoad0) << 0.0f << 300.0f
                                         << 296.0 << 1.5;
    QTest::newRow("force from above, N") << int(CtrlLoad0) << int(SensLoad0) << int(ActLoad0) << 500.0f << 300.0f
                                         << 304.0 << 1.5;
    QTest::newRow("cell pressure from below, Pa") << int(CtrlVol1) << int(SensPress1) << int(ActVol1) << 0.0f
                                                  << 200000.0f << 197700.0 << 500.0;
    QTest::newRow("cell pressure from above, Pa") << int(CtrlVol1) << int(SensPress1) << int(ActVol1) << 300000.0f
                                                  << 200000.0f << 202300.0 << 500.0;
}

// A locked regulator stops as soon as its reading enters its band around the
// target: it comes to rest at the band's edge on the side it came from,
// reports the target held there and holds the reading there over time.
void TestBoardSim::regulatorHoldsTarget()
{
    QFETCH(int, regulator);
    QFETCH(int, sensor);
    QFETCH(int, drive);
    QFETCH(float, before);
    QFETCH(float, target);
    QFETCH(double, rest);
    QFETCH(double, tolerance);
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--creep", "2", "-v"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());

    auto held = [&] {
        return waitFor([&] { return master.getInt(1, ControllerStatus, regulator) != 0; }, 15000);
    };
    if (before > 0.0f) {
        QVERIFY(master.set(1, ControllerSet, regulator, floatWords(before)));
        QVERIFY(master.set(1, ControllerLock, regulator, intWords(3)));
        QVERIFY2(held(), sim.simulatorLog().right(2000).constData());
    }
    QVERIFY(master.set(1, ControllerSet, regulator, floatWords(target)));
    QVERIFY(master.set(1, ControllerLock, regulator, intWords(3)));
    QVERIFY2(held(), sim.simulatorLog().right(2000).constData());
    const auto atRest = [&] {
        const double value = master.getFloat(1, SensorRead, sensor);
        QVERIFY2(std::abs(value - rest) <= tolerance,
                 qPrintable(QStringLiteral("%1 for %2, expected %3").arg(value).arg(target).arg(rest)));
    };
    atRest();

    // Held over time, the drive following the creep of the specimen.
    const qint32 position = master.getInt(1, StepperPos, drive);
    QThread::msleep(1000);
    QVERIFY(master.getInt(1, ControllerStatus, regulator) != 0);
    atRest();
    if (regulator == CtrlLoad0)
        QVERIFY(master.getInt(1, StepperPos, drive) > position);

    // Unlocked: the status drops and the drive stands.
    QVERIFY(master.set(1, ControllerLock, regulator, intWords(0)));
    QCOMPARE(master.getInt(1, ControllerStatus, regulator), 0);
    const qint32 released = master.getInt(1, StepperPos, drive);
    QThread::msleep(200);
    QCOMPARE(master.getInt(1, StepperPos, drive), released);
    QVERIFY(sim.simulatorLog().contains("holds its target"));
}

void TestBoardSim::regulatorWithoutGainStandsStill()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    QVERIFY(master.set(1, ControllerSetKp, CtrlLoad0, floatWords(0.0f)));
    QVERIFY(master.set(1, ControllerSet, CtrlLoad0, floatWords(300.0f)));
    QVERIFY(master.set(1, ControllerLock, CtrlLoad0, intWords(3)));
    QThread::msleep(300);
    QCOMPARE(master.getInt(1, StepperPos, ActLoad0), 0);
    QCOMPARE(master.getInt(1, ControllerStatus, CtrlLoad0), 0);
}

void TestBoardSim::specimenSettlesUnderConstantLoad_data()
{
    QTest::addColumn<double>("settle");  // um per kN
    QTest::newRow("settling 40 um/kN") << 40.0;
    QTest::newRow("settling 20 um/kN") << 20.0;
    QTest::newRow("no settling") << 0.0;
}

// The force regulator holds the load while the specimen settles, so the
// deformation reading follows the settling: a window just after a load change
// moves, a window some time constants later stays within a small band, at the
// travel of gap + elastic compression + settled shortening. Without creep,
// unloading recovers the settling down to the value for the smaller load.
void TestBoardSim::specimenSettlesUnderConstantLoad()
{
    QFETCH(double, settle);
    constexpr double settleTime = 0.3;  // s
    constexpr double band = 0.5;        // um a stable window may move
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--creep", "0", "--settle", QString::number(settle), "--settle-time",
                        QString::number(settleTime), "-v"}),
             qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    // A stiff loop (twenty times the nominal gain) keeps the force within a few
    // newtons while the specimen gives way.
    QVERIFY(master.set(1, ControllerSetKp, CtrlLoad0, floatWords(6.0f)));
    QVERIFY(master.set(1, ControllerLock, CtrlLoad0, intWords(3)));

    // Drift of the deformation reading over a short window.
    auto drift = [&] {
        const double first = master.getFloat(1, SensorRead, SensDeform0);
        QThread::msleep(250);
        return master.getFloat(1, SensorRead, SensDeform0) - first;
    };
    // Aimed the band (4 N) past the force on the side it comes from, as the
    // program aims, the regulator rests at the force itself.
    const struct { float force; float aim; double change; } steps[] = {
        // Settled shortening at 500 N: settle x 0.5 um; at 100 N: settle x 0.1 um.
        {500.0f, 504.0f, settle * 0.5}, {100.0f, 96.0f, settle * (0.1 - 0.5)}};
    for (const auto &step : steps) {
        QVERIFY(master.set(1, ControllerSet, CtrlLoad0, floatWords(step.aim)));
        QVERIFY2(waitFor([&] { return std::abs(master.getFloat(1, SensorRead, SensLoad0) - step.force) < 2.0; }, 3000),
                 sim.simulatorLog().right(2000).constData());
        const double early = drift();
        // Settling, the early window moves the way of the change, far beyond the
        // band, and never beyond the whole change.
        if (settle > 0.0)
            QVERIFY2(early * step.change > 0.0 && std::abs(early) > 2 * band
                         && std::abs(early) < std::abs(step.change) + band,
                     qPrintable(QStringLiteral("at %1 N the early window moved %2 um").arg(step.force).arg(early)));
        else
            QVERIFY2(std::abs(early) < band, qPrintable(QString::number(early)));

        QThread::msleep(int(4 * settleTime * 1000));
        const double late = drift();
        QVERIFY2(std::abs(late) < band,
                 qPrintable(QStringLiteral("at %1 N the late window moved %2 um").arg(step.force).arg(late)));
        const double expected = 100.0 + step.force / 5.0 + settle * step.force / 1000.0;
        const double deformation = master.getFloat(1, SensorRead, SensDeform0);
        QVERIFY2(std::abs(deformation - expected) < 1.0,
                 qPrintable(QStringLiteral("at %1 N: %2 um, expected %3").arg(step.force).arg(deformation).arg(expected)));
    }
}

// A consolidating specimen under the first axis (40 um per kN, 90 % after
// 0.848 x 2 s): the force regulator holds 500 N while the specimen settles
// along Terzaghi's curve, so the deformation reading goes on growing after
// the load is there, most of the 20 um still to come, and ends at gap +
// elastic compression + the whole settlement, no sooner than the curve's
// first part takes.
void TestBoardSim::specimenConsolidatesUnderTheLoad()
{
    constexpr double timeScale = 2.0; // s
    constexpr double settlement = 40.0 * 0.5; // um at 500 N
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--creep", "0", "--primary-settle", "40", "--primary-time", QString::number(timeScale), "-v"}),
             qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    QVERIFY(master.set(1, ControllerSetKp, CtrlLoad0, floatWords(6.0f)));
    QVERIFY(master.set(1, ControllerLock, CtrlLoad0, intWords(3)));
    // Aimed the band (4 N) past 500 N, the regulator rests at 500 N.
    QVERIFY(master.set(1, ControllerSet, CtrlLoad0, floatWords(504.0f)));
    QVERIFY2(waitFor([&] { return std::abs(master.getFloat(1, SensorRead, SensLoad0) - 500.0) < 2.0; }, 15000),
             sim.simulatorLog().right(2000).constData());
    QElapsedTimer clock;
    clock.start();
    const double elastic = 100.0 + 500.0 / 5.0;
    const double atLoad = master.getFloat(1, SensorRead, SensDeform0) - elastic;
    QVERIFY2(atLoad < 0.7 * settlement, qPrintable(QString::number(atLoad)));
    // Half of what was left comes after a time factor of 0.05 or more.
    QVERIFY2(waitFor([&] {
                 return master.getFloat(1, SensorRead, SensDeform0) - elastic >= atLoad + 0.5 * (settlement - atLoad);
             }, 15000),
             sim.simulatorLog().right(2000).constData());
    QVERIFY2(clock.elapsed() >= 0.02 * timeScale * 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(waitFor([&] { return std::abs(master.getFloat(1, SensorRead, SensDeform0) - elastic - settlement) < 1.0; },
                     15000),
             qPrintable(QString::number(master.getFloat(1, SensorRead, SensDeform0))));
    QVERIFY(std::abs(master.getFloat(1, SensorRead, SensLoad0) - 500.0) < 2.0);
}

void TestBoardSim::forceRampsToItsTarget_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("realRampMs"); // the ramp's length in real time
    QTest::newRow("a second's ramp") << QStringList{"--primary-ramp", "1"} << 1000.0;
    QTest::newRow("a minute's ramp at sixty times") << QStringList{"--primary-ramp", "60", "--time-scale", "60"}
                                                    << 1000.0;
}

// With a ramp the first axis' regulator brings a new force up along it: half
// the force no sooner than half the ramp, the target reported held no sooner
// than the ramp's end; the board's time scale shortens the ramp in real time.
void TestBoardSim::forceRampsToItsTarget()
{
    QFETCH(QStringList, options);
    QFETCH(double, realRampMs);
    SimulatorFixture sim;
    QVERIFY2(sim.start(options + QStringList{"--creep", "0", "-v"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    // Aimed the band (4 N) past 500 N, the regulator rests at 500 N.
    QVERIFY(master.set(1, ControllerSet, CtrlLoad0, floatWords(504.0f)));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(master.set(1, ControllerLock, CtrlLoad0, intWords(3)));
    qint64 half = -1;
    qint64 held = -1;
    QVERIFY2(waitFor([&] {
                 const qint64 now = clock.elapsed();
                 if (half < 0 && master.getFloat(1, SensorRead, SensLoad0) >= 250.0)
                     half = now;
                 if (held < 0 && master.getInt(1, ControllerStatus, CtrlLoad0) != 0)
                     held = now;
                 return held >= 0;
             }, 15000),
             sim.simulatorLog().right(2000).constData());
    QVERIFY2(half >= 0.45 * realRampMs, qPrintable(QString::number(half)));
    QVERIFY2(held >= 0.95 * realRampMs, qPrintable(QString::number(held)));
    QVERIFY(std::abs(master.getFloat(1, SensorRead, SensLoad0) - 500.0) < 2.0);
}

void TestBoardSim::shearStrengthCapsTheCarriage_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("peak"); // N at 400 N on the first axis; 0: no strength
    QTest::newRow("friction 0.5") << QStringList{"--shear-friction", "0.5"} << 200.0;
    QTest::newRow("cohesion 50, friction 0.25") << QStringList{"--shear-cohesion", "50", "--shear-friction", "0.25"}
                                                << 150.0;
    QTest::newRow("no strength") << QStringList{} << 0.0;
}

// With a shear strength the carriage's force stops at cohesion + friction x
// the normal force while the carriage travels on (the specimen slips); backed
// off, the force falls at once. Without one the carriage presses a spring.
void TestBoardSim::shearStrengthCapsTheCarriage()
{
    QFETCH(QStringList, options);
    QFETCH(double, peak);
    SimulatorFixture sim;
    QVERIFY2(sim.start(QStringList{"--creep", "0"} + options), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());

    // Aimed the band (4 N) past 400 N, the regulator rests at 400 N.
    QVERIFY(master.set(1, ControllerSet, CtrlLoad0, floatWords(404.0f)));
    QVERIFY(master.set(1, ControllerLock, CtrlLoad0, intWords(3)));
    QVERIFY2(waitFor([&] { return std::abs(master.getFloat(1, SensorRead, SensLoad0) - 400.0) < 2.0; }, 5000),
             sim.simulatorLog().right(2000).constData());

    // 0.6 s at 2000 steps/s is about 375 um: 275 um past the gap, 1375 N of spring.
    QVERIFY(master.set(1, StepperSpeed, ActShear0, floatWords(2000.0f)));
    QThread::msleep(600);
    QVERIFY(master.command(1, quint16(StepperStop << 8 | ActShear0)));
    const double force = master.getFloat(1, SensorRead, SensLoad1);
    const double travel = master.getFloat(1, SensorRead, SensDeform1);
    QVERIFY2(travel > 300.0, qPrintable(QString::number(travel)));
    if (peak == 0.0) {
        QVERIFY2(force > 1000.0, qPrintable(QString::number(force)));
        return;
    }
    QVERIFY2(std::abs(force - peak) < 3.0, qPrintable(QStringLiteral("%1 N, expected %2").arg(force).arg(peak)));

    // Backed off by 0.1 s (about 62 um): the slip is kept, the spring unloads.
    QVERIFY(master.set(1, StepperSpeed, ActShear0, floatWords(-2000.0f)));
    QThread::msleep(100);
    QVERIFY(master.command(1, quint16(StepperStop << 8 | ActShear0)));
    QVERIFY2(master.getFloat(1, SensorRead, SensLoad1) < peak - 100.0,
             qPrintable(QString::number(master.getFloat(1, SensorRead, SensLoad1))));
}

void TestBoardSim::triaxialCellCouplesPorePressure_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("backPressure"); // Pa held by the pore volumeter first; 0 none
    QTest::addColumn<double>("lowB");
    QTest::addColumn<double>("highB");
    QTest::newRow("no cell model") << QStringList{} << 0.0 << -0.01 << 0.01;
    QTest::newRow("B 0.97 by cell steps") << QStringList{"--skempton-b", "0.97"} << 0.0 << 0.95 << 0.99;
    QTest::newRow("B 0.6 without back pressure") << QStringList{"--skempton-b", "0.6", "--saturation-rate", "5"}
                                                 << 0.0 << 0.57 << 0.63;
    QTest::newRow("B 0.6 saturated by back pressure")
        << QStringList{"--skempton-b", "0.6", "--saturation-rate", "5"} << 100000.0 << 0.95 << 1.01;
    QTest::newRow("B 0.6, back pressure, no saturation rate")
        << QStringList{"--skempton-b", "0.6"} << 100000.0 << 0.57 << 0.63;
}

// The pore pressure of the triaxial cell: with the pore volumeter released, a
// cell pressure step of 100 kPa moves it by B x 100 kPa; B rises only while a
// back pressure is held. The default board keeps the pore pressure still.
void TestBoardSim::triaxialCellCouplesPorePressure()
{
    QFETCH(QStringList, options);
    QFETCH(double, backPressure);
    QFETCH(double, lowB);
    QFETCH(double, highB);
    SimulatorFixture sim;
    QVERIFY2(sim.start(options + QStringList{"-v"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());

    if (backPressure > 0.0) {
        QVERIFY(master.set(1, ControllerSet, CtrlVol0, floatWords(float(backPressure))));
        QVERIFY(master.set(1, ControllerLock, CtrlVol0, intWords(3)));
        QVERIFY2(waitFor([&] { return master.getInt(1, ControllerStatus, CtrlVol0) != 0; }, 10000),
                 sim.simulatorLog().right(2000).constData());
        QThread::msleep(1200);
        QVERIFY(master.set(1, ControllerLock, CtrlVol0, intWords(0)));
    }
    // Held, the pore pressure did not follow the cell; released, it does.
    const double pore0 = master.getFloat(1, SensorRead, SensPress0);
    const double cell0 = master.getFloat(1, SensorRead, SensPress1);
    QVERIFY(master.set(1, ControllerSet, CtrlVol1, floatWords(float(cell0 + 100000.0))));
    QVERIFY(master.set(1, ControllerLock, CtrlVol1, intWords(3)));
    QVERIFY2(waitFor([&] { return master.getInt(1, ControllerStatus, CtrlVol1) != 0; }, 10000),
             sim.simulatorLog().right(2000).constData());
    const double b = (master.getFloat(1, SensorRead, SensPress0) - pore0)
                     / (master.getFloat(1, SensorRead, SensPress1) - cell0);
    QVERIFY2(b >= lowB && b <= highB, qPrintable(QStringLiteral("B = %1").arg(b)));
    // The auxiliary sensor shows the pore pressure.
    QVERIFY(std::abs(master.getFloat(1, SensorRead, 6) - master.getFloat(1, SensorRead, SensPress0)) < 50.0);
}

void TestBoardSim::consolidatingSpecimenShrinks_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("shrinkage"); // mm3 after the cell pressure rose by 100 kPa
    QTest::addColumn<double>("timeScale"); // s
    QTest::newRow("2 mm3/kPa over 1.5 s") << QStringList{"--compressibility", "2", "--consolidation-time", "1.5"}
                                         << 200.0 << 1.5;
    QTest::newRow("5 mm3/kPa over 2 s") << QStringList{"--compressibility", "5", "--consolidation-time", "2"}
                                       << 500.0 << 2.0;
    QTest::newRow("no specimen") << QStringList{} << 0.0 << 1.0;
    QTest::newRow("cell without specimen") << QStringList{"--skempton-b", "0"} << 0.0 << 1.0;
}

// The pore volumeter holds a back pressure, the cell volumeter raises the cell
// pressure by 100 kPa and holds it. The consolidating specimen shrinks along
// its curve: the cell piston goes on advancing after the pressure is held and
// ends the specimen's shrinkage further in than the 100 um the pressure takes;
// the pore piston gives way by as much to the water drained into its line.
// Without a specimen both pistons stand still once the pressures are held.
void TestBoardSim::consolidatingSpecimenShrinks()
{
    QFETCH(QStringList, options);
    QFETCH(double, shrinkage);
    QFETCH(double, timeScale);
    constexpr double pistonAreaMm2 = 3.14159265358979 * 25.0 * 25.0; // 50 mm pistons
    constexpr double stepUm = 0.3125;
    const double shrinkageSteps = shrinkage / pistonAreaMm2 * 1000.0 / stepUm;
    SimulatorFixture sim;
    QVERIFY2(sim.start(options + QStringList{"--creep", "0", "-v"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    // Stiff loops (twenty times the nominal gain), as the program sets them for a test.
    for (int regulator : {int(CtrlVol0), int(CtrlVol1)})
        QVERIFY(master.set(1, ControllerSetKp, regulator, floatWords(6.0f)));

    // Both aimed the band (2.3 kPa) past their pressures, as the program aims:
    // the regulators rest at 50 and 100 kPa.
    QVERIFY(master.set(1, ControllerSet, CtrlVol0, floatWords(52300.0f)));
    QVERIFY(master.set(1, ControllerLock, CtrlVol0, intWords(3)));
    QVERIFY2(waitFor([&] { return master.getInt(1, ControllerStatus, CtrlVol0) != 0; }, 10000),
             sim.simulatorLog().right(2000).constData());
    const qint32 pore0 = master.getInt(1, StepperPos, ActVol0);

    QVERIFY(master.set(1, ControllerSet, CtrlVol1, floatWords(102300.0f)));
    QVERIFY(master.set(1, ControllerLock, CtrlVol1, intWords(3)));
    QVERIFY2(waitFor([&] { return master.getInt(1, ControllerStatus, CtrlVol1) != 0; }, 10000),
             sim.simulatorLog().right(2000).constData());
    const qint32 held = master.getInt(1, StepperPos, ActVol1);
    QThread::msleep(int(3.5 * timeScale * 1000));
    const qint32 cell = master.getInt(1, StepperPos, ActVol1);
    const qint32 pore = master.getInt(1, StepperPos, ActVol0);
    QVERIFY(std::abs(master.getFloat(1, SensorRead, SensPress1) - 100000.0) <= 500.0);

    // 100 kPa at 1000 Pa/um is 320 steps; the specimen's shrinkage comes on top.
    const QString positions = QStringLiteral("cell %1 (%2 when held), pore %3 from %4, expected %5 more steps")
                                  .arg(cell).arg(held).arg(pore).arg(pore0).arg(shrinkageSteps);
    QVERIFY2(std::abs(cell - 320.0 - shrinkageSteps) <= 4.0, qPrintable(positions));
    QVERIFY2(std::abs(pore0 - pore - shrinkageSteps) <= 4.0, qPrintable(positions));
    if (shrinkage > 0.0)
        QVERIFY2(cell - held >= 10, qPrintable(positions));
    else
        QVERIFY2(std::abs(cell - held) <= 2, qPrintable(positions));
    const double reported = sim.specimenVolumeChange();
    QVERIFY2(std::abs(reported - shrinkage) <= 0.01 * shrinkage + 0.001, qPrintable(QString::number(reported)));
}

void TestBoardSim::sensorZeroResetAndHardReset()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());

    const double force = pressSpecimen(master);

    QVERIFY(master.command(1, quint16(SensorNull << 8 | SensLoad0)));
    QVERIFY(std::abs(master.getFloat(1, SensorRead, SensLoad0)) < 0.5);
    QVERIFY(master.command(1, quint16(SensorReset << 8 | SensLoad0)));
    QVERIFY(std::abs(master.getFloat(1, SensorRead, SensLoad0) - force) < 0.5);

    // A hard reset clears the step counters and the zeros but not the world.
    QVERIFY(master.command(1, quint16(SensorNull << 8 | SensLoad0)));
    QVERIFY(master.getInt(1, StepperPos, ActLoad0) > 400);
    QVERIFY(master.command(1, HardResetWord));
    QCOMPARE(master.getInt(1, StepperPos, ActLoad0), 0);
    QVERIFY(std::abs(master.getFloat(1, SensorRead, SensLoad0) - force) < 0.5);
}

// Muted, the board answers nothing while its port stays open and its drive
// runs on; unmuted, it answers with the state it kept.
void TestBoardSim::mutedBoardAnswersNothingAndKeepsItsState()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({"-v"}), qPrintable(sim.errorString()));
    Master master(sim.portName(), 300);
    QVERIFY(master.isOpen());
    QVERIFY(master.set(1, StepperSpeed, ActLoad0, floatWords(100.0f)));
    QVERIFY(sim.muteBoard());
    QVERIFY(waitFor([&] { QVector<quint16> words; return !master.read(1, 1, 1, &words); }, 3000));
    QCOMPARE(master.lastError(), int(ETIMEDOUT));
    master.flush();
    QVERIFY(!master.command(1, quint16(StepperStop << 8 | ActLoad0)));
    QVERIFY(sim.isRunning());
    QThread::msleep(300);
    master.flush();
    QVERIFY(sim.unmuteBoard());
    QVERIFY(waitFor([&] { QVector<quint16> words; return master.read(1, 1, 1, &words); }, 3000));
    // The stop was not heard: the drive went on.
    const qint32 first = master.getInt(1, StepperPos, ActLoad0);
    QThread::msleep(200);
    QVERIFY2(master.getInt(1, StepperPos, ActLoad0) > first, "the drive runs on");
    QVERIFY(sim.simulatorLog().contains("not heard: the board is silent"));
}

void TestBoardSim::restartedBoardLosesItsState_data()
{
    QTest::addColumn<double>("downSeconds");
    QTest::newRow("slowly") << 1.5;
    QTest::newRow("faster than a time-out") << 0.0;
}

// A power cycle: the drive stops, its counter reads 0, the regulator lets go
// and the sensor zero is gone; the board is silent meanwhile.
void TestBoardSim::restartedBoardLosesItsState()
{
    QFETCH(double, downSeconds);
    SimulatorFixture sim;
    QVERIFY2(sim.start({"-v"}), qPrintable(sim.errorString()));
    Master master(sim.portName(), 300);
    QVERIFY(master.isOpen());
    // Pressed by hand, zeroed there, then a regulated 300 N on top of the zero.
    const double pressed = pressSpecimen(master);
    QVERIFY(master.command(1, quint16(SensorNull << 8 | SensLoad0)));
    QVERIFY(std::abs(master.getFloat(1, SensorRead, SensLoad0)) < 2.0);
    QVERIFY(master.set(1, ControllerSet, CtrlLoad0, floatWords(300.0f)));
    QVERIFY(master.set(1, ControllerLock, CtrlLoad0, intWords(3)));
    QVERIFY(waitFor([&] { return master.getInt(1, ControllerStatus, CtrlLoad0) == 1; }, 10000));
    QVERIFY(master.getInt(1, StepperPos, ActLoad0) > 100);
    const double force = pressed + master.getFloat(1, SensorRead, SensLoad0);

    QElapsedTimer down;
    down.start();
    QVERIFY(sim.restartBoard(downSeconds));
    QVERIFY(waitFor([&] { return sim.simulatorLog().contains("power cycle"); }, 3000));
    master.flush();
    if (downSeconds > 0.0) {
        QVector<quint16> words;
        QVERIFY(!master.read(1, 1, 1, &words));
        master.flush();
    }
    QVERIFY(waitFor([&] { QVector<quint16> words; master.flush(); return master.read(1, 1, 1, &words); }, 10000));
    QVERIFY(down.elapsed() >= qint64(downSeconds * 1000) - 50);
    QCOMPARE(master.getInt(1, StepperPos, ActLoad0), 0);
    QCOMPARE(master.getInt(1, ControllerStatus, CtrlLoad0), 0);
    // The spring stays pressed, the zero taken under it is gone.
    QVERIFY2(std::abs(master.getFloat(1, SensorRead, SensLoad0) - force) < 10.0, "the zero is dropped");
    const SimulatorFixture::DriveState drive = sim.driveState(QStringLiteral("ActLoad0"));
    QCOMPARE(drive.regulatorMode, 0);
    QCOMPARE(drive.rateStepsPerSecond, 0.0);
}

// The test control pins a sensor's physical value to one converter step and
// releases it to the model again; a line that is not a control changes nothing.
void TestBoardSim::pinnedSensorReadsExactly_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("value");
    QTest::newRow("force, N") << "SensLoad0" << 7 << 9500.0625;
    QTest::newRow("deformation, um") << "SensDeform0" << 9 << 812.125;
    QTest::newRow("cell pressure, Pa") << "SensPress1" << 5 << 1500100.0;
    QTest::newRow("pore pressure, Pa") << "SensPress0" << 4 << 120000.0;
}

void TestBoardSim::pinnedSensorReadsExactly()
{
    QFETCH(QString, function);
    QFETCH(int, index);
    QFETCH(double, value);
    SimulatorFixture sim;
    QVERIFY2(sim.start({}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    const double free = master.getFloat(1, SensorRead, index);
    QVERIFY(sim.pinSensor(function, value));
    QVERIFY(waitFor([&] { return master.getFloat(1, SensorRead, index) == value; }, 3000));
    QVERIFY(sim.pinSensor(QStringLiteral("NoSuchSensor"), 1.0));
    QTest::qWait(50);
    QCOMPARE(master.getFloat(1, SensorRead, index), value);
    QVERIFY(sim.releaseSensor(function));
    QVERIFY(waitFor([&] { return master.getFloat(1, SensorRead, index) == free; }, 3000));
    QVERIFY(sim.isRunning());
}

void TestBoardSim::identityCanAnswerAnotherAddress()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--addresses", "3,5", "--identity", "3=4"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    QVector<quint16> words;
    for (const auto &row : {std::pair<int, int>{3, 4}, {5, 5}}) {
        QVERIFY(master.command(row.first, GetIdWord));
        QVERIFY(master.read(row.first, 1, 1, &words));
        QCOMPARE(int(words[0]), row.second);
    }
    // Registers beyond the map are refused with an exception answer.
    QVERIFY(!master.read(3, 35, 2, &words));
    QCOMPARE(master.lastError(), int(EMBXILADD));
}

void TestBoardSim::noiseVariesRawReadings()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--noise", "20", "--seed", "5"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    QSet<qint32> seen;
    double sum = 0;
    for (int i = 0; i < 10; ++i) {
        const qint32 raw = master.getInt(1, SensorReadRaw, SensLoad0);
        seen.insert(raw);
        sum += raw;
    }
    QVERIFY(seen.size() > 3);
    QVERIFY(std::abs(sum / 10 - 8000) < 40);
}

void TestBoardSim::faultsAreInjected_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("pattern");  // per request: '.' answered, 'x' failed, '?' either
    QTest::addColumn<int>("error");        // errno of a failure, 0 for any
    QTest::addColumn<QByteArray>("traced");
    QTest::addColumn<int>("settleMs");     // wait after a failure for a late or partial answer
    QTest::newRow("silence every 3rd") << QStringList{"--silence", "@3"} << "..x..x" << int(ETIMEDOUT)
                                       << QByteArray("fault: silence (request 3)") << 100;
    QTest::newRow("crc every 2nd") << QStringList{"--crc", "@2"} << ".x.x.x" << int(EMBBADCRC)
                                   << QByteArray("fault: crc (request 2)") << 100;
    QTest::newRow("garbage every 2nd") << QStringList{"--garbage", "@2"} << ".x.x.x" << 0
                                       << QByteArray("fault: garbage (request 2)") << 100;
    QTest::newRow("late every 2nd") << QStringList{"--late", "@2", "--late-ms", "900"} << ".x.x.x" << int(ETIMEDOUT)
                                    << QByteArray("fault: late (request 2)") << 700;
    QTest::newRow("late at the 2nd alone") << QStringList{"--late", "#2", "--late-ms", "900"} << ".x...."
                                           << int(ETIMEDOUT) << QByteArray("fault: late (request 2)") << 700;
    QTest::newRow("crc always") << QStringList{"--crc", "1"} << "xxxx" << int(EMBBADCRC)
                                << QByteArray("fault: crc (request 4)") << 100;
    QTest::newRow("silence half") << QStringList{"--silence", "0.5", "--seed", "3"} << "????????????" << int(ETIMEDOUT)
                                  << QByteArray("fault: silence") << 100;
}

void TestBoardSim::faultsAreInjected()
{
    QFETCH(QStringList, options);
    QFETCH(QString, pattern);
    QFETCH(int, error);
    QFETCH(QByteArray, traced);
    QFETCH(int, settleMs);
    SimulatorFixture sim;
    QVERIFY2(sim.start(options << "-v"), qPrintable(sim.errorString()));
    Master master(sim.portName(), 400);
    QVERIFY(master.isOpen());

    QString seen;
    QVector<quint16> words;
    for (int i = 0; i < pattern.size(); ++i) {
        const bool ok = master.read(1, 1, 1, &words);
        seen += ok ? QLatin1Char('.') : QLatin1Char('x');
        if (!ok) {
            if (error)
                QCOMPARE(master.lastError(), error);
            QThread::msleep(settleMs);
            master.flush();
        }
    }
    for (int i = 0; i < pattern.size(); ++i)
        if (pattern[i] != QLatin1Char('?'))
            QCOMPARE(seen[i], pattern[i]);
    if (pattern.startsWith(QLatin1Char('?')))
        QVERIFY2(seen.contains('.') && seen.contains('x'), qPrintable(seen));
    QVERIFY2(sim.simulatorLog().contains(traced), sim.simulatorLog().constData());
}

void TestBoardSim::damagedAnswersGoOutAsAsked_data()
{
    using Damage = SimulatorFixture::AnswerDamage;
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QList<int>>("arguments"); // count, Modbus function, command code; a count of 0 after
    QTest::addColumn<QString>("requests");     // per request: 'r' a read, 'g' a GetID, 's' a drive's stop
    QTest::addColumn<QString>("pattern");      // per request: '.' answered, 'x' failed
    QTest::addColumn<int>("error");            // errno of a failure
    QTest::addColumn<QByteArray>("traced");
    QTest::addColumn<int>("damaged");          // answers traced as damaged
    const QByteArray crc("answer damaged on the line: a wrong CRC");
    QTest::newRow("crc, the next two") << Damage::WrongCrc << QList<int>{2, -1, -1} << "rsrr" << "xx.."
                                       << int(EMBBADCRC) << crc << 2;
    QTest::newRow("crc of reads only") << Damage::WrongCrc << QList<int>{1, 3, -1} << "sgrr" << "..x."
                                       << int(EMBBADCRC) << crc << 1;
    QTest::newRow("crc of one command code") << Damage::WrongCrc << QList<int>{1, 16, StepperStop} << "rgss"
                                             << "..x." << int(EMBBADCRC) << crc << 1;
    QTest::newRow("ended by a count of 0") << Damage::WrongCrc << QList<int>{5, -1, -1, 0} << "rs" << ".." << 0
                                           << QByteArray("control: damage crc 0") << 0;
    // The frame itself is whole: a master that reads no more than its length takes it.
    QTest::newRow("stray bytes behind a read") << Damage::StrayTail << QList<int>{1, 3, -1} << "srr" << "..." << 0
                                               << QByteArray("answer damaged on the line: stray bytes behind it")
                                               << 1;
    QTest::newRow("cut short") << Damage::CutShort << QList<int>{1, -1, -1} << "rr" << "x." << int(ETIMEDOUT)
                               << QByteArray("answer damaged on the line: cut short") << 1;
}

// The "damage" control spoils the next answers it names, the requests
// carried out; answers it does not name, and those after its count, go out whole.
void TestBoardSim::damagedAnswersGoOutAsAsked()
{
    QFETCH(SimulatorFixture::AnswerDamage, damage);
    QFETCH(QList<int>, arguments);
    QFETCH(QString, requests);
    QFETCH(QString, pattern);
    QFETCH(int, error);
    QFETCH(QByteArray, traced);
    QFETCH(int, damaged);
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--addresses", "1", "-vv"}), qPrintable(sim.errorString()));
    Master master(sim.portName(), 400);
    QVERIFY(master.isOpen());
    QVERIFY(master.command(1, GetIdWord));
    QVERIFY(sim.damageAnswers(damage, arguments.at(0), arguments.at(1), arguments.at(2)));
    if (arguments.size() > 3)
        QVERIFY(sim.damageAnswers(damage, arguments.at(3)));
    QTRY_VERIFY_WITH_TIMEOUT(sim.simulatorLog().count("control: damage") == arguments.size() - 2, 15000);

    QString seen;
    QVector<quint16> words;
    for (const QChar request : requests) {
        bool ok = false;
        if (request == QLatin1Char('r'))
            ok = master.read(1, 1, 1, &words) && words.value(0) == 1;
        else if (request == QLatin1Char('g'))
            ok = master.command(1, GetIdWord);
        else
            ok = master.command(1, quint16(StepperStop << 8 | ActLoad0));
        seen += ok ? QLatin1Char('.') : QLatin1Char('x');
        if (!ok && error)
            QCOMPARE(master.lastError(), error);
        // Whatever is left on the line goes before the next request.
        QThread::msleep(50);
        master.flush();
    }
    const QByteArray log = sim.simulatorLog();
    QCOMPARE(seen, pattern);
    QVERIFY2(log.contains(traced), log.constData());
    QCOMPARE(log.count("answer damaged on the line"), damaged);
    // Carried out all the same: every request was answered, spoilt or not.
    QCOMPARE(log.count("addr 1: read 1 x1"), requests.count(QLatin1Char('r')));
    QCOMPARE(log.count("] tx "), requests.size() + 1);
}

void TestBoardSim::deviceLinksAreDistinct()
{
    SimulatorFixture first, second;
    if (!first.start({"--addresses", "2"}, SimulatorFixture::LinkPlace::DeviceDir))
        QSKIP(qPrintable(first.errorString()));
    QVERIFY2(second.start({"--addresses", "2"}, SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(second.errorString()));
    QVERIFY(first.portName().startsWith("/dev/ttyUSB9"));
    QVERIFY(second.portName().startsWith("/dev/ttyUSB9"));
    QVERIFY(first.portName() != second.portName());
    for (SimulatorFixture *sim : {&first, &second}) {
        Master master(sim->portName());
        QVERIFY(master.isOpen());
        QVERIFY(master.command(2, GetIdWord));
    }
    const QString link = first.portName();
    first.stop();
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestBoardSim::vanishedPortEndsTheSimulator()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--addresses", "7"}), qPrintable(sim.errorString()));
    const QString port = sim.portName();
    QVector<quint16> words;
    {
        Master master(port);
        QVERIFY(master.command(7, GetIdWord));
    }
    QVERIFY(sim.dropPort());
    QVERIFY(!QFileInfo(port).exists());
    QCOMPARE(sim.simulatorExitCode(), 3);
    QVERIFY2(sim.simulatorLog().contains("went away"), sim.simulatorLog().constData());

    // Back under the same name, a fresh board: the identity register is 0 until GetID.
    QVERIFY2(sim.restorePort(), qPrintable(sim.errorString()));
    QCOMPARE(sim.portName(), port);
    Master master(port);
    QVERIFY(master.read(7, 1, 1, &words));
    QCOMPARE(int(words[0]), 0);
    QVERIFY(master.command(7, GetIdWord));
    QVERIFY(master.read(7, 1, 1, &words));
    QCOMPARE(int(words[0]), 7);
}

// With --reattach the board stays powered while its port is away: its drive
// runs on, its identity and zeros stay, and it answers on the port's return.
void TestBoardSim::boardThatStaysOnKeepsItsStateAcrossAPulledPort()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--addresses", "7", "--reattach", "-v"}), qPrintable(sim.errorString()));
    const QString port = sim.portName();
    {
        Master master(port);
        QVERIFY(master.command(7, GetIdWord));
        QVERIFY(master.set(7, StepperSpeed, ActLoad0, floatWords(100.0f)));
    }
    QVERIFY(sim.dropPort());
    QVERIFY(!QFileInfo(port).exists());
    QTRY_VERIFY_WITH_TIMEOUT(sim.simulatorLog().contains("waiting for"), 15000);
    const SimulatorFixture::DriveState away = sim.driveState(QStringLiteral("ActLoad0"), 7);
    QCOMPARE(away.rateStepsPerSecond, 100.0);

    QVERIFY2(sim.restorePort(), qPrintable(sim.errorString()));
    QCOMPARE(sim.portName(), port);
    Master master(port);
    QVector<quint16> words;
    QVERIFY(master.read(7, 1, 1, &words));
    QCOMPARE(int(words[0]), 7);
    const qint32 first = master.getInt(7, StepperPos, ActLoad0);
    QVERIFY2(first >= away.positionSteps, qPrintable(QString::number(first)));
    QTRY_VERIFY_WITH_TIMEOUT(master.getInt(7, StepperPos, ActLoad0) > first, 15000);
    QVERIFY(master.command(7, quint16(StepperStop << 8 | ActLoad0)));
}

// A refused command is answered with an exception and not carried out; other
// codes of the function, and other functions, are; "accept" ends it, and a
// counted refusal ends by itself after its count.
void TestBoardSim::refusedCommandsAreNotCarriedOut()
{
    SimulatorFixture sim;
    QVERIFY2(sim.start({"--addresses", "1", "-v"}), qPrintable(sim.errorString()));
    Master master(sim.portName());
    QVERIFY(master.isOpen());
    QVERIFY(master.set(1, StepperSpeed, ActLoad0, floatWords(200.0f)));
    QVERIFY(sim.refuseCommands(QStringLiteral("ActLoad0"), StepperStop));
    QVERIFY(sim.refuseCommands(QStringLiteral("SensDeform0")));
    QTRY_VERIFY_WITH_TIMEOUT(sim.simulatorLog().contains("control: refuse SensDeform0"), 15000);

    QVERIFY(!master.command(1, quint16(StepperStop << 8 | ActLoad0)));
    QCOMPARE(master.lastError(), int(EMBXSFAIL));
    master.flush();
    QCOMPARE(sim.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 200.0);
    QVERIFY(master.getInt(1, StepperPos, ActLoad0) != 0);
    quint32 bits = 0;
    QVERIFY(!master.get(1, SensorRead, SensDeform0, &bits));
    master.flush();
    QVERIFY(master.get(1, SensorRead, SensLoad0, &bits));

    QVERIFY(sim.acceptCommands(QStringLiteral("ActLoad0")));
    QTRY_VERIFY_WITH_TIMEOUT(sim.simulatorLog().contains("control: accept ActLoad0"), 15000);
    QVERIFY(master.command(1, quint16(StepperStop << 8 | ActLoad0)));
    QCOMPARE(sim.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0);

    // A counted refusal: the next two stops are refused, the third is carried out.
    QVERIFY(master.set(1, StepperSpeed, ActLoad0, floatWords(200.0f)));
    QVERIFY(sim.refuseCommands(QStringLiteral("ActLoad0"), StepperStop, 2));
    QTRY_VERIFY_WITH_TIMEOUT(sim.simulatorLog().contains("control: refuse ActLoad0 25 2"), 15000);
    for (int refused = 0; refused < 2; ++refused) {
        QVERIFY(!master.command(1, quint16(StepperStop << 8 | ActLoad0)));
        QCOMPARE(master.lastError(), int(EMBXSFAIL));
        master.flush();
        QCOMPARE(sim.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 200.0);
    }
    QVERIFY(master.command(1, quint16(StepperStop << 8 | ActLoad0)));
    QCOMPARE(sim.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0);
    QVERIFY(master.set(1, StepperSpeed, ActLoad0, floatWords(200.0f)));
    QVERIFY(master.command(1, quint16(StepperStop << 8 | ActLoad0)));
    QCOMPARE(sim.driveState(QStringLiteral("ActLoad0")).rateStepsPerSecond, 0.0);
}

void TestBoardSim::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("no device") << QStringList{"-a", "1"} << "--device is required";
    QTest::newRow("missing device") << QStringList{"-d", "/nonexistent/tty"} << "cannot open /nonexistent/tty";
    QTest::newRow("address 0") << QStringList{"-d", "/dev/null", "-a", "0"} << "is not a bus address";
    QTest::newRow("fault rate") << QStringList{"-d", "/dev/null", "--crc", "2"} << "neither a probability nor @N";
    QTest::newRow("every 0th") << QStringList{"-d", "/dev/null", "--late", "@0"} << "neither a probability nor @N";
    QTest::newRow("drive name") << QStringList{"-d", "/dev/null", "--step-distance", "ActFoo=1"} << "unknown drive";
    QTest::newRow("zero step") << QStringList{"-d", "/dev/null", "--step-distance", "0"} << "must be positive";
    QTest::newRow("identity") << QStringList{"-d", "/dev/null", "--identity", "3:4"} << "is not ADDR=ID";
    QTest::newRow("negative settle") << QStringList{"-d", "/dev/null", "--settle", "-1"} << "must not be negative";
    QTest::newRow("settle time 0") << QStringList{"-d", "/dev/null", "--settle", "5", "--settle-time", "0"}
                                   << "--settle-time must be positive";
    QTest::newRow("negative friction") << QStringList{"-d", "/dev/null", "--shear-friction", "-0.5"}
                                       << "must not be negative";
    QTest::newRow("B above 1") << QStringList{"-d", "/dev/null", "--skempton-b", "1.2"} << "between 0 and 1";
    QTest::newRow("negative saturation rate") << QStringList{"-d", "/dev/null", "--saturation-rate", "-1"}
                                              << "must not be negative";
    QTest::newRow("negative compressibility") << QStringList{"-d", "/dev/null", "--compressibility", "-2"}
                                              << "--compressibility must not be negative";
    QTest::newRow("consolidation time 0") << QStringList{"-d", "/dev/null", "--compressibility", "2",
                                                         "--consolidation-time", "0"}
                                          << "--consolidation-time must be positive";
    QTest::newRow("negative ramp") << QStringList{"-d", "/dev/null", "--primary-ramp", "-1"}
                                   << "--primary-ramp must not be negative";
    QTest::newRow("time scale 0") << QStringList{"-d", "/dev/null", "--time-scale", "0"}
                                  << "--time-scale must be positive";
    QTest::newRow("identity of no board") << QStringList{"-d", "/dev/null", "--identity", "3=4"}
                                          << "address 3 is not among --addresses";
}

void TestBoardSim::badOptionsAreRefused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QProcess p;
    p.start(SimulatorFixture::simulatorPath(), options);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(!p.readAllStandardOutput().contains("ready"));
}

void TestBoardSim::startScriptServesSeveralInstruments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVEN_SIM_STATE_DIR", dir.filePath("state"));
    const QStringList common{"--link-dir", dir.path(), "--sim", SimulatorFixture::simulatorPath()};

    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(KORVEN_START_SIM_SCRIPT, QStringList{"start", "--count", "2"} + common + QStringList{"--", "-a", "4"});
    QVERIFY(script.waitForFinished(20000));
    QVERIFY2(script.exitCode() == 0, script.readAll().constData());

    for (const QString &name : {"ttyUSB90", "ttyUSB91"}) {
        Master master(dir.filePath(name));
        QVERIFY2(master.isOpen(), qPrintable(name));
        QVector<quint16> words;
        QVERIFY(master.command(4, GetIdWord));
        QVERIFY(master.read(4, 1, 1, &words));
        QCOMPARE(int(words[0]), 4);
    }

    script.start(KORVEN_START_SIM_SCRIPT, QStringList{"stop"});
    QVERIFY(script.waitForFinished(20000));
    QVERIFY2(script.exitCode() == 0, script.readAll().constData());
    QVERIFY(waitFor([&] { return !QFileInfo(dir.filePath("ttyUSB90")).isSymLink(); }, 3000));
}

QTEST_GUILESS_MAIN(TestBoardSim)
#include "tst_boardsim.moc"
