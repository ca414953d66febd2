#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QTemporaryDir;

// Skips the calling test function (from initTestCase, the whole test) where
// simulator tests cannot run, saying why.
#define SKIP_WITHOUT_SIMULATOR()                                                               \
    do {                                                                                       \
        const QString simulatorUnavailable = TestSupport::SimulatorFixture::unavailableReason(); \
        if (!simulatorUnavailable.isEmpty())                                                   \
            QSKIP(qPrintable(simulatorUnavailable));                                           \
    } while (false)

namespace TestSupport {

// A simulated controller board on a pseudo-terminal pair for tests:
// socat makes the pair, the program's end is a symbolic link (in a temporary
// folder of its own, or a free /dev/ttyUSB9N name), and korven-boardsim serves
// the other end. Each fixture has its own names, so tests may run in parallel.
class SimulatorFixture
{
public:
    enum class LinkPlace {
        TempDir,    // <temporary folder>/ttyUSB-board
        // a free /dev/ttyUSB98, /dev/ttyUSB99, /dev/ttyUSB900 ... (needs write
        // access to /dev), held by the process until it ends; one no former
        // board of the process had while there is one
        DeviceDir,
    };

    SimulatorFixture();
    ~SimulatorFixture();
    SimulatorFixture(const SimulatorFixture &) = delete;
    SimulatorFixture &operator=(const SimulatorFixture &) = delete;

    // The simulator executable built with the project (empty when it was not built).
    static QString simulatorPath();
    // Why simulator tests cannot run here (no simulator built, no socat), or empty.
    static QString unavailableReason();

    // Starts socat and the simulator with the given options (--device is added)
    // and waits until the simulator reports ready. False with errorString() set
    // when anything fails; whatever was started is stopped again. Each wait
    // ends at its event; timeoutMs is the ceiling of each on a loaded machine,
    // where starting socat alone has taken more than 5 s.
    bool start(const QStringList &simulatorOptions, LinkPlace place = LinkPlace::TempDir, int timeoutMs = 30000);
    // Stops the simulator and socat and removes the links. Safe to call twice.
    void stop();

    // The port vanishes: socat ends (the link goes), and the simulator, losing
    // its device, ends by itself. restorePort() brings both back under the same
    // names and options, the board starting afresh as after a power cycle.
    // A simulator started with "--reattach" is a board that stays powered
    // while its adapter is pulled: it runs on with its drives, regulators and
    // zeros, and restorePort() gives it the port again under the same names.
    bool dropPort();
    bool restorePort();
    // Exit code of the last simulator that ended by itself (3: its device went away), else -1.
    int simulatorExitCode() const;

    // Test controls for exact boundary values: the sensor function of that
    // name ("SensLoad0" force in N, "SensDeform0" deformation in µm,
    // "SensPress1" cell and "SensPress0" pore pressure in Pa) reads the value
    // on every board until released. False when the simulator is not running
    // or the line could not be written; the simulator applies it within a
    // few milliseconds. The board's sensor zero still applies: a zeroing
    // command still queued on the bus when a value is pinned takes the pinned
    // value as the zero.
    bool pinSensor(const QString &function, double value);
    bool releaseSensor(const QString &function);
    // The drive's step counter ("ActLoad0", ...) reads `steps` on every
    // board from now on, the drive not moved: a board that kept its count.
    bool setDriveCounter(const QString &drive, qint64 steps);
    // The board refuses (answers with an exception, does nothing) every
    // command for the function ("ActLoad0", "SensDeform0", ...) with that
    // command code (ControllerCommand; -1: every code) from now on, until
    // acceptCommands() for the function; with a count (a code given), the
    // next `count` of them only, the board taking the one after.
    bool refuseCommands(const QString &function, int code = -1, int count = 0);
    bool acceptCommands(const QString &function);

    // The board stops answering while its port stays open (its bus side
    // cut), and answers again; its drives and regulators go on meanwhile.
    bool muteBoard();
    bool unmuteBoard();
    // Every answer goes out delayMs later from now on, the board not reading
    // the line meanwhile (0: at once again); the trace says "answered N ms late".
    bool slowAnswers(int delayMs);
    // The board loses its power: what it held is gone at once (drives
    // stopped, step counters 0, regulators unlocked, sensor zeros dropped),
    // and it answers again downSeconds later (0: at once, faster than any
    // time-out), its port open throughout.
    bool restartBoard(double downSeconds = 0.0);
    // The same power cycle, right after a board has carried out the next
    // command with that code (ControllerCommand): a motor's start dipping
    // the supply. The trace says "power cycle" when it comes.
    bool restartBoardAfter(int code, double downSeconds);
    // The same power cycle, right after a board has answered the next read
    // of its identity register: the readings that follow come from the new
    // board until the register is read again.
    bool restartBoardAfterIdentityRead(double downSeconds);
    // The same power cycle as a board hears the next command with that
    // code, which it neither carries out nor answers (its first try lost in
    // the restart). The trace says "the supply dips".
    bool restartBoardBefore(int code, double downSeconds);
    // The next command with that code is lost on the line: not carried out,
    // not answered, the board goes on as it was. The trace says "lost on the line".
    bool loseCommand(int code);
    // The same for the next `count` commands with that code to the function
    // ("SensLoad0", ...): every try of a request lost.
    bool loseCommands(const QString &function, int code, int count);
    // The same for the next `count` commands with that code to the function
    // that would take `value` (an int32, a lock's mode) from its block.
    bool loseCommandsOf(const QString &function, int code, int count, qint32 value);

