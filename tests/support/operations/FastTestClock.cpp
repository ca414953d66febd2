/*
 * Multiplies elapsed real time by the rate and installs the result in TestClock as date and as
 * milliseconds. The installed sources capture this object, so the destructor must clear them.
 */
#include "FastTestClock.h"

#include "TestClock.h"

FastTestClock::FastTestClock(double rate)
    : m_start(QDateTime::currentDateTime())
    , m_rate(rate)
{
    install();
}

FastTestClock::FastTestClock(double rate, const QDateTime &origin)
    : m_start(origin)
    , m_realBeforeMs(origin.msecsTo(QDateTime::currentDateTime()))
    , m_rate(rate)
{
    install();
}

QDateTime FastTestClock::testTime(double rate, const QDateTime &origin, const QDateTime &real)
{
    // At rate 60 and origin 10:00, a real 10:01 gives 11:00.
    return origin.addMSecs(qint64(double(origin.msecsTo(real)) * rate));
}

void FastTestClock::install()
{
    m_real.start();
    const auto testMs = [this] {
        return qint64((double(m_realBeforeMs) + double(m_real.nsecsElapsed()) / 1e6) * m_rate);
    };
    TestClock::setSources([this, testMs] { return m_start.addMSecs(testMs()); }, testMs, m_rate);
}

FastTestClock::~FastTestClock()
{
    TestClock::setSources({}, {});
}
