#pragma once

// The program's configuration, held in memory and kept in "settings.ini"
// beside the executable (ApplicationDir::path()) in Qt's INI format, with the
// copy "settings.ini_backup" beside it.
//
// Readers fetch a value each time they need it. Setters change memory only:
// whoever changes settings calls save() afterwards.
//
// Instrument records: instrumentConfig(name) returns the record of an
// instrument name ("INSTR<address>@<port>"), creating one with the defaults
// when there is none. The manager owns every record it ever handed out; a
// record lives until the process ends, so a pointer held by a reader stays
// valid even after setInstrumentConfig() replaced it.
//
// Every key of the file is declared once, as a typed Setting member below
// (group, key, default, whether a save writes it back). The members register
// themselves in declaration order, which is also the order load() reads them
// in; load(), save() and resetForTesting() walk that list.
//
// Tests: the manager is a process-wide singleton. resetForTesting() puts
// every value back to its default, forgets the instrument records (still
// keeping them alive) and clears the instrument source; point
// ApplicationDir::setOverride() at a temporary folder before load()/save().

#include "InstrumentConfig.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class QSettings;

class SettingsManager : public QObject
{
    Q_OBJECT

public:
    using AddressMap = QMap<QString, QList<int>>;

    // What save() did. The numbers are kept: setPollPeriod() hands them on
    // as its int result.
    enum class SaveResult {
        Failed = 0,    // the file could not be written; the old one is intact
        Unchanged = 1, // written, identical to the backup (or a first save)
        Changed = 3,   // written and different from the backup
    };
    Q_ENUM(SaveResult)

    // One key of "settings.ini". Group and key are the file's spellings.
    class SettingBase
    {
    public:
        enum Access {
            ReadWrite,
            ReadOnly, // read by load(), never written by save(): the file keeps its value
        };

        SettingBase(const SettingBase &) = delete;
        SettingBase &operator=(const SettingBase &) = delete;
        virtual ~SettingBase() = default;

        QString group() const { return QLatin1String(m_group); }
        QString key() const { return QLatin1String(m_key); }
        QString fullKey() const { return group() + QLatin1Char('/') + key(); } // "Group/key"
        bool isReadOnly() const { return m_access == ReadOnly; }
        virtual QVariant value() const = 0;
        virtual QVariant defaultValue() const = 0;

    protected:
        SettingBase(SettingsManager *owner, const char *group, const char *key, Access access);

    private:
        friend class SettingsManager;
        // Both work with `settings` at the top level; read() returns true when
        // the file held a value that could be used.
        virtual bool read(QSettings &settings) = 0;
        virtual void write(QSettings &settings) const = 0;
        virtual void reset() = 0;

        const char *m_group;
        const char *m_key;
        Access m_access;
    };

    // A scalar key: int, bool, double, text, or a map of texts. Each is
    // stored in the unit its accessor uses; doubles are written in plain
    // decimal (SettingsValue::number).
    template<typename T>
    class Setting : public SettingBase
    {
    public:
        Setting(SettingsManager *owner, const char *group, const char *key, T defaultValue,
                Access access = ReadWrite)
            : SettingBase(owner, group, key, access), m_value(defaultValue),
              m_default(std::move(defaultValue))
        {
        }
        const T &get() const { return m_value; }
        void set(const T &value) { m_value = value; }
        QVariant value() const override { return QVariant::fromValue(m_value); }
        QVariant defaultValue() const override { return QVariant::fromValue(m_default); }

    private:
        bool read(QSettings &settings) override;
        void write(QSettings &settings) const override;
        void reset() override { m_value = m_default; }

        T m_value;
        const T m_default;
    };

    // A list of texts in the framework's array layout: "<key>/size" and
    // "<key>/<n>/<elementKey>" for n from 1. A file that has the group but
    // not the array empties the list; a file without the group keeps it.
    class TextListSetting : public SettingBase
    {
    public:
        TextListSetting(SettingsManager *owner, const char *group, const char *key,
                        const char *elementKey, QStringList defaultValue);
        const QStringList &get() const { return m_value; }
        void set(const QStringList &value) { m_value = value; }
        QVariant value() const override { return m_value; }
        QVariant defaultValue() const override { return m_default; }

