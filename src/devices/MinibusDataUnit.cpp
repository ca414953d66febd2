/*
 * Translates between register words and Modbus RTU frames in both directions. A request is built
 * from its fields and serialised by toByteArray(), while a response is parsed straight from
 * received bytes, with isValid() telling whether it could be parsed. Words travel high byte first,
 * the CRC low byte first.
 */
#include "MinibusDataUnit.h"

#include "MinibusClient.h"

namespace {

void appendWord(QByteArray &frame, quint16 word)
{
    frame.append(char(word >> 8));
    frame.append(char(word & 0xFF));
}

quint16 wordAt(const QByteArray &frame, int position)
{
    // Without the casts a signed char would spread its sign bit: 0x12 0x84 must give 0x1284, not
    // 0xFF84.
    return quint16((quint8(frame.at(position)) << 8) | quint8(frame.at(position + 1)));
}

} // namespace

MinibusDataUnit::MinibusDataUnit(quint8 address, quint16 startRegister, quint16 count)
    : m_address(address)
    , m_function(ReadHoldingRegisters)
    , m_startRegister(startRegister)
    , m_count(count)
    , m_valid(true)
{
}

MinibusDataUnit::MinibusDataUnit(quint8 address, quint16 startRegister, const QVector<quint16> &words)
    : m_address(address)
    , m_function(WriteMultipleRegisters)
    , m_startRegister(startRegister)
    , m_count(quint16(words.size()))
    , m_data(words)
    , m_valid(!words.isEmpty())
{
}

MinibusDataUnit::MinibusDataUnit(const QByteArray &response)
{
    if (response.size() < 2)
        return;
    m_address = quint8(response.at(0));
    m_function = quint8(response.at(1));
    if (m_function == ReadHoldingRegisters) {
        if (response.size() < 3)
            return;
        m_count = quint8(response.at(2)) / 2;
        // The frame's length, less the two CRC bytes, sets how many words are read, not m_count: a
        // 9-byte frame yields words at positions 3 and 5.
        for (int position = 3; position < response.size() - 2; position += 2)
            m_data.append(wordAt(response, position));
        m_valid = true;
    } else if (m_function == WriteMultipleRegisters) {
        if (response.size() < 6)
            return;
        m_startRegister = wordAt(response, 2);
        m_count = wordAt(response, 4);
        m_valid = true;
    } else if (m_function & ExceptionBit) {
        // The exception code byte is not kept; valid means only that the frame was recognised.
        m_valid = true;
    }
}

QByteArray MinibusDataUnit::toByteArray() const
{
    QByteArray frame;
    frame.reserve(9 + 2 * m_data.size());
    frame.append(char(m_address));
    frame.append(char(m_function));
    appendWord(frame, m_startRegister);
    appendWord(frame, m_count);
    if (m_function == WriteMultipleRegisters) {
        frame.append(char((2 * m_data.size()) & 0xFF));
        for (quint16 word : m_data)
            appendWord(frame, word);
    }
    const quint16 crc = MinibusClient::crc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}
