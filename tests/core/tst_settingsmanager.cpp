/*
 * Checks the settings manager against a real settings.ini and its backup in a temporary folder. A
 * table of expectations states each key's default, another value and the accessors; the defaults
 * and round-trip cases walk the manager's own declarations and compare them with it. Other cases
 * write a file by hand, then load, save or restore it and compare memory with the bytes or keys on
 * disk. The manager is a singleton that outlives a case, so init() gives it a new folder and
 * resets it first. Scope objects change the message handler and folder permissions and put them
 * back.
 */
#include "ApplicationDir.h"
#include "SettingsManager.h"
#include "TestSupport.h"

#include <QtTest>

#include <functional>
#include <type_traits>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using Measurements::Pressure;
using SaveResult = SettingsManager::SaveResult;
using TestSupport::readFile;

namespace {

// Writes the exact bytes and closes the file on return, so a load that follows sees all of them. A
// check that fails here returns from this function only, not from the case.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(contents), qint64(contents.size()));
}

// Collects the warnings logged while it lives.
class WarningCollector
{
public:
    // The handler is a static function and finds its collector through s_current, so that is set
    // before the handler is installed and cleared after it is removed.
    WarningCollector()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningCollector::handle);
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    const QStringList &warnings() const { return m_warnings; }
    bool any(const QString &fragment) const
    {
        return std::any_of(m_warnings.cbegin(), m_warnings.cend(),
                           [&fragment](const QString &w) { return w.contains(fragment); });
    }

private:
    // Messages are kept here and not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current && type >= QtWarningMsg)
            s_current->m_warnings.append(message);
    }
    // Room for one collector at a time: a second one would take over the pointer and clear it for
    // both, so their scopes must not overlap.
    static WarningCollector *s_current;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};
WarningCollector *WarningCollector::s_current = nullptr;

// Makes a folder unwritable for this process, also when it runs as root:
// the folder loses its write permission and the thread's capabilities that
// bypass file permissions leave its effective set until the end of scope.
class UnwritableFolder
{
public:
    explicit UnwritableFolder(const QString &path) : m_path(path)
    {
        // Entries can still be listed and read, but not created, renamed or removed. For root this
        // alone has no effect, hence the capabilities below.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        // Version 3 describes the capabilities in two structs of 32 bits each, which is why
        // m_saved and reduced are arrays of two. Pid 0 means the calling thread.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) == 0) {
            // A copy, so that m_saved keeps the full sets for the destructor.
            __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
            const unsigned bypass = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH)
                                    | (1u << CAP_FOWNER);
            // The three capabilities have numbers below 32 and so lie in the first struct. Only
            // the effective set is cut; the permitted set stays, which is what lets the destructor
            // raise them again.
            reduced[0].effective &= ~bypass;
            m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
        }
    }
    // Must run before the test folder is deleted, as files in an unwritable folder cannot be
    // removed. Without a successful drop there are no capabilities to give back.
    ~UnwritableFolder()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // True when a file really cannot be created in the folder now.
    bool effective() const
    {
        // Tries it out, since neither the permission change nor the capability drop is sure to
        // succeed. The probe is removed again so that no stray file shows up in folder listings.
        QFile probe(m_path + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            return false;
        }
        return true;
    }

private:
    QString m_path;
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

// What each key of the file must be, stated apart from its declaration: the
// default, a value other than the default, and the key's public accessors.
struct KeyExpectation
{
    QVariant defaultValue;
    QVariant sample;
    // Getter and setter are wrapped to speak QVariant, so keys of different types fit in one
    // table.
    std::function<QVariant(const SettingsManager &)> get;
    std::function<void(SettingsManager &, const QVariant &)> set; // empty: no setter
};

// T is deduced from both values and from the getter's return type, and all three must agree
// exactly: 4.0 for a double, a QString rather than a literal. A value of the wrong type does not
// compile.
template<typename T, typename Setter>
KeyExpectation expect(T defaultValue, T sample, T (SettingsManager::*getter)() const, Setter setter)
{
    KeyExpectation e;
    e.defaultValue = QVariant::fromValue(defaultValue);
    e.sample = QVariant::fromValue(sample);
    e.get = [getter](const SettingsManager &s) { return QVariant::fromValue((s.*getter)()); };
    // The branch is dropped at compile time for nullptr, which std::invoke could not call. For the
    // others std::invoke takes a member function pointer as well as a free function such as
    // setPollPeriodAsGiven().
    if constexpr (!std::is_null_pointer_v<Setter>)
        e.set = [setter](SettingsManager &s, const QVariant &v) { std::invoke(setter, s, v.value<T>()); };
    return e;
}

// The poll period's own setter follows a rule outside service mode; in
// service mode it stores the value as given.
void setPollPeriodAsGiven(SettingsManager &s, const int &period)
{
    // The former mode is put back, because Misc/serviceMode is a key under test itself and must
    // not move when the poll period is set.
    const bool serviceMode = s.serviceMode();
    s.setServiceMode(true);
    s.setPollPeriod(period);
    s.setServiceMode(serviceMode);
}

using M = SettingsManager;