    private:
        bool read(QSettings &settings) override;
        bool readElements(QSettings &settings, const QString &sizeKey);
        void write(QSettings &settings) const override;
        void reset() override { m_value = m_default; }

        const char *m_elementKey;
        QStringList m_value;
        const QStringList m_default;
    };

    static SettingsManager &instance();

    // Bus addresses a controller can answer at (0 is the broadcast address).
    static constexpr int MinBusAddress = 1;
    static constexpr int MaxBusAddress = 32;

    QString settingsFilePath() const; // <application dir>/settings.ini
    QString backupFilePath() const;   // <application dir>/settings.ini_backup

    // Every key of the file, in the order load() reads them.
    const std::vector<SettingBase *> &settings() const { return m_settings; }

    // Reads "settings.ini". Keys the file lacks, and values that cannot be
    // read (logged as warnings), keep their current values. Returns true when
    // the file exists and was read without error; a missing file changes
    // nothing. Never writes the file.
    bool load();
    // Copies the current file to the backup, then writes every value. A first
    // save in a fresh folder also writes the backup and is Unchanged; a failed
    // write leaves the old file intact.
    SaveResult save();
    // Puts the backup in place of "settings.ini". The current file is kept
    // until the backup has been copied completely; returns false (and logs a
    // warning) when there is no backup or the copy failed. Values in memory
    // stay as they are until the next load().
    bool restoreBackup();

    // "Network"/"addresses": serial port name -> address list text such as
    // "1-8,10" (see parseAddresses).
    QVariantMap addresses() const { return m_addresses.get(); }
    void setAddresses(const QVariantMap &addresses) { m_addresses.set(addresses); }
    // The parsed "addresses" setting: port -> sorted addresses.
    AddressMap probeAddresses() const;
    // Parses address list texts: parts separated by ",", each a number or a
    // range "a-b" (either order; "a-" is a alone; pieces after the second are
    // ignored). Addresses outside 1..32 and pieces that are not numbers are
    // dropped with a warning in the log. Each port's list is sorted and free
    // of duplicates.
    static AddressMap parseAddresses(const QVariantMap &addresses);
    // The number of addresses per port the prober assumes for its progress.
    static int addressesPerPort() { return 10; }

    int pollPeriod() const { return m_pollPeriod.get(); }
    // In service mode stores `period` and returns 0. Otherwise derives the
    // period from the number of registered instruments (0.6 s each, within
    // 1 to 35 s, rounded up to whole seconds), saves and returns the save's
    // result as its number. In both cases emits pollPeriodChanged() afterwards.
    int setPollPeriod(int period);
    // The source of the names of the instruments registered with the
    // instrument manager, used by setPollPeriod(). Without one, none.
    void setInstrumentNamesSource(std::function<QStringList()> source);

    int timeout() const { return m_timeout.get(); } // ms
    void setTimeout(int milliseconds) { m_timeout.set(milliseconds); }
    int timeoutCount() const { return m_timeoutCount.get(); }
    void setTimeoutCount(int count) { m_timeoutCount.set(count); }
    bool avoidIdenticalRequest() const { return m_avoidIdenticalRequest.get(); }
    void setAvoidIdenticalRequest(bool on) { m_avoidIdenticalRequest.set(on); }
    bool enableAutoStart() const { return m_enableAutoStart.get(); }
    void setEnableAutoStart(bool on) { m_enableAutoStart.set(on); }
    bool enableIdleRestore() const { return m_enableIdleRestore.get(); }
    void setEnableIdleRestore(bool on) { m_enableIdleRestore.set(on); }
    int idleRestoreTime() const { return m_idleRestoreTime.get(); } // minutes
    void setIdleRestoreTime(int minutes) { m_idleRestoreTime.set(minutes); }

