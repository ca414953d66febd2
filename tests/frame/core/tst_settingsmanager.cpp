/*
 * Tests the SettingsManager singleton against real ini files in a temporary folder: defaults,
 * address parsing, saving with a backup, restoring, damaged files and the records per instrument.
 * The instance is shared by the whole process, so init() gives every test and every data row a new
 * folder and a reset manager. Files are also written and read directly, so that the manager is not
 * checked only by itself. save() is expected to return 0 when it could not write, 1 for a plain
 * first or unchanged save and 3 when something changed.
 */
#include "ApplicationDir.h"
#include "SettingsManager.h"
#include "TestSupport.h"

#include <QtTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using Measurements::Pressure;
using TestSupport::readFile;

namespace {

// Replaces the whole contents. The file is closed on return, so a load that follows sees all of
// it. A failed check returns from this helper only: the test is marked as failed but goes on.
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
    WarningCollector()
    {
        // A message handler is a plain function without an object, so it finds the collector
        // through s_current. The pointer is set before the handler goes in, and the destructor
        // undoes both in reverse order.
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
    // Does not call m_previous, so messages that arrive while a collector lives are not printed.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (s_current && type >= QtWarningMsg)
            s_current->m_warnings.append(message);
    }
    // Allows one collector at a time: a second one would take over this pointer and clear it when
    // it ends.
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
        // The owner keeps the read and search rights, so existing files can still be listed and
        // opened. Creating, renaming and removing entries is what needs the write permission.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        // Version 3 of the capability interface carries 64 bits as two structs of 32, hence the
        // arrays of two. The pid 0 below means the calling thread.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) == 0) {
            __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
            // The three capabilities are bits 1, 2 and 3, so the mask is 0xE and lies wholly in
            // the first struct.
            const unsigned bypass = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH)
                                    | (1u << CAP_FOWNER);
            // Only the effective set shrinks. The permitted set keeps the bits, which is what lets
            // the destructor raise them again.
            reduced[0].effective &= ~bypass;
            m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
        }
    }
    // The capabilities come back before the permissions, so the folder is made writable with the
    // same rights that made it unwritable. It must be writable again for cleanup() to remove its
    // files.
    ~UnwritableFolder()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // True when a file really cannot be created in the folder now.
    bool effective() const
    {
        // Tries a real file instead of relying on the calls above, whose effect depends on the
        // system; the tests skip when this gives false. The probe is removed so that the folder
        // holds only the test's own files.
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
    // The thread's capabilities as capget returned them. The constructor reduces a copy, so the
    // destructor can write these back unchanged.
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

} // namespace

class TestSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaults();
    void instrumentTypeCaptions();
    void parseAddresses_data();
    void parseAddresses();
    void probeAddressesPerPort();
    void firstSave_data();
    void firstSave();
    void saveResults();
    void failedSaveKeepsTheFileAndReportsZero();
    void unusableBackupStillReportsChanges();
    void restoreBackup();
    void restoreWithoutBackupKeepsTheFile();
    void serviceModePresetsPasswords_data();
    void serviceModePresetsPasswords();
    void setPollPeriod_data();
    void setPollPeriod();
    void setPollPeriodInServiceMode();
    void roundTripOfEveryKey();
    void fileSpellingsAndReadOnlyKeys();
    void absentKeysKeepCurrentValues();
    void missingFileChangesNothing();
    void perUnitKeys();
    void instrumentConfigOnDemand();
    void corruptFile_data();
    void corruptFile();

private:
    QString iniPath() const { return m_dir->filePath("settings.ini"); }
    QString backupPath() const { return m_dir->filePath("settings.ini_backup"); }
    // Made in init() and deleted in cleanup(); null outside a test.
    QTemporaryDir *m_dir = nullptr;
};

void TestSettingsManager::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The override comes before the reset, so that the reset manager finds its paths in this
    // test's folder. defaults() checks both paths.
    ApplicationDir::setOverride(m_dir->path());
    SettingsManager::instance().resetForTesting();
}

// Runs after a failed test too. Deleting the QTemporaryDir removes the folder together with its
// files.
void TestSettingsManager::cleanup()
{
    ApplicationDir::setOverride(QString());
    delete m_dir;
    m_dir = nullptr;
}