const QMap<QString, KeyExpectation> &expectedKeys()
{
    // QMap keeps the keys sorted, which declarationsMatchTheFile() relies on. Some samples contain
    // commas, in the addresses and in one specimen diameter, to show that a value is not split at
    // them. A nullptr setter marks a key that this table can only fill from the file.
    static const QMap<QString, KeyExpectation> keys{
        {"Network/addresses", expect(QVariantMap(), QVariantMap{{"ttyUSB0", "1-8,10"}, {"ttyS0", "3"}},
                                     &M::addresses, &M::setAddresses)},
        {"Network/pollPeriod", expect(1000, 1500, &M::pollPeriod, &setPollPeriodAsGiven)},
        {"Network/timeout", expect(250, 400, &M::timeout, &M::setTimeout)},
        {"Network/timeoutCountKey", expect(5, 7, &M::timeoutCount, &M::setTimeoutCount)},
        {"Network/avoidIdenticalRequestKey",
         expect(false, true, &M::avoidIdenticalRequest, &M::setAvoidIdenticalRequest)},
        {"Network/enableAutoStart", expect(true, false, &M::enableAutoStart, &M::setEnableAutoStart)},
        {"Network/enableIdleRestore", expect(false, true, &M::enableIdleRestore, &M::setEnableIdleRestore)},
        {"Network/idleRestoreTime", expect(30, 45, &M::idleRestoreTime, &M::setIdleRestoreTime)},
        {"Paths/digitSeparate", expect(true, false, &M::digitSeparate, &M::setDigitSeparate)},
        {"Paths/testDataPath", expect(QString(), QString("/data/испытания"), &M::testDataPath, &M::setTestDataPath)},
        {"Paths/dataBasePath", expect(QString(), QString("/data/base.db"), &M::dataBasePath, &M::setDataBasePath)},
        {"Paths/archivePath", expect(QString(), QString("/data/archive"), &M::archivePath, &M::setArchivePath)},
        {"Paths/reportPath", expect(QString(), QString("/data/reports"), &M::reportPath, &M::setReportPath)},
        {"Paths/templatePath", expect(QString(), QString("/data/templates"), &M::templatePath, &M::setTemplatePath)},
        {"Paths/restorePath", expect(QString(), QString("/data/restore"), &M::restorePath, &M::setRestorePath)},
        {"Experiment/maxCritetionCount", expect(2, 4, &M::maxCritetionCount, &M::setMaxCritetionCount)},
        {"Experiment/enableReadAllSensors",
         expect(false, true, &M::enableReadAllSensors, &M::setEnableReadAllSensors)},
        {"Experiment/specimenChange", expect(true, false, &M::specimenChange, &M::setSpecimenChange)},
        {"Experiment/diffStepDeformKinematic",
         expect(0.05, 0.02, &M::diffStepDeformKinematic, &M::setDiffStepDeformKinematic)},
        {"Experiment/relaxationExperimentEnabled",
         expect(false, true, &M::relaxationExperimentEnabled, &M::setRelaxationExperimentEnabled)},
        {"Misc/serviceMode", expect(false, true, &M::serviceMode, &M::setServiceMode)},
        {"Misc/enablePasswords", expect(true, false, &M::enablePasswords, &M::setEnablePasswords)},
        {"Misc/accessCodeHash",
         expect(QString(), QString("pbkdf2-sha256:1000:00112233445566778899aabbccddeeff:"
                                   "3c1f7b6a0e9d2c4b5a6978f0e1d2c3b4a5968778695a4b3c2d1e0f1a2b3c4d5e"),
                &M::accessCodeHash, nullptr)},
        {"Misc/enableTips", expect(true, false, &M::enableTips, &M::setEnableTips)},
        {"Misc/enableDumpingProtocol",
         expect(false, true, &M::enableDumpingProtocol, &M::setEnableDumpingProtocol)},
        {"Misc/enableDebugFilter", expect(false, true, &M::enableDebugFilter, &M::setEnableDebugFilter)},
        {"Misc/enableServiceMode", expect(false, true, &M::enableServiceMode, nullptr)},
        {"Misc/rangePressureVolumeter",
         expect(2.3, 1.7, &M::rangePressureVolumeter, &M::setRangePressureVolumeter)},
        {"Misc/rangeForceLoadFrame", expect(4.0, 6.5, &M::rangeForceLoadFrame, &M::setRangeForceLoadFrame)},
        {"specimentGroup/specimenDiameters",
         expect(QStringList{"38 мм"}, QStringList{"38 мм", "50 мм", "100, большой"}, &M::specimenDiameters,
                &M::setSpecimenDiameters)},
        {"specimentGroup/specimenHeights",
         expect(QStringList{"76 мм"}, QStringList{"76 мм", "100 мм"}, &M::specimenHeights,
                &M::setSpecimenHeights)},
    };
    return keys;
}

// Returns nullptr for a key that is not declared; the callers take their keys from settings()
// itself.
const SettingsManager::SettingBase *declaredSetting(const QString &key)
{
    for (const SettingsManager::SettingBase *setting : SettingsManager::instance().settings()) {
        if (setting->fullKey() == key)
            return setting;
    }
    return nullptr;
}

// The value a key holds after a load that set `changedKeys`: their samples,
// the defaults elsewhere, but for the passwords that service mode presets.
QVariant expectedAfterLoad(const QString &key, const QStringList &changedKeys)
{
    const KeyExpectation &e = expectedKeys().value(key);
    if (changedKeys.contains(key))
        return e.sample;
    // With only Misc/serviceMode changed, the file says serviceMode=true and has no passwords key,
    // since that key is never written, so loading turns passwords off although their default is
    // on.
    if (key == "Misc/enablePasswords" && changedKeys.contains("Misc/serviceMode"))
        return false;
    return e.defaultValue;
}

} // namespace

class TestSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void declarationsMatchTheFile();
    void defaults_data();
    void defaults();
    void newManager();
    void instrumentTypeCaptions();
    void parseAddresses_data();
    void parseAddresses();
    void probeAddressesPerPort();
    void firstSave_data();
    void firstSave();
    void saveResults();
    void failedSaveKeepsTheFileAndReportsFailure();
    void unusableBackupStillReportsChanges();
    void restoreBackup();
    void restoreWithoutBackupKeepsTheFile();
    void serviceModePresetsPasswords_data();
    void serviceModePresetsPasswords();
    void setPollPeriod_data();
    void setPollPeriod();
    void setPollPeriodInServiceMode();
    void roundTrip_data();
    void roundTrip();
    void instrumentRecordsRoundTrip();
    void fileSpellingsAndReadOnlyKeys();
    void absentKeysKeepCurrentValues();
    void missingFileChangesNothing();
    void perUnitKeys();
    void instrumentConfigOnDemand();
    void corruptFile_data();
    void corruptFile();

private:
    static void keyTable();
    QString iniPath() const { return m_dir->filePath("settings.ini"); }
    QString backupPath() const { return m_dir->filePath("settings.ini_backup"); }
    QTemporaryDir *m_dir = nullptr;
};

