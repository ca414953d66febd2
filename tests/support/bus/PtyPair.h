#pragma once

#include <QString>

// A pseudo-terminal pair standing in for one serial line. The client opens
// slavePath() as a real serial port; a test slave works on masterFd(). The
// pair keeps its own descriptor of the slave side, so the line stays up while
// the client closes and reopens its port. Closing the master side is the
// device vanishing: the client's port then fails with an I/O error.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    void closeMaster();
    // Writes all bytes to the master side (the slave's transmission).
    bool writeMaster(const QByteArray &bytes);

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
