/*
 * Copies what a bus reply reports into a shared outcome, and runs the event loop until a test's
 * condition holds.
 */
#include "BusTestTools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

std::shared_ptr<ReplyOutcome> watchReply(MinibusReply *reply, std::function<void()> then)
{
    auto outcome = std::make_shared<ReplyOutcome>();
    outcome->id = reply->id();
    QObject::connect(reply, &MinibusReply::finished, reply, [outcome, reply, then] {
        // Filled in before then() runs, so the callback can already read it.
        ++outcome->finishedCount;
        outcome->error = reply->error();
        outcome->unit = reply->dataUnit();
        if (then)
            then();
    });
    return outcome;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // Checked after the condition, which is therefore tested even with a timeout of 0.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}
