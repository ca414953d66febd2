/*
 * Splits durations into days, hours, minutes and seconds, writes them as text and reads that text
 * back. A part is the value divided by its unit, cut toward zero and reduced by a modulus. The
 * readers split at single spaces and take the numbers at even positions, so the writers must keep
 * number and unit word alternating.
 */
#include "Measurements.h"

#include <QStringList>
#include <cmath>

namespace Measurements {

namespace {

// int(x) truncating toward zero; out-of-range values saturate instead of
// invoking undefined behaviour.
long long truncated(double x)
{
    // Only NaN differs from itself; it counts as 0.
    if (!(x == x))
        return 0;
    // A long long ends near 9.223e18, so the cast below stays in range.
    if (x >= 9.2e18)
        return 9200000000000000000LL;
    if (x <= -9.2e18)
        return -9200000000000000000LL;
    return static_cast<long long>(x);
}

int part(double quotient, int modulus)
{
    // The remainder is taken in 64 bits before narrowing and keeps the sign: -90 s gives -1 minute
    // and -30 seconds.
    return static_cast<int>(truncated(quotient) % modulus);
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

int intPart(const QStringList &parts, int i)
{
    return parts.at(i).toInt(); // not a number: 0
}

} // namespace

Length Area::diameter() const
{
    // Solves area = Pi * r * r for the diameter; a negative area gives NaN.
    return Length::fromMeters(2.0 * std::sqrt(m_value / Pi));
}

// Whole days drop out: 90000 s, which is 25 h, gives 1.
int TimeInterval::hoursPart() const { return part(m_value / 3600.0, 24); }
int TimeInterval::minutesPart() const { return part(m_value / 60.0, 60); }
int TimeInterval::secondsPart() const { return part(m_value, 60); }

QString TimeInterval::toString() const
{
    return QStringLiteral("%1 ч %2 м %3 с")
        .arg(twoDigits(hoursPart()), twoDigits(minutesPart()), twoDigits(secondsPart()));
}

QString TimeInterval::toTotalHoursString() const
{
    // NaN, infinity and magnitudes from 9e15 up are written as zero. 90061 s gives "25 ч 01 м 01
    // с".
    const long long whole = std::isfinite(m_value) && std::fabs(m_value) < 9e15 ? static_cast<long long>(m_value) : 0;
    auto digits = [](long long value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1 ч %2 м %3 с").arg(digits(whole / 3600), digits(whole / 60 % 60), digits(whole % 60));
}

TimeInterval TimeInterval::fromString(const QString &text)
{
    // "01 ч 02 м 03 с" gives six pieces with the numbers at 0, 2 and 4. Empty pieces are kept, so
    // a doubled space shifts the positions.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() > 5)
        return fromHoursMinutesSeconds(intPart(parts, 0), intPart(parts, 2), intPart(parts, 4));
    return TimeInterval(0.0);
}

int TimeLongInterval::daysPart() const { return part(m_value / 86400.0, 104); }
int TimeLongInterval::hoursPart() const { return part(m_value / 3600.0, 24); }
int TimeLongInterval::minutesPart() const { return part(m_value / 60.0, 60); }
int TimeLongInterval::secondsPart() const { return part(m_value, 60); }

QString TimeLongInterval::toString() const
{
    // The last letter is a Latin "c": the stored text form depends on it.
    return QStringLiteral("%1 д %2 ч %3 м %4 c")
        .arg(twoDigits(daysPart()), twoDigits(hoursPart()), twoDigits(minutesPart()),
             twoDigits(secondsPart()));
}

TimeLongInterval TimeLongInterval::fromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // The form with days has eight pieces and would also pass the test for more than five, so it
    // is tried first.
    if (parts.size() > 7)
        return fromDaysHoursMinutesSeconds(intPart(parts, 0), intPart(parts, 2), intPart(parts, 4),
                                           intPart(parts, 6));
    if (parts.size() > 5)
        return fromHoursMinutesSeconds(intPart(parts, 0), intPart(parts, 2), intPart(parts, 4));
    return TimeLongInterval(0.0);
}

TimeLongInterval TimeLongInterval::fromMinutes(double minutes)
{
    // Fractions of a minute are dropped: 1505.7 gives 1 day and a rest of 65, hence 1 h 5 min, or
    // 90300 s in all.
    const long long days = truncated(minutes / 1440.0);
    const long long rest = truncated(minutes) % 1440;
    const long long hours = rest / 60;
    const long long mins = rest % 60;
    return fromDaysHoursMinutes(double(days), double(hours), double(mins));
}

void registerMetaTypes()
{
    qRegisterMetaType<Pressure>("Measurements::Pressure");
    qRegisterMetaType<Length>("Measurements::Length");
    qRegisterMetaType<Volume>("Measurements::Volume");
    qRegisterMetaType<Force>("Measurements::Force");
    qRegisterMetaType<Speed>("Measurements::Speed");
    qRegisterMetaType<TimeInterval>("Measurements::TimeInterval");
    qRegisterMetaType<TimeLongInterval>("Measurements::TimeLongInterval");
    qRegisterMetaType<Area>("Measurements::Area");
    qRegisterMetaType<Density>("Measurements::Density");
}

} // namespace Measurements
