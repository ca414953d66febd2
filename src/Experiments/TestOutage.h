#pragma once

// A time the program was away from a running test (killed, the computer
// off) until the test was resumed, in minutes of the test's time: the last
// moment its files knew, and the moment the resumed run's clock went on at.
// The data file has no rows between them: its curves break there.

#include <QVector>

struct TestOutage
{
    double from = 0.0;
    double to = 0.0;
};

using TestOutages = QVector<TestOutage>;
