/*
 * Turns error codes into text and announces the completion of a reply.
 */
#include "MinibusReply.h"

MinibusReply::MinibusReply(QObject *parent)
    : QObject(parent)
{
}

QString MinibusReply::errorString() const
{
    // Indexed by the Error value, so the order must follow the enum.
    static const char *const texts[] = {
        "No error", "CRC check error", "Serial port error", "Request timeout error",
        "Response timeout error", "Protocol error", "Incomplete data error", "ReplyIsNull",
        "UnexpectedReadyRead", "InvalidResponse", "Unknown error", "ErrorTypeCount",
    };
    if (m_error < 0 || m_error > ErrorTypeCount)
        return QString();
    return QString::fromLatin1(texts[m_error]);
}

QString MinibusReply::errorName(int error)
{
    if (error < NoError || error > UnknownError)
        return QString();
    return QString::fromLatin1(QMetaEnum::fromType<Error>().valueToKey(error));
}

void MinibusReply::setFinished(bool isFinished)
{
    if (m_finished == isFinished)
        return;
    // Set before the signal, so a handler sees isFinished() true and a nested setFinished(true)
    // does nothing.
    m_finished = isFinished;
    if (m_finished)
        emit finished();
}
