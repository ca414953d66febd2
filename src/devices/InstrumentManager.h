#pragma once

#include "Instrument.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class InstrumentProber;

// The program's list of instruments, in the order they were found.
//
// A scan runs an InstrumentProber over the configured addresses, adds an
// Instrument for each name found and not listed, takes out each listed one
// no longer found, sets every poll period, drops the bus clients of ports
// without instruments and emits scanFinished. A scan asked for while one
// runs is run once more after it.
//
// An instrument taken out of the list is not destroyed (containers and views
// may hold it); when its board is found again on the same bus client, the
// same object comes back into the list, so one board never has two
// instruments polling it; listed or taken out, all go with the manager.
//
// The getters take the manager's mutex; everything else runs on the GUI thread.
class InstrumentManager : public QObject
{
    Q_OBJECT

public:
    static InstrumentManager &instance();
    ~InstrumentManager() override;

    void addInstrument(const QString &name);
    void removeInstrument(const QString &name);
    // Drops the bus client of every port that serves no listed instrument.
    void removeUnusedPorts();
    // Every instrument takes its configured poll period.
    void updatePollIntervals();

    // The instrument whose name equals the argument exactly, or null.
    Instrument *instrument(const QString &name) const;
    QStringList instrumentNames() const;
    // The caller passes an index inside the list.
    Instrument *instrumentAt(int index) const;
    QList<Instrument *> instruments() const;
    int instrumentCount() const;
    bool isScanning() const { return m_prober != nullptr; }

public slots:
    void scan();
    // Stops the instrument's polling, takes it out of the list and scans
    // again after 500 ms.
    void rescanOnError(const QString &name);

signals:
    void progressChanged(int percent);
    void instrumentAdded(Instrument *instrument);
    void instrumentRemoved(Instrument *instrument);
    void scanFinished();

private slots:
    void onInstrumentProberFinished();

private:
    InstrumentManager();
    Instrument *takeRetired(const QString &name);

    QList<Instrument *> m_instruments;
    QList<QPointer<Instrument>> m_retired;
    mutable QMutex m_mutex;
    InstrumentProber *m_prober = nullptr;
    bool m_scanQueued = false;
};
