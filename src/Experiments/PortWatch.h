#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class ExperimentChain;
class Instrument;
class QTimer;

// The port of the instrument a sequencer runs on, as the restore manager
// reports it: the one handler of the port's error and return that the single
// and double sequencers share. A sequencer bound to an instrument listens
// through it by itself (listen()), so every sequencer hears its port, whether
// the container built it or a panel that runs stages of its own; its requests
// for a reconnection go back to the restore manager. Reports of another port,
// or without a port name, are ignored.
//
// On the error: the quiet spell stops, the chains' operations store and decide
// nothing on the values frozen at the loss, the log of every running chain
// says so once per loss, the owner hears it (its polls drop) and a
// reconnection is requested. On the return: the log of every running chain
// says so, what was read before counts as old, the quiet spell starts and
// the owner hears it (its polls start again).
//
// The instrument's board falling silent behind a port that stays is heard
// the same way, from the instrument: the quiet spell stops, the chains store
// and decide nothing, the log of every running chain names the instrument
// once per silence; when it answers again the log says so, what was read
// before counts as old and the quiet spell starts. The polls go on
// throughout (they are what hears the board again), and no reconnection of
// the port is requested.
class PortWatch : public QObject
{
    Q_OBJECT

public:
    struct Owner
    {
        std::function<QString()> instrumentName;
        std::function<Instrument *()> instrument;
        QList<ExperimentChain *> chains;
        QTimer *quietSpell = nullptr;
        // With true after the error, with false after the return.
        std::function<void(bool lost)> changed;
        // With true when the board fell silent, with false when it answers again.
        std::function<void(bool silent)> silenceChanged;
    };

    PortWatch(Owner owner, QObject *parent);

    // Hears the restore manager's reports and sends it the requests.
    void listen();
    // From the port's error to its return, or while the board is silent.
    bool isLost() const { return m_lost || m_silent; }

public slots:
    void onPortError(const QString &portName);
    void onPortReconnected(const QString &portName);
    void onSilenceChanged(bool silent);

signals:
    void reconnectionRequested(QString portName);

private:
    bool isOwnPort(const QString &portName) const;
    bool runs(const ExperimentChain *chain) const;

    Owner m_owner;
    void tellRunningChains(const QString &text, bool warning);

    bool m_lost = false;
    bool m_silent = false;
};
