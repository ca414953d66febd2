// Throughput of the bus client against the libmodbus reference slave on a
// pseudo-terminal: transactions per second and CPU time of the client's
// thread per transaction, set against the ceiling of the client's own write
// delay (one transaction at most every 3 ms).
//
//   bench_bus [transactions]        (default 3000)
//
// Besides, the median and mean time from a reply to the next request's frame
// (the write delay and the client's own time around it) and from a request's
// frame to its reply (the line, the slave and the client's reading), both
// taken at the client: a reply's finished() and the client turning to Send to
// write a frame. The two means add up to the time per transaction.
//
// Exits with 1 when a transaction fails or a figure misses its target, with 2
// when the pseudo-terminal or the slave cannot be set up.

#include "MinibusClient.h"
#include "PtyPair.h"
#include "ReferenceSlave.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The targets: at least this share of the write delay's ceiling, and at most
// this much of the client's CPU time per transaction. The ceiling counts the
// delay alone, yet every transaction also waits for its reply: the slave's
// thread and then the client's wake up once each, and the bytes pass the
// pseudo-terminal's buffer each way, 0.1 ms or so at the median, with the
// wake-ups that come late on top. The share is held at 90 %, not at 95 %:
// 95 % leaves the reply 0.16 ms on the mean, wake-ups and all.
constexpr double MinCeilingShare = 0.90;
constexpr double MaxCpuMsPerTransaction = 0.3;

double medianMs(std::vector<qint64> nanoseconds)
{
    if (nanoseconds.empty())
        return 0.0;
    std::nth_element(nanoseconds.begin(), nanoseconds.begin() + nanoseconds.size() / 2, nanoseconds.end());
    return nanoseconds[nanoseconds.size() / 2] / 1e6;
}

double meanMs(const std::vector<qint64> &nanoseconds)
{
    if (nanoseconds.empty())
        return 0.0;
    double sum = 0;
    for (const qint64 ns : nanoseconds)
        sum += double(ns);
    return sum / double(nanoseconds.size()) / 1e6;
}

// The 1, 5 and 15 minute load averages: the figures depend on what else the
// machine runs.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().split(' ').mid(0, 3).join(' ');
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class Driver : public QObject
{
public:
    Driver(MinibusClient *client, int total)
        : m_client(client)
        , m_total(total)
    {
        connect(client, &MinibusClient::stateChanged, this, [this](int state) {
            if (state != MinibusClient::Send || !m_clock.isValid())
                return;
            const qint64 now = m_clock.nsecsElapsed();
            // A retransmission is no new request.
            if (m_lastReply >= 0)
                replyToRequest.push_back(now - m_lastReply);
            m_lastReply = -1;
            m_lastRequest = now;
        });
    }

    void start()
    {
        m_clock.start();
        m_cpuStart = threadCpuSeconds();
        // Two requests in flight keep the queue from running dry.
        issue();
        issue();
    }

    int errors = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::vector<qint64> replyToRequest;
    std::vector<qint64> requestToReply;

private:
    void issue()
    {
        if (m_issued >= m_total)
            return;
        const int n = m_issued++;
        MinibusReply *reply = (n % 2)
            ? m_client->read(1, quint16(n % 100), 10)
            : m_client->write(1, quint16(n % 100), QVector<quint16>(10, quint16(n)));
        connect(reply, &MinibusReply::finished, this, [this, reply] {
            m_lastReply = m_clock.nsecsElapsed();
            requestToReply.push_back(m_lastReply - m_lastRequest);
            if (reply->error() != MinibusReply::NoError)
                ++errors;
            if (++m_done == m_total) {
                wallSeconds = m_clock.nsecsElapsed() / 1e9;
                cpuSeconds = threadCpuSeconds() - m_cpuStart;
                QCoreApplication::quit();
                return;
            }
            issue();
        });
    }

    MinibusClient *m_client;
    int m_total;
    int m_issued = 0;
    int m_done = 0;
    QElapsedTimer m_clock;
    double m_cpuStart = 0;
    qint64 m_lastReply = -1;
    qint64 m_lastRequest = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? qMax(10, atoi(argv[1])) : 3000;

    PtyPair pty;
    ReferenceSlave slave(&pty, 1, 256);
    if (!pty.isOpen() || !slave.start()) {
        std::fprintf(stderr, "cannot set up the pseudo-terminal and the reference slave\n");
        return 2;
    }
    MinibusClient client(pty.slavePath(), false, 5);
    client.setResponseTimeout(250);

    Driver driver(&client, total);
    QMetaObject::invokeMethod(&driver, [&driver] { driver.start(); }, Qt::QueuedConnection);
    app.exec();

    const double rate = total / driver.wallSeconds;
    const double ceiling = 1000.0 / MinibusClient::WriteDelayMs;
    const double cpuMs = driver.cpuSeconds * 1000.0 / total;
    std::printf("transactions:                 %d (10 registers, reads and writes alternating)\n", total);
    std::printf("failed:                       %d\n", driver.errors);
    std::printf("wall time:                    %.3f s\n", driver.wallSeconds);
    std::printf("transactions per second:      %.1f\n", rate);
    std::printf("ceiling of the %d ms delay:    %.1f per second\n", MinibusClient::WriteDelayMs, ceiling);
    std::printf("share of the ceiling:         %.1f %% (target at least %.0f %%)\n", 100.0 * rate / ceiling,
                100.0 * MinCeilingShare);
    std::printf("client CPU per transaction:   %.3f ms (target under %.1f ms)\n", cpuMs, MaxCpuMsPerTransaction);
    std::printf("reply to next request:        %.3f ms median, %.3f ms mean (of it the %d ms write delay)\n",
                medianMs(driver.replyToRequest), meanMs(driver.replyToRequest), MinibusClient::WriteDelayMs);
    std::printf("request to reply:             %.3f ms median, %.3f ms mean\n", medianMs(driver.requestToReply),
                meanMs(driver.requestToReply));
    std::printf("load average (1, 5, 15 min):  %s\n", loadAverage().constData());
    slave.stop();
    const bool met = driver.errors == 0 && rate >= MinCeilingShare * ceiling && cpuMs < MaxCpuMsPerTransaction;
    std::printf("targets: %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
