#pragma once

#include "HelpTip.h"
#include "Measurements.h"
#include "OperationResult.h"

#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QStringList>
#include <QVariantHash>

#include <optional>

class IncrementalTimer;
class InstrumentUnits;
class LoadFrame;
class Logger;
class ProcessVariables;
class RowScanTimer;
class StepperUnit;

// One stage of an experiment's run. The base fixes the life cycle that every
// operation shares:
//   start():  state running, started() (which connects the operation's slots),
//             setSpeedScaling(true), then begin(); a refusal fails the run.
//   finish(): saveResult(), disconnectSlots(), stopUnits(), setSpeedScaling(false),
//             then finished() with the result, or with a failure when the unit
//             refused to stop or to drop its scaling.
//   fail():   disconnectSlots(), stopUnits(), setSpeedScaling(false), finished(failure).
// A failure carries its reason for the operator: the one fail() is given,
// else the last target a unit of the instrument refused during the run
// (StepperUnit::targetRefused: "Волюмометр всестороннего давления не
// принимает давление 300 кПа: не более 200 кПа").
//   stop():   finish() with a success.
//   abort():  fail() for a failure found outside the operation (an overload
//             the instrument's watch caught before the run's own check).
// A run emits finished() exactly once: finish, fail and stop do nothing unless
// the operation is running, and start does nothing while it runs. finished()
// may come synchronously from inside start() or stop().
// GUI thread only; the mutex guards only the accessors that take it and is
// never held across a unit call or a signal.
class AbstractOperation : public QObject
{
    Q_OBJECT

public:
    enum RunState { NotStarted = 0, Running = 1, Ended = 2 };

    // A step change that finds the connection lost is retried this often.
    static constexpr int ConnectionRetryMs = 5000;

    class SanityCheckResult
    {
    public:
        bool error = false;
        QStringList messages;
    };

    // Set by the triaxial deviator view; a deviator loading switches the
    // drainage on once, when the anisotropy pressure is reached, and sets done.
    class DrainageSwitching
    {
    public:
        bool enabled = false;
        bool done = false;
    };

    AbstractOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
    ~AbstractOperation() override;

    virtual SanityCheckResult checkSanity() const;

    // What the enabled operations before one in a run beginning now leave of
    // the load that stood on a loading unit before the run.
    class LoadsBefore
    {
    public:
        // `goesOn`: the run goes on with a test begun before (prepare(goesOn)).
        explicit LoadsBefore(bool goesOn)
            : m_goesOn(goesOn)
        {
        }
        // The load met on `unit` is the one that stood before the run: no
        // operation before changes it.
        bool standing(const LoadFrame *unit) const;
        void append(const AbstractOperation *operation) { m_before << operation; }
        // An earlier stage of the test is still to run before this one (the
        // run is asked about at that stage's start): what it leaves (the
        // cell pressure, the values it writes into the test's set-up) is
        // not known yet.
        void setEarlierStagePending(bool pending) { m_earlierStagePending = pending; }
        bool earlierStagePending() const { return m_earlierStagePending; }
        // The cell pressure the operation will begin under, as far as it is
        // known before the start: the target of the last operation before
        // it that sets one (cellPressureSet), else the pressure held now
        // (none when that is not read).
        std::optional<Measurements::Pressure> cellPressure(const ProcessVariables *processVariables) const;

    private:
        bool m_goesOn;
        bool m_earlierStagePending = false;
        QList<const AbstractOperation *> m_before;
    };
    // Why the operation would refuse to begin as a run beginning now finds
    // things (empty when it would begin): asked before a start, so that the
    // test is refused before it opens anything. On a unit whose load stands
    // as before the run (`before`) whatever it would meet counts; otherwise
    // only what none of the operations before changes (a load a regulator
    // holds since before the test).
    // By default the pressures its programme asks (pressureRefusal).
    virtual QString startRefusal(const LoadsBefore &before) const { return pressureRefusal(before); }
    // Why a volumeter would refuse a pressure the operation's programme asks
    // of it (its steps, its target, a pressure it calculates from what is
    // known before the start), in the words of the volumeter's refusal
    // during a run; empty when it takes every one. The one check of the
    // pressures: part of startRefusal, and asked of a later stage of a test
    // when an earlier one starts.
    virtual QString pressureRefusal(const LoadsBefore &before) const
    {
        Q_UNUSED(before)
        return QString();
    }
    // The cell pressure the operation leaves held, when it is known before
    // the run (the target of a cell-pressure operation); none otherwise.
    virtual std::optional<Measurements::Pressure> cellPressureSet() const { return std::nullopt; }
    // The loading unit whose force startRefusal judges (null: none).
    virtual LoadFrame *judgedForce() const { return nullptr; }
    // The operation leaves a load that stood on `unit` before a fresh run as
    // it found it: an operation after it meets that load as it would first
    // (its refusal is known before the start).
    virtual bool keepsStandingLoad(const LoadFrame *unit) const
    {
        Q_UNUSED(unit)
        return false;
    }

