#pragma once

#include "StaticLoadingOperation.h"

class StaticShearModel;

// Shears the specimen of a direct-shear test step by step on the instrument's
// shear carriage; ends the test once the shear deformation passes the
// whole-test maximum.
class StaticShearOperation : public StaticLoadingOperation
{
    Q_OBJECT

public:
    StaticShearOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SteppedLoadingModel *model() const override;
    StaticShearModel *shearModel() const { return m_model; }

public slots:
    void scanTimeout() override;

protected:
    void writeDataPoint() override;
    void storeSummaryPoint() override;

private:
    StaticShearModel *m_model;
};
