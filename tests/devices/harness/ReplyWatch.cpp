/*
 * Copies a reply's result into a shared record when finished() comes, so the caller can read it
 * without touching the reply again.
 */
#include "ReplyWatch.h"

std::shared_ptr<ReplyOutcome> watchReply(MinibusReply *reply, std::function<void()> then)
{
    auto outcome = std::make_shared<ReplyOutcome>();
    outcome->id = reply->id();
    QObject::connect(reply, &MinibusReply::finished, reply, [outcome, reply, then] {
        ++outcome->finishedCount;
        outcome->error = reply->error();
        outcome->unit = reply->dataUnit();
        if (then)
            then();
    });
    return outcome;
}
