#include "OperationRig.h"

#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LogModel.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"

#include <cstring>

using namespace Measurements;

QVector<quint16> intWords(qint32 value)
{
    const quint32 bits = quint32(value);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

QVector<quint16> floatWords(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

OperationRig::OperationRig()
    : bus(board.portName(), false, 1)
    , logger(&json)
{
    SettingsManager::instance().resetForTesting();
    config = SettingsManager::instance().instrumentConfig(Instrument::makeName(1, &bus));
    config->pollPeriodPort = 20;
    for (const char *unit : {"loadFrame", "shearDevice", "cellVolumeter"})
        config->unitConfig(QLatin1String(unit))->reducer.stepDistance = Length::fromMicrometers(1.0);
    instrument.reset(new Instrument(1, &bus));
    instrument->updatePollInterval();
    specimen.setDiameter(Length::fromMillimeters(38.0));
    specimen.setHeight(Length::fromMillimeters(76.0));
    pv.reset(new ProcessVariables(instrument.get(), &specimen, &json));
}

OperationRig::~OperationRig() = default;

InstrumentUnits OperationRig::units() const
{
    return instrument->units();
}

QStringList OperationRig::messages() const
{
    QStringList texts;
    const LogModel *model = logger.logModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        texts << cells.join(' ');
    }
    return texts;
}

bool OperationRig::logged(const QString &text) const
{
    for (const QString &message : messages()) {
        if (message.contains(text))
            return true;
    }
    return false;
}
