#include "SettingsManager.h"

#include "ApplicationDir.h"
#include "FileWrites.h"
#include "InstrumentModel.h"
#include "SettingsValue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <algorithm>

namespace {

constexpr char SettingsFileName[] = "settings.ini";
constexpr char BackupSuffix[] = "_backup";

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// Reads the whole file; false (with a warning) when it cannot be read.
bool readWholeFile(const QString &path, QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << Q_FUNC_INFO << "cannot read" << path << ":" << file.errorString();
        return false;
    }
    contents = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qWarning() << Q_FUNC_INFO << "cannot read" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

// Replaces `path` by `contents` atomically: the old file stays until the new
// one is complete on disk.
bool replaceFile(const QString &path, const QByteArray &contents)
{
    QString reason;
    if (!FileWrites::replace(path, contents, &reason)) {
        qWarning() << Q_FUNC_INFO << "cannot write" << path << ":" << reason;
        return false;
    }
    return true;
}

// Whether the settings file can be written without touching anything: the
// file (when present) opens for writing and its folder takes a new file (the
// file is replaced by a fresh copy written beside it).
bool canWriteInPlace(const QString &path)
{
    QFile existing(path);
    if (existing.exists() && !existing.open(QIODevice::ReadWrite | QIODevice::Append)) {
        qWarning() << Q_FUNC_INFO << "cannot write" << path << ":" << existing.errorString();
        return false;
    }
    QTemporaryFile probe(path + QStringLiteral(".XXXXXX"));
    if (!probe.open()) {
        qWarning() << Q_FUNC_INFO << "cannot write beside" << path << ":" << probe.errorString();
        return false;
    }
    return true;
}

// Parses one address text or range piece; false when it is not a number.
bool parseAddressPiece(const QString &piece, int &address)
{
    bool ok = false;
    address = piece.trimmed().toInt(&ok);
    return ok;
}

// One part of an address list: "n", "a-b" (either order), "a-" (a alone);
// pieces after the second are ignored. False when a piece is not a number.
bool parseAddressPart(const QString &part, int &first, int &last)
{
    if (!part.contains(QLatin1Char('-'))) {
        if (!parseAddressPiece(part, first))
            return false;
        last = first;
        return true;
    }
    const QStringList pieces = part.split(QLatin1Char('-'));
    if (!parseAddressPiece(pieces.at(0), first))
        return false;
    if (pieces.at(1).trimmed().isEmpty())
        last = first;
    else if (!parseAddressPiece(pieces.at(1), last))
        return false;
    if (last < first)
        std::swap(first, last);
    return true;
}

// How each kind of value is read from and written to the file; the readers
// change `target` only when the file holds a usable value.
bool readValue(QSettings &settings, const QString &key, int &target)
{
    return SettingsValue::readInt(settings, key, target);
}

bool readValue(QSettings &settings, const QString &key, bool &target)
{
    return SettingsValue::readBool(settings, key, target);
}

bool readValue(QSettings &settings, const QString &key, double &target)
{
    return SettingsValue::readDouble(settings, key, target);
}

bool readValue(QSettings &settings, const QString &key, QString &target)
{
    return SettingsValue::readText(settings, key, target);
}

bool readValue(QSettings &settings, const QString &key, QVariantMap &target)
{
    if (!settings.contains(key))
        return false;
    const QVariant value = settings.value(key);
    if (value.type() != QVariant::Map) {
        SettingsValue::warnRejected(settings, key, QStringLiteral("not a map of ports to address lists"));
        return false;
    }
    target = value.toMap();
    return true;
}

QVariant fileValue(int value) { return value; }
QVariant fileValue(bool value) { return value; }
QVariant fileValue(double value) { return SettingsValue::number(value); }
QVariant fileValue(const QString &value) { return value; }
QVariant fileValue(const QVariantMap &value) { return value; }

} // namespace

// ------------------------------------------------------------ the key table

SettingsManager::SettingBase::SettingBase(SettingsManager *owner, const char *group, const char *key,
                                          Access access)
    : m_group(group), m_key(key), m_access(access)
{
    owner->m_settings.push_back(this);
}

template<typename T>
bool SettingsManager::Setting<T>::read(QSettings &settings)
{
    settings.beginGroup(group());
    const bool found = readValue(settings, key(), m_value);
    settings.endGroup();
    return found;
}

