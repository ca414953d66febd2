#pragma once

#include <QString>

// The loading-unit side of a force sensor's overload watch: the unit keeps the
// count of readings above its maximum force, and is stopped (regulator unlocked,
// drive stopped) when the watch decides so.
class OverloadWatchedUnit
{
public:
    virtual ~OverloadWatchedUnit() = default;
    virtual int overloadCount() const = 0;
    virtual void setOverloadCount(int count) = 0;
    virtual void stopOnOverload() = 0;
};

// What the function objects of an instrument need from the instrument that owns
// them (their Qt parent): its name (the key of its configuration) and the two loading units
// that the force sensors watch. The instrument implements it beside QObject.
class InstrumentContext
{
public:
    virtual ~InstrumentContext() = default;
    virtual QString name() const = 0;
    virtual OverloadWatchedUnit *loadFrameWatch() const = 0;
    virtual OverloadWatchedUnit *shearDeviceWatch() const = 0;
};
