#pragma once

#include "MinibusDataUnit.h"
#include "MinibusReply.h"
#include "SetCommandGate.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>

class PreciseDelay;
class thread_dumper;

// The Modbus RTU master of one serial port (115200 baud, 8 data bits, even
// parity, 1 stop bit). Requests are served one at a time in the order they
// were queued; each gets a MinibusReply at once that finishes exactly once.
// Everything runs on the thread of the client's event loop; nothing blocks.
class MinibusClient : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, Schedule = 1, Send = 2, Receive = 3 };

    static constexpr int WriteDelayMs = 3;
    static constexpr int RequestTimeoutMs = 200;
    static constexpr int DefaultResponseTimeoutMs = 500;
    static constexpr int ResendDelayMs = 10;
    static constexpr int LongQueueWarning = 35;

    MinibusClient(QString portName, bool dumpingEnabled, int retryCount, QObject *parent = nullptr);
    ~MinibusClient() override;

    // `tries`: how often the frame is sent before the reply fails; 0 for the
    // client's own count (retryCount()).
    MinibusReply *read(quint8 address, quint16 startRegister, quint16 count, int tries = 0);
    MinibusReply *write(quint8 address, quint16 startRegister, const QVector<quint16> &words, int tries = 0);
    // Queues the request; the reply returned is never null and not finished.
    MinibusReply *enqueueRequest(const MinibusDataUnit &unit, int tries = 0);
    int retryCount() const { return m_retryCount; }

    void setResponseTimeout(int milliseconds) { m_responseTimeout = milliseconds; }
    int responseTimeout() const { return m_responseTimeout; }
    // After a transmission timed out its reply may still come: the line is
    // listened to for this long, dropping whatever arrives, before anything
    // is written again.
    int lateReplySpell() const { return m_responseTimeout; }
    void setUserCount(int count) { m_userCount = count; }
    int userCount() const { return m_userCount; }
    void setDumpingEnabled(bool on);
    bool isDumpingEnabled() const { return m_dumpingEnabled; }
    QString portName() const { return m_portName; }
    // Always true: the port is opened by the first write.
    bool isAvailable() const { return true; }
    bool connectDevice();
    void disconnectDevice();

    int state() const { return m_state; }
    int queueSize() const { return int(m_queue.size()); }
    QMap<int, int> errorCounts() const { return m_errorCounts; }
    int sendRetryCount() const { return m_sendRetryCount; }
    // The port's set-command gate, shared by the instrument clients of the port.
    SetCommandGate &setCommandGate() { return m_setCommandGate; }
    int receiveRetryCount() const { return m_receiveRetryCount; }

    QString stateName(int state) const;
    static QString stateToString(int state);
    // The monotonic clock of sentAtMs in transmissionUnanswered(), in ms.
    static qint64 clockMs();

    // Receive checks on the bytes received for one request, in the order the
    // client applies them.
    static void stripLeadingBytes(QByteArray &buffer);
    static bool isValidFunction(const QByteArray &buffer);
    static int expectedLength(const QByteArray &buffer);
    static bool checkCrc(const QByteArray &buffer);
    static quint16 crc16(const QByteArray &data);

    // The dump's description of a written frame given in lower-case
    // hexadecimal: command text and function suffix of the first data word of
    // a function-0x10 frame, empty for any other frame.
    static QString describeFrame(const QString &hexFrame);
    // Builds a dump line and hands it to the writer while dumping is on.
    void dump(const QString &text, QChar kind);

signals:
    void queueSizeChanged(int size);
    void requestCounterChanged(int counter);
    void stateChanged(int state);
    void statChanged(QMap<int, int> errorCounts, int sendRetryCount, int receiveRetryCount);
    void clientReconnected();
    // A transmission to the board at `address`, written at sentAtMs
    // (clockMs()), got no reply within the response timeout (a reply that
    // waited in the port by then was taken first). Sent for every try.
    void transmissionUnanswered(quint8 address, qint64 sentAtMs);
    // A whole reply of the board at `address` came: the answer taken, an
    // exception reply (a refusal), or a late reply to an earlier
    // transmission that the client drops.
    void replyHeard(quint8 address);
    // A serial port error code (QSerialPort::SerialPortError) of a failure
    // that the port's connection must be restored from; once per failure.
    void clientError(int errorCode);

