/*
 * Joins the ports the system lists with the configured ones whose device exists, and tells
 * pseudo-terminals from other devices. Nothing is kept between calls, so a port that appears later
 * is found at the next call.
 */
#include "SerialPorts.h"

#include "SettingsManager.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace SerialPorts {

namespace {

// The key is joined to the device folder as a path: a separator or ".." could lead out of that
// folder, and an absolute path would replace it.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool isCharacterDevice(const QString &path)
{
    // A missing device or a dangling link makes stat() fail and so counts as absent.
    struct stat info;
    // stat() follows links: a link to a pseudo-terminal counts as the terminal.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The major device numbers of pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned FirstPtySlaveMajor = 136;
constexpr unsigned LastPtySlaveMajor = 143;

} // namespace

QStringList presentConfiguredPorts(const QVariantMap &addresses, const QString &deviceDir)
{
    QStringList present;
    const QDir dir(deviceDir);
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it) {
        if (isPlainName(it.key()) && isCharacterDevice(dir.filePath(it.key())))
            present << it.key();
    }
    return present;
}

bool isPseudoTerminal(const QString &portName)
{
    // Resolved as the serial port resolves it: a bare name lives in /dev.
    const QString path = portName.contains(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // st_rdev is the number of the device itself; st_dev would give the file system that holds the
    // node. /dev/pts/0 has major 136, the lower end of the range.
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= FirstPtySlaveMajor && deviceMajor <= LastPtySlaveMajor;
}

QStringList availablePortNames()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names << port.portName();
    for (const QString &name : presentConfiguredPorts(SettingsManager::instance().addresses())) {
        if (!names.contains(name))
            names << name;
    }
    return names;
}

} // namespace SerialPorts
