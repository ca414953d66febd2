#pragma once

#include "InstrumentContext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class AuxDevices;
class InstrumentClient;
class QTimer;
class InstrumentConfig;
class LoadFrame;
class MinibusClient;
class StepperUnit;
class Volumeter;

// The bus address and the port name of an instrument name.
class InstrumentAddress
{
public:
    int address = 0;
    QString portName;
};

// The five units of an instrument.
class InstrumentUnits
{
public:
    Volumeter *cellVolumeter = nullptr;
    Volumeter *poreVolumeter = nullptr;
    LoadFrame *loadFrame = nullptr;
    LoadFrame *shearDevice = nullptr;
    AuxDevices *auxDevices = nullptr;
};

// One controller board at one bus address on one serial port, named
// "INSTR<address>@<port>" (the key of its configuration, restore files and
// tiles). Owns its command queue, its fifteen function objects and its five
// units; the load frame and the shear device take their sensors, drive and
// regulator from the channels their configuration names.
//
// Run state (RunState): ready, a test is running, or error; stateChanged only
// on a change.
//
// Errors: every unit's errorOccured (SensorUnit::UnitError) reaches
// onUnitError(), which logs it, emits errorOccured with the error type
// (communication; mechanical: overload or unexpected end stop; other) and,
// unless a test is running, sets Failed. During a test the experiment
// decides. Every error but an overload also clears every poll subscription;
// an overload keeps them: the watch has stopped the drive, and the force
// readings are what shows the load falling as the frame backs off, and what
// stops the next overload. Those who hold polls learn of a clearing by
// pollsDropped() and subscribe again when they next switch their polling on.
class Instrument : public QObject, public InstrumentContext
{
    Q_OBJECT

public:
    enum RunState { Ready = 0, Running = 1, Failed = 2 };
    Q_ENUM(RunState)
    enum ErrorType { CommunicationErrorType = 0, MechanicalErrorType = 1, UnknownErrorType = 2 };
    Q_ENUM(ErrorType)

    // Created without a parent; raises the bus client's user count.
    Instrument(quint8 address, MinibusClient *minibusClient);
    ~Instrument() override;

    QString name() const override { return m_name; }
    RunState state() const { return m_state; }
    // The InstrumentModel code (InstrumentModel.h).
    int type() const { return m_type; }
    InstrumentUnits units() const { return m_units; }
    // The four driven units: load frame, shear device, cell and pore volumeters.
    QList<StepperUnit *> drives() const;
    InstrumentClient *client() const { return m_client; }
    quint8 address() const;
    // The port is away, or the board on it has fallen silent.
    bool isConnectionLost() const { return m_connectionLost || m_silent; }
    // The port is there and the board on it does not answer: no reply of any
    // kind (an answer, a refusal, a late reply) came for SilenceMs since the
    // first transmission it left unanswered went out, and "timeoutCount"
    // transmissions in a row went unanswered; until it answers a read again.
    bool isSilent() const { return m_silent; }
    // The configuration record of this instrument (created with defaults when new).
    InstrumentConfig *config() const;

    void setType(int type);
    void setConnectionLost(bool lost);

    // Queues the board's hard reset; true when queued.
    bool hardReset();
    // Queues GetID: the identity register holds the board's address from
    // then on until the board restarts (its supply dipped), when it reads 0.
    bool identify();
    // Queues a read of the identity register; identityRead() follows when
    // the board answers it. A read that went out before a GetID queued since
    // (or after one left unanswered, which is then given again) tells
    // nothing of a restart: it is asked again once the GetID has ended.
    bool checkIdentity();
    // Every poll subscription of every unit cleared; counted in pollsDropped().
    void unsubscribeAll();
    // How many times every poll subscription was cleared since construction:
    // a holder that subscribed before the count it last saw holds nothing now.
    quint64 pollsDropped() const { return m_pollsDropped; }
    // Unlocks and stops the load frame, the shear device and both volumeters.
    void stopAll();
    // Stops every drive that runs at a free speed and leaves the loads that
    // locked regulators hold (StepperUnit::haltFreeRun); the names of the
    // units whose drives the stop was queued for. With `wereMoving`, each
    // drive's status is read from the board before its stop: once every read
    // has ended, `wereMoving` hears the names of the units whose drives ran
    // at a free speed (a read without an answer names none; units that
    // share a drive by the first of them).
    QStringList haltFreeDrives(std::function<void(const QStringList &moving)> wereMoving = {});
    // Values read before this call count as old: readingsFresh() is false
    // (also, while a test runs, from a request the board left unanswered,
    // or an answer only a restart explains (a step counter back at 0, a
    // held regulator read as not holding), until its identity register is
    // read again: a board that restarted reads on from new zeros)
    // until every function that polls has been read again. A value also
    // counts as old once it is more than its currentWindowMs() old
    // (InstrumentFunction).
    void markReadingsStale();
    bool readingsFresh() const;
    // Fresh, and every function that polls read again after the read
    // numbered `mark` (InstrumentFunction::readCount() then).
    bool readingsFreshSince(quint64 mark) const;
    // True when the readings are fresh now; else readingsRefreshed() follows
    // once they are (a function that starts polling meanwhile counts too).
    bool awaitFreshReadings();
    // Polls both volumeters' drives once, re-emitting their position and status.
    void refreshVolumeters();
    // Every unit polls at the configured "pollPeriodPort".
    void updatePollInterval();

