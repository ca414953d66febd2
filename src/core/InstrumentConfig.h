#pragma once

// Configuration records of one instrument (one controller at one bus address
// on one serial port) and of its units. Plain value records: their fields are
// public and named after the settings they hold. Quantities are kept in the
// measurement value types (SI units inside); "settings.ini" stores them in the
// units noted at each key.
//
// Records are owned by SettingsManager and obtained with
// SettingsManager::instance().instrumentConfig(instrumentName); readers never
// construct them themselves.

#include "InstrumentModel.h"
#include "Measurements.h"

#include <QMap>
#include <QString>
#include <QStringList>

class QSettings;

// Gear reducer of a unit's drive.
class ReducerConfig
{
public:
    ReducerConfig() = default;
    ReducerConfig(const ReducerConfig &) = default;
    ReducerConfig &operator=(const ReducerConfig &) = default;

    QString ratio;                        // e.g. "1:10"; empty when unknown
    Measurements::Length stepDistance;    // travel per motor step ("...StepDistance", µm)
    int maxSpeed = 0;                     // maximum drive speed; 0 = not set
};

// Smoothing filter of a unit's sensor.
class FilterConfig
{
public:
    bool enabled = false;
    float range = 3.0f;
    float speedReaction = 3.0f;
};

// Regulator coefficients (no settings key).
class PidCoefficients
{
public:
    double kp = 0.3;
    double ki = 0.3;
    double kd = 0.3;
};

// Names of the instrument functions a unit uses.
class UnitChannels
{
public:
    UnitChannels(const QString &sensor, const QString &deformSensor,
                 const QString &actuator, const QString &controller);

    QString sensor;       // force or pressure sensor function
    QString deformSensor; // deformation sensor function
    QString actuator;     // stepper drive function
    QString controller;   // regulator function
};

// Triaxial chamber of an instrument. The type holds a ChamberType code
// (InstrumentModel.h).
class ChamberConfig
{
public:
    int triaxialChamberType = 0;
    Measurements::Length triaxialPistonDiameter = Measurements::Length::fromMillimeters(16.0); // mm in the file
    Measurements::Force pistonWeight = Measurements::Force::fromNewtons(20.0);                 // N in the file
};

// One unit of an instrument: "loadFrame", "shearDevice", "cellVolumeter" or
// "poreVolumeter". Every unit starts with the same defaults.
class UnitConfig
{
public:
    explicit UnitConfig(const QString &unitName);

    ReducerConfig reducer;
    Measurements::Length distance = Measurements::Length::fromMillimeters(50.0);
    UnitChannels channels;
    double scaling = 15.0;
    double pidScallingExperiment = 100.0;
    FilterConfig filter;
    double volumeterMultiplicationCoefficient = 1.0;
    Measurements::Pressure maxPressure = Measurements::Pressure::fromKilopascals(2800.0); // Pa in the file
    PidCoefficients pid;
    int direction = 1; // non-zero reverses the drive's speed sign
    double adjustCoefficient = 1.0;
    // The deviator factors of lateral expansion multiply the live deviator
    // pressure; wherever the operator edits one it stays within this range.
    static constexpr double DeviatorFactorMin = 0.001;
    static constexpr double DeviatorFactorMax = 1000.0;
    double multDeviatorCDdeform = 1.4; // specimen triaxial type 3
    double multDeviatorCDprochn = 1.0; // type 2
    double multDeviatorNNprochn = 1.0; // type 0
    double multDeviatorCNprochn = 1.0; // type 1
    Measurements::Force friction = Measurements::Force::fromNewtons(10.0);
    Measurements::Speed adjustSpeed = Measurements::Speed::fromMillimetersPerMinute(1.0);
    Measurements::Force maxForce = Measurements::Force::fromNewtons(9500.0);
    QString name;
};

// Configuration of one instrument, named "INSTR<address>@<port>".
class InstrumentConfig
{
public:
    InstrumentConfig(); // the defaults, with the four unit records
    ~InstrumentConfig();
    InstrumentConfig(const InstrumentConfig &) = delete;
    InstrumentConfig &operator=(const InstrumentConfig &) = delete;

    // The four unit names in their fixed order.
    static const QStringList &unitNames();

    // The unit's record, or null for a name that is not one of the four.
    UnitConfig *unitConfig(const QString &unitName) const;

    // Reads the keys of one instrument's group; `settings` must have that
    // group open. Keys that are absent or cannot be read (logged as
    // warnings) leave their fields unchanged.
    void readSettings(QSettings &settings);
    // Writes every key of the instrument into the open group.
    void writeSettings(QSettings &settings) const;

    int instrumentType = 2;    // an InstrumentModel code (InstrumentModel.h)
    int pollPeriodPort = 1000; // ms, poll interval of every function of the instrument
    ChamberConfig chamber;
    // The four unit records by unit name, owned by this record: change the
    // records through the pointers, never replace or remove an entry.
    QMap<QString, UnitConfig *> units;
};
