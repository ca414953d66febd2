/*
 * Steers a drive's speed so that the stress on a specimen rises at a set rate. start() sets the
 * target and clears the state, then each onScan() adds a sample to the window, with travel summed
 * from the speeds given, and corrects the speed from the window's rise and travel. Scans must come
 * in rising time, and interrupt() belongs after a halt, or the standing time would count as
 * travel.
 */
#include "LoadingRateRegulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Measurements;

void LoadingRateRegulator::start(Pressure ratePerSecond, Speed speed, Limits limits)
{
    m_targetKpaPerSecond = ratePerSecond.toKilopascals();
    m_limits = limits;
    m_speed = clamped(speed);
    m_window.clear();
    m_baselineKnown = false;
    m_responding = false;
    m_measuredRate = std::numeric_limits<double>::quiet_NaN();
}

void LoadingRateRegulator::interrupt()
{
    m_window.clear();
}

// A highest limit of zero or less means no upper bound. The lowest limit is applied last, so it
// wins if the two conflict.
Speed LoadingRateRegulator::clamped(Speed speed) const
{
    double mmPerMin = speed.toMillimetersPerMinute();
    const double highest = m_limits.highest.toMillimetersPerMinute();
    if (highest > 0.0)
        mmPerMin = std::min(mmPerMin, highest);
    mmPerMin = std::max(mmPerMin, m_limits.lowest.toMillimetersPerMinute());
    return Speed::fromMillimetersPerMinute(mmPerMin);
}

Speed LoadingRateRegulator::onScan(double seconds, double stressKpa)
{
    if (!std::isfinite(seconds) || !std::isfinite(stressKpa))
        return m_speed;
    double travelMm = 0.0;
    if (!m_window.empty()) {
        const Sample &last = m_window.back();
        if (!(seconds > last.seconds))
            return m_speed;
        travelMm = last.travelMm + m_speed.toMillimetersPerSecond() * (seconds - last.seconds);
    }
    m_window.push_back({seconds, stressKpa, travelMm});
    // One sample more than the scans, because five samples span four intervals.
    while (int(m_window.size()) > WindowScans + 1)
        m_window.pop_front();

    if (!m_responding) {
        if (!m_baselineKnown) {
            m_baselineKpa = stressKpa;
            m_baselineKnown = true;
        }
        // The window begins where the specimen answers: the travel before
        // it says nothing of the specimen.
        m_window.erase(m_window.begin(), m_window.end() - 1);
        m_window.back().travelMm = 0.0;
        m_responding = stressKpa - m_baselineKpa >= ResponseKpa;
        return m_speed;
    }
    if (int(m_window.size()) < LeastScans + 1)
        return m_speed;

    const Sample &first = m_window.front();
    const Sample &last = m_window.back();
    const double rise = last.stressKpa - first.stressKpa;
    const double travel = last.travelMm - first.travelMm;
    m_measuredRate = rise / (last.seconds - first.seconds);
    if (rise < ResponseKpa || !(travel > 0.0) || !(m_targetKpaPerSecond > 0.0))
        return m_speed;
    // The speed that brings the set rate on what the window saw.
    const double wanted = m_targetKpaPerSecond * travel / rise;
    // A current speed of zero makes this infinite, and the check below then holds the speed.
    const double ratio = wanted / m_speed.toMillimetersPerSecond();
    if (!std::isfinite(ratio) || !(ratio > 0.0))
        return m_speed;
    // With a Gain of 0.5 the step is the square root of the ratio: a ratio of 2 gives about 1.41,
    // while 4 gives 2 and is cut to 1.5.
    const double step = std::clamp(std::pow(ratio, Gain), 1.0 / MaxStepFactor, MaxStepFactor);
    m_speed = clamped(Speed::fromMillimetersPerMinute(m_speed.toMillimetersPerMinute() * step));
    return m_speed;
}