// The state after a reset with no file present. Other tests build on these values: restoreBackup()
// and corruptFile() expect the timeout of 250 again, and absentKeysKeepCurrentValues() the height
// "76 мм".
void TestSettingsManager::defaults()
{
    const SettingsManager &s = SettingsManager::instance();
    QVERIFY(s.addresses().isEmpty());
    QCOMPARE(s.pollPeriod(), 1000);
    QCOMPARE(s.timeout(), 250);
    QCOMPARE(s.timeoutCount(), 5);
    QCOMPARE(s.avoidIdenticalRequest(), false);
    QCOMPARE(s.enableAutoStart(), true);
    QCOMPARE(s.enableIdleRestore(), false);
    QCOMPARE(s.idleRestoreTime(), 30);
    QCOMPARE(s.digitSeparate(), true);
    QVERIFY(s.testDataPath().isEmpty() && s.restorePath().isEmpty() && s.templatePath().isEmpty());
    QCOMPARE(s.maxCritetionCount(), 2);
    QCOMPARE(s.enableReadAllSensors(), false);
    QCOMPARE(s.specimenChange(), true);
    QCOMPARE(s.diffStepDeformKinematic(), 0.05);
    QCOMPARE(s.relaxationExperimentEnabled(), false);
    QCOMPARE(s.serviceMode(), false);
    QCOMPARE(s.enableTips(), true);
    QCOMPARE(s.enableDumpingProtocol(), false);
    QCOMPARE(s.enableDebugFilter(), false);
    QCOMPARE(s.enablePasswords(), true);
    QCOMPARE(s.enableServiceMode(), false);
    QCOMPARE(s.rangePressureVolumeter(), 2.3);
    QCOMPARE(s.rangeForceLoadFrame(), 4.0);
    QCOMPARE(s.specimenDiameters(), QStringList{"38 мм"});
    QCOMPARE(s.specimenHeights(), QStringList{"76 мм"});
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
    // As many different captions as types, so no two types share one.
    QCOMPARE(seen.size(), 14);
    // One caption is checked by its content, so that a shift in the order of the list can show.
    QVERIFY(SettingsManager::instrumentTypeCaption(12).contains("25 т"));
    // A hand-edited type outside the list gives no caption.
    for (int type : {-1, 14, 1000, std::numeric_limits<int>::min()})
        QVERIFY(SettingsManager::instrumentTypeCaption(type).isEmpty());
}

// The rows pin down these rules: commas separate parts, a dash makes a range in either direction,
// the result is sorted without duplicates, and only 1 to 32 are kept. A warning is due when an
// address is dropped or a part is not a number, while empty parts pass silently.
void TestSettingsManager::parseAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("warned");
    QTest::newRow("list and range") << "1-8,10" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 10} << false;
    // 3-1 gives 1, 2, 3; the single 3 merges into them and 10 sorts to the end.
    QTest::newRow("reversed range, duplicates") << "10,3-1,3" << QList<int>{1, 2, 3, 10} << false;
    QTest::newRow("reversed range") << "5-3" << QList<int>{3, 4, 5} << false;
    QTest::newRow("open range") << "7-" << QList<int>{7} << false;
    QTest::newRow("third piece ignored") << "1-2-3" << QList<int>{1, 2} << false;
    QTest::newRow("empty") << "" << QList<int>{} << false;
    QTest::newRow("empty parts") << ",,4,,6," << QList<int>{4, 6} << false;
    QTest::newRow("spaces") << " 2 , 3 - 4 " << QList<int>{2, 3, 4} << false;
    QTest::newRow("bus limits") << "1,32" << QList<int>{1, 32} << false;
    QTest::newRow("broadcast dropped") << "0,5" << QList<int>{5} << true;
    QTest::newRow("above the bus") << "33,12" << QList<int>{12} << true;
    // The empty list is a placeholder: parseAddresses() fills in 1 to 32 for this row.
    QTest::newRow("huge range clipped") << "1-65535" << QList<int>{} << true;
    QTest::newRow("range outside") << "40-100" << QList<int>{} << true;
    QTest::newRow("range partly outside") << "30-40" << QList<int>{30, 31, 32} << true;
    // Starts with a dash like "-5" below and ends the same way, with no address and a warning.
    // Taken as one range over all ints it would give 1 to 32.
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
    // The port stays as a key even when none of its addresses is usable.
    QCOMPARE(parsed.keys(), QStringList{"ttyUSB0"});
    QCOMPARE(parsed.value("ttyUSB0"), expected);
    // Checked in both directions: a warning where something was dropped, and none where the text
    // was good.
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
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(parsed.value("ttyUSB0"), (QList<int>{1, 2, 3}));
    QCOMPARE(parsed.value("ttyS1"), (QList<int>{7, 9}));
    // Needed besides the next check, because value() gives an empty list for an absent port as
    // well.
    QVERIFY(parsed.contains("ttyACM0"));
    QVERIFY(parsed.value("ttyACM0").isEmpty());
}