template<typename T>
void SettingsManager::Setting<T>::write(QSettings &settings) const
{
    settings.beginGroup(group());
    settings.setValue(key(), fileValue(m_value));
    settings.endGroup();
}

template class SettingsManager::Setting<int>;
template class SettingsManager::Setting<bool>;
template class SettingsManager::Setting<double>;
template class SettingsManager::Setting<QString>;
template class SettingsManager::Setting<QVariantMap>;

SettingsManager::TextListSetting::TextListSetting(SettingsManager *owner, const char *group,
                                                  const char *key, const char *elementKey,
                                                  QStringList defaultValue)
    : SettingBase(owner, group, key, ReadWrite), m_elementKey(elementKey), m_value(defaultValue),
      m_default(std::move(defaultValue))
{
}

bool SettingsManager::TextListSetting::read(QSettings &settings)
{
    // A file without the group at all (e.g. cut short) keeps the current list.
    if (!settings.childGroups().contains(group()))
        return false;
    settings.beginGroup(group());
    const QString sizeKey = key() + QStringLiteral("/size");
    bool found = false;
    if (settings.contains(sizeKey))
        found = readElements(settings, sizeKey);
    else
        m_value.clear(); // an absent array empties its list
    settings.endGroup();
    return found;
}

bool SettingsManager::TextListSetting::readElements(QSettings &settings, const QString &sizeKey)
{
    int size = 0;
    if (!SettingsValue::readInt(settings, sizeKey, size))
        return false;
    if (size < 0) {
        SettingsValue::warnRejected(settings, sizeKey, QStringLiteral("negative size"));
        return false;
    }
    // Only the elements the file holds are visited, whatever the size claims.
    settings.beginGroup(key());
    QList<int> indexes;
    for (const QString &child : settings.childGroups()) {
        bool ok = false;
        const int index = child.toInt(&ok);
        if (ok && index >= 1 && index <= size)
            indexes.append(index);
    }
    std::sort(indexes.begin(), indexes.end());
    QStringList values;
    for (int index : qAsConst(indexes)) {
        QString text;
        if (SettingsValue::readText(settings, QString::number(index) + QLatin1Char('/')
                                                  + QLatin1String(m_elementKey), text))
            values.append(text);
    }
    settings.endGroup();
    if (values.size() != size)
        SettingsValue::warnRejected(settings, sizeKey,
                                    QStringLiteral("%1 elements announced, %2 read").arg(size).arg(values.size()));
    m_value = values;
    return true;
}

void SettingsManager::TextListSetting::write(QSettings &settings) const
{
    settings.beginGroup(group());
    settings.remove(key()); // no stale elements of a longer list
    settings.beginWriteArray(key(), m_value.size());
    for (int i = 0; i < m_value.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QLatin1String(m_elementKey), m_value.at(i));
    }
    settings.endArray();
    settings.endGroup();
}

SettingsManager &SettingsManager::instance()
{
    static SettingsManager manager;
    return manager;
}

SettingsManager::SettingsManager() = default;

void SettingsManager::resetForTesting()
{
    for (SettingBase *setting : m_settings)
        setting->reset();
    m_instruments.clear(); // the records themselves stay owned in m_ownedConfigs
    m_instrumentNamesSource = nullptr;
}

QString SettingsManager::settingsFilePath() const
{
    return QDir(ApplicationDir::path()).filePath(QLatin1String(SettingsFileName));
}

QString SettingsManager::backupFilePath() const
{
    return settingsFilePath() + QLatin1String(BackupSuffix);
}

// ---------------------------------------------------------------- loading

bool SettingsManager::load()
{
    const QString path = settingsFilePath();
    if (!QFile::exists(path)) {
        qWarning() << Q_FUNC_INFO << path << "does not exist; the current settings are kept";
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    // Hand-edited files are UTF-8; the escapes the framework writes read the same.
    settings.setIniCodec("UTF-8");
    for (SettingBase *setting : m_settings) {
        // Service mode presets the passwords; an explicit "enablePasswords",
        // read after it, wins.
        if (setting->read(settings) && setting == &m_serviceMode)
            m_enablePasswords.set(!m_serviceMode.get());
    }
    loadInstruments(settings);
    if (settings.status() != QSettings::NoError) {
        qWarning() << Q_FUNC_INFO << path << "is damaged or unreadable (status" << settings.status()
                   << "); the values that could be read are used, the rest keep their current values";
        return false;
    }
    return true;
}

void SettingsManager::loadInstruments(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("Instrument"));
    const QStringList names = settings.childGroups();
    for (const QString &name : names) {
        InstrumentConfig *config = instrumentConfig(name);
        settings.beginGroup(name);
        config->readSettings(settings);
        settings.endGroup();
        setInstrumentConfig(name, config);
    }
    settings.endGroup();
}

