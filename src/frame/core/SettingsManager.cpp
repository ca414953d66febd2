/*
 * Keeps the program's settings in memory and moves them to and from an ini file, one group of keys
 * at a time. load() reads the groups into the fields. save() copies the old file to a backup,
 * writes the fields and compares digests to tell whether the contents changed, and restoreBackup()
 * puts the backup in place of the file. Plain setters change memory alone, while setPollPeriod()
 * outside service mode saves by itself. Port address lists are kept as text and expanded into
 * numbers on request.
 */
#include "SettingsManager.h"

#include "ApplicationDir.h"
#include "SettingsValue.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <algorithm>

namespace {

constexpr char SettingsFileName[] = "settings.ini";
// Appended to the whole file name, so settings.ini is backed up as settings.ini_backup in the same
// directory.
constexpr char BackupSuffix[] = "_backup";

// Keys that are read but never written: a save keeps them as they stand.
const QStringList &readOnlyKeys()
{
    // Full keys with their group, because writeSettingsFile() looks them up with no group open. In
    // a normal save they survive because QSettings keeps keys it was not told to change; when a
    // damaged file is rebuilt, this list decides what is carried over. Another key that is read
    // but not written belongs here too, or a rebuilt file loses it.
    static const QStringList keys{QStringLiteral("Misc/enablePasswords"),
                                  QStringLiteral("Misc/enableServiceMode")};
    return keys;
}

// Names one list of the specimen group: its array and the key used inside each element. Loading
// and saving take the names from the same two constants, so both sides stay in step, but a rename
// makes the lists in existing files go unrecognised.
struct SpecimenArray
{
    const char *arrayName;
    const char *elementKey;
};

const SpecimenArray DiameterArray{"specimenDiameters", "specimenDiameter"};
const SpecimenArray HeightArray{"specimenHeights", "specimenHeight"};

// Hex digest of the file's contents, or an empty array when the file cannot be opened. save() uses
// it to see whether two files differ, not to protect them.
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
    // readAll() has no way to report a failure, so the error state is asked afterwards. When the
    // result is false, contents may hold part of the file and must not be used.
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
    QSaveFile file(path);
    // The steps run in this order and stop at the first failure; a short write counts as one.
    // Without a successful commit() QSaveFile discards its temporary file and the target is not
    // touched.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        qWarning() << Q_FUNC_INFO << "cannot write" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

// Parses one address text or range piece; false when it is not a number.
bool parseAddressPiece(const QString &piece, int &address)
{
    bool ok = false;
    // toInt() also fails on empty text and on a number too large for int. The address is then 0,
    // so callers must look at the result before using it.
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
    // A hyphen is a separator here, never a sign: "-5" splits into an empty piece and "5", and the
    // empty first piece makes the part fail. pieces.at(1) exists because the text holds at least
    // one hyphen.
    const QStringList pieces = part.split(QLatin1Char('-'));
    if (!parseAddressPiece(pieces.at(0), first))
        return false;
    if (pieces.at(1).trimmed().isEmpty())
        last = first;
    else if (!parseAddressPiece(pieces.at(1), last))
        return false;
    // parseAddresses() counts upwards from first to last, so they must leave here in order: "9-4"
    // becomes 4 and 9.
    if (last < first)
        std::swap(first, last);
    return true;
}

} // namespace

SettingsManager &SettingsManager::instance()
{
    // Created on the first call with the constructor's defaults; the file is not read until load()
    // is called.
    static SettingsManager manager;
    return manager;
}

SettingsManager::SettingsManager()
{
    setDefaults();
}

