#include "FastTestClock.h"

#include "TestClock.h"

FastTestClock::FastTestClock(double rate)
    : m_start(QDateTime::currentDateTime())
    , m_rate(rate)
{
    m_real.start();
    const auto testMs = [this] { return qint64(double(m_real.nsecsElapsed()) / 1e6 * m_rate); };
    TestClock::setSources([this, testMs] { return m_start.addMSecs(testMs()); }, testMs, rate);
}

FastTestClock::~FastTestClock()
{
    TestClock::setSources({}, {});
}
