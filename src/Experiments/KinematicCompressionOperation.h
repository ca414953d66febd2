#pragma once

#include "KinematicLoadingOperation.h"

#include <QPair>
#include <QString>
#include <QVector>

class InstrumentUnits;

// A constant-rate loading whose points are one fixed set of series: the unit
// it drives, the deformation series it watches, the data-file mode and the
// values of a point. Its curve begins with the first scan that stores (no
// point of zeros before it); where anomalous points are held back, the
// watched deformation decides.
class KinematicSeriesOperation : public KinematicLoadingOperation
{
    Q_OBJECT

public:
    LoadFrame *unit() const override;

protected:
    using PointValues = QVector<QPair<QString, double>>;

    struct Layout
    {
        LoadFrame *InstrumentUnits::*unit;
        QString deformSeries;
        QString relativeDeformSeries;
        QString mode;
        // What a point stores; none where the subclass stores its own points.
        PointValues (*values)(const ProcessVariables *processVariables);
        bool holdBackAnomalous;
    };

    KinematicSeriesOperation(const Layout &layout, ProcessVariables *processVariables, Logger *logger,
                             QObject *parent);

    ExperimentData *deformCurve() const override;
    ExperimentData *relativeDeformCurve() const override;
    void writeDataPoint() override;

    // One point: every value under one time stamp, then the data-file row in the layout's mode.
    void writePoint(const PointValues &values);

private:
    const Layout m_layout;
};

// Compresses the specimen at a constant rate on the instrument's load frame.
class KinematicCompressionOperation : public KinematicSeriesOperation
{
    Q_OBJECT

public:
    KinematicCompressionOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);
};

// Compresses the second specimen of a double compression on the shear
// carriage, used as a second vertical frame, into that specimen's series.
class ShearDeviceKinematicCompressionOperation : public KinematicSeriesOperation
{
    Q_OBJECT

public:
    ShearDeviceKinematicCompressionOperation(ProcessVariables *processVariables, Logger *logger,
                                             QObject *parent = nullptr);
};

// Shears the specimen at a constant rate on the shear carriage; anomalous
// carriage readings are held back.
class KinematicShearOperation : public KinematicSeriesOperation
{
    Q_OBJECT

public:
    KinematicShearOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    QString refusedWork() const override;
};

// The constant-rate deviator loading of the triaxial tests: the load frame
// presses the specimen in the cell while the cell and pore pressures are
// recorded; anomalous frame readings are held back.
class KinematicDeviatorOperation : public KinematicSeriesOperation
{
    Q_OBJECT

public:
    KinematicDeviatorOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

protected:
    void writeDataPoint() override;
};
