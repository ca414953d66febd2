#include "HeldSpan.h"

#include "Logger.h"
#include "StepperUnit.h"
#include "TestClock.h"

#include <QDebug>
#include <QElapsedTimer>

HeldSpan HeldSpan::ofHold(const StepperUnit &unit, const QElapsedTimer &sinceTargetGiven, const QString &trace)
{
    const QDateTime held = unit.heldAt();
    HeldSpan span;
    span.at = held.isValid() ? held : TestClock::now();
    const QDateTime from = unit.heldFrom();
    span.from = from.isValid() && from <= span.at ? from : span.at;
    // The board took the target by the read of its answer: read long after
    // the target was given (the program stood still in between, before the
    // target went out or before its answer was read), the load was applied
    // somewhere in that time; read on schedule, as it was given.
    const qint64 answered = unit.sinceTargetAnswered();
    const bool answeredLate = answered >= 0 && sinceTargetGiven.isValid()
                              && sinceTargetGiven.elapsed() - answered > unit.stoodStillMs()
                              && unit.targetAnsweredAt() <= span.at;
    if (answeredLate) {
        qDebug().noquote() << trace
                           << QStringLiteral("the target's answer read %1 ms after the step began")
                                  .arg(sinceTargetGiven.elapsed() - answered);
        span.appliedBy = unit.targetAnsweredAt();
    }
    return span;
}

HeldSpan HeldSpan::instant(const QDateTime &at)
{
    HeldSpan span;
    span.at = at;
    span.from = at;
    return span;
}

LoadArrival HeldSpan::inMinutes(const Logger &logger) const
{
    const auto minutes = [&logger](const QDateTime &t) {
        return t.isValid() ? logger.elapsedTime(t).toMinutes() : std::numeric_limits<double>::quiet_NaN();
    };
    LoadArrival arrival;
    arrival.at = minutes(at);
    // An instant gives no span to keep.
    arrival.from = from.isValid() && from != at ? minutes(from) : arrival.at;
    arrival.appliedBy = minutes(appliedBy);
    return arrival;
}