// Three starting points for a first save. With neither file nor backup present, the backup becomes
// a copy of the new file and the result is 1. With either one present, its bytes are the backup
// afterwards and the result is 3.
void TestSettingsManager::firstSave_data()
{
    QTest::addColumn<QByteArray>("oldFile");   // empty: none
    QTest::addColumn<QByteArray>("oldBackup"); // empty: none
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("backupAfter"); // empty: a copy of the new file
    QTest::newRow("fresh folder") << QByteArray() << QByteArray() << 1 << QByteArray();
    const QByteArray handWritten = "[Network]\ntimeout=250\n";
    QTest::newRow("hand-written file") << handWritten << QByteArray() << 3 << handWritten;
    const QByteArray oldBackup = "[Network]\ntimeout=999\n";
    QTest::newRow("only an old backup") << QByteArray() << oldBackup << 3 << oldBackup;
}

void TestSettingsManager::firstSave()
{
    QFETCH(QByteArray, oldFile);
    QFETCH(QByteArray, oldBackup);
    QFETCH(int, result);
    QFETCH(QByteArray, backupAfter);
    if (!oldFile.isEmpty())
        writeFile(iniPath(), oldFile);
    if (!oldBackup.isEmpty())
        writeFile(backupPath(), oldBackup);

    QCOMPARE(SettingsManager::instance().save(), result);
    QVERIFY(QFile::exists(iniPath()));
    QVERIFY(QFile::exists(backupPath()));
    // When the row names no backup contents, the expected bytes are those of the file just
    // written.
    QCOMPARE(readFile(backupPath()), backupAfter.isEmpty() ? readFile(iniPath()) : backupAfter);
}

void TestSettingsManager::saveResults()
{
    SettingsManager &s = SettingsManager::instance();
    QCOMPARE(s.save(), 1);
    QVERIFY(QFile::exists(backupPath()));
    QCOMPARE(s.save(), 1); // unchanged
    s.setTimeout(300);
    QCOMPARE(s.save(), 3);
    QCOMPARE(s.save(), 1);
    // No setter runs here, so save() cannot rely on setters to learn of changes; it must notice
    // the new value in the record itself.
    s.instrumentConfig("INSTR3@ttyUSB0")->pollPeriodPort = 600; // a change through a record
    QCOMPARE(s.save(), 3);
}

void TestSettingsManager::failedSaveKeepsTheFileAndReportsZero()
{
    // An old backup that differs from the file: a save that could not write
    // must still report 0, not a change.
    const QByteArray oldFile = "[Network]\ntimeout=250\n";
    writeFile(iniPath(), oldFile);
    writeFile(backupPath(), "[Network]\ntimeout=999\n");
    SettingsManager &s = SettingsManager::instance();
    // Gives the save something to write: 777 differs from both the file's 250 and the backup's
    // 999.
    s.setTimeout(777);
    {
        // The block ends before the files are checked, so the folder has its permissions back by
        // then.
        UnwritableFolder folder(m_dir->path());
        if (!folder.effective())
            QSKIP("the folder cannot be made unwritable here");
        QCOMPARE(s.save(), 0);
    }
    QCOMPARE(readFile(iniPath()), oldFile);
    // Only the two files from before may be there: a failed save must leave no temporary file.
    const QStringList left = QDir(m_dir->path()).entryList(QDir::Files);
    QCOMPARE(left, (QStringList{"settings.ini", "settings.ini_backup"}));
}

