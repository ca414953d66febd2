#pragma once

#include "AbstractOperation.h"

class LoadFrame;

// An operation on one load frame or on the shear carriage (a unit of the same kind).
class LoadFrameOperation : public AbstractOperation
{
public:
    LoadFrame *unit() const { return m_unit; }
    // Only the unit's own load is moved.
    bool keepsStandingLoad(const LoadFrame *other) const override { return other != m_unit; }

protected:
    LoadFrameOperation(LoadFrame *unit, ProcessVariables *processVariables, Logger *logger, QObject *parent)
        : AbstractOperation(processVariables, logger, parent)
        , m_unit(unit)
    {
    }

    LoadFrame *const m_unit;
};
