#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QVector>

class PtyPair;
class QSocketNotifier;

// How the scripted slave answers one request.
struct SlaveAnswer
{
    enum Kind {
        Correct,   // a well-formed response, shaped by the fields below
        Silent,    // no answer at all
        Exception, // an exception response (function with bit 7 set)
        Vanish,    // the device disappears: the master side is closed
    };
    Kind kind = Correct;
    int delayMs = 0;         // before the first byte
    QByteArray leading;      // garbage in front of the response
    QByteArray trailing;     // extra bytes after it (same write)
    int chunks = 1;          // the response is written in this many pieces
    int chunkGapMs = 30;     // between the pieces
    bool badCrc = false;     // the CRC is damaged
    int address = -1;        // answer from this slave address instead
    int function = -1;       // answer with this function code instead
    quint8 exceptionCode = 2;

    static SlaveAnswer silent() { SlaveAnswer a; a.kind = Silent; return a; }
    static SlaveAnswer exception(quint8 code = 2) { SlaveAnswer a; a.kind = Exception; a.exceptionCode = code; return a; }
    static SlaveAnswer vanish() { SlaveAnswer a; a.kind = Vanish; return a; }
};

// A Modbus RTU slave on the master side of a pseudo-terminal, driven by the
// test's event loop. It keeps 65536 holding registers, answers functions 3
// and 16, and takes one scripted answer per request it receives (then the
// default answer). Every request frame is recorded with its arrival time.
class ScriptedSlave : public QObject
{
    Q_OBJECT
public:
    struct Received
    {
        QByteArray frame;
        qint64 atMs;
    };

    explicit ScriptedSlave(PtyPair *pty, quint8 address = 1, QObject *parent = nullptr);
    ~ScriptedSlave() override;

    void setDefaultAnswer(const SlaveAnswer &answer) { m_defaultAnswer = answer; }
    void script(const QList<SlaveAnswer> &answers) { m_script.append(answers); }
    // Bytes sent on the slave's own initiative.
    void sendRaw(const QByteArray &bytes);
    void vanish();

    QVector<quint16> &registers() { return m_registers; }
    const QList<Received> &received() const { return m_received; }
    int requestCount() const { return m_received.size(); }
    int badRequestCount() const { return m_badRequests; }
    // Writes made so far (each chunk of a response counts once).
    int writeCount() const { return m_writes; }
    // Milliseconds on the clock the arrival times are given in.
    qint64 now() const { return m_clock.elapsed(); }
    // The well-formed response to a request, without any scripted damage.
    QByteArray responseTo(const QByteArray &request);

signals:
    void requestReceived(const QByteArray &frame);
    void bytesSent(const QByteArray &bytes);

private:
    void onReadable();
    void handleRequest(const QByteArray &frame);
    void deliver(const QByteArray &bytes, const SlaveAnswer &answer);

    PtyPair *m_pty;
    quint8 m_address;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
    QVector<quint16> m_registers;
    QList<SlaveAnswer> m_script;
    SlaveAnswer m_defaultAnswer;
    QList<Received> m_received;
    int m_badRequests = 0;
    int m_writes = 0;
    QElapsedTimer m_clock;
};