void TestSettingsManager::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    ApplicationDir::setOverride(m_dir->path());
    SettingsManager::instance().resetForTesting();
}

void TestSettingsManager::cleanup()
{
    ApplicationDir::setOverride(QString());
    delete m_dir;
    m_dir = nullptr;
}

void TestSettingsManager::declarationsMatchTheFile()
{
    QStringList declared;
    for (const SettingsManager::SettingBase *setting : SettingsManager::instance().settings())
        declared << setting->fullKey();
    QStringList sorted = declared;
    sorted.sort();
    sorted.removeDuplicates();
    QCOMPARE(sorted.size(), declared.size()); // no key declared twice
    // Both lists are sorted, so this one comparison finds a key that is missing on either side.
    QCOMPARE(sorted, expectedKeys().keys());
    // Loading presets the passwords from service mode, so the explicit key must come later.
    QVERIFY(declared.indexOf("Misc/serviceMode") < declared.indexOf("Misc/enablePasswords"));
    QStringList readOnly;
    for (const SettingsManager::SettingBase *setting : SettingsManager::instance().settings()) {
        if (setting->isReadOnly())
            readOnly << setting->fullKey();
    }
    // The list is in declaration order, so moving one of these declarations past another shows
    // here too.
    QCOMPARE(readOnly, (QStringList{"Misc/enablePasswords", "Misc/accessCodeHash", "Misc/enableServiceMode"}));
}

// One row per declared key, named by its group and key in the file.
void TestSettingsManager::keyTable()
{
    // The column is a list so that roundTrip_data() can add a row with many keys. QtTest runs data
    // functions before init(), so only names are taken from the manager here, no values.
    QTest::addColumn<QStringList>("keys");
    for (const SettingsManager::SettingBase *setting : SettingsManager::instance().settings())
        QTest::newRow(qPrintable(setting->fullKey())) << QStringList{setting->fullKey()};
}

void TestSettingsManager::defaults_data()
{
    keyTable();
}

void TestSettingsManager::defaults()
{
    QFETCH(QStringList, keys);
    const QString key = keys.first();
    // A missing key would give an empty KeyExpectation, whose get cannot be called.
    QVERIFY2(expectedKeys().contains(key), "declared, but not expected");
    const KeyExpectation &e = expectedKeys().value(key);
    SettingsManager &s = SettingsManager::instance();
    const SettingsManager::SettingBase *setting = declaredSetting(key);
    QCOMPARE(e.get(s), e.defaultValue);
    QCOMPARE(setting->defaultValue(), e.defaultValue);
    QCOMPARE(setting->value(), e.defaultValue);
    // The sample must arrive both through the public getter and through the declared setting,
    // which shows that the two refer to the same value. Keys without a setter are checked at their
    // default only.
    if (e.set) {
        e.set(s, e.sample);
        QCOMPARE(e.get(s), e.sample);
        QCOMPARE(setting->value(), e.sample);
        s.resetForTesting();
        QCOMPARE(e.get(s), e.defaultValue);
    }
}

void TestSettingsManager::newManager()
{
    const SettingsManager &s = SettingsManager::instance();
    QCOMPARE(SettingsManager::addressesPerPort(), 10);
    QVERIFY(s.instruments().isEmpty());
    QCOMPARE(s.settingsFilePath(), m_dir->filePath("settings.ini"));
    QCOMPARE(s.backupFilePath(), m_dir->filePath("settings.ini_backup"));
}

void TestSettingsManager::instrumentTypeCaptions()
{
    QCOMPARE(SettingsManager::instrumentTypeCount(), 14);
    QSet<QString> seen;
    for (int type = 0; type < 14; ++type) {
        const QString caption = SettingsManager::instrumentTypeCaption(type);
        QVERIFY2(caption.startsWith("ROTVA "), qPrintable(caption));
        QVERIFY2(caption.endsWith(')'), qPrintable(caption));
        seen.insert(caption);
    }
    QCOMPARE(seen.size(), 14);
    QVERIFY(SettingsManager::instrumentTypeCaption(12).contains("25 т"));
    // A hand-edited type outside the list gives no caption.
    for (int type : {-1, 14, 1000, std::numeric_limits<int>::min()})
        QVERIFY(SettingsManager::instrumentTypeCaption(type).isEmpty());
}

void TestSettingsManager::parseAddresses_data()
{
    // Valid addresses are 1 to 32. Whatever lies outside is dropped with a warning, and the result
    // is sorted without duplicates.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("warned");
    QTest::newRow("list and range") << "1-8,10" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 10} << false;
    QTest::newRow("reversed range, duplicates") << "10,3-1,3" << QList<int>{1, 2, 3, 10} << false;
    QTest::newRow("reversed range") << "5-3" << QList<int>{3, 4, 5} << false;
    // An open end counts as the start, so the range holds one address.
    QTest::newRow("open range") << "7-" << QList<int>{7} << false;
    QTest::newRow("third piece ignored") << "1-2-3" << QList<int>{1, 2} << false;
    QTest::newRow("empty") << "" << QList<int>{} << false;
    QTest::newRow("empty parts") << ",,4,,6," << QList<int>{4, 6} << false;
    QTest::newRow("spaces") << " 2 , 3 - 4 " << QList<int>{2, 3, 4} << false;
    QTest::newRow("bus limits") << "1,32" << QList<int>{1, 32} << false;
    QTest::newRow("broadcast dropped") << "0,5" << QList<int>{5} << true;
    QTest::newRow("above the bus") << "33,12" << QList<int>{12} << true;
    // The list here is a placeholder; parseAddresses() fills in 1 to 32 for this row.
    QTest::newRow("huge range clipped") << "1-65535" << QList<int>{} << true;
    QTest::newRow("range outside") << "40-100" << QList<int>{} << true;
    // Clipped, not rejected: 33 to 40 go with a warning and 30, 31 and 32 stay.
    QTest::newRow("range partly outside") << "30-40" << QList<int>{30, 31, 32} << true;
    QTest::newRow("full int range") << "-2147483648-2147483647" << QList<int>{} << true;
    QTest::newRow("not a number") << "abc,6" << QList<int>{6} << true;
    QTest::newRow("range not a number") << "2-x,9" << QList<int>{9} << true;
    QTest::newRow("negative") << "-5" << QList<int>{} << true;
}

