#pragma once

#include "MinibusDataUnit.h"

#include <QObject>
#include <QString>

// The pending result of one bus request. It emits finished() exactly once;
// from then on error() is final and, for NoError, dataUnit() holds the parsed
// response. The bus client owns and releases the reply: its owner reads it
// inside the finished() handler and keeps no pointer to it.
class MinibusReply : public QObject
{
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        CrcError,
        PortError,
        RequestTimeoutError,
        ResponseTimeoutError,
        ProtocolError,
        IncompleteError,
        ReplyIsNull,
        UnexpectedReadyRead,
        InvalidResponse,
        UnknownError,
        ErrorTypeCount
    };
    Q_ENUM(Error)

    explicit MinibusReply(QObject *parent = nullptr);

    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }

    int error() const { return m_error; }
    void setError(int error) { m_error = error; }
    QString errorString() const;
    static QString errorName(int error);

    bool isFinished() const { return m_finished; }
    // Emits finished() when the flag turns true; setting the value the flag
    // already has does nothing.
    void setFinished(bool isFinished);

    MinibusDataUnit dataUnit() const { return m_response; }
    void setDataUnit(const MinibusDataUnit &response) { m_response = response; }

signals:
    void finished();

private:
    qint64 m_id = 0;
    MinibusDataUnit m_response;
    bool m_finished = false;
    int m_error = NoError;
};
