#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class ExperimentChain;
class Instrument;
class Sensor;

// The sensors of the instrument a sequencer runs on, each as current as its
// board's reads make it (InstrumentFunction::readState): the one handler the
// single and double sequencers share. A sensor whose reads the board refuses,
// or that the board leaves unread while it answers the rest, is named in the
// log of every running chain once, with the reason, and again when it reads
// anew; a chain started meanwhile hears of it as it starts. The rows wait
// for it meanwhile (the instrument's readings are not fresh), and the
// panels mark its readouts from the sensor itself.
class SensorWatch : public QObject
{
    Q_OBJECT

public:
    struct Owner
    {
        std::function<Instrument *()> instrument;
        QList<ExperimentChain *> chains;
    };

    SensorWatch(Owner owner, QObject *parent);

    // Hears every sensor of the owner's instrument.
    void listen();
    // A chain starts: what is not current now is said in its log.
    void begin(ExperimentChain *chain);

    // The sensor as the operator knows it: "Датчик силы (вторая силовая
    // рама)", "Датчик давления (волюмометр порового давления)"; empty for a
    // sensor of no unit of the instrument.
    static QString caption(const Sensor *sensor, const Instrument *instrument);

private:
    // Every sensor of the instrument's units, each once.
    static QList<Sensor *> sensors(const Instrument *instrument);
    void onReadStateChanged(Sensor *sensor);
    static QString staleText(const Sensor *sensor, const Instrument *instrument);
    void tell(ExperimentChain *chain, const QString &text, bool warning) const;
    static bool runs(const ExperimentChain *chain);

    Owner m_owner;
    QSet<const Sensor *> m_told; // said not current, not yet said back
};
