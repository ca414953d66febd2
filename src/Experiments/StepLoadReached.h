#pragma once

#include <cmath>
#include <limits>

// When a step's load arrived, minutes of the test's time, as near as the
// unit's reads tell: reached no later than `at` and no earlier than `from`
// (NaN: at `at`, an instant), applied no later than `appliedBy` (NaN: as
// the step began). ConsProcCalc::setLoadReached times the step from it.
struct LoadArrival
{
    double at = std::numeric_limits<double>::quiet_NaN();
    double from = std::numeric_limits<double>::quiet_NaN();
    double appliedBy = std::numeric_limits<double>::quiet_NaN();

    // An instant known only as the moment it was reached (an older record).
    static LoadArrival instant(double minutes)
    {
        LoadArrival arrival;
        arrival.at = minutes;
        return arrival;
    }
};

// When the running step of a stepped loading reached its load (a frame's
// force, a cell's pressure), in minutes of the test's time: reported once a
// step, the first time the unit holds it. A resumed test keeps the moment
// its step had reached its load before the cut, and the span the reads gave
// it: that step, taken up again, holds it from the start and does not report
// it again.
class StepLoadReached
{
public:
    // Minutes of the test's time; NaN until the running step's load is reached.
    double time() const { return m_arrival.at; }
    // The same with the span around it.
    LoadArrival arrival() const { return m_arrival; }

    // No step yet, nothing kept.
    void reset()
    {
        m_step = -1;
        m_arrival = LoadArrival();
        m_keptStep = -1;
        m_kept = LoadArrival();
    }
    // The step a resumed test takes up again reached its load as `arrival`
    // says before the cut (its `at` NaN: not known, the step reports its
    // load anew).
    void keep(int step, const LoadArrival &arrival)
    {
        m_keptStep = std::isfinite(arrival.at) ? step : -1;
        m_kept = arrival;
        // What a record written before the step is taken up names.
        m_arrival = arrival;
    }
    // A step is taken up: its load not reached yet, unless it is the step kept.
    void stepTaken(int step)
    {
        const bool kept = m_keptStep >= 0 && m_keptStep == step;
        m_step = kept ? step : -1;
        m_arrival = kept ? m_kept : LoadArrival();
        m_keptStep = -1;
    }
    // The unit holds the load of `step` as `arrival` says: true the first
    // time, when the moment is to be reported.
    bool reach(int step, const LoadArrival &arrival)
    {
        if (m_step == step)
            return false;
        m_step = step;
        m_arrival = arrival;
        return true;
    }

private:
    int m_step = -1;
    LoadArrival m_arrival;
    int m_keptStep = -1;
    LoadArrival m_kept;
};