void TestSettingsManager::unusableBackupStillReportsChanges()
{
    // Something else holds the backup's name: no copy can be made, yet a
    // change must still show as a change.
    SettingsManager &s = SettingsManager::instance();
    QCOMPARE(s.save(), 1);
    // A folder takes the place of the backup, so a file of that name can be neither written nor
    // copied there.
    QFile::remove(backupPath());
    QVERIFY(QDir(m_dir->path()).mkdir("settings.ini_backup"));
    QCOMPARE(s.save(), 1);
    s.setIdleRestoreTime(5);
    QCOMPARE(s.save(), 3);
    // Loading shows that the 5 reached the file although no backup could be made.
    QVERIFY(s.load());
    QCOMPARE(s.idleRestoreTime(), 5);
}

void TestSettingsManager::restoreBackup()
{
    SettingsManager &s = SettingsManager::instance();
    QCOMPARE(s.save(), 1);
    s.setTimeout(400);
    QCOMPARE(s.save(), 3);
    // A changing save keeps the former file as the backup. This is therefore the first save with
    // the timeout of 250, while the current file holds 400.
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
    // The file now holds 500 and the backup 250, so a restore that replaced the file would be
    // seen.
    QCOMPARE(s.save(), 3);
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
    // The comment line makes a rewrite visible: QSettings drops comments when it writes, so equal
    // bytes mean that the file was not rewritten.
    const QByteArray contents = "[Network]\ntimeout=321\n; hand-written\n";
    writeFile(iniPath(), contents);
    WarningCollector log;
    QVERIFY(!SettingsManager::instance().restoreBackup());
    QCOMPARE(readFile(iniPath()), contents);
    QVERIFY(log.any("backup"));
}

// serviceMode sets enablePasswords to its opposite, but only when the file has no key for the
// passwords. That key wins wherever it stands. In the reversed row it comes first, where applying
// the lines one after another would end with true instead of false.
void TestSettingsManager::serviceModePresetsPasswords_data()
{
    QTest::addColumn<QByteArray>("misc");
    QTest::addColumn<bool>("passwords");
    QTest::newRow("service mode alone") << QByteArray("serviceMode=true\n") << false;
    QTest::newRow("service mode off alone") << QByteArray("serviceMode=false\n") << true;
    QTest::newRow("passwords key wins")
        << QByteArray("serviceMode=true\nenablePasswords=true\n") << true;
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

// The periods fit 600 ms for each instrument, rounded up to whole seconds and kept between 1000
// and 35000 ms. Two give 1200 and so 2000, 58 give 34800 and so 35000, and a hundred would give
// 60000 but stop at the limit. The exact rows, 5 and 35, catch rounding that adds a second too
// many.
void TestSettingsManager::setPollPeriod_data()
{
    QTest::addColumn<int>("instruments");
    QTest::addColumn<int>("period");
    QTest::newRow("none") << 0 << 1000;
    QTest::newRow("one") << 1 << 1000;
    QTest::newRow("two") << 2 << 2000;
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
    // The list is captured by value because the manager outlives this function's local variables.
    s.setInstrumentNamesSource([names] { return names; });
    QSignalSpy changed(&s, &SettingsManager::pollPeriodChanged);

    const int result = s.setPollPeriod(123); // the argument is not used outside service mode
    QCOMPARE(result, 1); // saved; a fresh folder
    QCOMPARE(s.pollPeriod(), period);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), period);
    // Reads the file past the manager, to show that the period was saved and not only held in
    // memory.
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.value("Network/pollPeriod").toInt(), period);
}

// In service mode the argument is taken as it is: 777, not the 2000 that two instruments would
// give otherwise. The result 0 goes with nothing being saved, yet the signal is still sent once.
void TestSettingsManager::setPollPeriodInServiceMode()
{
    SettingsManager &s = SettingsManager::instance();
    s.setServiceMode(true);
    s.setInstrumentNamesSource([] { return QStringList{"INSTR1@ttyUSB0", "INSTR2@ttyUSB0"}; });
    QSignalSpy changed(&s, &SettingsManager::pollPeriodChanged);
    QCOMPARE(s.setPollPeriod(777), 0);
    QCOMPARE(s.pollPeriod(), 777);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 777);
    QVERIFY(!QFile::exists(iniPath())); // nothing saved
}

