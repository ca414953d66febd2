#pragma once

// What the panel runners share for a consolidating step that a test kills and
// resumes: the fast test clock every run is given the same origin of, the
// "Консолидация" tab's results as the operator reads them after every
// reading, and the operator's clicks at moments of the test's time.
//   --rate R --clock-origin MS  the test time runs R times faster than real
//                               time from MS (milliseconds since the epoch)
//   --static-kpa P,...          the consolidating steps, kPa, each ended by the operator
//   --next-at MIN               the operator asks for the next step at MIN minutes of the test's time
//   --stop-at MIN               the operator stops the test at MIN minutes of its time
//   --from-step N               those times count from the begin of step N, as this run
//                               announces it, instead of the test's start: the operator
//                               times the step he watches, however long the run took to
//                               come to it
//   --stall-in-step MS          the program stands still MS real milliseconds as step N
//                               begins, in the runner's receiver of the step change (its
//                               target is still to go to the board; the panel's receivers
//                               connected before it have taken the step's start) ...
//   --stall-after-target MS     ... or just after its target was given: a machine too busy
//                               for it, at a moment a signal cannot hit reliably

#include "ExperimentData.h"
#include "FastTestClock.h"
#include "Meth1OnlineWidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QtNumeric>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace ConsolidationRun {

inline double option(const QStringList &args, const char *name, double fallback)
{
    const int at = args.indexOf(QLatin1String(name));
    return at > 0 && at + 1 < args.size() ? args.at(at + 1).toDouble() : fallback;
}

// The fast clock of --rate and --clock-origin; none without --rate.
inline std::unique_ptr<FastTestClock> testClock(const QStringList &args)
{
    if (!args.contains(QStringLiteral("--rate")))
        return nullptr;
    return std::make_unique<FastTestClock>(
        option(args, "--rate", 1.0), QDateTime::fromMSecsSinceEpoch(qint64(option(args, "--clock-origin", 0.0))));
}

// The step pressures of --static-kpa (kPa); empty without it.
inline QStringList staticPressures(const QStringList &args)
{
    const int at = args.indexOf(QStringLiteral("--static-kpa"));
    return at > 0 && at + 1 < args.size() ? args.at(at + 1).split(QLatin1Char(',')) : QStringList();
}

// The step of --from-step; -1 without it.
inline int operatorStep()
{
    static const int step = int(option(QCoreApplication::arguments(), "--from-step", -1.0));
    return step;
}

// The test's time (minutes) the operator's times count from: 0, or with
// --from-step the begin of that step in this run (NaN until it begins).
inline double &operatorOrigin()
{
    static double origin = operatorStep() < 0 ? 0.0 : qQNaN();
    return origin;
}

// A step began at `minutes` of the test's time: the operator's times of
// --from-step count from the first begin of theirs.
inline void stepBegan(int step, double minutes)
{
    if (step == operatorStep() && !std::isfinite(operatorOrigin()))
        operatorOrigin() = minutes;
}

// Whether the operator's moment `at` (minutes, as --next-at and --stop-at
// give it) has come at `minutes` of the test's time; never for a negative
// `at`.
inline bool operatorDue(double at, double minutes)
{
    return at >= 0.0 && std::isfinite(operatorOrigin()) && minutes >= operatorOrigin() + at;
}

// What a step's begin does of --stall-in-step and --stall-after-target,
// connected to the loading's step change.
inline std::function<void(int)> stallHook(const QStringList &args)
{
    const int inStep = int(option(args, "--stall-in-step", 0.0));
    const int afterTarget = int(option(args, "--stall-after-target", 0.0));
    auto stalled = std::make_shared<bool>(inStep <= 0 && afterTarget <= 0);
    return [=](int step) {
        if (*stalled || step != operatorStep())
            return;
        *stalled = true;
        if (inStep > 0)
            QThread::msleep(ulong(inStep));
        if (afterTarget > 0)
            QTimer::singleShot(0, [afterTarget] { QThread::msleep(ulong(afterTarget)); });
    };
}

// "step N at T" (T: the test's time, minutes) as a step of the loading begins.
inline void announceStep(int step, double minutes)
{
    stepBegan(step, minutes);
    std::printf("step %d at %.4f\n", step, minutes);
    std::fflush(stdout);
}

// The results of the "Консолидация" tab whose form is under `panel` (the
// first one: a double panel's first frame), written "cons step N t90 X cv Y
// at T" whenever they change after a reading of `series` (N: the step that
// runs, X and Y as shown, T: the test's time).
inline void reportResults(QWidget *panel, ExperimentData *series, std::function<int()> step,
                          std::function<double()> minutes)
{
    auto *results = panel->findChild<Meth1OnlineWidget *>();
    if (!results || !series)
        return;
    auto *t90 = results->findChild<QLabel *>(QStringLiteral("lblValResult_t90"));
    auto *cv = results->findChild<QLabel *>(QStringLiteral("lblValResult_cv"));
    auto shown = std::make_shared<QString>();
    QObject::connect(series, &ExperimentData::pointInserted, panel, [=] {
        const QString text = QStringLiteral("step %1 t90 %2 cv %3").arg(step()).arg(t90->text(), cv->text());
        if (text == *shown)
            return;
        *shown = text;
        std::printf("cons %s at %.4f\n", qPrintable(text), minutes());
        std::fflush(stdout);
    });
}

// The operator's click on `button` once the test's time has come to `at`
// minutes (operatorDue) and the button is offered (a resumed test offers it
// once it runs again); nothing for a negative `at`.
inline void clickAt(QPushButton *button, double at, std::function<double()> minutes)
{
    if (at < 0.0 || !button)
        return;
    auto *waiting = new QTimer(button);
    QObject::connect(waiting, &QTimer::timeout, button, [waiting, button, minutes, at] {
        if (!operatorDue(at, minutes()) || !button->isEnabled())
            return;
        waiting->stop();
        button->click();
    });
    waiting->start(100);
}

// The operator's next step (--next-at) and stop (--stop-at) on the run
// buttons under `buttons`.
inline void clickNextAndStop(QWidget *buttons, const QStringList &args, std::function<double()> minutes)
{
    clickAt(buttons->findChild<QPushButton *>(QStringLiteral("btnMiddleNext")), option(args, "--next-at", -1.0),
            minutes);
    clickAt(buttons->findChild<QPushButton *>(QStringLiteral("btnRightStop")), option(args, "--stop-at", -1.0),
            minutes);
}

} // namespace ConsolidationRun