// ----------------------------------------------------------------- saving

SettingsManager::SaveResult SettingsManager::save()
{
    const QString path = settingsFilePath();
    const QString backupPath = backupFilePath();
    // Checked first: a save that cannot write the file leaves the file and
    // its backup as they are (Failed).
    if (!canWriteInPlace(path))
        return SaveResult::Failed;
    const bool hadFile = QFile::exists(path);
    const QByteArray oldDigest = hadFile ? fileDigest(path) : QByteArray();
    if (hadFile) {
        QFile::remove(backupPath);
        if (!QFile::copy(path, backupPath))
            qWarning() << Q_FUNC_INFO << "cannot copy" << path << "to" << backupPath;
    }

    for (const QString &name : m_instruments.keys())
        qDebug() << Q_FUNC_INFO << name;
    if (!writeSettingsFile(path)) {
        qWarning() << Q_FUNC_INFO << "cannot write" << path;
        return SaveResult::Failed;
    }

    const QByteArray newDigest = fileDigest(path);
    if (!QFileInfo(backupPath).isFile()) {
        // First save (or the copy above failed): the new file becomes the backup.
        if (!QFile::copy(path, backupPath))
            qWarning() << Q_FUNC_INFO << "cannot copy" << path << "to" << backupPath;
        return hadFile && newDigest != oldDigest ? SaveResult::Changed : SaveResult::Unchanged;
    }
    const QByteArray backupDigest = fileDigest(backupPath);
    qDebug() << Q_FUNC_INFO << newDigest << backupDigest;
    return newDigest == backupDigest ? SaveResult::Unchanged : SaveResult::Changed;
}

bool SettingsManager::writeSettingsFile(const QString &path) const
{
    // The framework merges the old file into the new one; a damaged file is
    // written afresh instead, keeping only the keys a save never writes.
    if (!QFile::exists(path))
        return writeSettingsTo(path, QVariantMap());
    QVariantMap carried;
    {
        QSettings current(path, QSettings::IniFormat);
        current.setIniCodec("UTF-8");
        current.allKeys();
        if (current.status() == QSettings::NoError)
            return writeSettingsTo(path, QVariantMap());
        for (const SettingBase *setting : m_settings) {
            if (setting->isReadOnly() && current.contains(setting->fullKey()))
                carried.insert(setting->fullKey(), current.value(setting->fullKey()));
        }
    }
    qWarning() << Q_FUNC_INFO << path << "is damaged; it is written afresh";
    // Written beside the file, then put in its place in one step.
    QTemporaryFile fresh(path + QStringLiteral(".XXXXXX"));
    if (!fresh.open())
        return false;
    fresh.close();
    QByteArray contents;
    return writeSettingsTo(fresh.fileName(), carried) && readWholeFile(fresh.fileName(), contents)
           && replaceFile(path, contents);
}