// Sets values that differ from those in defaults(), saves, resets and loads. A key that is lost on
// the way then shows up as its default instead of passing unnoticed.
void TestSettingsManager::roundTripOfEveryKey()
{
    SettingsManager &s = SettingsManager::instance();
    s.setAddresses({{"ttyUSB0", "1-8,10"}, {"ttyS0", "3"}});
    s.setTimeout(400);
    s.setTimeoutCount(7);
    s.setAvoidIdenticalRequest(true);
    s.setEnableAutoStart(false);
    s.setEnableIdleRestore(true);
    s.setIdleRestoreTime(45);
    s.setDigitSeparate(false);
    // Letters outside ASCII must survive the trip through the file.
    s.setTestDataPath("/data/испытания");
    s.setDataBasePath("/data/base.db");
    s.setArchivePath("/data/archive");
    s.setReportPath("/data/reports");
    s.setTemplatePath("/data/templates");
    s.setRestorePath("/data/restore");
    s.setMaxCritetionCount(4);
    s.setEnableReadAllSensors(true);
    s.setSpecimenChange(false);
    s.setDiffStepDeformKinematic(0.02);
    s.setRelaxationExperimentEnabled(true);
    s.setEnableTips(false);
    s.setEnableDumpingProtocol(true);
    s.setEnableDebugFilter(true);
    s.setRangePressureVolumeter(1.7);
    s.setRangeForceLoadFrame(6.5);
    // The comma inside the last entry checks that a list is not split at commas when it is read
    // back.
    s.setSpecimenDiameters({"38 мм", "50 мм", "100, большой"});
    s.setSpecimenHeights({"76 мм", "100 мм"});
    s.instrumentConfig("INSTR1@ttyUSB0")->instrumentType = 7;
    s.instrumentConfig("INSTR2@ttyS0")->unitConfig("loadFrame")->reducer.maxSpeed = 2500;
    QCOMPARE(s.setPollPeriod(0), 1); // two registered records do not count: no source
    QCOMPARE(s.pollPeriod(), 1000);
    // Service mode must be on before the next call, or 1500 would be replaced by the period worked
    // out from the instruments. It also keeps that call from saving, so save() follows on its own.
    s.setServiceMode(true);
    s.setPollPeriod(1500);
    QVERIFY(s.save() != 0);

    // Drops everything held in memory, so the values below can come only from the file.
    s.resetForTesting();
    QVERIFY(s.load());
    // Addresses are kept as the typed text; they become numbers only when they are parsed.
    QCOMPARE(s.addresses(), (QVariantMap{{"ttyUSB0", "1-8,10"}, {"ttyS0", "3"}}));
    QCOMPARE(s.pollPeriod(), 1500);
    QCOMPARE(s.timeout(), 400);
    QCOMPARE(s.timeoutCount(), 7);
    QCOMPARE(s.avoidIdenticalRequest(), true);
    QCOMPARE(s.enableAutoStart(), false);
    QCOMPARE(s.enableIdleRestore(), true);
    QCOMPARE(s.idleRestoreTime(), 45);
    QCOMPARE(s.digitSeparate(), false);
    QCOMPARE(s.testDataPath(), QString("/data/испытания"));
    QCOMPARE(s.dataBasePath(), QString("/data/base.db"));
    QCOMPARE(s.archivePath(), QString("/data/archive"));
    QCOMPARE(s.reportPath(), QString("/data/reports"));
    QCOMPARE(s.templatePath(), QString("/data/templates"));
    QCOMPARE(s.restorePath(), QString("/data/restore"));
    QCOMPARE(s.maxCritetionCount(), 4);
    QCOMPARE(s.enableReadAllSensors(), true);
    QCOMPARE(s.specimenChange(), false);
    QCOMPARE(s.diffStepDeformKinematic(), 0.02);
    QCOMPARE(s.relaxationExperimentEnabled(), true);
    QCOMPARE(s.serviceMode(), true);
    QCOMPARE(s.enablePasswords(), false); // preset by service mode
    QCOMPARE(s.enableTips(), false);
    QCOMPARE(s.enableDumpingProtocol(), true);
    QCOMPARE(s.enableDebugFilter(), true);
    QCOMPARE(s.rangePressureVolumeter(), 1.7);
    QCOMPARE(s.rangeForceLoadFrame(), 6.5);
    QCOMPARE(s.specimenDiameters(), (QStringList{"38 мм", "50 мм", "100, большой"}));
    QCOMPARE(s.specimenHeights(), (QStringList{"76 мм", "100 мм"}));
    QCOMPARE(s.instruments().keys(), (QStringList{"INSTR1@ttyUSB0", "INSTR2@ttyS0"}));
    QCOMPARE(s.instrumentConfig("INSTR1@ttyUSB0")->instrumentType, 7);
    QCOMPARE(s.instrumentConfig("INSTR2@ttyS0")->unitConfig("loadFrame")->reducer.maxSpeed, 2500);
    QCOMPARE(s.save(), 1); // nothing changed
}

