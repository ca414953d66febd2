#include "Board.h"

#include "ConsOracle.h"

#include <QStringList>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>

namespace BoardSim {

namespace {

// Command codes of the board (high byte of the command word).
enum Code : int {
    SensorRead = 0x10, SensorReadRaw = 0x11, SensorCalRead = 0x12, SensorCalStore = 0x13,
    SensorNull = 0x14, SensorReset = 0x15,
    StepperMove = 0x20, StepperMoveTo = 0x21, StepperPos = 0x22, StepperStatus = 0x23,
    StepperSpeed = 0x24, StepperStop = 0x25, StepperNull = 0x26,
    ControllerSet = 0x30, ControllerLock = 0x31, ControllerSetKp = 0x32, ControllerSetKi = 0x33,
    ControllerSetKd = 0x34, ControllerStatus = 0x35,
    GetID = 0xF1, GetNumFunc = 0xF2, GetFuncType = 0xF3, SoftReset = 0xFD, HardReset = 0xFE, Nop = 0xFF,
};

constexpr int CommandRegister = 0;
constexpr int CalibrationRegister = 2;
constexpr int FirstBlockRegister = 6;

constexpr int FirstSensor = 4, LastSensor = 10;
constexpr int FirstRegulator = 11, LastRegulator = 14;
constexpr int PorePressure = 4, CellPressure = 5, AuxPressure = 6;
constexpr int Force0 = 7, Force1 = 8, Deform0 = 9, Deform1 = 10;
constexpr int LoadDrive0 = 2;
// The regulator of the first loading axis.
constexpr int LoadRegulator0 = 13;

// A regulator reports the target held after this long within its tolerance.
constexpr double HoldSeconds = 0.25;
// A regulator stops as soon as its reading enters this band around the
// target, so it comes to rest at the edge it approaches from and holds the
// reading there: the controllers' band, which the program aims its targets
// past ("rangePressureVolumeter" 2.3 kPa, "rangeForceLoadFrame" 4 N).
constexpr double PressureBandPa = 2300.0;
constexpr double ForceBandN = 4.0;
constexpr float DefaultKp = 0.3f;

QString codeName(int code)
{
    switch (code) {
    case SensorRead: return QStringLiteral("SensorRead");
    case SensorReadRaw: return QStringLiteral("SensorReadRaw");
    case SensorCalRead: return QStringLiteral("SensorCalRead");
    case SensorCalStore: return QStringLiteral("SensorCalStore");
    case SensorNull: return QStringLiteral("SensorNull");
    case SensorReset: return QStringLiteral("SensorReset");
    case StepperMove: return QStringLiteral("StepperMove");
    case StepperMoveTo: return QStringLiteral("StepperMoveTo");
    case StepperPos: return QStringLiteral("StepperPos");
    case StepperStatus: return QStringLiteral("StepperStatus");
    case StepperSpeed: return QStringLiteral("StepperSpeed");
    case StepperStop: return QStringLiteral("StepperStop");
    case StepperNull: return QStringLiteral("StepperNull");
    case ControllerSet: return QStringLiteral("ControllerSet");
    case ControllerLock: return QStringLiteral("ControllerLock");
    case ControllerSetKp: return QStringLiteral("ControllerSetKp");
    case ControllerSetKi: return QStringLiteral("ControllerSetKi");
    case ControllerSetKd: return QStringLiteral("ControllerSetKd");
    case ControllerStatus: return QStringLiteral("ControllerStatus");
    case GetID: return QStringLiteral("GetID");
    case GetNumFunc: return QStringLiteral("GetNumFunc");
    case GetFuncType: return QStringLiteral("GetFuncType");
    case SoftReset: return QStringLiteral("SoftReset");
    case HardReset: return QStringLiteral("HardReset");
    case Nop: return QStringLiteral("Nop");
    default: return QStringLiteral("unknown code 0x%1").arg(code, 2, 16, QLatin1Char('0'));
    }
}

bool isSensor(int index) { return index >= FirstSensor && index <= LastSensor; }
bool isDrive(int index) { return index >= 0 && index < DriveCount; }
bool isRegulator(int index) { return index >= FirstRegulator && index <= LastRegulator; }
bool isPressure(int sensor) { return sensor >= PorePressure && sensor <= AuxPressure; }

// The drive and the sensor each regulator works with.
int regulatorDrive(int regulator) { return regulator - FirstRegulator; }
int regulatorSensor(int regulator)
{
    static const int sensors[] = {PorePressure, CellPressure, Force0, Force1};
    return sensors[regulator - FirstRegulator];
}

float wordsToFloat(quint16 low, quint16 high)
{
    const quint32 bits = (quint32(high) << 16) | low;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

Board::Board(int address, const SimConfig &config, const Trace &trace, std::mt19937 &random)
    : m_address(address), m_config(config), m_trace(trace), m_random(random)
{
    m_latched.fill(-1);
    m_pinned.fill(std::numeric_limits<double>::quiet_NaN());
    m_skemptonB = config.triaxialCell ? config.skemptonB : 0.0;
    for (int d = 0; d < DriveCount; ++d) {
        const double halfTravelSteps = config.travelMm[d] * 1000.0 / 2.0 / config.stepDistanceUm[d];
        m_drives[d].lowStop = -halfTravelSteps;
        m_drives[d].highStop = halfTravelSteps;
    }
    // Nominal converters: pressure 2 Pa, force 1/16 N, deformation 1/8 um per count
    // (scales a float holds exactly, so the factory calibration reads 0 as 0).
    for (int s = FirstSensor; s <= LastSensor; ++s) {
        SensorChannel &c = m_sensors[s];
        if (isPressure(s)) {
            c.unitsPerCount = 2.0;
            c.offsetCounts = 12000.0;
        } else if (s == Force0 || s == Force1) {
            c.unitsPerCount = 0.0625;
            c.offsetCounts = 8000.0;
        } else {
            c.unitsPerCount = 0.125;
            c.offsetCounts = 20000.0;
        }
        c.slope = float(c.unitsPerCount);
        c.intercept = float(-c.offsetCounts * c.unitsPerCount);
    }
}

QString Board::functionName(int index) const
{
    return index >= 0 && index < FunctionCount ? functionNames().at(index)
                                               : QStringLiteral("function %1").arg(index);
}

void Board::log(const QString &text) const
{
    m_trace.line(1, QStringLiteral("board %1: %2").arg(m_address).arg(text));
}

// --- registers -----------------------------------------------------------

int Board::readRegisters(int start, int count, QVector<quint16> *words)
{
    if (count < 1 || count > 125)
        return 3;  // illegal data value
    if (start < 0 || start + count > RegisterCount)
        return 2;  // illegal data address
    for (int index = 0; index < FunctionCount; ++index) {
        const int reg = FirstBlockRegister + 2 * index;
        if (reg + 1 >= start && reg < start + count)
            refreshBlock(index);
    }
    words->clear();
    for (int r = start; r < start + count; ++r)
        words->append(m_registers[r]);
    return 0;
}

int Board::writeRegisters(int start, const QVector<quint16> &words)
{
    if (words.isEmpty() || words.size() > 123)
        return 3;
    if (start < 0 || start + words.size() > RegisterCount)
        return 2;
    for (int i = 0; i < words.size(); ++i) {
        const int reg = start + i;
        m_registers[reg] = words[i];
        if (reg >= FirstBlockRegister)
            m_latched[(reg - FirstBlockRegister) / 2] = -1;
    }
    if (start == CommandRegister)
        execute(words.first());
    return 0;
}

void Board::setBlockFloat(int index, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    setBlockInt(index, qint32(bits));
}

void Board::setBlockInt(int index, qint32 value)
{
    const quint32 bits = quint32(value);
    m_registers[FirstBlockRegister + 2 * index] = quint16(bits & 0xFFFF);
    m_registers[FirstBlockRegister + 2 * index + 1] = quint16(bits >> 16);
}

float Board::blockFloat(int index) const
{
    return wordsToFloat(m_registers[FirstBlockRegister + 2 * index],
                        m_registers[FirstBlockRegister + 2 * index + 1]);
}

qint32 Board::blockInt(int index) const
{
    return qint32((quint32(m_registers[FirstBlockRegister + 2 * index + 1]) << 16)
                  | m_registers[FirstBlockRegister + 2 * index]);
}

// A block answers the last get command sent to its function with the value of
// the moment it is read, so a master may read it again and again.
void Board::refreshBlock(int index)
{
    switch (m_latched[index]) {
    case SensorRead:
        setBlockFloat(index, float(reading(index, true)));
        break;
    case SensorReadRaw:
        setBlockInt(index, qint32(std::lround(rawCounts(index, true))));
        break;
    case StepperPos:
        setBlockInt(index, stepCounter(index));
        break;
    case StepperStatus:
        setBlockInt(index, stopStatus(index));
        break;
    case ControllerStatus:
        setBlockInt(index, m_regulators[index].reached ? 1 : 0);
        break;
    default:
        break;
    }
}

// --- commands ------------------------------------------------------------

void Board::execute(quint16 word)
{
    const int code = word >> 8;
    const int index = word & 0xFF;
    switch (code) {
    case GetID: {
        const int identity = m_config.identity.value(m_address, m_address);
        m_registers[IdentityRegister] = quint16(identity);
        log(QStringLiteral("GetID: identity register = %1").arg(identity));
        return;
    }
    case HardReset:
        log(QStringLiteral("HardReset"));
        hardReset();
        return;
    case Nop:
        return;
    case GetNumFunc:
    case GetFuncType:
    case SoftReset:
    case SensorCalRead:
    case StepperMove:
    case StepperMoveTo:
        log(QStringLiteral("%1 (0x%2) is not implemented by the board; ignored")
                .arg(codeName(code))
                .arg(word, 4, 16, QLatin1Char('0')));
        return;
    default:
        break;
    }
    if (index >= FunctionCount) {
        log(QStringLiteral("%1 for function %2 outside the map; ignored").arg(codeName(code)).arg(index));
        return;
    }
    if (code >= SensorRead && code <= SensorReset)
        runSensorCommand(code, index);
    else if (code >= StepperPos && code <= StepperNull)
        runDriveCommand(code, index);
    else if (code >= ControllerSet && code <= ControllerStatus)
        runRegulatorCommand(code, index);
    else
        log(QStringLiteral("%1 (0x%2); ignored").arg(codeName(code)).arg(word, 4, 16, QLatin1Char('0')));
}

bool Board::addressesKind(bool matches, int code, int index, const char *kind) const
{
    if (!matches)
        log(QStringLiteral("%1: %2 is not a %3; ignored").arg(codeName(code), functionName(index), QLatin1String(kind)));
    return matches;
}

void Board::runSensorCommand(int code, int index)
{
    if (!addressesKind(isSensor(index), code, index, "sensor"))
        return;
    SensorChannel &c = m_sensors[index];
    switch (code) {
    case SensorRead:
    case SensorReadRaw:
        m_latched[index] = code;
        refreshBlock(index);
        log(QStringLiteral("%1 %2 -> %3")
                .arg(codeName(code), functionName(index))
                .arg(code == SensorRead ? QString::number(double(blockFloat(index)), 'g', 7)
                                        : QString::number(blockInt(index))));
        break;
    case SensorCalStore:
        c.slope = wordsToFloat(m_registers[CalibrationRegister], m_registers[CalibrationRegister + 1]);
        c.intercept = wordsToFloat(m_registers[CalibrationRegister + 2], m_registers[CalibrationRegister + 3]);
        log(QStringLiteral("SensorCalStore %1: slope=%2 intercept=%3")
                .arg(functionName(index))
                .arg(double(c.slope), 0, 'g', 7)
                .arg(double(c.intercept), 0, 'g', 7));
        break;
    case SensorNull:
        c.zero = 0.0;
        c.zero = reading(index, false);
        log(QStringLiteral("SensorNull %1: zero=%2").arg(functionName(index)).arg(c.zero, 0, 'g', 7));
        break;
    case SensorReset:
        c.zero = 0.0;
        log(QStringLiteral("SensorReset %1").arg(functionName(index)));
        break;
    default:
        break;
    }
}

void Board::runDriveCommand(int code, int index)
{
    if (!addressesKind(isDrive(index), code, index, "drive"))
        return;
    Drive &d = m_drives[index];
    Regulator &owner = m_regulators[FirstRegulator + index];
    switch (code) {
    case StepperPos:
    case StepperStatus:
        m_latched[index] = code;
        refreshBlock(index);
        log(QStringLiteral("%1 %2 -> %3").arg(codeName(code), functionName(index)).arg(blockInt(index)));
        break;
    case StepperSpeed: {
        const double rate = double(blockFloat(index));
        if (!std::isfinite(rate)) {
            log(QStringLiteral("StepperSpeed %1: %2 is not a number; ignored").arg(functionName(index)).arg(rate));
            break;
        }
        if (owner.mode != 0) {
            log(QStringLiteral("StepperSpeed %1: the regulator holds the drive; ignored").arg(functionName(index)));
            break;
        }
        d.rate = qBound(-m_config.maxStepRate, rate, m_config.maxStepRate);
        log(QStringLiteral("StepperSpeed %1: %2 steps/s").arg(functionName(index)).arg(d.rate, 0, 'g', 7));
        break;
    }
    case StepperStop:
        // The drive always stops; a regulator that was driving it lets go.
        d.rate = 0.0;
        if (owner.mode != 0) {
            owner.mode = 0;
            owner.reached = false;
            log(QStringLiteral("StepperStop %1: regulator %2 unlocked")
                    .arg(functionName(index), functionName(FirstRegulator + index)));
        } else {
            log(QStringLiteral("StepperStop %1").arg(functionName(index)));
        }
        break;
    case StepperNull:
        d.counterOrigin = std::llround(d.position);
        // From here the cell volumeter's counter measures the specimen's
        // volume change; the trace tells how far it had come.
        if (index == 1 && m_config.compressibilityMm3PerKpa > 0.0)
            log(QStringLiteral("StepperNull %1; specimen volume change %2 mm3")
                    .arg(functionName(index))
                    .arg(m_shrinkageMm3, 0, 'f', 3));
        else
            log(QStringLiteral("StepperNull %1").arg(functionName(index)));
        break;
    default:
        break;
    }
}

void Board::runRegulatorCommand(int code, int index)
{
    if (!addressesKind(isRegulator(index), code, index, "regulator"))
        return;
    Regulator &r = m_regulators[index];
    switch (code) {
    case ControllerSet: {
        const float target = blockFloat(index);
        // The same target again keeps the ramp on its course and the point
        // where the regulator rests.
        const bool renewed = target != r.target;
        r.target = target;
        if (renewed)
            approach(index);
        r.heldFor = 0.0;
        r.reached = false;
        log(QStringLiteral("ControllerSet %1: target=%2").arg(functionName(index)).arg(double(r.target), 0, 'g', 7));
        break;
    }
    case ControllerLock: {
        const int mode = blockInt(index);
        if (mode != 0 && mode != 1 && mode != 3) {
            log(QStringLiteral("ControllerLock %1: mode %2 unknown; ignored").arg(functionName(index)).arg(mode));
            break;
        }
        if (mode != r.mode) {
            r.heldFor = 0.0;
            r.reached = false;
        }
        const bool locking = r.mode == 0 && mode != 0;
        r.mode = mode;
        if (locking)
            approach(index);
        if (mode == 0)
            m_drives[regulatorDrive(index)].rate = 0.0;
        log(QStringLiteral("ControllerLock %1: %2")
                .arg(functionName(index))
                .arg(mode == 0 ? QStringLiteral("unlocked") : mode == 1 ? QStringLiteral("locked accurate")
                                                                        : QStringLiteral("locked fast")));
        break;
    }
    case ControllerSetKp:
    case ControllerSetKi:
    case ControllerSetKd: {
        const float value = blockFloat(index);
        (code == ControllerSetKp ? r.kp : code == ControllerSetKi ? r.ki : r.kd) = value;
        log(QStringLiteral("%1 %2: %3").arg(codeName(code), functionName(index)).arg(double(value), 0, 'g', 7));
        break;
    }
    case ControllerStatus:
        m_latched[index] = code;
        refreshBlock(index);
        log(QStringLiteral("ControllerStatus %1 -> %2").arg(functionName(index)).arg(blockInt(index)));
        break;
    default:
        break;
    }
}

void Board::hardReset()
{
    m_registers.fill(0);
    m_latched.fill(-1);
    for (Drive &d : m_drives) {
        d.rate = 0.0;
        d.counterOrigin = std::llround(d.position);
    }
    for (Regulator &r : m_regulators) {
        r.mode = 0;
        r.target = 0.0f;
        r.heldFor = 0.0;
        r.reached = false;
    }
    // The calibration is kept in the board's non-volatile memory; the zeros are not.
    for (SensorChannel &c : m_sensors)
        c.zero = 0.0;
}

void Board::powerCycle()
{
    log(QStringLiteral("power cycle: state lost"));
    hardReset();
}

// --- hardware model ------------------------------------------------------

double Board::elasticForce(int axis) const
{
    const double elastic = m_drives[LoadDrive0 + axis].position * m_config.stepDistanceUm[LoadDrive0 + axis]
                           - m_config.specimenGapUm - m_creepUm[axis] - m_settleUm[axis]
                           - (axis == 0 ? m_primaryUm : 0.0)
                           - (axis == 1 ? m_shearSlipUm : 0.0);
    return elastic > 0.0 ? m_config.specimenStiffness * elastic : 0.0;
}

double Board::shearLimit() const
{
    if (!m_config.shearStrength)
        return std::numeric_limits<double>::infinity();
    return std::max(0.0, m_config.shearCohesionN + m_config.shearFriction * elasticForce(0));
}

namespace {

int sensorIndex(const QString &function)
{
    for (int s = FirstSensor; s <= LastSensor; ++s) {
        if (function == functionNames().at(s))
            return s;
    }
    return -1;
}

} // namespace

bool Board::pinSensor(const QString &function, double value)
{
    const int s = sensorIndex(function);
    if (s < 0 || !std::isfinite(value))
        return false;
    m_pinned[s] = value;
    return true;
}

bool Board::releaseSensor(const QString &function)
{
    const int s = sensorIndex(function);
    if (s < 0)
        return false;
    m_pinned[s] = std::numeric_limits<double>::quiet_NaN();
    return true;
}

bool Board::setDriveCounter(const QString &drive, qint64 steps)
{
    for (int i = 0; i < DriveCount; ++i) {
        if (functionName(i) == drive) {
            m_drives[i].counterOrigin = std::llround(m_drives[i].position) - steps;
            return true;
        }
    }
    return false;
}

double Board::physicalValue(int sensor) const
{
    if (sensor >= 0 && sensor < FunctionCount && !std::isnan(m_pinned[sensor]))
        return m_pinned[sensor];
    auto travelUm = [this](int drive) { return m_drives[drive].position * m_config.stepDistanceUm[drive]; };
    auto force = [&](int axis) {
        const double elastic = elasticForce(axis);
        return axis == 1 ? std::min(elastic, shearLimit()) : elastic;
    };
    switch (sensor) {
    case PorePressure:
    case AuxPressure:
        // The water drained from the specimen fills the pore line.
        if (m_config.triaxialCell)
            return std::max(0.0, (travelUm(0) + shrinkageStrokeUm()) * m_config.volumeterPaPerUm + m_poreCoupledPa);
        return std::max(0.0, travelUm(0)) * m_config.volumeterPaPerUm;
    case CellPressure:
        // The room the specimen gave up is taken from the cell water.
        return std::max(0.0, travelUm(1) - shrinkageStrokeUm()) * m_config.volumeterPaPerUm;
    case Force0:
        return force(0);
    case Force1:
        return force(1);
    case Deform0:
        return travelUm(LoadDrive0) + m_config.deformOriginUm;
    case Deform1:
        return travelUm(LoadDrive0 + 1) + m_config.deformOriginUm;
    default:
        return 0.0;
    }
}

double Board::rawCounts(int sensor, bool withNoise)
{
    const SensorChannel &c = m_sensors[sensor];
    double counts = c.offsetCounts + physicalValue(sensor) / c.unitsPerCount;
    if (withNoise && m_config.noiseCounts > 0.0)
        counts += m_config.noiseCounts * m_noise(m_random);
    return counts;
}

double Board::reading(int sensor, bool withNoise)
{
    const SensorChannel &c = m_sensors[sensor];
    return double(c.slope) * rawCounts(sensor, withNoise) + double(c.intercept) - c.zero;
}

qint32 Board::stepCounter(int drive) const
{
    return qint32(std::llround(m_drives[drive].position) - m_drives[drive].counterOrigin);
}

// Bit 0: the end stop on the side of positive steps; bit 1: the other one;
// bit 2: the drive runs at the speed it was given (not under its regulator).
qint32 Board::stopStatus(int drive) const
{
    const Drive &d = m_drives[drive];
    const bool freeRun = d.rate != 0.0 && m_regulators[FirstRegulator + drive].mode == 0;
    return (d.position >= d.highStop ? 1 : 0) | (d.position <= d.lowStop ? 2 : 0) | (freeRun ? 4 : 0);
}

// Change of the regulator's reading per motor step while the spring or the
// fluid is engaged.
double Board::regulatorGain(int index) const
{
    const int drive = regulatorDrive(index);
    const int sensor = regulatorSensor(index);
    const double perUm = isPressure(sensor) ? m_config.volumeterPaPerUm : m_config.specimenStiffness;
    const SensorChannel &c = m_sensors[sensor];
    const double gain = perUm * m_config.stepDistanceUm[drive] * double(c.slope) / c.unitsPerCount;
    return std::abs(gain) < 1e-12 ? 1e-12 : gain;
}

void Board::regulate(int index, double dt)
{
    Regulator &r = m_regulators[index];
    if (r.mode == 0)
        return;
    const int sensor = regulatorSensor(index);
    const bool fast = r.mode == 3;
    const double present = reading(sensor, false);
    // The regulator drives toward its set point, the point where it comes to
    // rest or the point its ramp has come to; the target is held only once
    // that point is reached and the ramp is over.
    const double error = setPoint(index) - present;
    const double offRest = r.rest - present;
    const double maxRate = fast ? m_config.maxStepRate : m_config.maxStepRate / 4.0;
    // The loop gain follows the proportional coefficient (0.3 gives the nominal response).
    const double loopGain = qBound(0.0, double(r.kp) / DefaultKp, 20.0);
    double rate = loopGain * error / regulatorGain(index) / (fast ? 0.15 : 0.4);
    // Out of contact the reading does not change; close the gap at a steady pace.
    if (physicalValue(sensor) <= 0.0 && rate > 0.0)
        rate = std::max(rate, maxRate / 2.0);
    m_drives[regulatorDrive(index)].rate = qBound(-maxRate, rate, maxRate);

    const double tolerance = (isPressure(sensor) ? 500.0 : 1.0) * (fast ? 1.0 : 0.5);
    if (std::abs(offRest) <= tolerance && !ramping(index)) {
        r.heldFor += dt;
        if (!r.reached && r.heldFor >= HoldSeconds) {
            r.reached = true;
            log(QStringLiteral("%1 holds its target %2 at %3")
                    .arg(functionName(index))
                    .arg(double(r.target), 0, 'g', 7)
                    .arg(r.rest, 0, 'g', 7));
        }
    } else {
        r.heldFor = 0.0;
        if (r.reached && std::abs(offRest) > 3.0 * tolerance) {
            r.reached = false;
            log(QStringLiteral("%1 lost its target %2").arg(functionName(index)).arg(double(r.target), 0, 'g', 7));
        }
    }
}

// The regulator heads for its target from the reading of the moment: it
// will rest at the edge of its band on that side, or where it is when the
// reading is within the band already; a ramp sets out from that reading.
void Board::approach(int index)
{
    Regulator &r = m_regulators[index];
    const double present = reading(regulatorSensor(index), false);
    const double band = isPressure(regulatorSensor(index)) ? PressureBandPa : ForceBandN;
    const double target = double(r.target);
    r.rest = present < target - band ? target - band : present > target + band ? target + band : present;
    r.rampFrom = present;
    r.rampStart = m_time;
}

double Board::rampSeconds(int index) const
{
    return index == LoadRegulator0 ? m_config.primaryRampSeconds : 0.0;
}

double Board::rampShare(int index) const
{
    const double ramp = rampSeconds(index);
    return ramp > 0.0 ? (m_time - m_regulators[index].rampStart) / ramp : 1.0;
}

bool Board::ramping(int index) const
{
    return rampShare(index) < 1.0;
}

double Board::setPoint(int index) const
{
    const Regulator &r = m_regulators[index];
    const double along = rampShare(index);
    if (!(along < 1.0))
        return r.rest;
    return r.rampFrom + (r.rest - r.rampFrom) * std::max(0.0, along);
}

// The specimen in the triaxial cell: released, the pore water takes up B of
// every change of the cell pressure; held at a back pressure by the pore
// volumeter, the pore pressure stays and the specimen saturates, B rising
// toward 1.
void Board::coupleCell(double dt)
{
    constexpr int PoreRegulator = FirstRegulator;
    const double cell = physicalValue(CellPressure);
    const double change = cell - m_lastCellPa;
    m_lastCellPa = cell;
    if (m_regulators[PoreRegulator].mode == 0) {
        m_poreCoupledPa += m_skemptonB * change;
        return;
    }
    const double back = physicalValue(PorePressure);
    if (back > 0.0 && m_config.saturationRate > 0.0 && m_skemptonB < 1.0) {
        const double before = m_skemptonB;
        m_skemptonB = 1.0 - (1.0 - m_skemptonB) * std::exp(-m_config.saturationRate * back / 100000.0 * dt);
        if (std::floor(before * 100.0) != std::floor(m_skemptonB * 100.0))
            log(QStringLiteral("pore pressure coefficient B = %1").arg(m_skemptonB, 0, 'f', 2));
    }
}

double Board::specimenForce(int axis) const
{
    return physicalValue(axis == 0 ? Force0 : Force1);
}

QStringList Board::driveReport() const
{
    QStringList lines;
    for (int i = 0; i < DriveCount; ++i)
        lines << QStringLiteral("drive %1 at %2 steps, rate %3 steps/s, %4 mode %5")
                     .arg(functionName(i))
                     .arg(m_drives[i].position, 0, 'f', 3)
                     .arg(m_drives[i].rate, 0, 'g', 7)
                     .arg(functionName(FirstRegulator + i))
                     .arg(m_regulators[FirstRegulator + i].mode);
    return lines;
}

double Board::specimenVolumeChange() const
{
    return m_shrinkageMm3;
}

double Board::specimenFinalVolumeChange() const
{
    return m_cellConsolidation.finalAmount();
}

void Consolidation::follow(double level, double time, double perUnit, double smallestRise, double window)
{
    const double rise = level - m_highest;
    if (!(rise >= smallestRise))
        return;
    m_highest = level;
    if (!m_loadings.isEmpty() && time - m_loadings.last().start < window)
        m_loadings.last().amount += perUnit * rise;
    else
        m_loadings.append({time, perUnit * rise});
}

double Consolidation::amount(double time, double tau)
{
    double sum = m_complete;
    for (int i = 0; i < m_loadings.size();) {
        const Loading &loading = m_loadings[i];
        const double degree = ConsOracle::degree((time - loading.start) / tau);
        if (degree >= 1.0 - 1e-9) {
            m_complete += loading.amount;
            sum += loading.amount;
            m_loadings.remove(i);
            continue;
        }
        sum += loading.amount * degree;
        ++i;
    }
    return sum;
}

double Consolidation::finalAmount() const
{
    double total = m_complete;
    for (const Loading &loading : m_loadings)
        total += loading.amount;
    return total;
}

// The consolidating specimen in the cell: a rise of the cell pressure above
// the highest it has borne shrinks it by compressibility x the rise in the
// end. Rises are gathered until they make 0.1 kPa, and rises within 1/50 of
// the time scale form one load.
void Board::consolidate(double)
{
    if (m_config.compressibilityMm3PerKpa <= 0.0)
        return;
    const double tau = m_config.consolidationTimeSeconds;
    const double cell = std::max(0.0, m_drives[1].position * m_config.stepDistanceUm[1] - shrinkageStrokeUm())
                        * m_config.volumeterPaPerUm;
    m_cellConsolidation.follow(cell, m_time, m_config.compressibilityMm3PerKpa / 1000.0, 100.0, tau / 50.0);
    m_shrinkageMm3 = m_cellConsolidation.amount(m_time, tau);
}

// The consolidating specimen under the first loading axis: a rise of the
// force above the highest it has borne settles it by primarySettle per kN of
// the rise in the end (a load that the regulator brings up over a while
// settles as the sum of its small rises). Rises are gathered until they make
// a newton, and rises within 1/200 of the time scale form one load.
void Board::consolidateAxis()
{
    if (m_config.primarySettleUmPerKn <= 0.0)
        return;
    const double tau = m_config.primaryTimeSeconds;
    m_axisConsolidation.follow(elasticForce(0), m_time, m_config.primarySettleUmPerKn / 1000.0, 1.0, tau / 200.0);
    m_primaryUm = m_axisConsolidation.amount(m_time, tau);
}

void Board::advance(double dt)
{
    m_time += dt;
    if (m_config.triaxialCell) {
        coupleCell(dt);
        consolidate(dt);
    }
    consolidateAxis();
    for (int index = FirstRegulator; index <= LastRegulator; ++index)
        regulate(index, dt);
    for (int drive = 0; drive < DriveCount; ++drive) {
        Drive &d = m_drives[drive];
        if (d.rate == 0.0)
            continue;
        const double next = d.position + d.rate * dt;
        if (next >= d.highStop || next <= d.lowStop) {
            const bool wasAtStop = stopStatus(drive) != 0;
            d.position = qBound(d.lowStop, next, d.highStop);
            d.rate = 0.0;
            if (!wasAtStop)
                log(QStringLiteral("%1 stopped at its %2 end stop (counter %3)")
                    .arg(functionName(drive))
                    .arg(next >= d.highStop ? QStringLiteral("positive") : QStringLiteral("negative"))
                    .arg(stepCounter(drive)));
        } else {
            d.position = next;
        }
    }
    for (int axis = 0; axis < 2; ++axis)
        m_peakForceN[axis] = std::max(m_peakForceN[axis], specimenForce(axis));
    // Loaded past its strength the specimen slips: the carriage travels on
    // while the shear force stays at the peak.
    const double overload = elasticForce(1) - shearLimit();
    if (overload > 0.0)
        m_shearSlipUm += overload / m_config.specimenStiffness;
    for (int axis = 0; axis < 2; ++axis) {
        const double force = physicalValue(axis == 0 ? Force0 : Force1);
        if (force > 0.0)
            m_creepUm[axis] += m_config.creepUmPerSecPerKn * force / 1000.0 * dt;
        // The settling approaches the value for the present load either way:
        // it deepens after a load increase and recovers after a decrease.
        if (m_config.settleUmPerKn > 0.0) {
            const double settled = m_config.settleUmPerKn * force / 1000.0;
            m_settleUm[axis] += (settled - m_settleUm[axis]) * -std::expm1(-dt / m_config.settleTimeSeconds);
        }
    }
}

} // namespace BoardSim
