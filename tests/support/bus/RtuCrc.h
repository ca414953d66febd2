#pragma once

#include <QByteArray>
#include <QtGlobal>

// The harness's own CRC-16/MODBUS (table driven), kept apart from the
// program's code so the slaves check the client's frames independently.
namespace RtuCrc {

quint16 compute(const QByteArray &data);
// The data followed by its CRC, low byte first.
QByteArray appended(const QByteArray &data);
// True when the last two bytes are the CRC of the bytes before them.
bool holds(const QByteArray &frame);

} // namespace RtuCrc
