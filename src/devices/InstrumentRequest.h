#pragma once

#include "ControllerProtocol.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVector>

class MinibusClient;
class MinibusReply;

// One command exchange with a controller board: one or two bus transactions
// through the bus client of the board's port. Created and run (once) by the
// instrument client; its receiver deletes it after finished().
class InstrumentRequest : public QObject
{
    Q_OBJECT

public:
    // Outcome codes (error()).
    enum Error {
        NoError = 0,          // a get request's result holds the words read
        ReadRefused = 1,      // the bus client refused the read of a get request
        WriteRefused = 2,     // the bus client refused a write, or the value has no encoding
        BusError = 3,         // a bus transaction failed (also a Modbus exception response)
        UnexpectedStage = 4,  // a bus reply arrived in a stage in which none was expected
        Duplicate = 5,        // never ran: an identical request was already waiting and ran instead
                              // (a get request whose twin read its words ends with NoError instead)
        GivenUp = 6,          // the instrument client's watchdog gave the request up
        Withheld = 7,         // never sent: it waited for the board's identity, and the board
                              // had restarted (what it asked belongs to the state the board lost)
    };
    Q_ENUM(Error)

    ~InstrumentRequest() override;

    int id() const { return m_id; }
    bool isFinished() const { return m_finished; }
    int error() const { return m_error; }
    // The board answered and refused the request (an exception response):
    // the request ended with BusError, and the board is there.
    bool isRefused() const { return m_refused; }
    QVector<quint16> result() const { return m_result; }
    quint16 command() const { return m_command; }
    quint16 registerAddress() const { return m_register; }
    QVariant value() const { return m_value; }
    int stage() const { return m_stage; }
    // When the command word last went out (clockMs()), the moment a read's
    // value is taken by the board; -1 before.
    qint64 commandWrittenAt() const { return m_commandWrittenAt; }
    // Milliseconds on the monotonic clock the bus stamps its requests with.
    static qint64 clockMs();

    // Same command word, register and value.
    bool isSame(const InstrumentRequest *other) const;

    // Goes out before the reads of other functions that wait ahead of it
    // (InstrumentClient::putFirst); the client sets it as it queues the request.
    bool goesFirst() const { return m_goesFirst; }
    void setGoesFirst(bool first) { m_goesFirst = first; }

    // Stores the flag; true emits finished(). Emitted at most once.
    void setFinished(bool finished);

    // The register words of a value: QVector<quint16> unchanged, float and double as
    // float32, int and unsigned int as int32 (both low half first), CalData as four
    // words. Any other type gives no words.
    static QVector<quint16> valueToWords(const QVariant &value);

    // Endings decided by the instrument client rather than by the bus.
    // The request never ran: an identical one was waiting and ran in its
    // place, ending with twinError and twinResult. A read answered by the
    // twin is this request's answer too (two units bound to one channel both
    // read it): the request ends without error and holds the twin's words.
    // Otherwise it ends with Duplicate.
    void finishAsDuplicate(int twinError, const QVector<quint16> &twinResult);
    // The request is abandoned: a late bus reply no longer reaches it; it ends
    // with GivenUp.
    void giveUp();
    // The request never ran and never will: it ends with Withheld.
    void withhold();
    // Each bus transaction goes out once: a try the board leaves unanswered
    // (but the last of `tries`) ends nothing, the request tells
    // tryUnanswered() and waits to be executed again from its start. For a
    // request that changes the board's state, whose next try must not reach
    // a board that restarted meanwhile unasked.
    void setTriedOnceEach(int tries);
    bool isTriedOnceEach() const { return m_triesLeft > 0; }

public slots:
    // Starts the first transaction at this bus address. Called once.
    virtual void execute(quint8 address, MinibusClient *client) = 0;

signals:
    void finished();
    // A try went unanswered and another is left (setTriedOnceEach): the
    // request is to be executed again.
    void tryUnanswered();

protected slots:
    virtual void onMinibusReplyFinished() = 0;

protected:
    InstrumentRequest(quint16 command, quint16 reg, const QVariant &value, int id);

    // Both: stage + 1, then a function-3 read or a function-16 write at this
    // request's address. False when the bus client returned a finished reply.
    bool readRegisters(quint16 start, quint16 count);
    bool writeRegisters(quint16 start, const QVector<quint16> &words);

    void finishWith(int error);

    // Stores the bus address and client given to execute().
    void start(quint8 address, MinibusClient *client);
    // Writes the command word into the command register; a refused write ends the
    // request with WriteRefused.
    void writeCommandWord();
    // The reply that sent the signal when it is this running request's current reply
    // and succeeded. A failed reply (also a Modbus exception) ends the request with
    // BusError; late or foreign replies are ignored. Null in all those cases.
    MinibusReply *successfulReply();

    MinibusClient *m_client = nullptr;
    quint8 m_address = 0;
    QVector<quint16> m_result;
    int m_error = NoError;
    int m_stage = 0;

private:
    bool startTransaction(MinibusReply *reply);

    bool m_refused = false;
    int m_triesLeft = 0; // setTriedOnceEach: the tries not made yet, this one's included
    int m_id = 0;
    quint16 m_command = 0;
    quint16 m_register = 0;
    QVariant m_value;
    bool m_finished = false;
    bool m_goesFirst = false;
    QPointer<MinibusReply> m_reply;
    qint64 m_commandWrittenAt = -1;
};

// Writes the command word into the command register.
class SimpleCommandRequest : public InstrumentRequest
{
    Q_OBJECT
public:
    SimpleCommandRequest(quint16 command, int id);
    void execute(quint8 address, MinibusClient *client) override;

protected slots:
    void onMinibusReplyFinished() override;
};

// Writes the command word, then reads the two registers of the function's block.
class GetCommandRequest : public InstrumentRequest
{
    Q_OBJECT
public:
    GetCommandRequest(quint16 command, quint16 reg, int id);
    void execute(quint8 address, MinibusClient *client) override;

protected slots:
    void onMinibusReplyFinished() override;
};

// Reads the identity register alone, no command written: the bus address
// the board put there at its last GetID, 0 once it has restarted since.
class IdentityReadRequest : public InstrumentRequest
{
    Q_OBJECT
public:
    explicit IdentityReadRequest(int id);
    void execute(quint8 address, MinibusClient *client) override;

protected slots:
    void onMinibusReplyFinished() override;
};

// Writes the value into its register block, then the command word that consumes it.
class SetCommandRequest : public InstrumentRequest
{
    Q_OBJECT
public:
    SetCommandRequest(quint16 command, quint16 reg, const QVariant &value, int id);
    void execute(quint8 address, MinibusClient *client) override;

protected slots:
    void onMinibusReplyFinished() override;

private:
    // Reports the stage to the stage check of the port's set-command gate.
    void traceStage(int stage);
};