void TestSettingsManager::parseAddresses()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    QFETCH(bool, warned);
    if (QTest::currentDataTag() == QLatin1String("huge range clipped")) {
        expected.clear();
        for (int a = 1; a <= 32; ++a)
            expected.append(a);
    }
    WarningCollector log;
    const SettingsManager::AddressMap parsed = SettingsManager::parseAddresses({{"ttyUSB0", text}});
    // The port stays in the map even when no address of it is usable.
    QCOMPARE(parsed.keys(), QStringList{"ttyUSB0"});
    QCOMPARE(parsed.value("ttyUSB0"), expected);
    // A warning must come exactly when something was dropped; silence on a bad entry fails as much
    // as a needless complaint.
    QCOMPARE(!log.warnings().isEmpty(), warned);
    if (warned)
        QVERIFY(log.any("ttyUSB0"));
}

void TestSettingsManager::probeAddressesPerPort()
{
    SettingsManager &s = SettingsManager::instance();
    s.setAddresses({{"ttyUSB0", "1-3"}, {"ttyS1", "9,7"}, {"ttyACM0", ""}});
    const SettingsManager::AddressMap parsed = s.probeAddresses();
    QCOMPARE(parsed.size(), 3);
    QCOMPARE(parsed.value("ttyUSB0"), (QList<int>{1, 2, 3}));
    QCOMPARE(parsed.value("ttyS1"), (QList<int>{7, 9}));
    // value() returns an empty list for an unknown port too, so the port's presence is checked on
    // its own.
    QVERIFY(parsed.contains("ttyACM0"));
    QVERIFY(parsed.value("ttyACM0").isEmpty());
}

void TestSettingsManager::firstSave_data()
{
    QTest::addColumn<QByteArray>("oldFile");   // empty: none
    QTest::addColumn<QByteArray>("oldBackup"); // empty: none
    QTest::addColumn<SaveResult>("result");
    QTest::addColumn<QByteArray>("backupAfter"); // empty: a copy of the new file
    // With neither file present before, there is nothing that could have changed, and the backup
    // becomes a copy of the file just written.
    QTest::newRow("fresh folder") << QByteArray() << QByteArray() << SaveResult::Unchanged << QByteArray();
    const QByteArray handWritten = "[Network]\ntimeout=250\n";
    // The timeout equals the default, yet the save counts as a change, as the file gains the rest
    // of the keys. The former text is kept in the backup.
    QTest::newRow("hand-written file") << handWritten << QByteArray() << SaveResult::Changed << handWritten;
    const QByteArray oldBackup = "[Network]\ntimeout=999\n";
    // An existing backup is kept rather than overwritten, and the new file counts as a change
    // against it.
    QTest::newRow("only an old backup") << QByteArray() << oldBackup << SaveResult::Changed << oldBackup;
}

void TestSettingsManager::firstSave()
{
    QFETCH(QByteArray, oldFile);
    QFETCH(QByteArray, oldBackup);
    QFETCH(SaveResult, result);
    QFETCH(QByteArray, backupAfter);
    if (!oldFile.isEmpty())
        writeFile(iniPath(), oldFile);
    if (!oldBackup.isEmpty())
        writeFile(backupPath(), oldBackup);

    QCOMPARE(SettingsManager::instance().save(), result);
    QVERIFY(QFile::exists(iniPath()));
    QVERIFY(QFile::exists(backupPath()));
    // An empty backupAfter stands for the new file, whose full text the data function cannot know.
    QCOMPARE(readFile(backupPath()), backupAfter.isEmpty() ? readFile(iniPath()) : backupAfter);
}

void TestSettingsManager::saveResults()
{
    SettingsManager &s = SettingsManager::instance();
    QCOMPARE(s.save(), SaveResult::Unchanged);
    QVERIFY(QFile::exists(backupPath()));
    QCOMPARE(s.save(), SaveResult::Unchanged); // unchanged
    s.setTimeout(300);
    QCOMPARE(s.save(), SaveResult::Changed);
    QCOMPARE(s.save(), SaveResult::Unchanged);
    // No setter runs here, so the manager can only notice the new value when it saves.
    s.instrumentConfig("INSTR3@ttyUSB0")->pollPeriodPort = 600; // a change through a record
    QCOMPARE(s.save(), SaveResult::Changed);
}

void TestSettingsManager::failedSaveKeepsTheFileAndReportsFailure()
{
    // An old backup that differs from the file: a save that could not write
    // must still report the failure, not a change.
    const QByteArray oldFile = "[Network]\ntimeout=250\n";
    writeFile(iniPath(), oldFile);
    writeFile(backupPath(), "[Network]\ntimeout=999\n");
    SettingsManager &s = SettingsManager::instance();
    // Differs from the 250 in the file, so the save has something to write.
    s.setTimeout(777);
    {
        UnwritableFolder folder(m_dir->path());
        if (!folder.effective())
            QSKIP("the folder cannot be made unwritable here");
        QCOMPARE(s.save(), SaveResult::Failed);
    }
    QCOMPARE(readFile(iniPath()), oldFile);
    // The listing would show a temporary file left behind by the failed save.
    const QStringList left = QDir(m_dir->path()).entryList(QDir::Files);
    QCOMPARE(left, (QStringList{"settings.ini", "settings.ini_backup"}));
}

