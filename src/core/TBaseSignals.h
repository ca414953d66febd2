#pragma once

#include <QObject>

#include "DatabaseRecords.h"

// The specimen database module's signal object; the module creates and owns it.
class TBaseSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TBaseSignals() override = default;

signals:
    void SignalDataOpened();
    void SignalDataClosed();
    void SignalObrazecSelectedByButton(TBaseRecordSpecimen record);
};

Q_DECLARE_METATYPE(TBaseRecordSpecimen)
