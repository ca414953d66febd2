/*
 * Turns one instrument's settings group into typed records and back, and supplies the table of
 * gear reducers. Each per-unit value is described by a UnitKey, which pairs a key suffix with a
 * reader and a writer, so readSettings and writeSettings walk the same lists. Small factories
 * build these keys, and keysOf joins them into one list per unit on first use. The constructor
 * creates the four unit records that both walks dereference. The volumeter factor also has a
 * shared key, which must be read before the unit keys.
 */
#include "InstrumentConfig.h"

#include "DriveTables.h"

#include "SettingsValue.h"

#include <QDebug>
#include <QSettings>
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

// Builds the table anew on each call and returns it by value, so a caller may change its copy.
// QMap sorts by the ratio text, so the order of the rows has no effect.
QMap<QString, ReducerConfig> reducerTable()
{
    // The row with the empty ratio serves an unknown reducer: 1 µm per step and a speed of 0,
    // which means not set.
    const struct
    {
        const char *ratio;
        double stepDistance; // µm
        int maxSpeed;
    } rows[] = {
        {"", 1.0, 0},           {"1:5", 0.625, 200},   {"1:10", 0.3125, 200},
        {"1:20", 0.1562, 100},  {"1:40", 0.0781, 50},  {"1:80", 0.03905, 24},
        {"1:100", 0.0312, 12},  {"1:250", 0.0249, 21}, {"1:50", 0.06443, 50},
    };
    QMap<QString, ReducerConfig> table;
    for (const auto &row : rows) {
        ReducerConfig reducer;
        reducer.ratio = QLatin1String(row.ratio);
        // The column is in micrometres and Length converts it: "1:10" becomes a travel of 0.3125
        // µm per motor step.
        reducer.stepDistance = Measurements::Length::fromMicrometers(row.stepDistance);
        reducer.maxSpeed = row.maxSpeed;
        table.insert(reducer.ratio, reducer);
    }
    return table;
}

using Measurements::Force;
using Measurements::Length;
using Measurements::Pressure;
using Measurements::Speed;