void TestSettingsManager::unusableBackupStillReportsChanges()
{
    // Something else holds the backup's name: no copy can be made, yet a
    // change must still show as a change.
    SettingsManager &s = SettingsManager::instance();
    QCOMPARE(s.save(), SaveResult::Unchanged);
    // The file has to go first, as a folder cannot be created under a name in use.
    QFile::remove(backupPath());
    QVERIFY(QDir(m_dir->path()).mkdir("settings.ini_backup"));
    QCOMPARE(s.save(), SaveResult::Unchanged);
    s.setIdleRestoreTime(5);
    QCOMPARE(s.save(), SaveResult::Changed);
    // Loading afterwards proves that the new value reached settings.ini although no backup could
    // be made.
    QVERIFY(s.load());
    QCOMPARE(s.idleRestoreTime(), 5);
}

void TestSettingsManager::restoreBackup()
{
    SettingsManager &s = SettingsManager::instance();
    QCOMPARE(s.save(), SaveResult::Unchanged);
    s.setTimeout(400);
    // From here the backup holds the default timeout of 250 and the file holds 400.
    QCOMPARE(s.save(), SaveResult::Changed);
    const QByteArray backup = readFile(backupPath());
    // Qt's settings cache tells files apart by size and modification time in
    // milliseconds; both files have the same size, so let the clock move on.
    QTest::qSleep(20);
    QVERIFY(s.restoreBackup());
    QCOMPARE(readFile(iniPath()), backup);
    QCOMPARE(s.timeout(), 400); // memory changes only on the next load
    QVERIFY(s.load());
    QCOMPARE(s.timeout(), 250);

    // A restore that cannot write keeps the current file.
    s.setTimeout(500);
    QCOMPARE(s.save(), SaveResult::Changed);
    // The file now holds 500. The failed restore must leave these bytes as they are, not an empty
    // or half-copied file.
    const QByteArray current = readFile(iniPath());
    {
        UnwritableFolder folder(m_dir->path());
        if (!folder.effective())
            QSKIP("the folder cannot be made unwritable here");
        QVERIFY(!s.restoreBackup());
    }
    QCOMPARE(readFile(iniPath()), current);
}

void TestSettingsManager::restoreWithoutBackupKeepsTheFile()
{
    // The comment line makes the check strict: QSettings would not keep it, so a rewrite of the
    // file through it shows.
    const QByteArray contents = "[Network]\ntimeout=321\n; hand-written\n";
    writeFile(iniPath(), contents);
    WarningCollector log;
    QVERIFY(!SettingsManager::instance().restoreBackup());
    QCOMPARE(readFile(iniPath()), contents);
    QVERIFY(log.any("backup"));
}

void TestSettingsManager::serviceModePresetsPasswords_data()
{
    QTest::addColumn<QByteArray>("misc");
    QTest::addColumn<bool>("passwords");
    QTest::newRow("service mode alone") << QByteArray("serviceMode=true\n") << false;
    QTest::newRow("service mode off alone") << QByteArray("serviceMode=false\n") << true;
    // Service mode would preset the passwords to off, yet the key in the file says on and has the
    // last word.
    QTest::newRow("passwords key wins")
        << QByteArray("serviceMode=true\nenablePasswords=true\n") << true;
    // Here the preset would be on. The keys also stand in the other order, so the result does not
    // hang on which line comes first.
    QTest::newRow("passwords key wins, order reversed")
        << QByteArray("enablePasswords=false\nserviceMode=false\n") << false;
    QTest::newRow("passwords key alone") << QByteArray("enablePasswords=false\n") << false;
}

void TestSettingsManager::serviceModePresetsPasswords()
{
    QFETCH(QByteArray, misc);
    QFETCH(bool, passwords);
    writeFile(iniPath(), "[Misc]\n" + misc);
    QVERIFY(SettingsManager::instance().load());
    QCOMPARE(SettingsManager::instance().enablePasswords(), passwords);
}

void TestSettingsManager::setPollPeriod_data()
{
    QTest::addColumn<int>("instruments");
    QTest::addColumn<int>("period");
    // The rows fit 0.6 s per instrument, rounded up to whole seconds and held between 1 s and 35
    // s. Two give 1.2 s and so 2000, 58 give 34.8 s and so 35000, a hundred would give 60 s and
    // stop at 35000.
    QTest::newRow("none") << 0 << 1000;
    QTest::newRow("one") << 1 << 1000;
    QTest::newRow("two") << 2 << 2000;
    // A product that is already whole must not gain a second in the rounding: 5 times 0.6 s is
    // 3000, not 4000.
    QTest::newRow("five, exactly 3 s") << 5 << 3000;
    QTest::newRow("35, exactly 21 s") << 35 << 21000;
    QTest::newRow("58, 34.8 s") << 58 << 35000;
    QTest::newRow("hundred") << 100 << 35000;
}

void TestSettingsManager::setPollPeriod()
{
    QFETCH(int, instruments);
    QFETCH(int, period);
    SettingsManager &s = SettingsManager::instance();
    QStringList names;
    for (int i = 1; i <= instruments; ++i)
        names << QString("INSTR%1@ttyUSB0").arg(i);
    // The manager calls this source later on, so the lambda holds its own copy of the names.
    s.setInstrumentNamesSource([names] { return names; });
    QSignalSpy changed(&s, &SettingsManager::pollPeriodChanged);

    const int result = s.setPollPeriod(123); // the argument is not used outside service mode
    QCOMPARE(result, 1); // saved; a fresh folder
    QCOMPARE(s.pollPeriod(), period);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), period);
    // Read through a separate QSettings, which shows that the period was saved at once without a
    // call to save().
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.value("Network/pollPeriod").toInt(), period);
}

void TestSettingsManager::setPollPeriodInServiceMode()
{
    SettingsManager &s = SettingsManager::instance();
    s.setServiceMode(true);
    // Two instruments would give 2000 outside service mode, so 777 shows that they are not
    // counted.
    s.setInstrumentNamesSource([] { return QStringList{"INSTR1@ttyUSB0", "INSTR2@ttyUSB0"}; });
    QSignalSpy changed(&s, &SettingsManager::pollPeriodChanged);
    // 0 stands for not saved, against the 1 of the case before.
    QCOMPARE(s.setPollPeriod(777), 0);
    QCOMPARE(s.pollPeriod(), 777);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 777);
    QVERIFY(!QFile::exists(iniPath())); // nothing saved
}

