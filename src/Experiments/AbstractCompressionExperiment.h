#pragma once

#include "AbstractExperiment.h"

class KinematicCompressionOperation;
class RelaxationCompressionOperation;
class StaticCompressionOperation;

// The one-dimensional compression tests on the load frame of one instrument.
// The base builds what they share: the vertical series, the preparation list
// (force zero, contact adjustment, deformation zero) and the finishing list
// (parking, force reset), and keeps the load frame polled while it lives. A
// concrete test puts its loading operation into the one-element main list.
//
// The compression view reaches the operations by their places: the loading
// operation is main list [0], the contact adjustment initial list [1]. The
// adjustment and the parking stay disabled until the view enables them.
class AbstractCompressionExperiment : public AbstractExperiment
{
    Q_OBJECT

public:
    enum InitialOperation { ForceZero = 0, Adjustment = 1, DeformZero = 2 };
    enum FinishingOperation { Parking = 0, ForceReset = 1 };

    explicit AbstractCompressionExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);
    ~AbstractCompressionExperiment() override;

protected:
    // Puts the loading operation into the main list and enables it.
    void setLoadingOperation(AbstractOperation *operation);
};

// Stepped static compression (type 17).
class CompressionStaticExperiment : public AbstractCompressionExperiment
{
    Q_OBJECT

public:
    explicit CompressionStaticExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // Main list [0]; null when something else was put there.
    StaticCompressionOperation *staticCompressionOperation() const;
};

// Compression at a constant rate (type 18).
class CompressionKinematicExperiment : public AbstractCompressionExperiment
{
    Q_OBJECT

public:
    explicit CompressionKinematicExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // Main list [0]; null when something else was put there.
    KinematicCompressionOperation *kinematicCompressionOperation() const;
};

// Compression with relaxation (type 19); its loading also records the loading
// rate as "Epsilon3".
class CompressionRelaxationExperiment : public AbstractCompressionExperiment
{
    Q_OBJECT

public:
    explicit CompressionRelaxationExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);

    // Main list [0]; null when something else was put there.
    RelaxationCompressionOperation *relaxationCompressionOperation() const;
};
