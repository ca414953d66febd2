/*
 * Computes the Modbus CRC a byte at a time through a table built on first use; appending and
 * checking both rest on that one computation.
 */
#include "RtuCrc.h"

#include <array>

namespace RtuCrc {

namespace {

std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        // Eight shift steps of the reflected polynomial 0xA001. For 128, seven shifts give 1 and
        // the eighth gives 0xA001.
        for (int k = 0; k < 8; ++k)
            value = (value >> 1) ^ ((value & 1u) ? 0xA001u : 0u);
        table[i] = quint16(value);
    }
    return table;
}

} // namespace

quint16 compute(const QByteArray &data)
{
    static const std::array<quint16, 256> table = makeTable();
    quint16 crc = 0xFFFF;
    for (const char c : data)
        crc = quint16((crc >> 8) ^ table[(crc ^ quint8(c)) & 0xFF]);
    return crc;
}

QByteArray appended(const QByteArray &data)
{
    const quint16 crc = compute(data);
    QByteArray frame = data;
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

bool holds(const QByteArray &frame)
{
    // The shortest frame accepted is one data byte plus the two CRC bytes.
    if (frame.size() < 3)
        return false;
    const int n = frame.size();
    return compute(frame.left(n - 2)) == quint16(quint8(frame.at(n - 2)) | (quint8(frame.at(n - 1)) << 8));
}

} // namespace RtuCrc
