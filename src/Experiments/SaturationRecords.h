#pragma once

// What the two saturation methods of the triaxial saturation stage share: the
// data and summary points they store, the B line fitted to the summary points,
// the test of a settled pore pressure and the pore pressure they leave in the
// set-up object for the deviator loading.

#include "Measurements.h"

#include <QLatin1String>
#include <QString>

#include <optional>

class Logger;
class QObject;
class ProcessVariables;
class Volumeter;

namespace SaturationRecords {

// The cell pressure (kPa) at which the B line starts.
constexpr double LineOriginKpa = 0.1;
// A B above this points to a leaking specimen: the operator is warned.
constexpr double SuspiciousB = 1.1;
// A step's pressure counts as reached within this band (kPa, exclusive).
constexpr double ReachedBandKpa = 3.0;
// The first step waits the poll period and this long after the start.
constexpr int SimpleFirstStepDelayMs = 3000;
constexpr int AdvancedFirstStepDelayMs = 5000;
// The step added when the back-pressure table runs out goes this much higher.
constexpr double AddedStepRiseKpa = 50.0;
// The back-pressure method ends only with the pore pressure at least this high.
constexpr double LeastEndPorePressureKpa = 300.0;
constexpr double DefaultTargetB = 0.95;

// The least-squares line of pore over cell pressure through the last summary
// points, and B, the slope of the line from the origin point to the last cell pressure.
struct BLine
{
    double slope = 0.0;
    double intercept = 0.0;
    double x1 = LineOriginKpa;
    double y1 = 0.0; // the intercept
    double x2 = 0.0; // the last cell pressure of the summary
    double y2 = 0.0; // the line at x2
    double b = 0.0;
};

// The line through the last pointCount summary points; none with fewer
// points, and none when the points give no finite B (equal cell pressures):
// such a B is never shown, plotted or taken as reached.
std::optional<BLine> fitBLine(const Logger &logger, int pointCount);

// Warns of a suspicious B: in the main window's box when the operation sits
// inside the main window, otherwise (a stage run without the window) in the
// experiment's log.
void warnOperator(QObject *operation, Logger &logger, const QString &message);

// Replaces the two points of "BetaCoordinatesX" / "BetaCoordinatesY" with the line's ends.
void plotBLine(Logger &logger, const BLine &line, const QString &trace);

// Whether the pore pressure of "PorePressure" changed by no more than the
// limit over the window before its last point: stabilisationType 0 compares
// the change with the absolute limit, 1 the change relative to the last value
// with the fraction; no earlier point, or another type, is not settled.
bool porePressureSettled(const Logger &logger, int stabilisationType, const Measurements::Pressure &absolute,
                         double relative, const Measurements::TimeInterval &window);

// A data point: the cell and pore pressure, with readAllSensors the seven
// other readings, and a row of the data file in the mode "Saturation".
void storeDataPoint(const ProcessVariables &pv, Logger &logger, bool readAllSensors, int step);
// The cell and the pore pressure of the step's end into the two summary series.
void storeSummaryPoint(const ProcessVariables &pv, Logger &logger);

// Sets a number (kPa) under "experiment" of the set-up object, if there is one.
void writeExperimentValue(ProcessVariables &pv, QLatin1String key, double kilopascals);

// The volumeter's maximum pressure and its controller factor for experiments,
// from its configuration (the defaults without one).
Measurements::Pressure volumeterMaxPressure(const Volumeter *unit);
double volumeterPidScaling(const Volumeter *unit);

// A pressure in kPa for the messages: general format, six significant figures.
QString kilopascals(const Measurements::Pressure &pressure);
QString number(double value);

// A single-shot timer's interval for a step time: whole milliseconds, at
// least 0 and at most what a timer takes.
int timerMs(const Measurements::TimeInterval &interval);

} // namespace SaturationRecords