// Gives the plain settings their starting values, for the constructor and for resetForTesting().
// load() does not call it, so whatever a file leaves out keeps its present value. Instrument
// records are left alone. A new setting needs a line here, one in its load function and, if it is
// to be saved, one in writeSettingsTo().
void SettingsManager::setDefaults()
{
    m_addresses.clear();
    // In milliseconds; one second is also the lowest period setPollPeriod() computes.
    m_pollPeriod = 1000;
    m_timeout = 250;
    m_timeoutCount = 5;
    m_avoidIdenticalRequest = false;
    m_enableAutoStart = true;
    m_enableIdleRestore = false;
    m_idleRestoreTime = 30;

    m_digitSeparate = true;
    m_testDataPath.clear();
    m_dataBasePath.clear();
    m_archivePath.clear();
    m_reportPath.clear();
    m_templatePath.clear();
    m_restorePath.clear();

    m_maxCritetionCount = 2;
    m_enableReadAllSensors = false;
    m_specimenChange = true;
    m_diffStepDeformKinematic = 0.05;
    m_relaxationExperimentEnabled = false;

    m_serviceMode = false;
    m_enableTips = true;
    m_enableDumpingProtocol = false;
    m_enableDebugFilter = false;
    m_enablePasswords = true;
    m_enableServiceMode = false;
    m_rangePressureVolumeter = 2.3;
    m_rangeForceLoadFrame = 4.0;

    m_specimenDiameters = QStringList{QStringLiteral("38 мм")};
    m_specimenHeights = QStringList{QStringLiteral("76 мм")};
}

// Pointers handed out earlier stay valid, but the next instrumentConfig() for the same name makes
// a new record with no link to the old one.
void SettingsManager::resetForTesting()
{
    setDefaults();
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
    // Without a file the function returns before a QSettings exists, so the fields are not touched
    // at all.
    const QString path = settingsFilePath();
    if (!QFile::exists(path)) {
        qWarning() << Q_FUNC_INFO << path << "does not exist; the current settings are kept";
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    // Hand-edited files are UTF-8; the escapes the framework writes read the same.
    settings.setIniCodec("UTF-8");
    loadNetwork(settings);
    loadPaths(settings);
    loadInstruments(settings);
    loadExperiment(settings);
    loadMisc(settings);
    loadSpecimens(settings);
    // Asked only after the groups were read, because damage can come to light while QSettings
    // parses them. Some fields may have changed by then, so a false result here does not mean that
    // nothing was loaded.
    if (settings.status() != QSettings::NoError) {
        qWarning() << Q_FUNC_INFO << path << "is damaged or unreadable (status" << settings.status()
                   << "); the values that could be read are used, the rest keep their current values";
        return false;
    }
    return true;
}

void SettingsManager::loadNetwork(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("Network"));
    const QString addressesKey = QStringLiteral("addresses");
    // The addresses are one map value, from port to list text, and not a subgroup. A missing key
    // keeps the current map silently; a value of another type keeps it with a warning.
    if (settings.contains(addressesKey)) {
        const QVariant value = settings.value(addressesKey);
        if (value.type() == QVariant::Map)
            m_addresses = value.toMap();
        else
            SettingsValue::warnRejected(settings, addressesKey,
                                        QStringLiteral("not a map of ports to address lists"));
    }
    SettingsValue::readInt(settings, QStringLiteral("pollPeriod"), m_pollPeriod);
    SettingsValue::readInt(settings, QStringLiteral("timeout"), m_timeout);
    // The file's own key ends in "Key", as does the one for avoidIdenticalRequest below.
    // writeSettingsTo() has to spell both the same way, or saved values are not found again.
    SettingsValue::readInt(settings, QStringLiteral("timeoutCountKey"), m_timeoutCount);
    SettingsValue::readBool(settings, QStringLiteral("avoidIdenticalRequestKey"), m_avoidIdenticalRequest);
    SettingsValue::readBool(settings, QStringLiteral("enableAutoStart"), m_enableAutoStart);
    SettingsValue::readBool(settings, QStringLiteral("enableIdleRestore"), m_enableIdleRestore);
    SettingsValue::readInt(settings, QStringLiteral("idleRestoreTime"), m_idleRestoreTime);
    settings.endGroup();
}

void SettingsManager::loadPaths(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("Paths"));
    SettingsValue::readBool(settings, QStringLiteral("digitSeparate"), m_digitSeparate);
    SettingsValue::readText(settings, QStringLiteral("testDataPath"), m_testDataPath);
    SettingsValue::readText(settings, QStringLiteral("dataBasePath"), m_dataBasePath);
    SettingsValue::readText(settings, QStringLiteral("archivePath"), m_archivePath);
    SettingsValue::readText(settings, QStringLiteral("reportPath"), m_reportPath);
    SettingsValue::readText(settings, QStringLiteral("templatePath"), m_templatePath);
    SettingsValue::readText(settings, QStringLiteral("restorePath"), m_restorePath);
    settings.endGroup();
}

