#include "SerialPorts.h"

#include "SettingsManager.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>

#include <sys/stat.h>

namespace SerialPorts {

namespace {

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool isCharacterDevice(const QString &path)
{
    struct stat info;
    // stat() follows links: a link to a pseudo-terminal counts as the terminal.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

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