private slots:
    void processQueue();
    void writeToPort();
    void onSerialBytesWritten(qint64 bytes);
    void onSerialReadyRead();
    void onSerialError(QSerialPort::SerialPortError error);
    void onTimeoutRequest();
    void onTimeoutResponse();

private:
    struct Request
    {
        Request(qint64 requestId, const MinibusDataUnit &unit, int retries);
        ~Request();
        Request(const Request &) = delete;
        Request &operator=(const Request &) = delete;

        qint64 id;
        MinibusReply *reply;
        QByteArray frame;
        int retriesLeft;
        qint64 bytesWritten = 0;
        qint64 sentAtMs = -1; // clockMs() of the last transmission
        quint8 address;
        quint8 function;
        // The bytes a reply to this request begins with: address, function
        // and the byte count of a read, or the start and quantity that a
        // write's reply echoes.
        QByteArray replyHead;
    };

    void setState(int state);
    void schedule();
    void setError(MinibusReply::Error error);
    void emitStat();
    // Finishes the current request with the error (recorded) and schedules.
    void finishCurrent(MinibusReply::Error error);
    // After a timeout: transmit again after the delay while retries are
    // left, else finish with the error.
    void retryOrFinish(const QString &dumpText, int delayMs, int &retryCounter, MinibusReply::Error finalError);
    // Finishes the current request, if unfinished, and every queued one with
    // PortError. Returns false when the client was destroyed by an owner.
    bool failAllRequests();
    // Whether the buffer can be the beginning of the reply to the current
    // request (its exception reply included).
    bool matchesCurrentRequest(const QByteArray &buffer) const;
    // Starts the spell after a timed-out transmission, and answers how long
    // a write due after delayMs has to wait for the spell to end.
    void startLateReplySpell();
    int delayBeyondLateReplySpell(int delayMs) const;
    void onPortLost();
    void processReceiveBuffer();
    // Bytes the port or its descriptor holds that the client has not read yet.
    bool replyWaitsInThePort() const;
    // Bytes the port's descriptor holds that the port has not read yet.
    int bytesInTheDescriptor() const;
    // What arrived unread before a transmission, taken out of the port and
    // its descriptor (the write clears both).
    QByteArray takeUnread();
    // Bytes dropped unclaimed (late replies, noise): each whole reply among
    // them tells that its board is there (replyHeard).
    void noteDropped(const QByteArray &bytes);
    // Writes as much of the frame as the port takes at once, without
    // waiting; answers the number of bytes written (0 when none or when the
    // port is to write the frame itself).
    qint64 writeFrameAtOnce(const QByteArray &frame);
    void startDumper();
    void stopDumper();

    qint64 m_nextRequestId = 0;
    QString m_portName;
    std::deque<std::unique_ptr<Request>> m_queue;
    std::unique_ptr<Request> m_current;
    QByteArray m_receiveBuffer;
    QByteArray m_dropped; // the tail of the bytes dropped since the last transmission
    QSerialPort *m_port = nullptr;
    QTimer *m_requestTimer = nullptr;
    QTimer *m_responseTimer = nullptr;
    PreciseDelay *m_writeTimer = nullptr;
    SetCommandGate m_setCommandGate;
    int m_state = Idle;
    int m_retryCount = 0;
    int m_writeDelay = WriteDelayMs;
    int m_requestTimeout = RequestTimeoutMs;
    int m_responseTimeout = DefaultResponseTimeoutMs;
    QDeadlineTimer m_lateReplySpellEnd;
    // Turns of the event loop the next write has waited for the port to read
    // what its descriptor holds.
    static constexpr int UnreadTurns = 20;
    int m_unreadTurns = 0;
    // The response timer of this transmission was given a grace once.
    bool m_responseGraceGiven = false;
    int m_userCount = 0;
    QMap<int, int> m_errorCounts;
    int m_sendRetryCount = 0;
    int m_receiveRetryCount = 0;
    bool m_dumpingEnabled = false;
    thread_dumper *m_dumper = nullptr;
    bool m_portFailureReported = false;
    bool m_destroying = false;
    bool m_processPosted = false;
    bool m_portLostPending = false;
};