// Each child group is one instrument, and the group's name is the instrument's name. A known
// instrument's record is refilled in place, so pointers already handed out see the new values.
// Records whose names are not in the file stay in the map as they are.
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

void SettingsManager::loadExperiment(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("Experiment"));
    SettingsValue::readInt(settings, QStringLiteral("maxCritetionCount"), m_maxCritetionCount);
    SettingsValue::readBool(settings, QStringLiteral("enableReadAllSensors"), m_enableReadAllSensors);
    SettingsValue::readBool(settings, QStringLiteral("specimenChange"), m_specimenChange);
    SettingsValue::readDouble(settings, QStringLiteral("diffStepDeformKinematic"), m_diffStepDeformKinematic);
    SettingsValue::readBool(settings, QStringLiteral("relaxationExperimentEnabled"),
                            m_relaxationExperimentEnabled);
    settings.endGroup();
}

void SettingsManager::loadMisc(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("Misc"));
    // Service mode presets the passwords; an explicit "enablePasswords" wins.
    if (SettingsValue::readBool(settings, QStringLiteral("serviceMode"), m_serviceMode))
        setEnablePasswords(!m_serviceMode);
    // Has to follow the preset above. With serviceMode=true and enablePasswords=true in the file,
    // the preset turns the passwords off and this line turns them on again; without the second key
    // they stay off.
    SettingsValue::readBool(settings, QStringLiteral("enablePasswords"), m_enablePasswords);
    SettingsValue::readBool(settings, QStringLiteral("enableTips"), m_enableTips);
    SettingsValue::readBool(settings, QStringLiteral("enableDumpingProtocol"), m_enableDumpingProtocol);
    SettingsValue::readBool(settings, QStringLiteral("enableDebugFilter"), m_enableDebugFilter);
    SettingsValue::readBool(settings, QStringLiteral("enableServiceMode"), m_enableServiceMode);
    SettingsValue::readDouble(settings, QStringLiteral("rangePressureVolumeter"), m_rangePressureVolumeter);
    SettingsValue::readDouble(settings, QStringLiteral("rangeForceLoadFrame"), m_rangeForceLoadFrame);
    settings.endGroup();
}

void SettingsManager::loadSpecimens(QSettings &settings)
{
    // Must match the group name in writeSettingsTo() letter for letter.
    const QString group = QStringLiteral("specimentGroup");
    // A file without the group at all (e.g. cut short) keeps the current lists.
    if (!settings.childGroups().contains(group))
        return;
    settings.beginGroup(group);
    // Replaces one list from the file. The size checks stand before beginGroup(), so the early
    // returns leave no inner group open and the second array is still read from the right place. A
    // size that cannot be used keeps the current list.
    const auto readArray = [&settings](const SpecimenArray &array, QStringList &target) {
        const QString arrayName = QLatin1String(array.arrayName);
        // QSettings stores an array as a "size" key beside groups numbered from 1, and this code
        // reads that layout directly.
        const QString sizeKey = arrayName + QStringLiteral("/size");
        if (!settings.contains(sizeKey)) {
            target.clear(); // an absent array empties its list
            return;
        }
        int size = 0;
        if (!SettingsValue::readInt(settings, sizeKey, size))
            return;
        if (size < 0) {
            SettingsValue::warnRejected(settings, sizeKey, QStringLiteral("negative size"));
            return;
        }
        // Only the elements the file holds are visited, whatever the size claims.
        settings.beginGroup(arrayName);
        QList<int> indexes;
        for (const QString &child : settings.childGroups()) {
            bool ok = false;
            const int index = child.toInt(&ok);
            // Groups that are not numbers, or that lie outside 1 to size, are passed over: with
            // size 2, a leftover group "3" is not read.
            if (ok && index >= 1 && index <= size)
                indexes.append(index);
        }
        // Group names are text, in which "10" can stand before "2"; sorting the numbers restores
        // the order of the list.
        std::sort(indexes.begin(), indexes.end());
        QStringList values;
        for (int index : qAsConst(indexes)) {
            QString text;
            if (SettingsValue::readText(settings, QString::number(index) + QLatin1Char('/')
                                                      + QLatin1String(array.elementKey), text))
                values.append(text);
        }
        settings.endGroup();
        // A mismatch is reported, but the values that were read still replace the list. Size 3
        // with only elements 1 and 3 warns "3 elements announced, 2 read" and gives a list of two,
        // closed up without a gap.
        if (values.size() != size)
            SettingsValue::warnRejected(settings, sizeKey,
                                        QStringLiteral("%1 elements announced, %2 read")
                                            .arg(size)
                                            .arg(values.size()));
        target = values;
    };
    readArray(DiameterArray, m_specimenDiameters);
    readArray(HeightArray, m_specimenHeights);
    settings.endGroup();
}

