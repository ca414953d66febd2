#pragma once

// The time arithmetic of a resumed test. A restore file stores the test's
// elapsed time (TimeReal) and the begin of the running step only at step
// changes and now and then (a record rewritten for a unit's marks, one
// written while the data file could not be), while the data file gains a row
// at every scan: the last data row is the moment the recording stopped.

#include "Measurements.h"

#include <QDateTime>
#include <QString>

namespace ResumeTime {

// The time column of the last whole row of a data file, minutes; NaN when the
// file does not open or has no whole row (a row cut by a crash is not whole).
double lastDataRowTime(const QString &path);

// The time column of the first whole row of a data file written in the step
// of that number (its third column), minutes; NaN when there is none.
double firstStepRowTime(const QString &path, int step);

// The data file of a test: its protocol name in the data folder.
QString dataFilePath(const QString &protocolName);

// The moment the test resumes from, minutes: the last whole row of the data
// file, or TimeReal when the file has none.
double resumedTime(double timeReal, const QString &dataFile);

// The minutes the test went unrecorded until `now`: since the last change of
// the file that knows the moment resumedTime() gives (the data file, written
// with its last whole row, else the restore file; full paths). None when
// that file is gone or changed after `now`. The specimen stayed under its
// load meanwhile: the outage counts in the test's time and its steps.
double outage(const QString &dataFile, const QString &restoreFile, const QDateTime &now);

// An outage's length for the operator: "1 ч 5 мин 3 с", "2 мин 0 с", "40 с".
QString lengthText(double minutes);

// Minutes spent in the running step by `now`; none for a step that had not
// begun (a begin of -1) and never less than none.
double stepTimeSpent(double now, double stepBeginTime);

// The minutes from the start its name gives to the last change of a restore
// file (full path): the elapsed time of a record that carries none. NaN when
// the name has no start or the file is gone.
double minutesByFile(const QString &restorePath);

// What is left of a step of `durationMinutes` after `spentMinutes`, never
// below 0 (a spent step ends at once).
double remaining(double durationMinutes, double spentMinutes);

// What is left of a step's duration after `spentMinutes`, to the second
// (never below 0): the step's table keeps that duration for the resumed run.
Measurements::TimeLongInterval remainingDuration(const Measurements::TimeLongInterval &duration,
                                                 double spentMinutes);
// The same for a step of the shorter kind of duration.
Measurements::TimeInterval remainingInterval(const Measurements::TimeInterval &duration, double spentMinutes);

// The begin of the running step, minutes of the test's time. A resumed
// test takes its step up again with the begin its record names (keep()):
// the first announcement of that step keeps it, so the step's start stays
// where the step began through any number of resumes; every other step
// begins when it is announced.
class StepBegin
{
public:
    void keep(int step, double beginMinutes);
    // The begin of `step`, announced at `nowMinutes`.
    double take(int step, double nowMinutes);

private:
    int m_step = -1;
    double m_begin = -1.0;
};

// A step number the restore file may name: inside a table of `stepCount`
// steps. Anything else is a restore error.
bool stepInTable(int step, int stepCount);

} // namespace ResumeTime
