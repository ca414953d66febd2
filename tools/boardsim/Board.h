#pragma once

#include "SimConfig.h"
#include "Trace.h"

#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>
#include <random>

namespace BoardSim {

// Loads that consolidate a specimen along Terzaghi's curve: each rise of a
// level (a pressure, a force) above the highest it has reached is a load of
// its own, whose amount in the end (a shrinkage, a settlement) is
// proportional to the rise; the amounts of all loads add up. Below the
// highest level nothing changes (unloading and reloading are taken as
// elastic and stiff).
class Consolidation
{
public:
    // The level at `time` (seconds): a rise of at least smallestRise starts
    // a load of perUnit x the rise; rises within `window` of a load's start
    // join it (a regulator creeping up to its target would otherwise start a
    // new load every millisecond).
    void follow(double level, double time, double perUnit, double smallestRise, double window);
    // The amount at `time` with the time scale tau (90 % after 0.848 x tau).
    double amount(double time, double tau);
    // The amount once every load has consolidated.
    double finalAmount() const;

private:
    struct Loading
    {
        double start = 0.0;  // board time, s
        double amount = 0.0; // when consolidated
    };
    QVector<Loading> m_loadings;
    double m_complete = 0.0; // the amount of the loads counted as complete
    double m_highest = 0.0;
};

// One controller board at one bus address: its register map, its command
// codes and a model of the hardware behind it.
//
// Hardware model (function indices in brackets):
// - four stepper drives [0..3] running at the commanded steps per second,
//   with end stops half the travel either side of the start position;
// - two volumeters: the pressure [4], [5] rises with the piston stroke of
//   drive [0], [1]; the auxiliary pressure [6] follows the pore pressure [4];
// - optionally a triaxial cell: while regulator [11] is released, each change
//   of the cell pressure [5] moves the pore pressure [4] by B times as much;
//   B rises toward 1 while [11] holds a back pressure; optionally the
//   specimen in it consolidates after each rise of the cell pressure, its
//   volume shrinking along Terzaghi's curve while the water drains to the pore
//   line: the cell pressure falls unless drive [1] follows, the pore pressure
//   rises unless drive [0] gives way;
// - two loading axes: drive [2] ([3]) presses through a gap on a specimen
//   modelled as a stiff spring with slow creep and, optionally, a settling that
//   relaxes exponentially toward a shortening proportional to the present load
//   (further under a higher load, recovering under a lower one), and under
//   the first axis optionally a consolidation: each rise of the force above
//   the highest so far settles along Terzaghi's curve; its regulator
//   optionally brings a new force up along a ramp of a set length; the force
//   sensor [7] ([8]) reads the spring force, the deformation sensor [9] ([10])
//   the platen travel in micrometres; a positive step count moves toward the
//   specimen;
// - four regulators [11..14] that, when locked, drive [0..3] until sensor
//   [4], [5], [7], [8] enters the regulator's band around the target, and
//   hold it at the band's edge on the side it came from.
// Sensors read through an analogue converter (raw counts with optional noise),
// the calibration (slope, intercept) and the zero.
class Board
{
public:
    // The register GetID sets to the board's identity (0 after a restart).
    static constexpr int IdentityRegister = 1;

    Board(int address, const SimConfig &config, const Trace &trace, std::mt19937 &random);

    int address() const { return m_address; }

    // Modbus exception code (0 when accepted). A write that covers register 0
    // runs the command word once all words are stored.
    int readRegisters(int start, int count, QVector<quint16> *words);
    int writeRegisters(int start, const QVector<quint16> &words);

    // Advances the hardware by dt seconds (called with small steps).
    void advance(double dt);

    // The value a command of the function would consume now: its block as
    // an int32, low half first (a lock's mode).
    qint32 blockValue(int function) const { return blockInt(function); }