// ----------------------------------------------------------------- saving

int SettingsManager::save()
{
    // The result is 0 when the file could not be written, 3 when its contents differ from what was
    // there before, and 1 when they are the same or when there was neither a file nor a backup to
    // compare with. Trouble with the backup is logged and does not stop the save.
    const QString path = settingsFilePath();
    const QString backupPath = backupFilePath();
    const bool hadFile = QFile::exists(path);
    // Taken before anything is written: if no backup can be made, this digest is all that is left
    // of the old contents to compare with.
    const QByteArray oldDigest = hadFile ? fileDigest(path) : QByteArray();
    if (hadFile) {
        // QFile::copy() does not overwrite an existing target, so the previous backup has to go
        // first.
        QFile::remove(backupPath);
        if (!QFile::copy(path, backupPath))
            qWarning() << Q_FUNC_INFO << "cannot copy" << path << "to" << backupPath;
    }

    for (const QString &name : m_instruments.keys())
        qDebug() << Q_FUNC_INFO << name;
    if (!writeSettingsFile(path)) {
        qWarning() << Q_FUNC_INFO << "cannot write" << path;
        return 0;
    }

    const QByteArray newDigest = fileDigest(path);
    if (!QFileInfo(backupPath).isFile()) {
        // First save (or the copy above failed): the new file becomes the backup.
        if (!QFile::copy(path, backupPath))
            qWarning() << Q_FUNC_INFO << "cannot copy" << path << "to" << backupPath;
        // hadFile covers the very first save: its empty oldDigest would differ from the new one
        // and wrongly give 3.
        return hadFile && newDigest != oldDigest ? 3 : 1;
    }
    // The backup is normally the file as it was before this save, so equal digests mean that
    // nothing changed. If there was no settings file but an earlier backup remained, the new file
    // is compared with that one.
    const QByteArray backupDigest = fileDigest(backupPath);
    qDebug() << Q_FUNC_INFO << newDigest << backupDigest;
    return newDigest == backupDigest ? 1 : 3;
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
        // The returned list is not needed. Asking for it makes QSettings parse every section, so
        // that status() also reports damage in groups not read so far.
        current.allKeys();
        if (current.status() == QSettings::NoError)
            return writeSettingsTo(path, QVariantMap());
        for (const QString &key : readOnlyKeys()) {
            // A key that is absent or can no longer be read stays absent in the new file, so the
            // next load falls back on the value in memory.
            if (current.contains(key))
                carried.insert(key, current.value(key));
        }
    }
    qWarning() << Q_FUNC_INFO << path << "is damaged; it is written afresh";
    // Written beside the file, then put in its place in one step.
    QTemporaryFile fresh(path + QStringLiteral(".XXXXXX"));
    // open() creates the file and settles its unique name; it is closed again so that QSettings
    // can write under that name. The temporary file is deleted when fresh goes out of scope, which
    // is why its contents are read back and passed to replaceFile().
    if (!fresh.open())
        return false;
    fresh.close();
    QByteArray contents;
    // Each step runs only if the one before it succeeded, so a failed write or read leaves the
    // damaged file where it was.
    return writeSettingsTo(fresh.fileName(), carried) && readWholeFile(fresh.fileName(), contents)
           && replaceFile(path, contents);
}

