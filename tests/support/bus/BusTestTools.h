#pragma once

#include "MinibusReply.h"

#include <functional>
#include <memory>

// What a bus reply reported, kept beyond the reply's life (the client
// releases a reply once the next request is taken).
struct ReplyOutcome
{
    int finishedCount = 0;
    int error = -1;
    MinibusDataUnit unit;
    qint64 id = -1;
    bool finished() const { return finishedCount > 0; }
};

// Records every finished() of the reply; then calls then(), if given, inside
// the finished() handler as an owner would.
std::shared_ptr<ReplyOutcome> watchReply(MinibusReply *reply, std::function<void()> then = {});

// Runs the event loop until the condition holds; false when it did not hold
// within the time (generous by default: the tests run on loaded machines).
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);