    // What a command the board refused while the operation runs leaves
    // undone, for the operator ("ступень нагружения 4 (60 кПа) не
    // установлена"): the end of the sentence naming the refusal.
    virtual QString refusedWork() const;
    // Why a resumed run that has this operation still to do would not go on
    // by itself (empty when it would): asked at the resume's own start.
    virtual QString resumeRefusal() const { return QString(); }
    // The run failed while this operation ran, or in the ending the
    // operator's stop of it began, and is run again: a stepped operation
    // takes up the step it failed in or was stopped in (that step was not
    // done), not the one after it. Nothing for an operation without steps.
    virtual void takeUpFailedStep() {}
    // The index of the step under way (-1 before the first, and always for
    // an operation without steps): what the record of a failed run keeps of
    // it (ExperimentChain::failedSteps).
    virtual int stepUnderWay() const { return -1; }
    // The operation stands at `step` again, as a run that failed before a
    // restart left it (its record says): the run again takes it up
    // (takeUpFailedStep), as one in the program run that failed does.
    virtual void standAtStep(int step) { Q_UNUSED(step) }

    bool isEnabled() const;
    void setHelpTip(const HelpTip &tip);
    bool hasTips() const;
    HelpTip helpTip() const;
    void setPreviousData(const QVariantHash &data);
    QVariantHash previousData() const;
    // Invalid when the previous result did not carry the key.
    QVariant previousValue(const QString &key) const;
    ProcessVariables *processVariables() const;
    Logger *logger() const;
    // The units of the instrument the process variables watch; none without one.
    static InstrumentUnits unitsOf(const ProcessVariables *processVariables);

    bool isRunning() const { return m_state == Running; }
    int runState() const { return m_state; }
    void setConnectionLost(bool lost) { m_connectionLost = lost; }
    bool isConnectionLost() const { return m_connectionLost; }
    // The port is there and every value the instrument polls has been read
    // since its start (or since the port came back): a row stored now holds
    // measured values, none of the zeros the units start with.
    bool readingsCurrent() const;
    // The poll period of the instrument's units, ms (the default without a
    // configuration): no value is read again sooner.
    int pollPeriod() const;
    // The pace (ms) of the rows its scans store (its row scan timer's
    // interval); 0 for an operation that stores none at a pace.
    int rowPaceMs() const;
    // A row of the values read now, stored as its scans store theirs, once
    // the run is over: the rows of a drive it left moving (a stop the board
    // did not take) go on at its pace until the drive stands. The closing
    // row, read where the drive came to rest, is stored even where a scan
    // would hold a small move back. True when stored (the readings current).
    bool storeRowAfterRun(bool closing);
    // Ends a run with a failure found outside it, `reason` said in the log
    // and handed on as fail() does (ignored unless running).
    void abort(const QString &reason) { fail(reason); }
    // Ends a run that an overload of `unit` cut short, whether its own scan
    // or the instrument's watch found it (ignored unless running): the
    // readings that tripped it are the run's last row, a whole one stored
    // as its scans store theirs, and the run fails saying what the specimen
    // carries. Where that row cannot be stored at once (a row of this second
    // exists, or a polled value is not yet read again since the port's
    // return) the units are stopped all the same, and the row
    // comes with the first readings that allow it (overloadRowDue()).
    void failOnOverload(const LoadFrame *unit);
    // The row of the overload that failed the last run is still to come:
    // the run's end waits for it (overloadRowSettled()) while the board is
    // there. Readings that do not allow it (a polled value the board keeps
    // refusing, or reads too slow to count as current) hold that end no
    // longer than OverloadRowWaitMs: the row is then stored with the latest
    // readings while the board is there, else let go; said in the program log.
    bool overloadRowDue() const { return m_overloadRowDue; }
    static constexpr int OverloadRowWaitMs = 15000;
    // The run's end goes on without that row (the board went away again):
    // none is stored after it.
    void dropOverloadRow() { awaitOverloadRow(false); }

    DrainageSwitching drainageSwitching;

public slots:
    void start();
    virtual void stop();
    void setEnabled(bool enabled);

signals:
    void started();
    void finished(OperationResult result);
    // The row overloadRowDue() waited for is stored, or let go.
    void overloadRowSettled();

protected:
    // takeUpFailedStep of an operation whose next step change begins the
    // step after the index of the step under way (`currentStep`, -1 before
    // the first): the index goes one back, so that change begins the failed
    // step again, as a resumed run's restored index does.
    static void stepBackToFailed(int &currentStep)
    {
        if (currentStep >= 0)
            --currentStep;
    }

