#pragma once

#include <atomic>
#include <thread>

class PtyPair;
struct _modbus;
struct _modbus_mapping_t;

// A Modbus RTU slave built on libmodbus, an independent implementation,
// serving holding registers on the master side of a pseudo-terminal from a
// thread of its own. What our client writes must come back from it, so our
// frames and CRC are checked by code we did not write.
class ReferenceSlave
{
public:
    ReferenceSlave(PtyPair *pty, int address = 1, int registerCount = 4096);
    ~ReferenceSlave();
    ReferenceSlave(const ReferenceSlave &) = delete;
    ReferenceSlave &operator=(const ReferenceSlave &) = delete;

    bool start();
    void stop();
    int registerCount() const { return m_registerCount; }
    // Requests answered, and frames refused (bad CRC, malformed).
    int served() const { return m_served.load(); }
    int refused() const { return m_refused.load(); }

private:
    void run();

    PtyPair *m_pty;
    int m_address;
    int m_registerCount;
    _modbus *m_context = nullptr;
    _modbus_mapping_t *m_mapping = nullptr;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_served{0};
    std::atomic<int> m_refused{0};
};