void TestSettingsManager::fileSpellingsAndReadOnlyKeys()
{
    // Both keys hold the opposite of their defaults, so what the manager reports after the load
    // must come from the file.
    writeFile(iniPath(), "[Misc]\nenablePasswords=false\nenableServiceMode=true\n");
    SettingsManager &s = SettingsManager::instance();
    QVERIFY(s.load());
    QCOMPARE(s.enableServiceMode(), true);
    // Changes the value in memory only. The file must still say false after the save, as checked
    // below.
    s.setEnablePasswords(true);
    s.setSpecimenHeights({"76 мм", "80 мм"});
    QCOMPARE(s.save(), 3);

    QSettings file(iniPath(), QSettings::IniFormat);
    const QStringList keys = file.allKeys();
    // These spellings are the file format, odd ones included: after a rename, values in existing
    // files would no longer be found. The arrays count from 1 and have a size key, and the two
    // heights set above are what makes element 2 exist.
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
    // Compared as text, since the file is to hold the word and not a number.
    QCOMPARE(file.value("Network/avoidIdenticalRequestKey").toString(), QString("false"));

    // A shorter list leaves no stale elements behind.
    s.setSpecimenHeights({"90 мм"});
    QCOMPARE(s.save(), 3);
    QSettings shorter(iniPath(), QSettings::IniFormat);
    QVERIFY(!shorter.contains("specimentGroup/specimenHeights/2/specimenHeight"));
    QCOMPARE(shorter.value("specimentGroup/specimenHeights/1/specimenHeight").toString(),
             QString("90 мм"));
}

// A missing single key keeps the value in memory. The lists follow another rule: without a
// specimentGroup the list stays, but once the group is there, a missing array empties its list.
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
    // Inside an ini section a backslash separates nested names where QSettings keys use a slash,
    // so the text above holds an array of one diameter and no array of heights.
    QVERIFY(s.load());
    QCOMPARE(s.timeout(), 600);
    QCOMPARE(s.idleRestoreTime(), 10);
    QCOMPARE(s.specimenDiameters(), QStringList{"40 мм"});
    QVERIFY(s.specimenHeights().isEmpty()); // the group lacks the array: emptied
}

// Without a file, load() returns false, leaves the values in memory alone and creates nothing on
// disk.
void TestSettingsManager::missingFileChangesNothing()
{
    SettingsManager &s = SettingsManager::instance();
    s.setTimeout(450);
    QVERIFY(!s.load());
    QCOMPARE(s.timeout(), 450);
    QVERIFY(!QFile::exists(iniPath()));
}

