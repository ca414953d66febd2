#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>

namespace BoardSim {

// Number of 16-bit holding registers of the board: command, identity,
// two calibration values and fifteen two-register function blocks.
constexpr int RegisterCount = 36;
constexpr int FunctionCount = 15;
constexpr int DriveCount = 4;
// The volumeters' piston: 50 mm across, so one micrometre of stroke moves
// pi x 25^2 / 1000 cubic millimetres of water.
constexpr double VolumeterPistonAreaMm2 = 3.14159265358979323846 * 25.0 * 25.0;

// When a fault strikes: never, with a probability per request, on every
// Nth request addressed to the board, or on the Nth alone.
struct FaultRule
{
    enum Kind { Never, Probability, EveryNth, OnlyNth };
    Kind kind = Never;
    double probability = 0.0;
    int every = 0;

    // "0.25" (probability), "@4" (every fourth request) or "#4" (the fourth
    // alone); false when the text is none of them.
    static bool parse(const QString &text, FaultRule *rule);
    QString describe() const;
};

struct FaultConfig
{
    FaultRule silence;  // the request is not heard and not answered
    FaultRule garbage;  // carried out, answered with random bytes
    FaultRule crc;      // carried out, answered with a corrupted CRC
    FaultRule late;     // carried out, answered after lateMs
    int lateMs = 400;
};

struct SimConfig
{
    QString device;
    QVector<int> addresses{1};
    QMap<int, int> identity;  // bus address -> what its identity register reports
    int baud = 115200;
    char parity = 'E';

    // Per drive (ActVol0, ActVol1, ActLoad0, ActShear0).
    std::array<double, DriveCount> stepDistanceUm{{0.3125, 0.3125, 0.3125, 0.3125}};
    std::array<double, DriveCount> travelMm{{100.0, 100.0, 60.0, 60.0}};
    double maxStepRate = 4000.0;             // steps per second

    double specimenStiffness = 5.0;          // N per micrometre
    double specimenGapUm = 100.0;            // free travel before the platen meets the specimen
    double creepUmPerSecPerKn = 0.05;        // creep rate of the specimen under load
    double deformOriginUm = 0.0;             // what the deformation sensors read where the drives start
    double settleUmPerKn = 0.0;              // settled extra shortening per kN of load, 0 none
    double settleTimeSeconds = 60.0;         // time constant of the settling
    // A consolidating specimen under the first loading axis: each rise of its
    // force above the highest so far makes it settle by primarySettle
    // micrometres per kN of the rise, along Terzaghi's consolidation curve
    // with the time scale primaryTime (90 % after 0.848 x primaryTime); a
    // load that rises over a while settles as the sum of its rises. 0: none.
    double primarySettleUmPerKn = 0.0;
    double primaryTimeSeconds = 10.0;
    // The first axis' regulator brings each new target force up along a
    // straight ramp this long, from the force of the moment (a frame's
    // controller approaching its load); 0: at once.
    double primaryRampSeconds = 0.0;
    double volumeterPaPerUm = 1000.0;        // pressure rise per micrometre of piston stroke
    // The shear strength of the specimen: with it, the force of the second
    // axis never exceeds cohesion + friction x the force of the first axis;
    // beyond it the specimen slips. Without it the second axis is a spring.
    bool shearStrength = false;
    double shearCohesionN = 0.0;
    double shearFriction = 0.0;
    // The triaxial cell: with it, the pore pressure follows the cell pressure
    // by the pore pressure coefficient B while the pore volumeter's regulator
    // is released; B starts at skemptonB and, while the pore volumeter holds a
    // back pressure, rises toward 1 at saturationRate x (1 - B) per second per
    // 100 kPa of back pressure. Without it the pore pressure is the piston's alone.
    bool triaxialCell = false;
    double skemptonB = 0.0;
    double saturationRate = 0.0;
    // The consolidating specimen in the triaxial cell: each rise of the cell
    // pressure above the highest so far makes its volume shrink by
    // compressibility x the rise, along Terzaghi's consolidation curve with
    // the time scale consolidationTime (the drainage path squared over the
    // coefficient of consolidation); the water drains to the pore line. 0: the
    // specimen keeps its volume.
    double compressibilityMm3PerKpa = 0.0;
    double consolidationTimeSeconds = 10.0;

    // Seconds of the board's time per second of real time: the model (its
    // drives, regulators, specimen; every time given in seconds here) runs
    // this much faster, for tests whose program runs its time as fast.
    double timeScale = 1.0;
    double noiseCounts = 0.0;                // standard deviation of the converter noise
    unsigned seed = 1;
    int verbosity = 0;
    FaultConfig faults;
    // The boards stay powered when their device goes away (an adapter pulled
    // from a running controller): the model runs on, and the device is taken
    // again as soon as it is back.
    bool reattach = false;
};

// Drive names in function-index order; the index of a drive is its function index.
const QStringList &driveNames();
// Every function's name in function-index order ("ActVol0" ... "CtrlShear0").
const QStringList &functionNames();

} // namespace BoardSim