    // How long a board that answers nothing takes to count as silent.
    static constexpr int SilenceMs = 5000;

    static QString makeName(quint8 address, MinibusClient *minibusClient);
    // Drops "INSTR", splits the rest at "@": a decimal address (0 when it is not
    // one) and the port name (empty without "@").
    static InstrumentAddress parseName(const QString &name);
    static QString errorTypeName(ErrorType type);

    OverloadWatchedUnit *loadFrameWatch() const override;
    OverloadWatchedUnit *shearDeviceWatch() const override;
    // The loading unit whose overload watch reported the last mechanical
    // error (SensorUnit::OverloadError): set before errorOccured is emitted,
    // null when that error was no overload.
    LoadFrame *overloadedUnit() const;

public slots:
    void setState(Instrument::RunState state);

signals:
    void stateChanged(Instrument::RunState state);
    // The instrument's port went away or its board fell silent (true), or
    // both are back (false).
    void connectionLostChanged(bool lost);
    // The board fell silent (true) or answers again (false).
    void silenceChanged(bool silent);
    void errorOccured(Instrument::ErrorType type);
    // The identity register read: `kept` false when it no longer holds the
    // board's address, the board restarted since its last GetID.
    void identityRead(bool kept);
    // Every polling function has been read since markReadingsStale() (after awaitFreshReadings()).
    void readingsRefreshed();
    // A function of the instrument took in a value it read.
    void readingTaken();
    // At the port's return (or the silent board's answer) outside a test,
    // the drives that ran at a free speed when it went were halted (their
    // stop queued).
    void drivesHaltedAtReturn(const QList<StepperUnit *> &units);

private slots:
    void onUnitError(int error);
    void onFunctionRead();
    // A transmission to this board went unanswered (sentAtMs on MinibusClient::clockMs()).
    void onTransmissionUnanswered(qint64 sentAtMs);
    // A reply of the board came: its silence is counted afresh.
    void onReplyHeard();
    // Readings count again once the identity register shows the same board.
    void doubtIdentity();

private:
    void haltDrivesRunningAtLoss();
    // Outside a test no drive claims the free run it had when the connection
    // went (also a test that ends while it is away): noted to be halted at
    // its return.
    void forgetFreeRunsAtLoss();
    // The silent board answered a request: it is heard again.
    void onBoardAnswered();
    // While the board is silent its identity register is read every poll
    // period, whoever polled it before: its first answer ends the silence.
    void probeSilentBoard();
    // What the doubt holds back: a board that may have restarted unseen hears
    // no zero, motion or regulator command before its identity is read. A
    // lost port has its own return.
    void setIdentityDoubtful(bool doubtful);
    // The register of a configured channel among those allowed for its role; a
    // name that is none of them falls back to the unit's default channel.
    int channelRegister(const QString &unitName, const QString &channel, const QString &defaultChannel,
                        const QStringList &allowed) const;
    // The force sensor, deformation sensor, drive and regulator of a loading unit.
    struct LoadingFunctions;
    LoadingFunctions makeLoadingFunctions(const QString &unitName);

    QString m_name;
    InstrumentUnits m_units;
    InstrumentClient *m_client;
    RunState m_state = Ready;
    int m_type = 2;
    bool m_connectionLost = false;
    // The drives that ran at a free speed when the port went (outside a test).
    QList<QPointer<StepperUnit>> m_runningAtLoss;
    QPointer<StepperUnit> m_overloadedUnit; // see overloadedUnit()
    bool m_silent = false;
    QTimer *m_silenceProbe = nullptr;
    int m_unanswered = 0; // transmissions in a row the board did not answer
    qint64 m_firstUnansweredAt = -1; // when the first of them went out (clockMs); -1: none
    int m_retriesSeen = 0; // the port's tries sent again, as last heard
    quint64 m_staleMark = 0;
    bool m_awaitingReadings = false;
    bool m_identityPending = false; // an identity read is queued
    int m_identitiesGiven = 0; // GetIDs queued that have not ended
    // The last GetID went unanswered and no read has shown the address since.
    bool m_identityUnsure = false;
    // A read taken before the board was given its identity waits for the GetID.
    bool m_identityAskedAgain = false;
    // A request went unanswered and the identity register has not been read since.
    bool m_identityDoubtful = false;
    quint64 m_pollsDropped = 0;
};