void TestSettingsManager::perUnitKeys()
{
    writeFile(iniPath(), "[Instrument]\n"
                         "INSTR5@ttyUSB1\\volumeterMultiplicationCoefficient=1.05\n"
                         "INSTR5@ttyUSB1\\cellVolumeterMaxPressure=2000000\n"
                         "INSTR5@ttyUSB1\\loadFrameStepDistance=0.3125\n"
                         "INSTR5@ttyUSB1\\shearDeviceMaxForce=4000\n"
                         "INSTR5@ttyUSB1\\loadFrameAdjustSpeed=0.6\n");
    SettingsManager &s = SettingsManager::instance();
    QVERIFY(s.load());
    InstrumentConfig *config = s.instrumentConfig("INSTR5@ttyUSB1");
    // The file has one coefficient per instrument, and loading gives it to both volumeters.
    QCOMPARE(config->unitConfig("cellVolumeter")->volumeterMultiplicationCoefficient, 1.05);
    QCOMPARE(config->unitConfig("poreVolumeter")->volumeterMultiplicationCoefficient, 1.05);
    // The file holds pascals: 2000000 is 2000 kPa. The pore volumeter has no key of its own here
    // and keeps its default of 2800 kPa.
    QCOMPARE(config->unitConfig("cellVolumeter")->maxPressure.toKilopascals(), 2000.0);
    QCOMPARE(config->unitConfig("poreVolumeter")->maxPressure.toKilopascals(), 2800.0);
    QCOMPARE(config->unitConfig("loadFrame")->reducer.stepDistance.toMicrometers(), 0.3125);
    QCOMPARE(config->unitConfig("shearDevice")->maxForce.toNewtons(), 4000.0);
    // Compared with a tolerance, because converting the speed between units may leave a rounding
    // error in the last digits.
    QVERIFY(qAbs(config->unitConfig("loadFrame")->adjustSpeed.toMillimetersPerMinute() - 0.6) < 1e-12);
    // A shear device without its function keys uses the default names.
    const UnitChannels &shear = config->unitConfig("shearDevice")->channels;
    QCOMPARE(QStringList({shear.sensor, shear.deformSensor, shear.actuator, shear.controller}),
             (QStringList{"SensLoad0", "SensDeform0", "ActLoad0", "CtrlLoad0"}));

    // Saving writes the file's units and the cell volumeter's coefficient.
    config->unitConfig("poreVolumeter")->volumeterMultiplicationCoefficient = 1.2;
    QVERIFY(s.save() != 0);
    QSettings file(iniPath(), QSettings::IniFormat);
    file.beginGroup("Instrument/INSTR5@ttyUSB1");
    QCOMPARE(file.value("volumeterMultiplicationCoefficient").toDouble(), 1.05);
    // Compared as text to fix the notation too: plain digits, not an exponent form such as 2e+06.
    QCOMPARE(file.value("cellVolumeterMaxPressure").toString(), QString("2000000"));
    QCOMPARE(file.value("poreVolumeterMaxPressure").toString(), QString("2800000"));
    QCOMPARE(file.value("loadFrameStepDistance").toString(), QString("0.3125"));
    // Values the loaded file did not mention are written out as well, here the distance, the
    // piston diameter and the channel name.
    QCOMPARE(file.value("loadFrameDistance").toString(), QString("50"));
    QCOMPARE(file.value("triaxialPistonDiameter").toString(), QString("16"));
    QCOMPARE(file.value("shearDeviceActShear").toString(), QString("ActLoad0"));
    // Keys that do not apply to a unit must not appear in the file.
    QVERIFY(!file.contains("shearDeviceAdjustSpeed"));
    QVERIFY(!file.contains("cellVolumeterSensLoad"));
}

void TestSettingsManager::instrumentConfigOnDemand()
{
    SettingsManager &s = SettingsManager::instance();
    // Asking for an unknown name creates its record with default values and registers it, so the
    // returned pointer is not null.
    InstrumentConfig *config = s.instrumentConfig("INSTR9@ttyUSB0");
    QVERIFY(config);
    QCOMPARE(config->instrumentType, 2);
    QCOMPARE(s.instrumentConfig("INSTR9@ttyUSB0"), config); // the same record
    QCOMPARE(s.instruments().value("INSTR9@ttyUSB0"), config);

    // Handed over to the manager: the test does not delete it. The old record must stay readable,
    // since others may still hold its pointer.
    auto *replacement = new InstrumentConfig;
    replacement->instrumentType = 13;
    s.setInstrumentConfig("INSTR9@ttyUSB0", replacement);
    QCOMPARE(s.instrumentConfig("INSTR9@ttyUSB0"), replacement);
    QCOMPARE(config->instrumentType, 2); // the old record is still alive for its readers
    WarningCollector log;
    // A null record is refused with a warning, and the one already set stays in place.
    s.setInstrumentConfig("INSTR9@ttyUSB0", nullptr);
    QCOMPARE(s.instrumentConfig("INSTR9@ttyUSB0"), replacement);
    QVERIFY(!log.warnings().isEmpty());

    QCOMPARE(s.save(), 1);
    QSettings file(iniPath(), QSettings::IniFormat);
    QCOMPARE(file.value("Instrument/INSTR9@ttyUSB0/instrumentType").toInt(), 13);
}