    // How an answer is spoilt on the line (damageAnswers).
    enum class AnswerDamage {
        WrongCrc,   // carried out, answered with a wrong CRC
        StrayTail,  // a good answer with stray bytes right behind it, in one burst
        CutShort,   // the answer's last three bytes (its CRC and one more) never come
    };
    // The next `count` answers of the board go out spoilt (the requests
    // carried out), of the requests of that Modbus function only (3 reads,
    // 16 writes; -1: any), and of writes of a command word with that code
    // only (ControllerCommand; -1: any; the function then 16 when not
    // given). A count of 0 ends it. The trace
    // says "answer damaged on the line" for each.
    bool damageAnswers(AnswerDamage damage, int count, int function = -1, int code = -1);

    // The consolidating specimen of the triaxial cell (--compressibility) of
    // the board at the address: its volume change so far in mm3, asked of the
    // simulator while the event loop runs on; NaN when there is no answer.
    double specimenVolumeChange(int address = 1, int timeoutMs = 3000);
    // The force a loading axis (0 the first, 1 the second) of the board at
    // the address puts on the specimen, in N, whatever zero its sensor has,
    // asked while the event loop runs on; NaN when there is no answer.
    double specimenForce(int axis, int address = 1, int timeoutMs = 3000);
    // The highest force the axis has put on the specimen since the board came
    // up, as its answer to "loads" in the trace says; NaN when there is no answer.
    double specimenPeakForce(int axis, int address = 1, int timeoutMs = 3000);
    // The zeros the board took of a force sensor ("SensLoad0", ...) in a
    // part of the -v trace, N as its sensor read without a zero, oldest first.
    static QList<double> forceZeros(const QByteArray &trace, const QString &sensor);
    // How many requests of address 1 the board heard after it first went
    // unheard in the trace (-v) before it heard a read of its identity
    // register; -1 when it never went unheard or the register was not read
    // after.
    static int requestsHeardBeforeIdentity(const QByteArray &trace);
    // A drive of the board at the address ("ActLoad0", ...) as the simulator
    // sees it, asked while the event loop runs on; NaN fields when there is
    // no answer.
    struct DriveState
    {
        double positionSteps;
        double rateStepsPerSecond;
        int regulatorMode; // 0 unlocked, 1 accurate, 3 fast; -1 unknown
    };
    DriveState driveState(const QString &drive, int address = 1, int timeoutMs = 3000);
    // The targets a regulator ("CtrlVol1", ...) was given in a part of the
    // -v trace (Pa or N), oldest first.
    static QList<double> regulatorTargets(const QByteArray &trace, const QString &regulator);
    // The longest time, in seconds of the board's own clock, between two
    // lines of a part of the -v trace (its first line included) that the
    // slowed board's answers leave ("answered N ms late"): longer than the
    // delay when the machine's load kept the board itself from answering.
    static double longestSlowAnswerGap(const QByteArray &trace);
    // The specimen's volume change, in mm3, each time the cell volumeter's
    // step counter was zeroed (needs the -v trace), oldest first.
    QVector<double> specimenVolumeChangesAtCellZero();

    bool isRunning() const;
    QString portName() const { return m_portLink; }        // the program's end
    QString simulatorDevice() const { return m_boardLink; } // the simulator's end
    QString errorString() const { return m_error; }
    // What the simulator wrote to standard error so far (its -v trace); after
    // stop() what it wrote in all, with its closing request count.
    QByteArray simulatorLog();

private:
    bool fail(const QString &message);
    bool sendControl(const QByteArray &line);
    // A field (1 to 4) of the board's answer to "loads".
    double loadsAnswer(int field, int address, int timeoutMs);
    bool startProcesses();
    bool startSocat();
    bool startSimulator();
    bool awaitSimulatorReady();
    bool boardStaysOn() const;
    void stopProcesses();
    bool reserveDeviceLink();
    static bool waitForPath(const QString &path, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_socat;
    std::unique_ptr<QProcess> m_simulator;
    QString m_portLink;
    QString m_boardLink;
    QStringList m_options;
    int m_timeoutMs = 30000;
    int m_lastExitCode = -1;
    QString m_error;
    QString m_logPath;
    QByteArray m_log;  // the log as last read; kept after stop()
};

} // namespace TestSupport