// Writes the fields under the keys that the load functions read. On an existing file QSettings
// changes the keys set here and keeps the others. The carried keys include their group, so they
// have to be set before the first beginGroup().
bool SettingsManager::writeSettingsTo(const QString &filePath, const QVariantMap &carriedKeys) const
{
    QSettings settings(filePath, QSettings::IniFormat);
    for (auto it = carriedKeys.cbegin(); it != carriedKeys.cend(); ++it)
        settings.setValue(it.key(), it.value());

    settings.beginGroup(QStringLiteral("Network"));
    settings.setValue(QStringLiteral("addresses"), m_addresses);
    settings.setValue(QStringLiteral("pollPeriod"), m_pollPeriod);
    settings.setValue(QStringLiteral("timeout"), m_timeout);
    settings.setValue(QStringLiteral("timeoutCountKey"), m_timeoutCount);
    settings.setValue(QStringLiteral("avoidIdenticalRequestKey"), m_avoidIdenticalRequest);
    settings.setValue(QStringLiteral("enableAutoStart"), m_enableAutoStart);
    settings.setValue(QStringLiteral("enableIdleRestore"), m_enableIdleRestore);
    settings.setValue(QStringLiteral("idleRestoreTime"), m_idleRestoreTime);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Paths"));
    settings.setValue(QStringLiteral("digitSeparate"), m_digitSeparate);
    settings.setValue(QStringLiteral("testDataPath"), m_testDataPath);
    settings.setValue(QStringLiteral("dataBasePath"), m_dataBasePath);
    settings.setValue(QStringLiteral("archivePath"), m_archivePath);
    settings.setValue(QStringLiteral("reportPath"), m_reportPath);
    settings.setValue(QStringLiteral("templatePath"), m_templatePath);
    settings.setValue(QStringLiteral("restorePath"), m_restorePath);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Instrument"));
    for (auto it = m_instruments.cbegin(); it != m_instruments.cend(); ++it) {
        // The instrument's name becomes a group name, so it must not contain a slash: QSettings
        // takes that as a separator, and loadInstruments() would find only the part before it.
        settings.beginGroup(it.key());
        // The pointer needs no null check, because setInstrumentConfig() refuses null and
        // instrumentConfig() inserts new records.
        it.value()->writeSettings(settings);
        settings.endGroup();
    }
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Experiment"));
    settings.setValue(QStringLiteral("maxCritetionCount"), m_maxCritetionCount);
    settings.setValue(QStringLiteral("enableReadAllSensors"), m_enableReadAllSensors);
    settings.setValue(QStringLiteral("specimenChange"), m_specimenChange);
    settings.setValue(QStringLiteral("diffStepDeformKinematic"), SettingsValue::number(m_diffStepDeformKinematic));
    settings.setValue(QStringLiteral("relaxationExperimentEnabled"), m_relaxationExperimentEnabled);
    settings.endGroup();

    // "enablePasswords" and "enableServiceMode" are never written.
    settings.beginGroup(QStringLiteral("Misc"));
    settings.setValue(QStringLiteral("serviceMode"), m_serviceMode);
    settings.setValue(QStringLiteral("enableTips"), m_enableTips);
    settings.setValue(QStringLiteral("enableDumpingProtocol"), m_enableDumpingProtocol);
    settings.setValue(QStringLiteral("enableDebugFilter"), m_enableDebugFilter);
    settings.setValue(QStringLiteral("rangePressureVolumeter"), SettingsValue::number(m_rangePressureVolumeter));
    settings.setValue(QStringLiteral("rangeForceLoadFrame"), SettingsValue::number(m_rangeForceLoadFrame));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("specimentGroup"));
    const auto writeArray = [&settings](const SpecimenArray &array, const QStringList &values) {
        settings.remove(QLatin1String(array.arrayName)); // no stale elements of a longer list
        // The size is given up front, so an empty list is stored with size 0 and reads back as an
        // empty list.
        settings.beginWriteArray(QLatin1String(array.arrayName), values.size());
        for (int i = 0; i < values.size(); ++i) {
            // The index counts from 0 but the groups in the file count from 1: the first diameter
            // lands in specimenDiameters/1/specimenDiameter, where loadSpecimens() looks for it.
            settings.setArrayIndex(i);
            settings.setValue(QLatin1String(array.elementKey), values.at(i));
        }
        settings.endArray();
    };
    writeArray(DiameterArray, m_specimenDiameters);
    writeArray(HeightArray, m_specimenHeights);
    settings.endGroup();

    // Forces the write now. Asked any earlier, status() would miss errors that occur while
    // writing, and after the destructor nobody could ask.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Reads the whole backup into memory before the settings file is replaced, so a failed read costs