namespace {

// Plain character constants: no dynamic initialisation, so they are usable
// from any other static initialiser.
constexpr char LoadFrame[] = "loadFrame";
constexpr char ShearDevice[] = "shearDevice";
constexpr char CellVolumeter[] = "cellVolumeter";
constexpr char PoreVolumeter[] = "poreVolumeter";
constexpr char VolumeterMultiplicationKey[] = "volumeterMultiplicationCoefficient";

// One per-unit key: the suffix after the unit name, how to read it into a
// unit's record and the value to write (in the file's units).
struct UnitKey
{
    // Appended to the unit name as it stands: "loadFrame" and "MaxForce" give the key
    // "loadFrameMaxForce".
    QString suffix;
    std::function<void(QSettings &, const QString &, UnitConfig &)> read;
    std::function<QVariant(const UnitConfig &)> write;
};

// A number held in the file in its own unit: `fromFile` turns the file's
// number into the record, `toFile` the record into the file's number.
UnitKey numberKey(const char *suffix, std::function<void(UnitConfig &, double)> fromFile,
                  std::function<double(const UnitConfig &)> toFile)
{
    // The lambdas capture copies of the conversions, because the key outlives this call inside the
    // static table of keysOf.
    return {QLatin1String(suffix),
            [fromFile](QSettings &s, const QString &key, UnitConfig &unit) {
                // The number goes through a local, so the field is converted and assigned after a
                // successful read and otherwise keeps its value.
                double v = 0.0;
                if (SettingsValue::readDouble(s, key, v))
                    fromFile(unit, v);
            },
            [toFile](const UnitConfig &unit) { return SettingsValue::number(toFile(unit)); }};
}

// The member pointer selects the field in whichever record is passed in, so one key serves the
// units of different instruments.
UnitKey intKey(const char *suffix, int UnitConfig::*field)
{
    return {QLatin1String(suffix),
            [field](QSettings &s, const QString &key, UnitConfig &unit) {
                SettingsValue::readInt(s, key, unit.*field);
            },
            [field](const UnitConfig &unit) { return QVariant(unit.*field); }};
}

// Uses numberKey without a conversion, for coefficients whose number in the file equals the value
// of the field.
UnitKey doubleKey(const char *suffix, double UnitConfig::*field)
{
    return numberKey(suffix, [field](UnitConfig &u, double v) { u.*field = v; },
                     [field](const UnitConfig &u) { return u.*field; });
}

// The member pointer leads into UnitChannels, so both lambdas go through unit.channels to reach
// the field.
UnitKey textKey(const char *suffix, QString UnitChannels::*field)
{
    return {QLatin1String(suffix),
            [field](QSettings &s, const QString &key, UnitConfig &unit) {
                SettingsValue::readText(s, key, unit.channels.*field);
            },
            [field](const UnitConfig &unit) { return QVariant(unit.channels.*field); }};
}

// Filter values travel as single-precision values in the variant encoding.
UnitKey floatKey(const char *suffix, float FilterConfig::*field)
{
    return {QLatin1String(suffix),
            [field](QSettings &s, const QString &key, UnitConfig &unit) {
                SettingsValue::readFloat(s, key, unit.filter.*field);
            },
            [field](const UnitConfig &unit) { return QVariant::fromValue(unit.filter.*field); }};
}

// Keys that the four units share. Ratio, maximum speed and step distance are read independently: a
// ratio read here does not look up reducerTable, so the stored numbers count even where they
// differ from the table.
std::vector<UnitKey> commonKeys()
{
    return {
        {QStringLiteral("Reducer"),
         [](QSettings &s, const QString &key, UnitConfig &u) {
             SettingsValue::readText(s, key, u.reducer.ratio);
         },
         [](const UnitConfig &u) { return QVariant(u.reducer.ratio); }},
        {QStringLiteral("MaxSpeed"),
         [](QSettings &s, const QString &key, UnitConfig &u) {
             SettingsValue::readInt(s, key, u.reducer.maxSpeed);
         },
         [](const UnitConfig &u) { return QVariant(u.reducer.maxSpeed); }},
        numberKey("StepDistance",
                  [](UnitConfig &u, double um) { u.reducer.stepDistance = Length::fromMicrometers(um); },
                  [](const UnitConfig &u) { return u.reducer.stepDistance.toMicrometers(); }),
        numberKey("Distance", [](UnitConfig &u, double mm) { u.distance = Length::fromMillimeters(mm); },
                  [](const UnitConfig &u) { return u.distance.toMillimeters(); }),
        intKey("Direction", &UnitConfig::direction),
        {QStringLiteral("FilterEnable"),
         [](QSettings &s, const QString &key, UnitConfig &u) {
             SettingsValue::readBool(s, key, u.filter.enabled);
         },
         [](const UnitConfig &u) { return QVariant(u.filter.enabled); }},
        floatKey("FilterRange", &FilterConfig::range),
        floatKey("FilterSpeedReaction", &FilterConfig::speedReaction),
    };
}

// Keys of the load frame and the shear device; the drive and regulator
// function keys differ in their suffix.
std::vector<UnitKey> drivenKeys(const char *actuatorSuffix, const char *controllerSuffix)
{
    // The two suffixes also become part of the stored key: "ActShear" on the shear device gives
    // "shearDeviceActShear". Changing one would leave the value in existing files unread.
    return {
        doubleKey("Scaling", &UnitConfig::scaling),
        numberKey("Friction", [](UnitConfig &u, double n) { u.friction = Force::fromNewtons(n); },
                  [](const UnitConfig &u) { return u.friction.toNewtons(); }),
        numberKey("MaxForce", [](UnitConfig &u, double n) { u.maxForce = Force::fromNewtons(n); },
                  [](const UnitConfig &u) { return u.maxForce.toNewtons(); }),
        textKey("SensLoad", &UnitChannels::sensor),
        textKey("SensDeform", &UnitChannels::deformSensor),
        textKey(actuatorSuffix, &UnitChannels::actuator),
        textKey(controllerSuffix, &UnitChannels::controller),
    };
}

// Joined to the load frame's list alone. Reading settings therefore leaves the adjustment speed
// and the deviator factors of the other units unchanged.
std::vector<UnitKey> loadFrameOnlyKeys()
{
    return {
        numberKey("AdjustSpeed",
                  [](UnitConfig &u, double mmPerMin) { u.adjustSpeed = Speed::fromMillimetersPerMinute(mmPerMin); },
                  [](const UnitConfig &u) { return u.adjustSpeed.toMillimetersPerMinute(); }),
        doubleKey("AdjustCoefficient", &UnitConfig::adjustCoefficient),
        doubleKey("MultDeviatorCDdeform", &UnitConfig::multDeviatorCDdeform),
        doubleKey("MultDeviatorCDprochn", &UnitConfig::multDeviatorCDprochn),
        doubleKey("MultDeviatorNNprochn", &UnitConfig::multDeviatorNNprochn),
        doubleKey("MultDeviatorCNprochn", &UnitConfig::multDeviatorCNprochn),
    };
}

std::vector<UnitKey> volumeterKeys()
{
    // The file holds pascals, so the default limit of 2800 kPa is written as the number 2800000.
    return {
        numberKey("MaxPressure", [](UnitConfig &u, double pa) { u.maxPressure = Pressure::fromPascals(pa); },
                  [](const UnitConfig &u) { return u.maxPressure.toPascals(); }),
        doubleKey("PIDScallingExperiment", &UnitConfig::pidScallingExperiment),
    };
}

// The keys of each unit, built once.
const std::vector<UnitKey> &keysOf(const QString &unitName)
{
    // Filled on the first call and constant afterwards, so the references handed out stay valid
    // while the program runs.
    static const std::map<QString, std::vector<UnitKey>> table = [] {
        auto join = [](std::vector<UnitKey> a, const std::vector<UnitKey> &b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        std::map<QString, std::vector<UnitKey>> t;
        t[LoadFrame] = join(join(commonKeys(), drivenKeys("ActLoad", "CtrlLoad")), loadFrameOnlyKeys());
        t[ShearDevice] = join(commonKeys(), drivenKeys("ActShear", "CtrlShear"));
        // The cell volumeter gets no factor key in its list; its factor travels through the shared
        // key in readSettings and writeSettings.
        t[CellVolumeter] = join(commonKeys(), volumeterKeys());
        // The pore volumeter's multiplication factor has a key of its own
        // ("poreVolumeterMultiplicationCoefficient"); a file without it gives
        // the pore volumeter the shared factor read before the unit keys.
        t[PoreVolumeter] = join(join(commonKeys(), volumeterKeys()),
                                {doubleKey("MultiplicationCoefficient", &UnitConfig::volumeterMultiplicationCoefficient)});
        return t;
    }();
    // at() throws std::out_of_range for a name that is no unit; both callers take their names from
    // unitNames().
    return table.at(unitName);
}

} // namespace

UnitChannels::UnitChannels(const QString &sensor, const QString &deformSensor,
                           const QString &actuator, const QString &controller)
    : sensor(sensor), deformSensor(deformSensor), actuator(actuator), controller(controller)
{
}

// The same function names are set for each unit. The load frame and the shear device can replace
// them from the settings; the volumeters have no channel keys, so reading leaves theirs as set
// here.
UnitConfig::UnitConfig(const QString &unitName)
    : channels(QStringLiteral("SensLoad0"), QStringLiteral("SensDeform0"),
               QStringLiteral("ActLoad0"), QStringLiteral("CtrlLoad0")),
      name(unitName)
{
}

InstrumentConfig::InstrumentConfig()
{
    // Creating a record for each name is what lets readSettings and writeSettings use the result
    // of unitConfig() without a null check.
    for (const QString &unitName : unitNames())
        units.insert(unitName, new UnitConfig(unitName));
}

InstrumentConfig::~InstrumentConfig()
{
    // The map holds raw pointers, so the records must be freed here. Copying is deleted in the
    // class because a copied map would free them twice.
    qDeleteAll(units);
}

const QStringList &InstrumentConfig::unitNames()
{
    // This order, not the alphabetical order of the units map, decides the sequence in which the
    // units are read and written.
    static const QStringList names{QLatin1String(LoadFrame), QLatin1String(ShearDevice),
                                   QLatin1String(CellVolumeter), QLatin1String(PoreVolumeter)};
    return names;
}

UnitConfig *InstrumentConfig::unitConfig(const QString &unitName) const
{
    // value() does not insert an entry for an unknown name, as operator[] on a non-const map
    // would. The returned record can be changed even through a const InstrumentConfig.
    return units.value(unitName, nullptr);
}

// Reads over the present values: on a record that is already filled, a missing key keeps the
// earlier value and does not restore the default.
void InstrumentConfig::readSettings(QSettings &settings)
{
    SettingsValue::readInt(settings, QStringLiteral("instrumentType"), instrumentType);
    SettingsValue::readInt(settings, QStringLiteral("triaxialChamberType"), chamber.triaxialChamberType);
    // Shared by several reads below. It is used after a successful readDouble, so a number left
    // over from the previous key is not taken for the next one.
    double value = 0.0;
    if (SettingsValue::readDouble(settings, QStringLiteral("triaxialPistonDiameter"), value))
        chamber.triaxialPistonDiameter = Length::fromMillimeters(value);
    if (SettingsValue::readDouble(settings, QStringLiteral("pistonWeight"), value))
        chamber.pistonWeight = Force::fromNewtons(value);
    int period = 0;
    if (SettingsValue::readInt(settings, QStringLiteral("pollPeriodPort"), period)) {
        // A period of 0 or less would make the poll timers spin.
        if (period > 0) {
            pollPeriodPort = period;
        } else {
            SettingsValue::warnRejected(settings, QStringLiteral("pollPeriodPort"),
                                        QStringLiteral("not a positive period; 1000 ms is used"));
            // Set explicitly, since an earlier read may have left another period in the record. A
            // stored 0 gives 1000, while a stored 250 is kept.
            pollPeriodPort = 1000;
        }
    }

    // The shared key of both volumeters first: the pore volumeter's own key,
    // where a file has it, overrides it.
    if (SettingsValue::readDouble(settings, QLatin1String(VolumeterMultiplicationKey), value)) {
        // With 2.0 under the shared key and 3.0 under the pore volumeter's own, both factors
        // become 2.0 here and the loop below then sets the pore volumeter's to 3.0.
        unitConfig(CellVolumeter)->volumeterMultiplicationCoefficient = value;
        unitConfig(PoreVolumeter)->volumeterMultiplicationCoefficient = value;
    }
    for (const QString &unitName : unitNames()) {
        UnitConfig *unit = unitConfig(unitName);
        for (const UnitKey &key : keysOf(unitName))
            key.read(settings, unitName + key.suffix, *unit);
    }
}

void InstrumentConfig::writeSettings(QSettings &settings) const
{
    settings.setValue(QStringLiteral("instrumentType"), instrumentType);
    settings.setValue(QStringLiteral("triaxialChamberType"), chamber.triaxialChamberType);
    settings.setValue(QStringLiteral("triaxialPistonDiameter"),
                      SettingsValue::number(chamber.triaxialPistonDiameter.toMillimeters()));
    settings.setValue(QStringLiteral("pistonWeight"), SettingsValue::number(chamber.pistonWeight.toNewtons()));
    settings.setValue(QStringLiteral("pollPeriodPort"), pollPeriodPort);

    // Each value is converted back to the file's unit by the key that reads it, so a new per-unit
    // setting needs just one entry in the key lists.
    for (const QString &unitName : unitNames()) {
        const UnitConfig *unit = unitConfig(unitName);
        for (const UnitKey &key : keysOf(unitName))
            settings.setValue(unitName + key.suffix, key.write(*unit));
    }
    // The shared key carries the cell volumeter's factor. A different factor of the pore volumeter
    // survives because the loop above has written it under its own key, which wins on reading.
    settings.setValue(QLatin1String(VolumeterMultiplicationKey),
                      SettingsValue::number(unitConfig(CellVolumeter)->volumeterMultiplicationCoefficient));
}
