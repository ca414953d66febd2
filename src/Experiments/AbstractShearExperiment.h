#pragma once

#include "AbstractExperiment.h"
#include "AbstractExperimentM1.h"

class KinematicShearOperation;
class StaticCompressionOperation;
class StaticShearOperation;

// The direct-shear tests: the load frame loads the specimen vertically by a
// stepped static compression, then the shear carriage shears it. Both loading
// units are polled while the test lives.
//
// The shear views reach the operations by their places: the vertical loading
// is main list [0], the shear the last entry of the main list. The two
// parkings stay disabled until the view enables them.
class AbstractShearExperiment : public AbstractExperiment
{
    Q_OBJECT

public:
    enum InitialOperation { ForceZero = 0, Adjustment = 1, DeformZero = 2 };
    enum MainOperation { Compression = 0, ShearAdjustment = 1, ShearDeformZero = 2, Shear = 3 };
    enum FinishingOperation { Parking = 0, ShearParking = 1, ForceReset = 2, ShearForceReset = 3 };

    explicit AbstractShearExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);
    ~AbstractShearExperiment() override;

    // Main list [0]; null when something else was put there.
    StaticCompressionOperation *staticCompressionOperation() const;

public slots:
    void onCurrentStepChanged();

protected:
    // A shear carriage on the load frame's channels.
    QStringList setupProblems() const override;
    // Both loading units.
    QList<const StepperUnit *> watchedDrives() const override;
};

// Stepped static direct shear (type 65).
class StaticShearExperiment : public AbstractShearExperiment
{
    Q_OBJECT

public:
    explicit StaticShearExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // Main list [3]; null when something else was put there.
    StaticShearOperation *staticShearOperation() const;
};

// Direct shear at a constant rate (type 66).
class KinematicShearExperiment : public AbstractShearExperiment
{
    Q_OBJECT

public:
    explicit KinematicShearExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // Main list [3]; null when something else was put there.
    KinematicShearOperation *kinematicShearOperation() const;
};

// The direct-shear tests of the second variant: the shear carriage's force is
// zeroed before its adjustment, the load-frame adjustment asks the operator
// to confirm the set-up (with tips on), and every poll of the two loading
// units ends when the test ends normally.
class AbstractShearExperimentM1 : public AbstractExperimentM1
{
    Q_OBJECT

public:
    enum MainOperation { Compression = 0, ShearForceZero = 1, ShearAdjustment = 2, ShearDeformZero = 3, Shear = 4 };

    AbstractShearExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent = nullptr);
    ~AbstractShearExperimentM1() override;

    // Main list [0]; null when something else was put there.
    StaticCompressionOperation *staticCompressionOperation() const;

public slots:
    void onCurrentStepChanged();

protected:
    // The test's polling ended, and every other poll of both loading units.
    void unsubscribeAll() override;
    // A shear carriage on the load frame's channels.
    QStringList setupProblems() const override;
    // Both loading units.
    QList<const StepperUnit *> watchedDrives() const override;
};

// Stepped static direct shear of the second variant (type 67).
class StaticShearExperimentM1 : public AbstractShearExperimentM1
{
    Q_OBJECT

public:
    StaticShearExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent = nullptr);

    // Main list [4]; null when something else was put there.
    StaticShearOperation *staticShearOperation() const;
};

// Direct shear at a constant rate of the second variant (type 68).
class KinematicShearExperimentM1 : public AbstractShearExperimentM1
{
    Q_OBJECT

public:
    KinematicShearExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent = nullptr);

    // Main list [4]; null when something else was put there.
    KinematicShearOperation *kinematicShearOperation() const;
};