    // A periodic timer whose every timeout writes a data-file row. It never
    // comes early: the time column counts whole seconds since the start, and
    // a coarse timer's scan due on a second that came a few milliseconds
    // early would read as the second before, the time of the last row (and
    // leave the next second without one).
    // Its scans, and those of makeStepScanTimer(), come only once every
    // value the instrument polls has been read again since the last row of
    // the logger (RowScanTimer): a scan due before waits for them, then
    // writes its row and takes its decisions on them; none decides on values
    // a row holds already.
    QTimer *makeRowScanTimer();
    // The scan timer of a stepped operation (IncrementalTimer), its rows
    // going to the operation's logger.
    IncrementalTimer *makeStepScanTimer();
    // Ends a run normally with the result (ignored unless running).
    void finish(const OperationResult &result);
    // Ends a run with a failure (ignored unless running); `reason` for the
    // operator, else the unit's refusal the run met, if any, is written in
    // the log and handed on with the result.
    void fail(const QString &reason = QString());
    // A begin() that cannot go on returns this: `reason` becomes the failure
    // the run ends with (written once in the log and shown with the end).
    bool refuseBegin(const QString &reason);
    // Why `unit` would refuse `target` (in its regulator's unit, N or Pa),
    // in the words of its refusal during a run; empty when it takes it.
    QString targetRefusalOf(const StepperUnit *unit, double target) const;
    // Why `unit` would refuse one of the pressures a programme's steps ask of
    // it, in their order: the first it refuses, with its step's number; empty
    // when it takes every one.
    QString stepPressuresRefusal(const StepperUnit *unit, const QList<Measurements::Pressure> &pressures) const;

    virtual bool begin();
    virtual bool stopUnits();
    virtual bool setSpeedScaling(bool on);
    virtual void saveResult();

    // The instrument name and the signature that begin the operation's debug lines.
    QString tracePrefix(const char *function) const;

    // The one way a scan's points and data row are stored: only from
    // current readings that every polled value has been read again in since
    // the logger's last row. Else it stores nothing, so the rows keep a gap
    // (no row of the units' starting zeros, none of values read before an
    // outage, none repeating the row before), and gets false: whatever it
    // would decide from the values (a stabilisation, a step's end) waits for
    // a scan that stored.
    bool storeDataPoint();
    // One timeout of a stepped operation's scan timer: its row, or the wait
    // for one. A row of this second exists already (a step's end wrote it):
    // the scan waits for the next second; the readings are not current: it
    // comes round again after a poll period. True when the row is stored;
    // the caller then decides from the values and advances the timer.
    bool storeScan(IncrementalTimer *timer);
    // The row being stored is storeRowAfterRun's closing one, or the one
    // the run's end stores for a scan held back.
    bool storesClosingRow() const { return m_closingRow; }
    // The scan being stored writes no row: its readings moved too little
    // from the row before. The run's end (a stop, its own criterion or a
    // failure) then stores the readings of that moment as its last row, so
    // that the state it ended in is in the file and on the plot; a scan
    // that writes its row clears it.
    void holdRowBack() { m_rowHeldBack = true; }

    int m_criterionHitCount = 0;
    int m_anomalousPointCount = 0;

private slots:
    virtual void connectSlots();
    virtual void disconnectSlots();

private:
    // The points and the data row of one scan; storeDataPoint() alone calls it.
    virtual void writeDataPoint();
    // While running: a target a unit refuses is noted as the run's refusal.
    void watchRefusals(bool on);
    // The readings are current and all read again since the logger's last row.
    bool rowReadingsNew() const;
    // The connection is there and the instrument's readings are fresh, each
    // read after the read numbered `mark` (InstrumentFunction::readCount()).
    bool readingsCurrentSince(quint64 mark) const;
    RowScanTimer *gateRowScans(RowScanTimer *timer);
    // While running: every read of the instrument may release a held scan.
    void watchReadings(bool on);
    // The row of the readings an overload tripped on: stored now when the
    // board is there, every polled value read since the port's return (or
    // the board's silence) and the row's second free; true when stored.
    bool storeOverloadRow();
    // Until then every read of the instrument tries it again.
    void awaitOverloadRow(bool on);
    // The run's closing row (an overload's, a held-back scan's) written
    // now, unless this second has its row already; true when written.
    bool writeClosingRow();
    // At the run's end: the readings of a scan held back (holdRowBack), or
    // those read since, as one closing row; nothing while the readings are
    // not current (the connection away).
    void storeHeldBackRow();

    ProcessVariables *m_processVariables;
    Logger *m_logger;
    std::optional<HelpTip> m_helpTip;
    QVariantHash m_previousData;
    int m_state = NotStarted;
    bool m_enabled = false;
    bool m_connectionLost = false;
    mutable QMutex m_mutex;
    QString m_refusal; // the last target a unit refused during this run
    QTimer *m_rowScanTimer = nullptr;
    bool m_closingRow = false;
    bool m_rowHeldBack = false;
    QList<QMetaObject::Connection> m_refusalWatch;
    QList<RowScanTimer *> m_rowScans;
    QMetaObject::Connection m_readingWatch;
    bool m_overloadRowDue = false;
    QMetaObject::Connection m_overloadRowWatch;
    QTimer *m_overloadRowWait = nullptr;
};