void TestSettingsManager::roundTrip_data()
{
    keyTable();
    // Changing the written keys together shows whether they disturb one another, which the rows
    // with a single key cannot. Read-only keys are left out because roundTrip() picks its branch
    // by the first key alone.
    QStringList written;
    for (const SettingsManager::SettingBase *setting : SettingsManager::instance().settings()) {
        if (!setting->isReadOnly())
            written << setting->fullKey();
    }
    QTest::newRow("every written key at once") << written;
}

// Each key's sample survives a save and a load, and no other key moves: two
// settings sharing a key or a member would show here.
void TestSettingsManager::roundTrip()
{
    QFETCH(QStringList, keys);
    SettingsManager &s = SettingsManager::instance();
    const SettingsManager::SettingBase *first = declaredSetting(keys.first());
    if (first->isReadOnly()) {
        // Read from the file, never written: a save keeps the file's text.
        const KeyExpectation &e = expectedKeys().value(first->fullKey());
        const QString text = e.sample.toString();
        writeFile(iniPath(), QString("[%1]\n%2=%3\n").arg(first->group(), first->key(), text).toUtf8());
        QVERIFY(s.load());
        QCOMPARE(e.get(s), e.sample);
        // Memory and file now differ, at least for a key with a setter, and the save must still
        // leave the file's text alone.
        if (e.set)
            e.set(s, e.defaultValue);
        QCOMPARE(s.save(), SaveResult::Changed); // the framework's layout differs from the hand-written one
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(first->fullKey()).toString(), text);
        return;
    }

    for (const QString &key : keys)
        expectedKeys().value(key).set(s, expectedKeys().value(key).sample);
    QCOMPARE(s.save(), SaveResult::Unchanged); // a fresh folder
    QSettings file(iniPath(), QSettings::IniFormat);
    // List settings are stored as arrays, so they appear under key/size and not under the key
    // itself.
    for (const QString &key : keys)
        QVERIFY2(file.contains(key) || file.contains(key + "/size"), qPrintable(key));
    // The file was created by this save, so a read-only key in it could only have been written by
    // the manager.
    for (const SettingsManager::SettingBase *setting : s.settings()) {
        if (setting->isReadOnly())
            QVERIFY2(!file.contains(setting->fullKey()), qPrintable(setting->fullKey()));
    }

    s.resetForTesting();
    QVERIFY(s.load());
    // Every declared key is looked at, not just the changed ones, so a value that lands in the
    // wrong member is found.
    for (const SettingsManager::SettingBase *setting : s.settings()) {
        const QString key = setting->fullKey();
        const QVariant expected = expectedAfterLoad(key, keys);
        QVERIFY2(expectedKeys().value(key).get(s) == expected, qPrintable(key));
        QVERIFY2(setting->value() == expected, qPrintable(key));
    }
    QCOMPARE(s.save(), SaveResult::Unchanged); // nothing changed
}

void TestSettingsManager::instrumentRecordsRoundTrip()
{
    SettingsManager &s = SettingsManager::instance();
    s.instrumentConfig("INSTR1@ttyUSB0")->instrumentType = 7;
    s.instrumentConfig("INSTR2@ttyS0")->unitConfig("loadFrame")->reducer.maxSpeed = 2500;
    // This call also writes the file, which is why no save() stands before the reset.
    QCOMPARE(s.setPollPeriod(0), 1); // two registered records do not count: no source
    QCOMPARE(s.pollPeriod(), 1000);

    s.resetForTesting();
    QVERIFY(s.load());
    QCOMPARE(s.instruments().keys(), (QStringList{"INSTR1@ttyUSB0", "INSTR2@ttyS0"}));
    QCOMPARE(s.instrumentConfig("INSTR1@ttyUSB0")->instrumentType, 7);
    QCOMPARE(s.instrumentConfig("INSTR2@ttyS0")->unitConfig("loadFrame")->reducer.maxSpeed, 2500);
    QCOMPARE(s.save(), SaveResult::Unchanged); // nothing changed
}

void TestSettingsManager::fileSpellingsAndReadOnlyKeys()
{
    writeFile(iniPath(), "[Misc]\nenablePasswords=false\nenableServiceMode=true\n");
    SettingsManager &s = SettingsManager::instance();
    QVERIFY(s.load());
    QCOMPARE(s.enableServiceMode(), true);
    // Changes memory only: the key is never written, so the file goes on saying false.
    s.setEnablePasswords(true);
    s.setSpecimenHeights({"76 мм", "80 мм"});
    QCOMPARE(s.save(), SaveResult::Changed);

    QSettings file(iniPath(), QSettings::IniFormat);
    const QStringList keys = file.allKeys();
    // Names are spelled out rather than taken from the declarations, so that a renamed key fails
    // here; files already in use would no longer match it. Array elements are numbered from 1.
    for (const char *key : {"Network/addresses", "Network/pollPeriod", "Network/timeout",
                            "Network/timeoutCountKey", "Network/avoidIdenticalRequestKey",
                            "Network/enableAutoStart", "Network/enableIdleRestore",
                            "Network/idleRestoreTime", "Paths/digitSeparate", "Paths/testDataPath",
                            "Paths/dataBasePath", "Paths/archivePath", "Paths/reportPath",
                            "Paths/templatePath", "Paths/restorePath", "Experiment/maxCritetionCount",
                            "Experiment/enableReadAllSensors", "Experiment/specimenChange",
                            "Experiment/diffStepDeformKinematic",
                            "Experiment/relaxationExperimentEnabled", "Misc/serviceMode",
                            "Misc/enableTips", "Misc/enableDumpingProtocol", "Misc/enableDebugFilter",
                            "Misc/rangePressureVolumeter", "Misc/rangeForceLoadFrame",
                            "specimentGroup/specimenDiameters/size",
                            "specimentGroup/specimenDiameters/1/specimenDiameter",
                            "specimentGroup/specimenHeights/size",
                            "specimentGroup/specimenHeights/2/specimenHeight"})
        QVERIFY2(keys.contains(QLatin1String(key)), key);
    // Read, never written: they stay in the file as they were.
    QCOMPARE(file.value("Misc/enablePasswords").toString(), QString("false"));
    QCOMPARE(file.value("Misc/enableServiceMode").toString(), QString("true"));
    QCOMPARE(file.value("specimentGroup/specimenHeights/size").toInt(), 2);
    QCOMPARE(file.value("Network/avoidIdenticalRequestKey").toString(), QString("false"));

    // A shorter list leaves no stale elements behind.
    s.setSpecimenHeights({"90 мм"});
    QCOMPARE(s.save(), SaveResult::Changed);
    QSettings shorter(iniPath(), QSettings::IniFormat);
    QVERIFY(!shorter.contains("specimentGroup/specimenHeights/2/specimenHeight"));
    QCOMPARE(shorter.value("specimentGroup/specimenHeights/1/specimenHeight").toString(),
             QString("90 мм"));
}

