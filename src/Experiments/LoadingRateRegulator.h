#pragma once

#include "Measurements.h"

#include <deque>

// Keeps a set stress rate on a specimen that a drive loads at a free speed.
// Each scan hands it the test time and the stress; it measures the stress
// rate over the last WindowScans scans and, from the speeds it gave over the
// same scans, the stress one millimetre of travel brings. The next speed goes
// toward the one that brings the set rate, proportionally but only part of
// the way (Gain, on the ratio) and by at most MaxStepFactor up or down a scan,
// so that the noise of a scan moves it little, and stays within the drive's
// limits. The start speed holds until the stress has risen by ResponseKpa
// since the regulation began (a platen still closing on the specimen, a
// seating); a window over which the stress rose by less than that (a frame
// halted, a specimen past its peak) holds the speed as well. Pure: nothing
// is sent, the caller drives the unit with speed().
class LoadingRateRegulator
{
public:
    static constexpr int WindowScans = 4;
    // A window needs at least this many scans before it is measured.
    static constexpr int LeastScans = 2;
    static constexpr double MaxStepFactor = 1.5;
    static constexpr double Gain = 0.5;
    static constexpr double ResponseKpa = 10.0;

    struct Limits
    {
        Measurements::Speed lowest;
        Measurements::Speed highest;
    };

    // A new regulation toward `ratePerSecond` (a pressure a second), from
    // `speed` (clamped to the limits).
    void start(Measurements::Pressure ratePerSecond, Measurements::Speed speed, Limits limits);
    // One scan at `seconds` of test time with the stress of that moment
    // (kPa); returns the speed to run at from now on. A scan without a
    // finite stress, or not later than the last one, changes nothing.
    Measurements::Speed onScan(double seconds, double stressKpa);
    // The drive stood since the last scan (a halt): the window begins again
    // at the next scan, the speed stays.
    void interrupt();

    Measurements::Speed speed() const { return m_speed; }
    // The stress has risen measurably since the start.
    bool isResponding() const { return m_responding; }
    // The stress rate of the last window measured, kPa/s; NaN before one.
    double measuredRateKpaPerSecond() const { return m_measuredRate; }

private:
    struct Sample
    {
        double seconds;
        double stressKpa;
        double travelMm; // travel at the speeds given, from the window's first scan
    };

    Measurements::Speed clamped(Measurements::Speed speed) const;

    double m_targetKpaPerSecond = 0.0;
    Limits m_limits;
    Measurements::Speed m_speed;
    std::deque<Sample> m_window;
    double m_baselineKpa = 0.0;
    bool m_baselineKnown = false;
    bool m_responding = false;
    double m_measuredRate = 0.0;
};
