#pragma once

// Consolidation curves with known answers: Terzaghi's one-dimensional
// consolidation under a loading step, with an immediate settlement and a
// secondary compression after the end of the primary one,
//
//   eps(t) = eps0 + epsI + delta·U(cv·t/h²) + calpha·max(0, log10(t/tp)),
//
// or, for a load that rises linearly over rampMinutes from t = 0, the same
// sum of the responses to its small increments (the immediate settlement
// follows the load, the primary one is U averaged over the ramp); and, for
// a start that is not ideal, a fast initial component
// fastShare·delta·(1 − exp(−t/fastTau)) on top; a real specimen's primary
// consolidation drawn out at its end, a slow part of it (slowShare of delta)
// with a t90 slowFactor times the step's.
//
// sampled at whole seconds as a series' duration gives them, up to about
// endFactor·t90: densely (every second up to 10 min, every 10 s up to 2 h,
// every minute after), as a lab logger reads (every 2 s up to 2 min, 10 s
// up to 30 min, a minute up to 6 h, 5 min after) or as an oedometer
// increment is often logged (every second up to 170 s, a minute up to
// 30 min, an hour after). t in minutes, h in
// cm, cv in cm²/min in the calculation's full-height convention (t90 =
// 0.848·h²/cv; a specimen drained at both ends with a physical coefficient
// c has cv = 4·c).

#include <QVector>

namespace ConsOracle {

enum class Schedule { Dense, Logger, Increment };

// Degree of consolidation at the time factor T.
double degree(double timeFactor);
// The degree of consolidation under a load that rose linearly from 0 to its
// full value over the time factor rampFactor, at the time factor T after the
// ramp began: U averaged over the ramp's increments.
double rampDegree(double timeFactor, double rampFactor);

struct Step
{
    double cv = 0.05;
    double h = 2.0;
    double eps0 = 0.0;       // deformation before the step
    double epsI = 0.0;       // immediate settlement at the load
    double delta = 0.02;     // primary consolidation
    double calpha = 0.001;   // secondary compression per tenfold of time
    double tpFactor = 2.2;   // end of the primary consolidation, in t90
    double endFactor = 20.0; // length of the step, in t90
    double rampMinutes = 0.0; // the load rises linearly over this time
    double fastShare = 0.0;   // a fast initial component, a share of delta
    double fastTau = 0.0;     // its time constant, minutes
    // A slow part of the primary consolidation (a share of delta) whose t90
    // is slowFactor times the step's; the rest follows t90().
    double slowShare = 0.0;
    double slowFactor = 1.0;
    bool zeroPoint = false;  // a point at t = 0 before the immediate settlement
    double noise = 0.0;      // standard deviation of a normal noise
    unsigned seed = 1;
    Schedule schedule = Schedule::Dense;

    double t90() const { return 0.848 * h * h / cv; }
    double t50() const { return 0.197 * h * h / cv; }
    // When the primary consolidation, its slow part included, has reached
    // half its end (a load applied at once); t50() without a slow part.
    double primaryT50() const;
    double tp() const { return tpFactor * t90(); }
    // The deformation without noise; t = 0 gives eps0.
    double eps(double tMin) const;
};

struct Point
{
    qint64 seconds = 0;
    double tMin = 0.0;
    double eps = 0.0;
};

// Whole-second times from the first sample to about endMinutes.
QVector<qint64> sampleSeconds(double endMinutes, bool zeroPoint, Schedule schedule = Schedule::Dense);

QVector<Point> generate(const Step &step);

// An increment as a laboratory logged it: an 18 mm specimen drained at both
// ends that settles 0.44 mm in 23 h, its primary part drawn out at the end (a
// quarter of it ten times slower), with secondaryMm of secondary compression
// per tenfold of time, sampled on the increment's schedule from t = 0.
Step realIncrement(double secondaryMm);

// Steps one after another on one cumulative series: each starts where the
// previous one ended (its last noiseless deformation) and at its last time.
QVector<QVector<Point>> chain(QVector<Step> steps);

} // namespace ConsOracle
