#pragma once

#include "StaticLoadingOperation.h"

class StaticCompressionModel;

// The stepped static compression of a one-dimensional compression test. The
// kind names the test in the "Mode" column of the data file.
class CompressionKind
{
public:
    enum Kind { Static = 0, Frozen = 1, Thawed = 2, Relaxed = 3, Soaked = 4, Swelling = 5, Count = 6 };
    // The mode word of the kind; the word of kind 0 for an index outside the list.
    static QString text(int kind);
    static QStringList texts();
};

// Loads the specimen on the instrument's load frame.
class StaticCompressionOperation : public StaticLoadingOperation
{
    Q_OBJECT

public:
    StaticCompressionOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

    SteppedLoadingModel *model() const override;
    StaticCompressionModel *compressionModel() const { return m_model; }

    int compressionKind() const { return m_compressionKind; }
    // An index of the kind list (0 to 5).
    void setCompressionKind(int kind);

protected:
    StaticCompressionOperation(LoadFrame *unit, ProcessVariables *processVariables, Logger *logger,
                               QObject *parent);

    void writeDataPoint() override;
    void storeSummaryPoint() override;

    // The three quantities of a point: pressure in kPa, deformation in mm and
    // the relative deformation.
    struct Reading
    {
        double pressureKpa;
        double deformMm;
        double deformRelative;
    };
    virtual Reading reading() const;
    // Writes one point of each quantity to the series and one data-file row.
    void storeReading(const Reading &reading, bool shearSeries);

private:
    StaticCompressionModel *m_model;
    int m_compressionKind = CompressionKind::Static;
};

// Loads the second specimen of a double compression on the instrument's second
// unit (the shear-device place, used as a second vertical frame) and records
// it in that specimen's own series and data file.
class ShearDeviceStaticCompressionOperation : public StaticCompressionOperation
{
    Q_OBJECT

public:
    ShearDeviceStaticCompressionOperation(ProcessVariables *processVariables, Logger *logger,
                                          QObject *parent = nullptr);

protected:
    void writeDataPoint() override;
    Reading reading() const override;
};
