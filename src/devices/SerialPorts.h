#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The serial ports the program may use.
//
// The system's list (QSerialPortInfo) holds only ports backed by a serial
// driver; a pseudo-terminal or a link to one (a virtual port, a simulated
// board, a serial-over-network bridge) is never in it. A port configured as
// a key of "Network"/"addresses" therefore also counts as present when its
// device /dev/<name> exists and is a character device.
namespace SerialPorts {

// The system's ports, then the configured ports that are present and not in
// the system's list (in the order of the configuration's keys).
QStringList availablePortNames();

// The keys of `addresses` that name a present device: a plain name (no path
// separators, not "." or "..") whose /dev/<name> is a character device,
// following links. `deviceDir` is the folder the names live in.
QStringList presentConfiguredPorts(const QVariantMap &addresses,
                                   const QString &deviceDir = QStringLiteral("/dev"));

// Whether the port (a name under /dev, or a path) is, through any links, the
// slave side of a pseudo-terminal: a virtual port or a simulated board, whose
// line carries no parity bit.
bool isPseudoTerminal(const QString &portName);

} // namespace SerialPorts