void TestSettingsManager::absentKeysKeepCurrentValues()
{
    SettingsManager &s = SettingsManager::instance();
    writeFile(iniPath(), "[Network]\ntimeout=600\n");
    QVERIFY(s.load());
    QCOMPARE(s.timeout(), 600);
    QCOMPARE(s.specimenHeights(), QStringList{"76 мм"}); // no specimentGroup at all: kept

    // A later file without "timeout" keeps the value of the earlier load.
    writeFile(iniPath(), "[Network]\nidleRestoreTime=10\n"
                         "[specimentGroup]\nspecimenDiameters\\1\\specimenDiameter=40 мм\n"
                         "specimenDiameters\\size=1\n");
    QVERIFY(s.load());
    QCOMPARE(s.timeout(), 600);
    QCOMPARE(s.idleRestoreTime(), 10);
    QCOMPARE(s.specimenDiameters(), QStringList{"40 мм"});
    QVERIFY(s.specimenHeights().isEmpty()); // the group lacks the array: emptied
}

void TestSettingsManager::missingFileChangesNothing()
{
    SettingsManager &s = SettingsManager::instance();
    s.setTimeout(450);
    // False tells the caller that nothing was read; the value in memory stays, and no file is
    // created.
    QVERIFY(!s.load());
    QCOMPARE(s.timeout(), 450);
    QVERIFY(!QFile::exists(iniPath()));
}

void TestSettingsManager::perUnitKeys()
{
    // Pressures are stored in pascals, so 2000000 is read as 2000 kPa. The step distance is in
    // micrometres, the force in newtons and the adjusting speed in millimetres per minute.
    writeFile(iniPath(), "[Instrument]\n"
                         "INSTR5@ttyUSB1\\volumeterMultiplicationCoefficient=1.05\n"
                         "INSTR5@ttyUSB1\\cellVolumeterMaxPressure=2000000\n"
                         "INSTR5@ttyUSB1\\loadFrameStepDistance=0.3125\n"
                         "INSTR5@ttyUSB1\\shearDeviceMaxForce=4000\n"
                         "INSTR5@ttyUSB1\\loadFrameAdjustSpeed=0.6\n");
    SettingsManager &s = SettingsManager::instance();
    QVERIFY(s.load());
    InstrumentConfig *config = s.instrumentConfig("INSTR5@ttyUSB1");
    QCOMPARE(config->unitConfig("cellVolumeter")->volumeterMultiplicationCoefficient, 1.05);
    // The file has no coefficient for the pore volumeter, so the shared one applies to both
    // volumeters.
    QCOMPARE(config->unitConfig("poreVolumeter")->volumeterMultiplicationCoefficient, 1.05);
    QCOMPARE(config->unitConfig("cellVolumeter")->maxPressure.toKilopascals(), 2000.0);
    // The maximum pressure is not shared: with only the cell volumeter's key present, this one
    // keeps its default.
    QCOMPARE(config->unitConfig("poreVolumeter")->maxPressure.toKilopascals(), 2800.0);
    QCOMPARE(config->unitConfig("loadFrame")->reducer.stepDistance.toMicrometers(), 0.3125);
    QCOMPARE(config->unitConfig("shearDevice")->maxForce.toNewtons(), 4000.0);
    // Compared with a tolerance, as converting the speed between units may cost the last binary
    // digits.
    QVERIFY(qAbs(config->unitConfig("loadFrame")->adjustSpeed.toMillimetersPerMinute() - 0.6) < 1e-12);
    // A shear device without its function keys uses the default names.
    const UnitChannels &shear = config->unitConfig("shearDevice")->channels;
    QCOMPARE(QStringList({shear.sensor, shear.deformSensor, shear.actuator, shear.controller}),
             (QStringList{"SensLoad0", "SensDeform0", "ActLoad0", "CtrlLoad0"}));

    // Saving writes the file's units, the cell volumeter's coefficient under
    // the shared key and the pore volumeter's under its own.
    config->unitConfig("poreVolumeter")->volumeterMultiplicationCoefficient = 1.2;
    QVERIFY(s.save() != SaveResult::Failed);
    QSettings file(iniPath(), QSettings::IniFormat);
    file.beginGroup("Instrument/INSTR5@ttyUSB1");
    QCOMPARE(file.value("volumeterMultiplicationCoefficient").toDouble(), 1.05);
    QCOMPARE(file.value("poreVolumeterMultiplicationCoefficient").toDouble(), 1.2);
    // Compared as text, so that a form such as 2e+06 would fail.
    QCOMPARE(file.value("cellVolumeterMaxPressure").toString(), QString("2000000"));
    QCOMPARE(file.value("poreVolumeterMaxPressure").toString(), QString("2800000"));
    QCOMPARE(file.value("loadFrameStepDistance").toString(), QString("0.3125"));
    QCOMPARE(file.value("loadFrameDistance").toString(), QString("50"));
    QCOMPARE(file.value("triaxialPistonDiameter").toString(), QString("16"));
    QCOMPARE(file.value("shearDeviceActShear").toString(), QString("ActLoad0"));
    // A unit's record has fields that the unit does not store; keys for those must not appear in
    // the file.
    QVERIFY(!file.contains("shearDeviceAdjustSpeed"));
    QVERIFY(!file.contains("cellVolumeterSensLoad"));
}