// nothing. The fields do not change; load() has to follow for the restored values to take effect.
// The backup stays and can be restored again.
bool SettingsManager::restoreBackup()
{
    const QString path = settingsFilePath();
    const QString backupPath = backupFilePath();
    if (!QFile::exists(backupPath)) {
        qWarning() << Q_FUNC_INFO << "there is no backup" << backupPath << "; " << path << "is kept";
        return false;
    }
    QByteArray contents;
    if (!readWholeFile(backupPath, contents) || !replaceFile(path, contents)) {
        qWarning() << Q_FUNC_INFO << "the backup could not be restored;" << path << "is kept";
        return false;
    }
    return true;
}

// -------------------------------------------------------------- addresses

SettingsManager::AddressMap SettingsManager::probeAddresses() const
{
    // Parsed afresh at each call, so the result follows setAddresses(), and warnings about bad
    // parts are logged again each time.
    return parseAddresses(m_addresses);
}

// Turns each port's list into sorted addresses without duplicates. If the bus limits admit them,
// "5, 3-1, 2" gives 1, 2, 3, 5: the range is put in order and the set keeps the second 2 out. A
// part that fails is left out and the rest of the list still counts.
SettingsManager::AddressMap SettingsManager::parseAddresses(const QVariantMap &addresses)
{
    AddressMap result;
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it) {
        const QString &port = it.key();
        const QString text = it.value().toString();
        QSet<int> found;
        for (const QString &part : text.split(QLatin1Char(','))) {
            // Empty parts, as in "1,,2" or after a trailing comma, are skipped without a warning.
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
            // A part wholly outside the limits gives from > to, so the loop adds nothing and the
            // warning says "dropped:". A part that overlaps them is shortened and reported as
            // "cut:".
            const int to = std::min(last, MaxBusAddress);
            if (from > first || to < last)
                qWarning() << Q_FUNC_INFO << "port" << port << "address list" << text << ": part"
                           << part << (from > to ? "dropped:" : "cut:") << "only the bus addresses"
                           << MinBusAddress << "to" << MaxBusAddress << "are probed";
            for (int address = from; address <= to; ++address)
                found.insert(address);
        }
        // QSet has no defined order, hence the sort. A port with no usable part is still inserted,
        // with an empty list, so the result has the same ports as the input.
        QList<int> sorted = found.values();
        std::sort(sorted.begin(), sorted.end());
        result.insert(port, sorted);
    }
    return result;
}

// ------------------------------------------------------------ poll period

int SettingsManager::pollPeriod() const
{
    return m_pollPeriod;
}

// In service mode the given period is taken as it is, nothing is saved and the result is 0.
// Otherwise the argument is not used: the period follows from the number of instruments, is saved
// at once, and the result is that of save(). Since a failed save also gives 0, the result has to
// be read together with the mode.
int SettingsManager::setPollPeriod(int period)
{
    int result = 0;
    if (m_serviceMode) {
        m_pollPeriod = period;
    } else {
        // Without a source the list is empty and the period becomes the minimum of one second.
        const QStringList names = m_instrumentNamesSource ? m_instrumentNamesSource() : QStringList();
        for (const QString &name : names)
            qDebug() << Q_FUNC_INFO << name;
        // 0.6 s per instrument, counted in tenths so that no rounding error
        // of a running sum pushes a whole number of seconds up by one.
        const qint64 tenths = qint64(names.size()) * 6;
        // Adding 9 before the division rounds up to whole seconds: 5 instruments give 30 tenths
        // and 39 / 10 = 3 s, while 6 give 36 tenths and 45 / 10 = 4 s. No instruments give 0,
        // raised to 1; from 59 on (354 tenths, 36 s) the limit of 35 applies.
        const qint64 seconds = qBound<qint64>(1, (tenths + 9) / 10, 35);
        m_pollPeriod = int(seconds * 1000);
        result = save();
    }
    // Emitted last, so receivers see the new value and any save is already over. It is sent even
    // when the period did not change.
    emit pollPeriodChanged(m_pollPeriod);
    return result;
}

void SettingsManager::setInstrumentNamesSource(std::function<QStringList()> source)
{
    // The function is kept and called at later setPollPeriod() calls, so whatever it refers to
    // must live as long as it is set. An empty function removes the source.
    m_instrumentNamesSource = std::move(source);
}

// ------------------------------------------------------------ instruments

