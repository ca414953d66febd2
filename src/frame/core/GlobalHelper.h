#pragma once

// Static helpers shared across the program's layers.
class GlobalHelper
{
public:
    GlobalHelper() = delete;

    // Debug check of the set commands of all instruments: each set request reports
    // its stages 0 (value write started), 1 (command write started) and 2 (done),
    // 3 for a reply in an unexpected stage. A report that differs from the stage
    // expected next logs "stop": a set command began before the previous one had
    // ended, or a stage was skipped. Only logs; GUI thread only.
    static void traceSetCommandStage(int stage);
    // The stage the check expects next (0 at start).
    static int expectedSetCommandStage();

private:
    static int s_expectedSetCommandStage;
};