bool SettingsManager::writeSettingsTo(const QString &filePath, const QVariantMap &carriedKeys) const
{
    QSettings settings(filePath, QSettings::IniFormat);
    for (auto it = carriedKeys.cbegin(); it != carriedKeys.cend(); ++it)
        settings.setValue(it.key(), it.value());

    for (const SettingBase *setting : m_settings) {
        if (!setting->isReadOnly())
            setting->write(settings);
    }

    settings.beginGroup(QStringLiteral("Instrument"));
    for (auto it = m_instruments.cbegin(); it != m_instruments.cend(); ++it) {
        settings.beginGroup(it.key());
        it.value()->writeSettings(settings);
        settings.endGroup();
    }
    settings.endGroup();

    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool SettingsManager::restoreBackup()
{
    const QString path = settingsFilePath();
    const QString backupPath = backupFilePath();
    if (!QFile::exists(backupPath)) {
        qWarning() << Q_FUNC_INFO << "there is no backup" << backupPath << "; " << path << "is kept";
        return false;
    }
    QByteArray contents;
    const QDateTime replaced = QFileInfo(path).lastModified();
    if (!readWholeFile(backupPath, contents) || !replaceFile(path, contents)) {
        qWarning() << Q_FUNC_INFO << "the backup could not be restored;" << path << "is kept";
        return false;
    }
    // The framework keeps the values of a file it has read and reads it again
    // only when its size or modification time changed. File times advance by
    // the kernel's tick, so a backup of the same size put back within one tick
    // of the save would be taken for the saved file: move its time on.
    QFile restored(path);
    if (QFileInfo(path).lastModified() == replaced && restored.open(QIODevice::ReadWrite))
        restored.setFileTime(replaced.addMSecs(1), QFileDevice::FileModificationTime);
    return true;
}

// -------------------------------------------------------------- addresses

SettingsManager::AddressMap SettingsManager::probeAddresses() const
{
    return parseAddresses(m_addresses.get());
}

SettingsManager::AddressMap SettingsManager::parseAddresses(const QVariantMap &addresses)
{
    AddressMap result;
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it) {
        const QString &port = it.key();
        const QString text = it.value().toString();
        QSet<int> found;
        for (const QString &part : text.split(QLatin1Char(','))) {
            if (part.trimmed().isEmpty())
                continue;
            int first = 0;
            int last = 0;
            if (!parseAddressPart(part, first, last)) {
                qWarning() << Q_FUNC_INFO << "port" << port << "address list" << text << ": part"
                           << part << "dropped: not a number";
                continue;
            }
            // Only the stretch of the range that lies on the bus is walked.
            const int from = std::max(first, MinBusAddress);
            const int to = std::min(last, MaxBusAddress);
            if (from > first || to < last)
                qWarning() << Q_FUNC_INFO << "port" << port << "address list" << text << ": part"
                           << part << (from > to ? "dropped:" : "cut:") << "only the bus addresses"
                           << MinBusAddress << "to" << MaxBusAddress << "are probed";
            for (int address = from; address <= to; ++address)
                found.insert(address);
        }
        QList<int> sorted = found.values();
        std::sort(sorted.begin(), sorted.end());
        result.insert(port, sorted);
    }
    return result;
}

// ------------------------------------------------------------ poll period

int SettingsManager::setPollPeriod(int period)
{
    int result = 0;
    if (m_serviceMode.get()) {
        m_pollPeriod.set(period);
    } else {
        const QStringList names = m_instrumentNamesSource ? m_instrumentNamesSource() : QStringList();
        for (const QString &name : names)
            qDebug() << Q_FUNC_INFO << name;
        // 0.6 s per instrument, counted in tenths so that no rounding error
        // of a running sum pushes a whole number of seconds up by one.
        const qint64 tenths = qint64(names.size()) * 6;
        const qint64 seconds = qBound<qint64>(1, (tenths + 9) / 10, 35);
        m_pollPeriod.set(int(seconds * 1000));
        result = static_cast<int>(save());
    }
    emit pollPeriodChanged(m_pollPeriod.get());
    return result;
}

void SettingsManager::setInstrumentNamesSource(std::function<QStringList()> source)
{
    m_instrumentNamesSource = std::move(source);
}

// ------------------------------------------------------------ instruments

InstrumentConfig *SettingsManager::instrumentConfig(const QString &instrumentName)
{
    InstrumentConfig *config = m_instruments.value(instrumentName, nullptr);
    if (!config) {
        m_ownedConfigs.push_back(std::make_unique<InstrumentConfig>());
        config = m_ownedConfigs.back().get();
        m_instruments.insert(instrumentName, config);
    }
    return config;
}

void SettingsManager::setInstrumentConfig(const QString &instrumentName, InstrumentConfig *config)
{
    if (!config) {
        qWarning() << Q_FUNC_INFO << "no record given for" << instrumentName;
        return;
    }
    const bool owned = std::any_of(m_ownedConfigs.cbegin(), m_ownedConfigs.cend(),
                                   [config](const std::unique_ptr<InstrumentConfig> &p) {
                                       return p.get() == config;
                                   });
    if (!owned)
        m_ownedConfigs.emplace_back(config);
    m_instruments.insert(instrumentName, config);
}

QMap<QString, InstrumentConfig *> SettingsManager::instruments() const
{
    return m_instruments;
}

int SettingsManager::instrumentTypeCount()
{
    return instrumentModelCount();
}

QString SettingsManager::instrumentTypeCaption(int instrumentType)
{
    return instrumentModelCaption(instrumentType);
}