    // Read-only views for diagnostics and tests of the model.
    double drivePositionSteps(int drive) const { return m_drives[drive].position; }
    double physicalValue(int sensor) const;
    // The force a loading axis (0, 1) puts on the specimen, in N, whatever
    // zero its sensor has.
    double specimenForce(int axis) const;
    // The highest force a loading axis has put on the specimen since the
    // board came up, in N.
    double specimenPeakForce(int axis) const { return m_peakForceN[axis == 0 ? 0 : 1]; }
    // The spring force of a loading axis before the shear strength caps it.
    double elasticForce(int axis) const;
    // The most the second axis bears (infinite without a shear strength).
    double shearLimit() const;
    // A test control: the sensor function of that name (e.g. "SensLoad0")
    // reads this physical value (Pa, N or micrometres) until released. False
    // for a name that is not a sensor.
    bool pinSensor(const QString &function, double value);
    bool releaseSensor(const QString &function);
    // The drive's step counter reads `steps` from now on, the drive not moved
    // (a board that kept its count from an earlier session); false for a name
    // that is no drive.
    bool setDriveCounter(const QString &drive, qint64 steps);
    // The board loses its power and comes up again: what HardReset drops is
    // gone (drives stopped, step counters 0, regulators unlocked, zeros
    // dropped, registers cleared); the calibrations and the specimen stay.
    void powerCycle();
    // The pore pressure coefficient of the triaxial cell (0 without one).
    double skemptonB() const { return m_skemptonB; }
    // How much the consolidating specimen has shrunk so far, and will have
    // shrunk in the end under the pressures it has seen, in mm3 (0 without one).
    double specimenVolumeChange() const;
    double specimenFinalVolumeChange() const;
    // One line per drive: its physical position and rate in steps, and the
    // mode of the regulator that may drive it (0 unlocked, 1 accurate, 3 fast).
    QStringList driveReport() const;

private:
    struct Drive
    {
        double position = 0.0;      // physical position in steps from the start
        double rate = 0.0;          // steps per second
        qint64 counterOrigin = 0;   // physical step at which the counter reads 0
        double lowStop = 0.0;
        double highStop = 0.0;
    };
    struct SensorChannel
    {
        double unitsPerCount = 1.0; // nominal converter scale
        double offsetCounts = 0.0;  // nominal converter offset
        float slope = 1.0f;
        float intercept = 0.0f;
        double zero = 0.0;
    };
    struct Regulator
    {
        float target = 0.0f;
        int mode = 0;               // 0 unlocked, 1 accurate, 3 fast
        float kp = 0.3f, ki = 0.0f, kd = 0.3f;
        double heldFor = 0.0;
        bool reached = false;
        // Where the reading comes to rest: the edge of the band around the
        // target on the side it was approached from.
        double rest = 0.0;
        // A ramp to the target: where it set out and when (board time, s).
        double rampFrom = 0.0;
        double rampStart = 0.0;
    };

    void execute(quint16 word);
    bool addressesKind(bool matches, int code, int index, const char *kind) const;
    void runSensorCommand(int code, int index);
    void runDriveCommand(int code, int index);
    void runRegulatorCommand(int code, int index);
    void hardReset();
    void refreshBlock(int index);
    void setBlockFloat(int index, float value);
    void setBlockInt(int index, qint32 value);
    float blockFloat(int index) const;
    qint32 blockInt(int index) const;

    double rawCounts(int sensor, bool withNoise);
    double reading(int sensor, bool withNoise);
    qint32 stepCounter(int drive) const;
    qint32 stopStatus(int drive) const;
    void regulate(int index, double dt);
    // How long the regulator's ramp to a new target lasts (0: none); the ramp
    // starts at a new target or a lock from the reading of the moment, and
    // the set point the regulator drives toward moves along it to the point
    // where the regulator rests.
    double rampSeconds(int index) const;
    // A new target or a lock: the point of rest on the side of the reading
    // of the moment, and the ramp's start.
    void approach(int index);
    // How far the ramp has come, 0 to 1 (1 and beyond: over, or none).
    double rampShare(int index) const;
    bool ramping(int index) const;
    double setPoint(int index) const;
    double regulatorGain(int index) const;
    QString functionName(int index) const;
    void log(const QString &text) const;

    int m_address;
    const SimConfig &m_config;
    const Trace &m_trace;
    std::mt19937 &m_random;
    std::normal_distribution<double> m_noise{0.0, 1.0};

    std::array<quint16, RegisterCount> m_registers{};
    std::array<int, FunctionCount> m_latched{};  // get command whose result the block shows, -1 none
    std::array<Drive, DriveCount> m_drives{};
    std::array<SensorChannel, FunctionCount> m_sensors{};
    // Pinned physical values; NaN where the model decides.
    std::array<double, FunctionCount> m_pinned{};
    std::array<Regulator, FunctionCount> m_regulators{};
    std::array<double, 2> m_creepUm{{0.0, 0.0}};
    std::array<double, 2> m_settleUm{{0.0, 0.0}};
    double m_shearSlipUm = 0.0; // how far the specimen has slipped along the shear plane
    // Triaxial cell: the pore pressure taken up from cell pressure changes,
    // the present coefficient B and the cell pressure last seen.
    double m_poreCoupledPa = 0.0;
    double m_skemptonB = 0.0;
    double m_lastCellPa = 0.0;
    void coupleCell(double dt);
    // The consolidating specimen: each rise of the cell pressure above the
    // highest so far starts a shrinkage of its own.
    Consolidation m_cellConsolidation;
    double m_time = 0.0;         // seconds the board has run
    double m_peakForceN[2] = {0.0, 0.0};
    double m_shrinkageMm3 = 0.0; // the specimen's volume change at m_time
    void consolidate(double dt);
    // The shrinkage as piston stroke, micrometres.
    double shrinkageStrokeUm() const { return m_shrinkageMm3 / VolumeterPistonAreaMm2 * 1000.0; }
    // The consolidation under the first loading axis and its settlement now,
    // micrometres.
    Consolidation m_axisConsolidation;
    double m_primaryUm = 0.0;
    void consolidateAxis();
};

} // namespace BoardSim
