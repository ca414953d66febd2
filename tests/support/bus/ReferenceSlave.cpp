/*
 * Runs a libmodbus slave in a worker thread that sleeps in poll() on both the serial line and a
 * stop pipe. Starting builds the context, register mapping and pipe before the thread; stopping
 * wakes and joins the thread before releasing them. The two counters are atomic because they are
 * read from outside that thread.
 */
#include "ReferenceSlave.h"

#include "PtyPair.h"

#include <modbus/modbus.h>
#include <poll.h>
#include <unistd.h>

ReferenceSlave::ReferenceSlave(PtyPair *pty, int address, int registerCount)
    : m_pty(pty)
    , m_address(address)
    , m_registerCount(registerCount)
{
}

ReferenceSlave::~ReferenceSlave()
{
    stop();
}

bool ReferenceSlave::start()
{
    if (m_thread.joinable() || !m_pty->isOpen())
        return false;
    // The device name is not used: the pseudo-terminal is handed over as
    // the context's descriptor instead of being opened by libmodbus.
    m_context = modbus_new_rtu("/dev/null", 115200, 'E', 8, 1);
    m_mapping = modbus_mapping_new(0, 0, m_registerCount, 0);
    // stop() also cleans up a half-built state, as it skips whatever is still null or -1.
    if (!m_context || !m_mapping || ::pipe(m_stopPipe) != 0) {
        stop();
        return false;
    }
    modbus_set_slave(m_context, m_address);
    modbus_set_socket(m_context, m_pty->masterFd());
    m_thread = std::thread([this] { run(); });
    return true;
}

void ReferenceSlave::stop()
{
    if (m_thread.joinable()) {
        // run() polls without a timeout, so this byte is what wakes it. The join must come before
        // the frees below, since the thread uses the context, mapping and pipe.
        const char stopByte = 1;
        (void)::write(m_stopPipe[1], &stopByte, 1);
        m_thread.join();
    }
    for (int &fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_mapping)
        modbus_mapping_free(m_mapping);
    m_mapping = nullptr;
    // Not modbus_close(): the descriptor belongs to the pseudo-terminal pair.
    if (m_context)
        modbus_free(m_context);
    m_context = nullptr;
}

void ReferenceSlave::run()
{
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        pollfd fds[2] = {{m_pty->masterFd(), POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // A result of 0 means a request to be ignored, such as one for another slave address, and
        // changes neither counter.
        const int length = modbus_receive(m_context, query);
        if (length > 0) {
            if (modbus_reply(m_context, query, length, m_mapping) > 0)
                ++m_served;
            else
                ++m_refused;
        } else if (length < 0) {
            ++m_refused;
            // Drops the unread rest of the bad frame so that it is not taken for the start of the
            // next one.
            modbus_flush(m_context);
        }
    }
}
