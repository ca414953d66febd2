#pragma once

#include "Controller.h"
#include "InstrumentContext.h"
#include "Stepper.h"

#include <QObject>
#include <QPointer>

// A loading unit as the force sensors' overload watch sees it: stopping it unlocks
// its regulator and stops its drive, as the load frame does.
class TestLoadingUnit : public OverloadWatchedUnit
{
public:
    int overloadCount() const override { return m_count; }
    void setOverloadCount(int count) override { m_count = count; }
    void stopOnOverload() override
    {
        ++stops;
        if (controller)
            controller->unlock();
        if (stepper)
            stepper->stop();
    }

    QPointer<Controller> controller;
    QPointer<Stepper> stepper;
    int stops = 0;

private:
    int m_count = 0;
};

// The parent of the function objects under test, standing in for the instrument.
class TestInstrument : public QObject, public InstrumentContext
{
public:
    explicit TestInstrument(const QString &name) : m_name(name) {}
    QString name() const override { return m_name; }
    OverloadWatchedUnit *loadFrameWatch() const override { return const_cast<TestLoadingUnit *>(&loadFrame); }
    OverloadWatchedUnit *shearDeviceWatch() const override { return const_cast<TestLoadingUnit *>(&shearDevice); }

    TestLoadingUnit loadFrame;
    TestLoadingUnit shearDevice;

private:
    QString m_name;
};
