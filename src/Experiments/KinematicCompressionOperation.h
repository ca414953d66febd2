#pragma once

#include "KinematicLoadingOperation.h"

// Compresses the specimen at a constant rate on the instrument's load frame.
class KinematicCompressionOperation : public KinematicLoadingOperation
{
    Q_OBJECT

public:
    KinematicCompressionOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    LoadFrame *unit() const override;

protected:
    ExperimentData *deformCurve() const override;
    ExperimentData *relativeDeformCurve() const override;
    void storeDataPoint() override;
    void storeInitialPoint() override;
};

// Compresses the second specimen of a double compression on the shear
// carriage, used as a second vertical frame, into that specimen's series.
class ShearDeviceKinematicCompressionOperation : public KinematicLoadingOperation
{
    Q_OBJECT

public:
    ShearDeviceKinematicCompressionOperation(ProcessVariables *processVariables, Logger *logger,
                                             QObject *parent = nullptr);

    LoadFrame *unit() const override;

protected:
    ExperimentData *deformCurve() const override;
    ExperimentData *relativeDeformCurve() const override;
    void storeDataPoint() override;
    void storeInitialPoint() override;
};

// Shears the specimen at a constant rate on the shear carriage; anomalous
// carriage readings are held back.
class KinematicShearOperation : public KinematicLoadingOperation
{
    Q_OBJECT

public:
    KinematicShearOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    LoadFrame *unit() const override;

protected:
    ExperimentData *deformCurve() const override;
    ExperimentData *relativeDeformCurve() const override;
    void storeDataPoint() override;
    void storeInitialPoint() override;
};

// The constant-rate deviator loading of the triaxial tests: the load frame
// presses the specimen in the cell while the cell and pore pressures are
// recorded; anomalous frame readings are held back.
class KinematicDeviatorOperation : public KinematicLoadingOperation
{
    Q_OBJECT

public:
    KinematicDeviatorOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    LoadFrame *unit() const override;

protected:
    ExperimentData *deformCurve() const override;
    ExperimentData *relativeDeformCurve() const override;
    void storeDataPoint() override;
    void storeInitialPoint() override;
};