    bool digitSeparate() const { return m_digitSeparate.get(); } // decimal comma in data files
    void setDigitSeparate(bool on) { m_digitSeparate.set(on); }
    QString testDataPath() const { return m_testDataPath.get(); }
    void setTestDataPath(const QString &path) { m_testDataPath.set(path); }
    QString dataBasePath() const { return m_dataBasePath.get(); }
    void setDataBasePath(const QString &path) { m_dataBasePath.set(path); }
    QString archivePath() const { return m_archivePath.get(); }
    void setArchivePath(const QString &path) { m_archivePath.set(path); }
    QString reportPath() const { return m_reportPath.get(); }
    void setReportPath(const QString &path) { m_reportPath.set(path); }
    QString templatePath() const { return m_templatePath.get(); }
    void setTemplatePath(const QString &path) { m_templatePath.set(path); }
    QString restorePath() const { return m_restorePath.get(); }
    void setRestorePath(const QString &path) { m_restorePath.set(path); }

    int maxCritetionCount() const { return m_maxCritetionCount.get(); }
    void setMaxCritetionCount(int count) { m_maxCritetionCount.set(count); }
    bool enableReadAllSensors() const { return m_enableReadAllSensors.get(); }
    void setEnableReadAllSensors(bool on) { m_enableReadAllSensors.set(on); }
    bool specimenChange() const { return m_specimenChange.get(); }
    void setSpecimenChange(bool on) { m_specimenChange.set(on); }
    double diffStepDeformKinematic() const { return m_diffStepDeformKinematic.get(); } // mm
    void setDiffStepDeformKinematic(double millimeters) { m_diffStepDeformKinematic.set(millimeters); }
    bool relaxationExperimentEnabled() const { return m_relaxationExperimentEnabled.get(); }
    void setRelaxationExperimentEnabled(bool on) { m_relaxationExperimentEnabled.set(on); }

    bool serviceMode() const { return m_serviceMode.get(); }
    void setServiceMode(bool on) { m_serviceMode.set(on); }
    bool enablePasswords() const { return m_enablePasswords.get(); } // never written
    void setEnablePasswords(bool on) { m_enablePasswords.set(on); }
    // The hash of the site's access code (AccessCode.h); empty when the file
    // holds none. Never written.
    QString accessCodeHash() const { return m_accessCodeHash.get(); }
    bool enableTips() const { return m_enableTips.get(); }
    void setEnableTips(bool on) { m_enableTips.set(on); }
    bool enableDumpingProtocol() const { return m_enableDumpingProtocol.get(); }
    void setEnableDumpingProtocol(bool on) { m_enableDumpingProtocol.set(on); }
    bool enableDebugFilter() const { return m_enableDebugFilter.get(); }
    void setEnableDebugFilter(bool on) { m_enableDebugFilter.set(on); }
    bool enableServiceMode() const { return m_enableServiceMode.get(); } // never written
    double rangePressureVolumeter() const { return m_rangePressureVolumeter.get(); } // kPa
    void setRangePressureVolumeter(double kilopascals) { m_rangePressureVolumeter.set(kilopascals); }
    double rangeForceLoadFrame() const { return m_rangeForceLoadFrame.get(); } // N
    void setRangeForceLoadFrame(double newtons) { m_rangeForceLoadFrame.set(newtons); }

    QStringList specimenDiameters() const { return m_specimenDiameters.get(); }
    void setSpecimenDiameters(const QStringList &diameters) { m_specimenDiameters.set(diameters); }
    QStringList specimenHeights() const { return m_specimenHeights.get(); }
    void setSpecimenHeights(const QStringList &heights) { m_specimenHeights.set(heights); }

    // The record of an instrument name; created with defaults when new.
    // Never null.
    InstrumentConfig *instrumentConfig(const QString &instrumentName);
    // Stores `config` under the name; the manager takes ownership. The record
    // held before stays alive (readers may still point at it). Null is
    // refused with a warning.
    void setInstrumentConfig(const QString &instrumentName, InstrumentConfig *config);
    // Every record by instrument name.
    QMap<QString, InstrumentConfig *> instruments() const;

    // Caption of an instrument model index 0 to 13; empty for other indexes.
    // The models are declared in InstrumentModel.h.
    static QString instrumentTypeCaption(int instrumentType);
    static int instrumentTypeCount();

