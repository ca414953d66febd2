#pragma once

#include <cmath>
#include <limits>

// When the running step of a stepped loading reached its load (a frame's
// force, a cell's pressure), in minutes of the test's time: reported once a
// step, the first time the unit holds it. A resumed test keeps the moment
// its step had reached its load before the cut: that step, taken up again,
// holds it from the start and does not report it again.
class StepLoadReached
{
public:
    // Minutes of the test's time; NaN until the running step's load is reached.
    double time() const { return m_time; }

    // No step yet, nothing kept.
    void reset()
    {
        m_step = -1;
        m_time = nan();
        m_keptStep = -1;
        m_keptTime = nan();
    }
    // The step a resumed test takes up again reached its load at `minutes`
    // before the cut (NaN: not known, the step reports its load anew).
    void keep(int step, double minutes)
    {
        m_keptStep = std::isfinite(minutes) ? step : -1;
        m_keptTime = minutes;
        // What a record written before the step is taken up names.
        m_time = minutes;
    }
    // A step is taken up: its load not reached yet, unless it is the step kept.
    void stepTaken(int step)
    {
        const bool kept = m_keptStep >= 0 && m_keptStep == step;
        m_step = kept ? step : -1;
        m_time = kept ? m_keptTime : nan();
        m_keptStep = -1;
    }
    // The unit holds the load of `step` at `minutes`: true the first time,
    // when the moment is to be reported.
    bool reach(int step, double minutes)
    {
        if (m_step == step)
            return false;
        m_step = step;
        m_time = minutes;
        return true;
    }

private:
    static double nan() { return std::numeric_limits<double>::quiet_NaN(); }

    int m_step = -1;
    double m_time = nan();
    int m_keptStep = -1;
    double m_keptTime = nan();
};
