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

    static SettingsManager &instance();

    // Bus addresses a controller can answer at (0 is the broadcast address).
    static constexpr int MinBusAddress = 1;
    static constexpr int MaxBusAddress = 32;

    QString settingsFilePath() const; // <application dir>/settings.ini
    QString backupFilePath() const;   // <application dir>/settings.ini_backup

    // Reads "settings.ini". Keys the file lacks, and values that cannot be
    // read (logged as warnings), keep their current values. Returns true when
    // the file exists and was read without error; a missing file changes
    // nothing. Never writes the file.
    bool load();
    // Copies the current file to the backup, then writes every value.
    // Returns 3 when the new file differs from the backup, 1 when it is
    // identical (a first save in a fresh folder also writes the backup and
    // returns 1), 0 when the write failed (the old file is then intact).
    int save();
    // Puts the backup in place of "settings.ini". The current file is kept
    // until the backup has been copied completely; returns false (and logs a
    // warning) when there is no backup or the copy failed. Values in memory
    // stay as they are until the next load().
    bool restoreBackup();

    // "Network"/"addresses": serial port name -> address list text such as
    // "1-8,10" (see parseAddresses).
    QVariantMap addresses() const;
    void setAddresses(const QVariantMap &addresses);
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

    int pollPeriod() const;
    // In service mode stores `period` and returns 0. Otherwise derives the
    // period from the number of registered instruments (0.6 s each, within
    // 1 to 35 s, rounded up to whole seconds), saves and returns the save's
    // result. In both cases emits pollPeriodChanged() afterwards.
    int setPollPeriod(int period);
    // The source of the names of the instruments registered with the
    // instrument manager, used by setPollPeriod(). Without one, none.
    void setInstrumentNamesSource(std::function<QStringList()> source);

    int timeout() const;
    void setTimeout(int milliseconds);
    int timeoutCount() const;
    void setTimeoutCount(int count);
    bool avoidIdenticalRequest() const;
    void setAvoidIdenticalRequest(bool on);
    bool enableAutoStart() const;
    void setEnableAutoStart(bool on);
    bool enableIdleRestore() const;
    void setEnableIdleRestore(bool on);
    int idleRestoreTime() const; // minutes
    void setIdleRestoreTime(int minutes);

    bool digitSeparate() const; // decimal comma in experiment data files
    void setDigitSeparate(bool on);
    QString testDataPath() const;
    void setTestDataPath(const QString &path);
    QString dataBasePath() const;
    void setDataBasePath(const QString &path);
    QString archivePath() const;
    void setArchivePath(const QString &path);
    QString reportPath() const;
    void setReportPath(const QString &path);
    QString templatePath() const;
    void setTemplatePath(const QString &path);
    QString restorePath() const;
    void setRestorePath(const QString &path);

    int maxCritetionCount() const;
    void setMaxCritetionCount(int count);
    bool enableReadAllSensors() const;
    void setEnableReadAllSensors(bool on);
    bool specimenChange() const;
    void setSpecimenChange(bool on);
    double diffStepDeformKinematic() const; // mm
    void setDiffStepDeformKinematic(double millimeters);
    bool relaxationExperimentEnabled() const;
    void setRelaxationExperimentEnabled(bool on);

    bool serviceMode() const;
    void setServiceMode(bool on);
    bool enableTips() const;
    void setEnableTips(bool on);
    bool enableDumpingProtocol() const;
    void setEnableDumpingProtocol(bool on);
    bool enableDebugFilter() const;
    void setEnableDebugFilter(bool on);
    bool enablePasswords() const; // read from the file, never written to it
    void setEnablePasswords(bool on);
    bool enableServiceMode() const; // read from the file, never written to it
    double rangePressureVolumeter() const; // kPa
    void setRangePressureVolumeter(double kilopascals);
    double rangeForceLoadFrame() const; // N
    void setRangeForceLoadFrame(double newtons);

    QStringList specimenDiameters() const;
    void setSpecimenDiameters(const QStringList &diameters);
    QStringList specimenHeights() const;
    void setSpecimenHeights(const QStringList &heights);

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
    void setDefaults();
    void loadNetwork(QSettings &settings);
    void loadPaths(QSettings &settings);
    void loadInstruments(QSettings &settings);
    void loadExperiment(QSettings &settings);
    void loadMisc(QSettings &settings);
    void loadSpecimens(QSettings &settings);
    bool writeSettingsFile(const QString &path) const;
    bool writeSettingsTo(const QString &filePath, const QVariantMap &carriedKeys) const;

    // Values of the keys; their defaults are set in setDefaults().
    // Network
    QVariantMap m_addresses;
    int m_pollPeriod;
    int m_timeout;
    int m_timeoutCount;
    bool m_avoidIdenticalRequest;
    bool m_enableAutoStart;
    bool m_enableIdleRestore;
    int m_idleRestoreTime;
    // Paths
    bool m_digitSeparate;
    QString m_testDataPath;
    QString m_dataBasePath;
    QString m_archivePath;
    QString m_reportPath;
    QString m_templatePath;
    QString m_restorePath;
    // Experiment
    int m_maxCritetionCount;
    bool m_enableReadAllSensors;
    bool m_specimenChange;
    double m_diffStepDeformKinematic;
    bool m_relaxationExperimentEnabled;
    // Misc
    bool m_serviceMode;
    bool m_enableTips;
    bool m_enableDumpingProtocol;
    bool m_enableDebugFilter;
    bool m_enablePasswords;
    bool m_enableServiceMode;
    double m_rangePressureVolumeter;
    double m_rangeForceLoadFrame;
    // specimentGroup
    QStringList m_specimenDiameters;
    QStringList m_specimenHeights;

    QMap<QString, InstrumentConfig *> m_instruments;
    std::vector<std::unique_ptr<InstrumentConfig>> m_ownedConfigs;
    std::function<QStringList()> m_instrumentNamesSource;
};