    // Back to the state of a new manager (tests only; see above).
    void resetForTesting();

signals:
    // Emitted at the end of every setPollPeriod() call with the stored
    // period; the instrument manager updates the poll intervals on it.
    void pollPeriodChanged(int period);

private:
    SettingsManager();
    void loadInstruments(QSettings &settings);
    bool writeSettingsFile(const QString &path) const;
    bool writeSettingsTo(const QString &filePath, const QVariantMap &carriedKeys) const;

    // Filled by the settings below as they are constructed, so declared first.
    std::vector<SettingBase *> m_settings;

    // The keys, in the order they are read. "serviceMode" comes before
    // "enablePasswords": loading it presets the passwords, an explicit
    // "enablePasswords" then wins.
    Setting<QVariantMap> m_addresses{this, "Network", "addresses", {}};
    Setting<int> m_pollPeriod{this, "Network", "pollPeriod", 1000};
    Setting<int> m_timeout{this, "Network", "timeout", 250};
    Setting<int> m_timeoutCount{this, "Network", "timeoutCountKey", 5};
    Setting<bool> m_avoidIdenticalRequest{this, "Network", "avoidIdenticalRequestKey", false};
    Setting<bool> m_enableAutoStart{this, "Network", "enableAutoStart", true};
    Setting<bool> m_enableIdleRestore{this, "Network", "enableIdleRestore", false};
    Setting<int> m_idleRestoreTime{this, "Network", "idleRestoreTime", 30};

    Setting<bool> m_digitSeparate{this, "Paths", "digitSeparate", true};
    Setting<QString> m_testDataPath{this, "Paths", "testDataPath", {}};
    Setting<QString> m_dataBasePath{this, "Paths", "dataBasePath", {}};
    Setting<QString> m_archivePath{this, "Paths", "archivePath", {}};
    Setting<QString> m_reportPath{this, "Paths", "reportPath", {}};
    Setting<QString> m_templatePath{this, "Paths", "templatePath", {}};
    Setting<QString> m_restorePath{this, "Paths", "restorePath", {}};

    Setting<int> m_maxCritetionCount{this, "Experiment", "maxCritetionCount", 2};
    Setting<bool> m_enableReadAllSensors{this, "Experiment", "enableReadAllSensors", false};
    Setting<bool> m_specimenChange{this, "Experiment", "specimenChange", true};
    Setting<double> m_diffStepDeformKinematic{this, "Experiment", "diffStepDeformKinematic", 0.05};
    Setting<bool> m_relaxationExperimentEnabled{this, "Experiment", "relaxationExperimentEnabled", false};

    Setting<bool> m_serviceMode{this, "Misc", "serviceMode", false};
    Setting<bool> m_enablePasswords{this, "Misc", "enablePasswords", true, SettingBase::ReadOnly};
    Setting<QString> m_accessCodeHash{this, "Misc", "accessCodeHash", {}, SettingBase::ReadOnly};
    Setting<bool> m_enableTips{this, "Misc", "enableTips", true};
    Setting<bool> m_enableDumpingProtocol{this, "Misc", "enableDumpingProtocol", false};
    Setting<bool> m_enableDebugFilter{this, "Misc", "enableDebugFilter", false};
    Setting<bool> m_enableServiceMode{this, "Misc", "enableServiceMode", false, SettingBase::ReadOnly};
    Setting<double> m_rangePressureVolumeter{this, "Misc", "rangePressureVolumeter", 2.3};
    Setting<double> m_rangeForceLoadFrame{this, "Misc", "rangeForceLoadFrame", 4.0};

    TextListSetting m_specimenDiameters{this, "specimentGroup", "specimenDiameters", "specimenDiameter",
                                        {QStringLiteral("38 мм")}};
    TextListSetting m_specimenHeights{this, "specimentGroup", "specimenHeights", "specimenHeight",
                                      {QStringLiteral("76 мм")}};

    QMap<QString, InstrumentConfig *> m_instruments;
    std::vector<std::unique_ptr<InstrumentConfig>> m_ownedConfigs;
    std::function<QStringList()> m_instrumentNamesSource;
};
