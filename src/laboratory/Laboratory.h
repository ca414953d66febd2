#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

class ClientManager;
class ExperimentManager;
class Instrument;
class InstrumentManager;
class QTimer;
class RestoreManager;

// The program's instruments without any window: brings up the settings and
// the managers in their order (settings, help tips, bus clients, instruments,
// unfinished experiments, port reconnection), wires the search for
// instruments and runs it.
//
// A search runs without the window: the client manager lists the ports, the
// instrument manager probes the configured addresses, the bus clients that no
// instrument uses are dropped, every drive of an instrument that runs no test
// and was left running at a free speed (by a program that ended without
// stopping it) is halted, the experiment manager reads the restore files,
// and 1500 ms later the search settles (scanSettled), after which the
// reconnection manager takes up the new clients and instruments
// (settleFinished).
//
// The managers are process-wide and outlive the laboratory; a second
// laboratory (tests) does not chain a search twice. GUI thread only.
class Laboratory : public QObject
{
    Q_OBJECT

public:
    static constexpr int SettleIntervalMs = 1500;

    explicit Laboratory(QObject *parent = nullptr);
    ~Laboratory() override;

    // Loads the settings, brings up the managers, wires the search and starts
    // the first one (its work begins when the event loop runs). False when the
    // settings could not be loaded: the program goes on with the defaults.
    bool start();

    ClientManager &clients() const;
    InstrumentManager &instruments() const;
    ExperimentManager &experiments() const;
    RestoreManager &restores() const;

    // True from the start of a search until it has settled.
    bool isScanning() const { return m_scanning; }

public slots:
    // A new search for instruments; its work is queued.
    void scan();

signals:
    void scanStarted();
    // The search has settled: the instrument and experiment lists are final.
    void scanSettled();
    // After scanSettled, once the reconnection manager has taken up the
    // clients and instruments of the search.
    void settleFinished();
    // At start-up, once the restore files are read and the board has told
    // the motion of the drives as it was before their halt: the drives of an
    // instrument that runs no test (and has no unfinished one) that ran at a
    // free speed were halted (the loads its locked regulators hold kept).
    // Nothing for an instrument whose drives all stood. The drives by the
    // names the operator knows them by ("силовая рама"); `loads` names the
    // force each halted loading unit read once halted ("силовая рама 5400
    // Н"), empty when none was read.
    void drivesHalted(const QString &instrumentName, const QStringList &drives, const QString &loads);

private:
    void onSettleTimeout();
    // The free runs of every instrument that runs no test stopped, the loads
    // that locked regulators hold kept; the board asked first which drives
    // ran (onDrivesFoundMoving).
    void haltIdleDrives();
    // The drives of the instrument the board found running before the halt.
    void onDrivesFoundMoving(const QString &instrumentName, const QStringList &drives);
    // Once the restore files are read: the program log names the drives
    // halted of each instrument without an unfinished test (the store
    // writes its own line for one with such a test).
    void reportHaltedDrives();
    static QStringList driveCaptions(const Instrument *instrument, const QStringList &drives);

    QTimer *m_settleTimer;
    QHash<QString, QStringList> m_haltedAtSearch;
    bool m_scanning = false;
};