void TestSettingsManager::instrumentConfigOnDemand()
{
    SettingsManager &s = SettingsManager::instance();
    InstrumentConfig *config = s.instrumentConfig("INSTR9@ttyUSB0");
    QVERIFY(config);
    QCOMPARE(config->instrumentType, 2);
    // The pointer is compared, not the content: a second call must not build another record.
    QCOMPARE(s.instrumentConfig("INSTR9@ttyUSB0"), config); // the same record
    QCOMPARE(s.instruments().value("INSTR9@ttyUSB0"), config);

    auto *replacement = new InstrumentConfig;
    replacement->instrumentType = 13;
    s.setInstrumentConfig("INSTR9@ttyUSB0", replacement);
    QCOMPARE(s.instrumentConfig("INSTR9@ttyUSB0"), replacement);
    QCOMPARE(config->instrumentType, 2); // the old record is still alive for its readers
    WarningCollector log;
    // A null record is refused with a warning, and the current one stays registered.
    s.setInstrumentConfig("INSTR9@ttyUSB0", nullptr);
    QCOMPARE(s.instrumentConfig("INSTR9@ttyUSB0"), replacement);
    QVERIFY(!log.warnings().isEmpty());

    QCOMPARE(s.save(), SaveResult::Unchanged);
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.value("Instrument/INSTR9@ttyUSB0/instrumentType").toInt(), 13);
}

void TestSettingsManager::corruptFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("loaded"); // load()'s result
    QTest::addColumn<int>("timeout"); // what the manager holds afterwards

    QByteArray garbage;
    // A xorshift generator with a fixed seed gives the same 4096 bytes in each run, so a failure
    // can be repeated. The low byte of each state is taken; a non-zero state never turns into
    // zero.
    quint32 x = 2463534242u;
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        garbage.append(char(x & 0xff));
    }
    QTest::newRow("binary garbage") << garbage << false << 250;
    // What could be read before the damage is kept, so load() returns false and the timeout is
    // still 300.
    QTest::newRow("garbage after good lines")
        << QByteArray("[Network]\ntimeout=300\n") + garbage << false << 300;
    QTest::newRow("half-written line")
        << QByteArray("[Network]\ntimeout=300\n[Misc]\nenableTi") << false << 300;
    QTest::newRow("half-written group") << QByteArray("[Network]\ntimeout=300\n[Mis") << false << 300;
    // Accepted as a file, so load() succeeds, but the quoted value runs past its line and is no
    // number; the timeout keeps its default.
    QTest::newRow("open quote") << QByteArray("[Network]\ntimeout=\"300\nidleRestoreTime=5\n") << true
                                << 250;
    // The file is well formed and only values are bad. Each is judged on its own: a setting with a
    // bad value keeps its default, while idleRestoreTime=12 beside them is taken.
    QTest::newRow("wrong types")
        << QByteArray("[Network]\ntimeout=abc\nenableAutoStart=maybe\nidleRestoreTime=12\n"
                      "addresses=ttyUSB0\n[Experiment]\ndiffStepDeformKinematic=nan\n"
                      "[specimentGroup]\nspecimenHeights\\size=many\n"
                      "specimenDiameters\\size=2000000000\n"
                      "specimenDiameters\\1\\specimenDiameter=50 мм\n"
                      "[Instrument]\nINSTR1@ttyUSB0\\instrumentType=x\n"
                      "INSTR1@ttyUSB0\\pollPeriodPort=0\n"
                      "INSTR1@ttyUSB0\\loadFrameFilterRange=1e300\n")
        << true << 250;
}

void TestSettingsManager::corruptFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, loaded);
    QFETCH(int, timeout);
    writeFile(iniPath(), contents);
    SettingsManager &s = SettingsManager::instance();
    {
        // In a block of its own, since a second collector is made further down and only one may
        // exist at a time.
        WarningCollector log;
        QCOMPARE(s.load(), loaded);
        QVERIFY(!log.warnings().isEmpty());
    }
    QCOMPARE(s.timeout(), timeout);
    // What could not be read keeps its default.
    QCOMPARE(s.enableAutoStart(), true);
    QCOMPARE(s.diffStepDeformKinematic(), 0.05);
    QVERIFY(s.addresses().isEmpty());
    QCOMPARE(s.specimenHeights(), QStringList{"76 мм"});
    if (QTest::currentDataTag() == QLatin1String("wrong types")) {
        QCOMPARE(s.idleRestoreTime(), 12);
        // The size key claims two billion elements; only the one that exists may be read.
        QCOMPARE(s.specimenDiameters(), QStringList{"50 мм"}); // only what the file holds
        InstrumentConfig *config = s.instrumentConfig("INSTR1@ttyUSB0");
        QCOMPARE(config->instrumentType, 2);
        // Zero is a number but no usable period, so the default stays.
        QCOMPARE(config->pollPeriodPort, 1000);
        // 1e300 lies beyond what a float can hold, so the range keeps its default of 3.
        QCOMPARE(config->unitConfig("loadFrame")->filter.range, 3.0f);
    }
    // Reading never writes.
    QCOMPARE(readFile(iniPath()), contents);
    QVERIFY(!QFile::exists(backupPath()));

    // The operator's save writes a clean file and keeps the old one as backup.
    QVERIFY(s.save() != SaveResult::Failed);
    QCOMPARE(readFile(backupPath()), contents);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{"settings.ini", "settings.ini_backup"})); // no temporary left
    // Depends on the row, 250 or 300, so it is taken from memory before the reset.
    const int held = s.timeout();
    s.resetForTesting();
    WarningCollector log;
    QVERIFY(s.load());
    // The saved file must load without a single complaint, which shows that nothing of the damage
    // was carried over.
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
    QCOMPARE(s.timeout(), held);
}

QTEST_GUILESS_MAIN(TestSettingsManager)
#include "tst_settingsmanager.moc"
