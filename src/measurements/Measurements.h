/*
 * Gives each physical quantity a class of its own around a double, so that a length cannot be
 * added to a pressure by mistake. Factories scale a named unit to the base unit on the way in, the
 * to...() methods scale it back on the way out, and value() returns the stored number as it is.
 * Constructors from a number are explicit, so a bare double does not turn into a quantity
 * unnoticed. A default-constructed object is zero, not invalid. Division by a caller's value goes
 * through detail::guardedDivide(), which answers 0 for a divisor close to zero.
 */
#pragma once

// Physical value types passed between the instrument layer, the experiment
// engine and the views. Each holds one double in an SI base unit; NaN marks an
// invalid value. Conversions happen only here.

#include <QMetaType>
#include <QString>
#include <limits>

namespace Measurements {

// Area::fromDiameter() and Area::diameter() share this value, which keeps them inverse to each
// other up to rounding.
constexpr double Pi = 3.141592653589793;

namespace detail {
// Division guarded against divisors of magnitude at most 1e-8 (and NaN).
inline double guardedDivide(double dividend, double divisor)
{
    // The comparisons are negated because a NaN divisor fails both and so ends up here as well. 5
    // / 0 gives 0, not infinity, so a result of 0 does not prove that the dividend was 0.
    if (!(divisor < -1e-8) && !(divisor > 1e-8))
        return 0.0;
    return dividend / divisor;
}
inline double nan() { return std::numeric_limits<double>::quiet_NaN(); }
// False for NaN only; an infinite value still counts as valid.
inline bool isNotNan(double v) { return v == v; }
} // namespace detail

class Area;
class Force;

class Length
{
public:
    Length() = default;
    explicit Length(double meters) : m_value(meters) {}
    static Length fromMeters(double m) { return Length(m); }
    // Divides by 1e3, which a double holds exactly, where a factor of 0.001 would already be
    // rounded. 25 mm becomes 0.025.
    static Length fromMillimeters(double mm) { return Length(mm / 1e3); }
    static Length fromMicrometers(double um) { return Length(um / 1e6); }
    double value() const { return m_value; }
    double toMeters() const { return m_value; }
    double toCentimeters() const { return m_value * 100.0; }
    double toMillimeters() const { return m_value * 1000.0; }
    double toMicrometers() const { return m_value * 1e6; }
    // A plain number without a unit: 2 mm over 20 mm gives 0.1. The guard works on meters, so a
    // divisor below 0.01 micrometers gives 0.
    double ratio(const Length &other) const { return detail::guardedDivide(m_value, other.m_value); }
    double operator/(const Length &other) const { return ratio(other); }
    bool isValid() const { return detail::isNotNan(m_value); }
    // Compares the doubles exactly, with no tolerance. With NaN on either side this and the
    // ordering operators below are false, so !(a > b) does not imply a <= b.
    bool operator==(const Length &o) const { return m_value == o.m_value; }
    bool operator>=(const Length &o) const { return m_value >= o.m_value; }
    bool operator>(const Length &o) const { return m_value > o.m_value; }
    bool operator<=(const Length &o) const { return m_value <= o.m_value; }
    Length operator+(const Length &o) const { return Length(m_value + o.m_value); }
    Length operator-(const Length &o) const { return Length(m_value - o.m_value); }
    Length operator*(double k) const { return Length(m_value * k); }
    Length &operator+=(const Length &o) { m_value += o.m_value; return *this; }
    Length &operator*=(double k) { m_value *= k; return *this; }

private:
    double m_value = 0.0;
};

class Area
{
public:
    Area() = default;
    explicit Area(double squareMeters) : m_value(squareMeters) {}
    // One square meter is 1e4 square centimeters, so 40 becomes 0.004.
    static Area fromSquareCentimeters(double cm2) { return Area(cm2 / 1e4); }
    static Area fromDiameter(const Length &d)
    {
        // Halved first because the formula takes the radius: 50 mm gives about 19.635 square
        // centimeters. Squaring loses the sign, so a negative diameter yields a positive area.
        const double r = d.toMeters() / 2.0;
        return Area(Pi * r * r);
    }
    double value() const { return m_value; }
    double toSquareCentimeters() const { return m_value * 1e4; }
    Length diameter() const;

private:
    double m_value = 0.0;
};

class Force
{
public:
    Force() = default;
    explicit Force(double newtons) : m_value(newtons) {}
    static Force fromNewtons(double n) { return Force(n); }
    static Force fromKilonewtons(double kn) { return Force(kn * 1e3); }
    // NaN carries through addition, subtraction and negation. This class has no isValid(), so a
    // caller must test value() for NaN, and comparisons with such a force are false.
    static Force invalid() { return Force(detail::nan()); }
    double value() const { return m_value; }
    double toNewtons() const { return m_value; }
    double toKilonewtons() const { return m_value / 1000.0; }
    bool operator>=(const Force &o) const { return m_value >= o.m_value; }
    bool operator>(const Force &o) const { return m_value > o.m_value; }
    bool operator<(const Force &o) const { return m_value < o.m_value; }
    Force operator+(const Force &o) const { return Force(m_value + o.m_value); }
    Force operator-(const Force &o) const { return Force(m_value - o.m_value); }
    Force operator-() const { return Force(-m_value); }
    // The divisor is checked before the force is looked at, so even an invalid force divided by 0
    // comes out as a valid 0.
    Force operator/(double d) const { return Force(detail::guardedDivide(m_value, d)); }

private:
    double m_value = 0.0;
};

class Pressure
{
public:
    Pressure() = default;
    explicit Pressure(double pascals) : m_value(pascals) {}
    static Pressure fromPascals(double pa) { return Pressure(pa); }
    static Pressure fromKilopascals(double kpa) { return Pressure(kpa * 1e3); }
    static Pressure fromMegapascals(double mpa) { return Pressure(mpa * 1e6); }
    static Pressure fromForceAndArea(const Force &f, const Area &a)
    {
        // 400 N on 0.004 square meters gives 100000 Pa, or 100 kPa. An area of zero gives a
        // pressure of 0, which isValid() accepts.
        return Pressure(detail::guardedDivide(f.toNewtons(), a.value()));
    }
    double value() const { return m_value; }
    double toPascals() const { return m_value; }
    double toKilopascals() const { return m_value / 1000.0; }
    // The reverse of fromForceAndArea(): 100 kPa on 0.004 square meters gives 400 N. The round
    // trip fails for an area under the guard's limit, where the pressure was already 0.
    Force toForce(const Area &a) const { return Force(m_value * a.value()); }
    bool isValid() const { return detail::isNotNan(m_value); }
    bool operator==(const Pressure &o) const { return m_value == o.m_value; }
    bool operator>=(const Pressure &o) const { return m_value >= o.m_value; }
    bool operator>(const Pressure &o) const { return m_value > o.m_value; }
    bool operator<=(const Pressure &o) const { return m_value <= o.m_value; }
    bool operator<(const Pressure &o) const { return m_value < o.m_value; }
    Pressure operator+(const Pressure &o) const { return Pressure(m_value + o.m_value); }
    Pressure operator-(const Pressure &o) const { return Pressure(m_value - o.m_value); }
    Pressure operator*(double k) const { return Pressure(m_value * k); }
    // Divides by a plain number and stays a pressure; a divisor near zero gives 0 Pa.
    Pressure operator/(double d) const { return Pressure(detail::guardedDivide(m_value, d)); }
    Pressure &operator+=(const Pressure &o) { m_value += o.m_value; return *this; }
    Pressure &operator-=(const Pressure &o) { m_value -= o.m_value; return *this; }
    Pressure &operator*=(double k) { m_value *= k; return *this; }

private:
    double m_value = 0.0;
};

class Volume
{
public:
    Volume() = default;
    explicit Volume(double cubicMeters) : m_value(cubicMeters) {}
    static Volume fromCubicCentimeters(double cm3) { return Volume(cm3 * 1e-6); }
    static Volume fromCubicMillimeters(double mm3) { return Volume(mm3 * 1e-9); }
    static Volume fromDiameterAndHeight(const Length &diameter, const Length &height)
    {
        // Volume of a cylinder, base area times height: 50 mm across and 100 mm high gives about
        // 196.35 cubic centimeters.
        return Volume(Area::fromDiameter(diameter).value() * height.toMeters());
    }
    // Marks a volume that is not known. Sums and differences with it stay invalid, so isValid()
    // can be asked once at the end of a calculation.
    static Volume invalid() { return Volume(detail::nan()); }
    double value() const { return m_value; }
    double toCubicMeters() const { return m_value; }
    double toCubicCentimeters() const { return m_value * 1e6; }
    double toCubicMillimeters() const { return m_value * 1e9; }
    // The guard sees cubic meters, where small volumes are very small numbers: a divisor below
    // 0.01 cubic centimeters, which is 1e-8, gives 0.
    double ratio(const Volume &other) const { return detail::guardedDivide(m_value, other.m_value); }
    double operator/(const Volume &other) const { return ratio(other); }
    bool isValid() const { return detail::isNotNan(m_value); }
    Volume operator+(const Volume &o) const { return Volume(m_value + o.m_value); }
    Volume operator-(const Volume &o) const { return Volume(m_value - o.m_value); }
    Volume operator-() const { return Volume(-m_value); }

private:
    double m_value = 0.0;
};

class Speed
{
public:
    Speed() = default;
    explicit Speed(double metersPerSecond) : m_value(metersPerSecond) {}
    // Millimeters to meters, then minutes to seconds: 6 mm/min becomes 0.0001 m/s, which
    // toMicrometersPerSecond() returns as about 100.
    static Speed fromMillimetersPerMinute(double mmPerMin) { return Speed(mmPerMin * 0.001 / 60.0); }
    double value() const { return m_value; }
    double toMillimetersPerMinute() const { return m_value * 1000.0 * 60.0; }
    double toMillimetersPerSecond() const { return m_value * 1000.0; }
    double toMicrometersPerSecond() const { return m_value * 1e6; }
    // Exact comparison: two speeds reached by different arithmetic can differ in the last bit and
    // then count as unequal.
    bool operator==(const Speed &o) const { return m_value == o.m_value; }
    bool operator!=(const Speed &o) const { return m_value != o.m_value; }
    bool operator>=(const Speed &o) const { return m_value >= o.m_value; }
    bool operator>(const Speed &o) const { return m_value > o.m_value; }
    bool operator<=(const Speed &o) const { return m_value <= o.m_value; }
    // The sign carries the direction, so this reverses the movement at the same rate.
    Speed operator-() const { return Speed(-m_value); }
    Speed operator/(double d) const { return Speed(detail::guardedDivide(m_value, d)); }

private:
    double m_value = 0.0;
};

class Density
{
public:
    Density() = default;
    explicit Density(double kgPerCubicMeter) : m_value(kgPerCubicMeter) {}
    // 1 g per cubic centimeter is 1000 kg per cubic meter, so 2.7 becomes 2700.
    static Density fromGramsPerCubicCentimeter(double g) { return Density(g * 1e3); }
    double value() const { return m_value; }
    double toKilogramsPerCubicMeter() const { return m_value; }
    bool isValid() const { return detail::isNotNan(m_value); }

private:
    double m_value = 0.0;
};

// Durations shown as hours, minutes and seconds.
class TimeInterval
{
public:
    TimeInterval() = default;
    explicit TimeInterval(double seconds) : m_value(seconds) {}
    static TimeInterval fromHoursMinutesSeconds(double h, double m, double s)
    {
        // The parts are summed without a range check, so 25 h and 90 min are accepted and give
        // 95400 s.
        return TimeInterval(h * 3600.0 + m * 60.0 + s);
    }
    // Reads what toString() and toTotalHoursString() write. A text with too few pieces gives zero,
    // not an invalid value, and a piece that is no number counts as 0.
    static TimeInterval fromString(const QString &text);
    double value() const { return m_value; }
    double toSeconds() const { return m_value; }
    double toMilliseconds() const { return m_value * 1000.0; }
    double toMinutes() const { return m_value / 60.0; }
    // The whole duration in hours with its fraction, unlike hoursPart(): 3725 s gives about 1.035
    // here, while the three parts are 1, 2 and 5.
    double toHours() const { return m_value / 3600.0; }
    int hoursPart() const;
    int minutesPart() const;
    int secondsPart() const;
    // The hours wrap at 24, so a duration of a day or more does not survive a round trip through
    // this text.
    QString toString() const;
    // "%1 ч %2 м %3 с" with the whole hours, not wrapped at a day, so that
    // fromString() gives back durations of days (the step texts of the
    // relaxation, compaction and saturation programmes).
    QString toTotalHoursString() const;
    bool operator>=(const TimeInterval &o) const { return m_value >= o.m_value; }
    bool operator<(const TimeInterval &o) const { return m_value < o.m_value; }
    TimeInterval operator+(const TimeInterval &o) const { return TimeInterval(m_value + o.m_value); }
    // May go below zero; nothing clamps the result.
    TimeInterval operator-(const TimeInterval &o) const { return TimeInterval(m_value - o.m_value); }

private:
    double m_value = 0.0;
};

// Durations that may run over days.
class TimeLongInterval
{
public:
    TimeLongInterval() = default;
    explicit TimeLongInterval(double seconds) : m_value(seconds) {}
    static TimeLongInterval fromDaysHoursMinutesSeconds(double d, double h, double m, double s)
    {
        return TimeLongInterval(d * 86400.0 + h * 3600.0 + m * 60.0 + s);
    }
    // Leaves out the seconds; fromMinutes() builds its result through this.
    static TimeLongInterval fromDaysHoursMinutes(double d, double h, double m)
    {
        return TimeLongInterval(d * 86400.0 + h * 3600.0 + m * 60.0);
    }
    static TimeLongInterval fromHoursMinutesSeconds(double h, double m, double s)
    {
        return TimeLongInterval(h * 3600.0 + m * 60.0 + s);
    }
    // Counts whole minutes only, so seconds given as a fraction are lost.
    static TimeLongInterval fromMinutes(double minutes);
    // Accepts the text with days and also the shorter one with hours, minutes and seconds;
    // anything shorter gives zero.
    static TimeLongInterval fromString(const QString &text);
    double value() const { return m_value; }
    double toSeconds() const { return m_value; }
    double toMilliseconds() const { return m_value * 1000.0; }
    double toMinutes() const { return m_value / 60.0; }
    double toHours() const { return m_value / 3600.0; }
    // Does not wrap and keeps the fraction: 216000 s gives 2.5, where daysPart() is 2 and
    // hoursPart() is 12.
    double toDays() const { return m_value / 86400.0; }
    // The day part wraps at 104: the text form is read back by the templates
    // and restore files, which rely on this.
    int daysPart() const;
    int hoursPart() const;
    int minutesPart() const;
    int secondsPart() const;
    // 105 days are written as "01 д" and read back as one day, so use toSeconds() where the full
    // length matters.
    QString toString() const;
    bool operator>=(const TimeLongInterval &o) const { return m_value >= o.m_value; }
    bool operator<=(const TimeLongInterval &o) const { return m_value <= o.m_value; }
    bool operator<(const TimeLongInterval &o) const { return m_value < o.m_value; }
    TimeLongInterval operator-(const TimeLongInterval &o) const { return TimeLongInterval(m_value - o.m_value); }

private:
    double m_value = 0.0;
};


// Registers the types with the meta-type system for queued connections,
// QVariant and signal spies. Safe to call more than once.
void registerMetaTypes();

} // namespace Measurements

// The macro specializes a Qt template and so must stand outside the namespace, with qualified
// names. A new quantity needs a line here before registerMetaTypes() can register it.
Q_DECLARE_METATYPE(Measurements::Pressure)
Q_DECLARE_METATYPE(Measurements::Length)
Q_DECLARE_METATYPE(Measurements::Volume)
Q_DECLARE_METATYPE(Measurements::Force)
Q_DECLARE_METATYPE(Measurements::Speed)
Q_DECLARE_METATYPE(Measurements::TimeInterval)
Q_DECLARE_METATYPE(Measurements::TimeLongInterval)
Q_DECLARE_METATYPE(Measurements::Area)
Q_DECLARE_METATYPE(Measurements::Density)