// Each row gives file contents, the result of load() and the timeout held afterwards. A load that
// returns false still keeps what it could read, which is why some damaged files end with 300 and
// not the default of 250.
void TestSettingsManager::corruptFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("loaded"); // load()'s result
    QTest::addColumn<int>("timeout"); // what the manager holds afterwards

    QByteArray garbage;
    // A fixed start value makes the xorshift steps give the same 4096 bytes on every run, so a
    // failure can be repeated.
    quint32 x = 2463534242u;
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        garbage.append(char(x & 0xff));
    }
    QTest::newRow("binary garbage") << garbage << false << 250;
    // The + binds tighter than <<, so the good lines and the garbage form one value of the row.
    QTest::newRow("garbage after good lines")
        << QByteArray("[Network]\ntimeout=300\n") + garbage << false << 300;
    QTest::newRow("half-written line")
        << QByteArray("[Network]\ntimeout=300\n[Misc]\nenableTi") << false << 300;
    QTest::newRow("half-written group") << QByteArray("[Network]\ntimeout=300\n[Mis") << false << 300;
    // The open quote spoils the timeout but not the load as a whole: the result is true, with a
    // warning and the default of 250.
    QTest::newRow("open quote") << QByteArray("[Network]\ntimeout=\"300\nidleRestoreTime=5\n") << true
                                << 250;
    // Bad values fall back one by one, while good ones beside them are used, such as
    // idleRestoreTime=12. The claimed two billion diameters must not lead to that many entries:
    // the list ends with the one the file holds.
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

// Follows a damaged file through its whole life: a load that warns, defaults for what was
// unreadable, a file left untouched, then a save that replaces it and a second load without
// warnings.
void TestSettingsManager::corruptFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, loaded);
    QFETCH(int, timeout);
    writeFile(iniPath(), contents);
    SettingsManager &s = SettingsManager::instance();
    {
        // The block ends this collector before the second one below is made, as only one can be
        // active.
        WarningCollector log;
        QCOMPARE(s.load(), loaded);
        // Required in every row, also where load() returns true, so that skipped values leave a
        // trace in the log.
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
        QCOMPARE(s.specimenDiameters(), QStringList{"50 мм"}); // only what the file holds
        InstrumentConfig *config = s.instrumentConfig("INSTR1@ttyUSB0");
        QCOMPARE(config->instrumentType, 2);
        // The file's 0 is a number but not a usable period, so the default stays.
        QCOMPARE(config->pollPeriodPort, 1000);
        // 1e300 is far beyond the largest float, about 3.4e38, so the default range stays.
        QCOMPARE(config->unitConfig("loadFrame")->filter.range, 3.0f);
    }
    // Reading never writes.
    QCOMPARE(readFile(iniPath()), contents);
    QVERIFY(!QFile::exists(backupPath()));

    // The operator's save writes a clean file and keeps the old one as backup.
    QVERIFY(s.save() != 0);
    // The damaged bytes are kept exactly, so nothing the file held is lost by saving over it.
    QCOMPARE(readFile(backupPath()), contents);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{"settings.ini", "settings.ini_backup"})); // no temporary left
    // Remembered before the reset, since it is 300 or 250 depending on the row; the saved file
    // must give the same value back.
    const int held = s.timeout();
    s.resetForTesting();
    WarningCollector log;
    QVERIFY(s.load());
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
    QCOMPARE(s.timeout(), held);
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettingsManager)
#include "tst_settingsmanager.moc"
