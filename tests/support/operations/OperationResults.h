#pragma once

class QSignalSpy;

// The result type of one finished() emission an operation's spy caught (the
// OperationResult its first argument carries); -1 when the spy holds no
// emission of that index.
int resultType(const QSignalSpy &finished, int index = 0);