InstrumentConfig *SettingsManager::instrumentConfig(const QString &instrumentName)
{
    // Does not return null: an unknown name gets a new record, which the next save writes out as a
    // group. Asking for a name therefore adds it.
    InstrumentConfig *config = m_instruments.value(instrumentName, nullptr);
    if (!config) {
        // The manager owns the record and callers must not delete it. Because it is held by
        // unique_ptr, its address stays the same when further records are added.
        m_ownedConfigs.push_back(std::make_unique<InstrumentConfig>());
        config = m_ownedConfigs.back().get();
        m_instruments.insert(instrumentName, config);
    }
    return config;
}

// Takes ownership, so the caller must pass a record made with new and must not delete it. A record
// the name had before stays owned and pointers to it stay valid, but the name now leads to the new
// one. Null changes nothing.
void SettingsManager::setInstrumentConfig(const QString &instrumentName, InstrumentConfig *config)
{
    if (!config) {
        qWarning() << Q_FUNC_INFO << "no record given for" << instrumentName;
        return;
    }
    // The record may already be owned, as when loadInstruments() passes back what
    // instrumentConfig() gave it. A second unique_ptr for the same object would delete it twice,
    // so the pointer is looked up first.
    const bool owned = std::any_of(m_ownedConfigs.cbegin(), m_ownedConfigs.cend(),
                                   [config](const std::unique_ptr<InstrumentConfig> &p) {
                                       return p.get() == config;
                                   });
    if (!owned)
        m_ownedConfigs.emplace_back(config);
    m_instruments.insert(instrumentName, config);
}

// The map is a copy, but its records are shared: a change made through it reaches the settings and
// the next save.
QMap<QString, InstrumentConfig *> SettingsManager::instruments() const
{
    return m_instruments;
}

int SettingsManager::instrumentTypeCount()
{
    // Must equal the number of captions in instrumentTypeCaption(), whose valid types are 0 to 13.
    return 14;
}

// The type is the position in the list, so inserting or moving a caption renames the types after
// it; a new one goes at the end. Types below 0 or past the end give a null string.
QString SettingsManager::instrumentTypeCaption(int instrumentType)
{
    // Built once, before any translation is installed.
    static const QStringList captions{
        QStringLiteral("ROTVA Стенд 1 т (без волюмометров)"),
        QStringLiteral("ROTVA Стенд 1 т (один волюмометр)"),
        QStringLiteral("ROTVA Стенд (два волюмометра)"),
        QStringLiteral("ROTVA Стенд 1 т (сдвиговая каретка)"),
        QStringLiteral("ROTVA Стенд 1 т (сдвиговая каретка, второй вариант)"),
        QStringLiteral("ROTVA Стенд 1 т (двойная нагрузочная рама)"),
        QStringLiteral("ROTVA Стенд 1 т (сдвиговая каретка и два волюмометра)"),
        QStringLiteral("ROTVA Стенд 5 т (сдвиговая каретка)"),
        QStringLiteral("ROTVA Стенд 5 т (без волюмометров)"),
        QStringLiteral("ROTVA Стенд 5 т (один волюмометр)"),
        QStringLiteral("ROTVA Стенд 5 т (два волюмометра)"),
        QStringLiteral("ROTVA Стенд 10 т (два волюмометра)"),
        QStringLiteral("ROTVA Стенд 25 т (без волюмометров)"),
        QStringLiteral("ROTVA Стенд 25 т (один волюмометр)"),
    };
    if (instrumentType < 0 || instrumentType >= captions.size())
        return QString();
    return captions.at(instrumentType);
}

// -------------------------------------------------------- plain accessors

