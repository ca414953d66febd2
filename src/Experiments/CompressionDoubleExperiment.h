#pragma once

#include "AbstractDoubleExperiment.h"

class KinematicCompressionOperation;
class LoadFrameDeformOperation;
class LoadFrameSecondDeformOperation;
class ShearDeviceKinematicCompressionOperation;
class ShearDeviceStaticCompressionOperation;
class StaticCompressionOperation;
class StaticLoadingOperation;

// One-dimensional compression of two specimens at once on one instrument
// (thawed or frozen soils): the first under the load frame, the second under
// the shear-device place serving as a second load frame. Each chain prepares
// its specimen (force zero, deformation zero, swelling steps, contact
// adjustment, two more deformation zeros), loads it stepwise (or, when the
// view switches it, at a constant rate) and finishes with parking and a force
// reset. The double-compression view reaches the operations by their list
// places through the typed getters.
class CompressionDoubleExperiment : public AbstractDoubleExperiment
{
    Q_OBJECT

public:
    enum InitialOperation { ForceZero = 0, DeformZero = 1, Swelling = 2, Adjustment = 3, DeformZeroAfterAdjustment = 4,
                            DeformZeroBeforeLoading = 5 };
    enum MainOperation { StaticLoading = 0, KinematicLoading = 1 };
    enum FinishingOperation { Parking = 0, ForceReset = 1 };

    // Both vertical units are polled while it lives.
    CompressionDoubleExperiment(Instrument *instrument, Specimen *first, Specimen *second, QJsonObject *json,
                                QObject *parent = nullptr);

    // By list place; null when the entry is of another class.
    StaticLoadingOperation *firstLoadingOperation() const;
    StaticLoadingOperation *secondLoadingOperation() const;
    StaticCompressionOperation *firstStaticCompressionOperation() const;
    ShearDeviceStaticCompressionOperation *secondStaticCompressionOperation() const;
    KinematicCompressionOperation *firstKinematicCompressionOperation() const;
    ShearDeviceKinematicCompressionOperation *secondKinematicCompressionOperation() const;
    LoadFrameDeformOperation *firstDeformOperation() const;
    LoadFrameSecondDeformOperation *secondDeformOperation() const;

public slots:
    // A one-shot pause of that specimen's stepped loading at its next step change.
    void setFirstPause();
    void setSecondPause();
    void onCurrentStepChanged();
    void onCurrentStepSecondChanged();
};
