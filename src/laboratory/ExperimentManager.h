#pragma once

// The process-wide store of unfinished experiments. A scan lists the restore
// directory, keeps the newest restore file of every instrument, deletes the
// files that it supersedes and reads the rest into records that the main
// window offers to resume. A file that is read but refused (unreadable, or
// naming what a resume may not open) is set aside with its companions into
// the subfolder RefusedFolder, where it is kept but no longer read, and
// announced once (restoreFileRefused): it is neither counted nor holds its
// instrument.

#include "Measurements.h"
#include "StepLoadReached.h"
#include "FailedStep.h"
#include "TestOutage.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <vector>

class QDir;

class Instrument;
class Specimen;

class ExperimentManager : public QObject
{
    Q_OBJECT

public:
    // One unfinished experiment: what a restore file says, and the value with
    // which a panel reports its running state and receives the state to
    // resume. Copies share the specimen and the second-frame record; a
    // record deletes neither.
    class Experiment
    {
    public:
        void setUnfinished(bool value) { unfinished = value; }

        bool unfinished = false;
        bool specimenComplete = true;
        QString fileName;
        QString instrumentName;
        QString templateName;
        QString protocolName;
        QString typeText;
        QString stageText;
        QDateTime startTime;
        int type = -1;
        int state = -1;
        int stage = -1;
        int operationIndex = -1;
        int initialStep = -1;
        int step = -1;
        double stepBeginTime = -1.0;
        int criterion = -1;
        int stabilisationType = -1;
        double stabilisationParameter = -1.0;
        double durationTime = -1.0;
        bool phaseInProgress = false;
        double timeReal = -1.0;
        Measurements::Pressure verticalPressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure shearPressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure cellPressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure porePressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure porePressureAux{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Length verticalDeform{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Length shearDeform{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Volume cellVolume{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Volume poreVolume{std::numeric_limits<double>::quiet_NaN()};
        // The base the cell volume change counts from (the volume the
        // pressure changes moved, left out): with the volumeter's position,
        // which the board keeps, the volume change goes on across a resume.
        // Not a number when the record does not carry it (older files).
        Measurements::Volume cellVolumeBase{std::numeric_limits<double>::quiet_NaN()};
        // The speed a loading that follows a set stress rate had reached
        // (the frame's speed, which the resumed loading starts from). Not
        // a number when the record does not carry it (older files, other
        // loadings): the loading starts from its start speed.
        Measurements::Speed loadingSpeed{std::numeric_limits<double>::quiet_NaN()};
        // When the running step's load was reached (its loading reported the
        // unit locked on it), minutes of the test's time, as the step's
        // begin: a resumed step's consolidation times its approach to it.
        // Not a number when the load had not been reached or the record
        // does not carry it (older files).
        double loadReachedTime = std::numeric_limits<double>::quiet_NaN();
        // The span around that moment the unit's reads gave (LoadArrival):
        // reached no earlier than loadReachedFrom, applied no later than
        // loadAppliedBy, minutes of the test's time. Not a number when the
        // reads told no more or the record does not carry them (older
        // files): the load came at loadReachedTime, applied as the step began.
        double loadReachedFrom = std::numeric_limits<double>::quiet_NaN();
        double loadAppliedBy = std::numeric_limits<double>::quiet_NaN();
        LoadArrival loadArrival() const
        {
            LoadArrival arrival;
            arrival.at = loadReachedTime;
            arrival.from = loadReachedFrom;
            arrival.appliedBy = loadAppliedBy;
            return arrival;
        }
        void setLoadArrival(const LoadArrival &arrival)
        {
            loadReachedTime = arrival.at;
            loadReachedFrom = arrival.from;
            loadAppliedBy = arrival.appliedBy;
        }
        // The side of its target each regulator was last aimed past
        // (StepperUnit::AimSide: 1 above, -1 below), so that a resumed step
        // gives the board the target its first setting gave; 0 when not
        // known (older files, a unit never set).
        int loadFrameAim = 0;
        int shearDeviceAim = 0;
        int cellVolumeterAim = 0;
        int poreVolumeterAim = 0;
        // The loading unit carried a load this test set (its regulator held
        // it, or held it until a gap passage unlocked the unit): a resumed
        // test goes on with that load as its own. Absent in older files:
        // false.
        bool loadFrameOwnLoad = false;
        bool shearDeviceOwnLoad = false;
        // The test took the loading unit's force zero, which the board keeps
        // until it restarts: a resumed preparation does not take it again
        // (under the load the specimen carries by then). Absent in older
        // files: false.
        bool loadFrameZeroed = false;
        bool shearDeviceZeroed = false;
        // A stage that failed (state 0 after a failure): how many of its
        // initial operations, in the order they run, its runs had gone
        // through on this specimen (done, or left out as done before) when
        // it failed; the whole list once a run reached its main operations.
        // Its rerun leaves out those of them that set the specimen up and
        // does the rest. -1 when the record does not say (older files): the
        // rerun leaves the whole set-up out.
        int preparedOperations = -1;
        // The steps the failed stage's operations stood at when it failed
        // (ExperimentChain::failedSteps): its run again takes them up.
        // Absent in older files: none, the run again begins at the first step.
        FailedSteps failedSteps;
        Specimen *specimen = nullptr;
        Experiment *secondExperiment = nullptr;
        int restoreReason = 0;
        // The operator ended the test (or its chain) at the stage the
        // record names: a resume starts nothing after it. Absent in older
        // files: false.
        bool operatorStopped = false;
        // The board restarted under the running test and the test was held
        // when the record was written: what the restart took, one text each
        // (the loads its regulators held, the sensor zeros, the positions).
        // A resume brings the test back held. Absent in older files: empty.
        QStringList restartLosses;
        // What the store did to the instrument's drives when it found the
        // record, for the resumed panel's message log (empty: nothing).
        QString drivesNote;
        // The outages of the test so far, oldest first (Logger::outages):
        // the resumed panel's curves break at each. Absent in older files:
        // none.
        TestOutages outages;
        // The data files of the test's earlier runs that failed and were run
        // again (Logger::earlierFiles), oldest first: the resumed panel's
        // curves read them back before protocolName's. Absent in older
        // files: none.
        QStringList earlierFiles;
    };

    // The aim sides of a record as its file names them, attributes of
    // CurrentParameters.
    struct AimField
    {
        const char *name;
        int Experiment::*side;
    };
    static constexpr AimField AimFields[] = {{"LoadFrameAim", &Experiment::loadFrameAim},
                                             {"ShearDeviceAim", &Experiment::shearDeviceAim},
                                             {"CellVolumeterAim", &Experiment::cellVolumeterAim},
                                             {"PoreVolumeterAim", &Experiment::poreVolumeterAim}};

    // The loading units' marks as the file names them, attributes of
    // CurrentParameters written only when set ("1"): a load the test set, a
    // force zero the test took.
    struct UnitMarkField
    {
        const char *name;
        bool Experiment::*mark;
    };
    static constexpr UnitMarkField UnitMarkFields[] = {{"LoadFrameOwnLoad", &Experiment::loadFrameOwnLoad},
                                                       {"ShearDeviceOwnLoad", &Experiment::shearDeviceOwnLoad},
                                                       {"LoadFrameZeroed", &Experiment::loadFrameZeroed},
                                                       {"ShearDeviceZeroed", &Experiment::shearDeviceZeroed}};

    // How the store finds the instrument of a record by its name; without one
    // (tests of the store alone) the drives are left as they are.
    using InstrumentLookup = std::function<Instrument *(const QString &)>;
    void setInstrumentLookup(InstrumentLookup lookup);

    static ExperimentManager *instance();

    // The subfolder of the restore folder that keeps the refused files.
    static const char *const RefusedFolder;

    // The unfinished tests, those that wait for the operator: the records
    // whose restore file is still in the restore folder, and the
    // instruments without a record whose restore file was written since the
    // scan (a failed stage waiting to run again, a test the operator ended
    // that waits at its next stage). A test that runs is not counted,
    // whether it was resumed from a record or began afresh: it counts again
    // once it runs no longer while its file stays.
    int experimentCount();
    // The instruments of those tests that run no test now: their tests wait
    // for the operator (to be resumed, or to run a stage again).
    QStringList waitingInstruments();
    void setUnfinished(bool value, const QString &instrName);
    bool remove_experiment(const QString &instrName);
    // As clearExperimentFiles(), but the files of the named instruments stay;
    // the number of restore files removed.
    int clearExperimentFiles(const QStringList &keptInstruments);

    // A look at the instrument's unfinished test, taking nothing: the copy
    // carries no specimen and no second-frame record (both stay the store's,
    // and go with the record at the next scan). Not unfinished when there is
    // none.
    Experiment unfinishedRecord(const QString &instrName);

    // A restore file (relative to the folder) whose test has ended and which
    // its panel deletes shortly: while it stands it is counted as no test
    // that waits. The panel takes the mark off when the file is gone, or
    // stays because the test is to be resumed after all.
    void setClosing(const QString &fileName, bool closing);

public slots:
    void scan();
    // The instrument's unfinished test handed out to be resumed: its
    // specimens become the taker's, the store no longer deletes them. The
    // second-frame record stays the store's and goes with the record at the
    // next scan: a taker that keeps it copies it.
    Experiment checkForUnfinished(const QString &instrName);
    void clearExperimentFiles();

signals:
    void experimentFound(QString instrName);
    // A restore file was refused and set aside: the instrument it names, the
    // file, why it was refused and where it lies now (empty when it could
    // not be moved).
    void restoreFileRefused(QString instrName, QString fileName, QString reason, QString setAsidePath);
    void scanFinished();
    // A file was marked as closing or the mark taken off: the count of the
    // tests that wait may have changed with no change in the folder.
    void closingChanged();

private:
    explicit ExperimentManager(QObject *parent = nullptr);
    ~ExperimentManager() override;

    void readExperimentFile(const QString &fileName);
    void readDoubleExperimentFile(const QString &fileName);
    void removeExperimentFiles(const QString &fileName, const QStringList &keep = {});
    // Moves the file and its companions into RefusedFolder; the file's new
    // path, empty when it could not be moved.
    QString setAside(const QString &fileName);
    void clearRecords();
    // A test of the instrument was interrupted and has not run again: no
    // drive of it may go on at the speed the interrupted run gave it. The
    // note logged, or empty when the instrument is unknown or runs a test.
    QString haltDrivesOf(const QString &instrName);
    void deleteRecord(Experiment *record);
    // The instruments without a record whose restore file is in the folder
    // while they run no test (unknown instruments are not counted); with the
    // mutex held.
    QStringList laterRecordsLocked() const;
    bool runsTest(const QString &instrName) const;
    // The record's test waits for the operator: its file stands, not closing,
    // and its instrument runs no test; with the mutex held.
    bool waitsLocked(const Experiment &record, const QDir &directory) const;

    std::vector<Experiment *> m_experiments;
    QMutex m_mutex;
    // Records whose copies checkForUnfinished has handed out: their specimens
    // may be in use and outlive them.
    QSet<const Experiment *> m_handedOut;
    // Instruments of the files opened during the current scan; announced once
    // the mutex is released, so that a slot may call the store.
    QStringList m_foundDuringScan;
    // Why a record read during the current scan is not resumable, for the
    // scan's listing of the records.
    QHash<const Experiment *, QString> m_refusedDuringScan;
    struct Refusal
    {
        QString instrumentName, fileName, reason, setAsidePath;
    };
    InstrumentLookup m_instrumentLookup;
    // The files marked by setClosing.
    QSet<QString> m_closing;
};

Q_DECLARE_METATYPE(ExperimentManager::Experiment)
