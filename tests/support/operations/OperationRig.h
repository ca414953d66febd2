#pragma once

#include "FakeBoard.h"
#include "Logger.h"
#include "MinibusClient.h"
#include "Specimen.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Instrument;
class InstrumentConfig;
class ProcessVariables;
class InstrumentUnits;

// Two registers holding a 32-bit value the way the board stores it: low word first.
QVector<quint16> intWords(qint32 value);
QVector<quint16> floatWords(float value);

// An operation's world without the simulator: a scripted board at address 1 on
// a pseudo-terminal, the instrument on it (polling every 20 ms, every drive one
// micrometre a step), a 38 × 76 mm specimen, its process variables and the
// experiment's logger. Tests script the board's registers and command answers.
struct OperationRig
{
    OperationRig();
    ~OperationRig();

    InstrumentUnits units() const;
    // Every message of the log, its cells joined by a blank.
    QStringList messages() const;
    // Whether a message contains the text.
    bool logged(const QString &text) const;

    FakeBoard board;
    MinibusClient bus;
    QJsonObject json;
    Logger logger;
    std::unique_ptr<Instrument> instrument;
    InstrumentConfig *config = nullptr;
    Specimen specimen;
    std::unique_ptr<ProcessVariables> pv;
};