int SettingsManager::timeout() const { return m_timeout; }
// Like the setters below, this one only stores the value: it checks nothing, saves nothing and
// emits no signal.
void SettingsManager::setTimeout(int value) { m_timeout = value; }
int SettingsManager::timeoutCount() const { return m_timeoutCount; }
void SettingsManager::setTimeoutCount(int value) { m_timeoutCount = value; }
bool SettingsManager::avoidIdenticalRequest() const { return m_avoidIdenticalRequest; }
void SettingsManager::setAvoidIdenticalRequest(bool value) { m_avoidIdenticalRequest = value; }
bool SettingsManager::enableAutoStart() const { return m_enableAutoStart; }
void SettingsManager::setEnableAutoStart(bool value) { m_enableAutoStart = value; }
bool SettingsManager::enableIdleRestore() const { return m_enableIdleRestore; }
void SettingsManager::setEnableIdleRestore(bool value) { m_enableIdleRestore = value; }
int SettingsManager::idleRestoreTime() const { return m_idleRestoreTime; }
void SettingsManager::setIdleRestoreTime(int value) { m_idleRestoreTime = value; }
bool SettingsManager::digitSeparate() const { return m_digitSeparate; }
void SettingsManager::setDigitSeparate(bool value) { m_digitSeparate = value; }
QString SettingsManager::testDataPath() const { return m_testDataPath; }
void SettingsManager::setTestDataPath(const QString &value) { m_testDataPath = value; }
QString SettingsManager::dataBasePath() const { return m_dataBasePath; }
void SettingsManager::setDataBasePath(const QString &value) { m_dataBasePath = value; }
QString SettingsManager::archivePath() const { return m_archivePath; }
void SettingsManager::setArchivePath(const QString &value) { m_archivePath = value; }
QString SettingsManager::reportPath() const { return m_reportPath; }
void SettingsManager::setReportPath(const QString &value) { m_reportPath = value; }
QString SettingsManager::templatePath() const { return m_templatePath; }
void SettingsManager::setTemplatePath(const QString &value) { m_templatePath = value; }
QString SettingsManager::restorePath() const { return m_restorePath; }
void SettingsManager::setRestorePath(const QString &value) { m_restorePath = value; }
int SettingsManager::maxCritetionCount() const { return m_maxCritetionCount; }
void SettingsManager::setMaxCritetionCount(int value) { m_maxCritetionCount = value; }
bool SettingsManager::enableReadAllSensors() const { return m_enableReadAllSensors; }
void SettingsManager::setEnableReadAllSensors(bool value) { m_enableReadAllSensors = value; }
bool SettingsManager::specimenChange() const { return m_specimenChange; }
void SettingsManager::setSpecimenChange(bool value) { m_specimenChange = value; }
double SettingsManager::diffStepDeformKinematic() const { return m_diffStepDeformKinematic; }
void SettingsManager::setDiffStepDeformKinematic(double value) { m_diffStepDeformKinematic = value; }
bool SettingsManager::relaxationExperimentEnabled() const { return m_relaxationExperimentEnabled; }
void SettingsManager::setRelaxationExperimentEnabled(bool value) { m_relaxationExperimentEnabled = value; }
bool SettingsManager::serviceMode() const { return m_serviceMode; }
// Leaves the passwords alone; they are derived from service mode in loadMisc(). It does change how
// setPollPeriod() treats its argument.
void SettingsManager::setServiceMode(bool value) { m_serviceMode = value; }
bool SettingsManager::enableTips() const { return m_enableTips; }
void SettingsManager::setEnableTips(bool value) { m_enableTips = value; }
bool SettingsManager::enableDumpingProtocol() const { return m_enableDumpingProtocol; }
void SettingsManager::setEnableDumpingProtocol(bool value) { m_enableDumpingProtocol = value; }
bool SettingsManager::enableDebugFilter() const { return m_enableDebugFilter; }
void SettingsManager::setEnableDebugFilter(bool value) { m_enableDebugFilter = value; }
bool SettingsManager::enablePasswords() const { return m_enablePasswords; }
// The value is not written by save(), so after a restart the file or the defaults decide again.
void SettingsManager::setEnablePasswords(bool value) { m_enablePasswords = value; }
bool SettingsManager::enableServiceMode() const { return m_enableServiceMode; }
double SettingsManager::rangePressureVolumeter() const { return m_rangePressureVolumeter; }
void SettingsManager::setRangePressureVolumeter(double value) { m_rangePressureVolumeter = value; }
double SettingsManager::rangeForceLoadFrame() const { return m_rangeForceLoadFrame; }
void SettingsManager::setRangeForceLoadFrame(double value) { m_rangeForceLoadFrame = value; }
QStringList SettingsManager::specimenDiameters() const { return m_specimenDiameters; }
void SettingsManager::setSpecimenDiameters(const QStringList &value) { m_specimenDiameters = value; }
QStringList SettingsManager::specimenHeights() const { return m_specimenHeights; }
void SettingsManager::setSpecimenHeights(const QStringList &value) { m_specimenHeights = value; }
QVariantMap SettingsManager::addresses() const { return m_addresses; }
// Stored as given; faults in the list texts come to light when probeAddresses() parses them.
void SettingsManager::setAddresses(const QVariantMap &value) { m_addresses = value; }
