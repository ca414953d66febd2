#pragma once

// The per-experiment hub of the current process values: it listens to one
// instrument's units and turns their readings into the quantities of the test
// (stresses on the specimen, deformations, the change of the cell volume),
// with the experiment's zero offsets applied, and re-emits them as typed
// signals whenever a reading changes. Values are computed on demand from the
// units' last readings; GUI thread only.

#include "Measurements.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class Instrument;
class InstrumentConfig;
class InstrumentUnits;
class LoadFrame;
class QJsonObject;
class Specimen;
class UnitConfig;

// The cell-volume transition interval: while it is active the change of the
// cell volumeter's reading is not counted as a volume change of the specimen.
class CellState
{
public:
    Measurements::Volume prev;   // the cell volume when the interval began
    Measurements::Volume offset; // accumulated correction, subtracted from the cell volume
    bool active = false;         // an interval is open
    // Set by the saturation by cell-pressure steps when it begins; the
    // load-frame contact adjustment reads it.
    bool saturationStarted = false;
};

class ProcessVariables : public QObject
{
    Q_OBJECT

public:
    // Neither the instrument, the specimen nor the set-up object is owned.
    ProcessVariables(Instrument *instrument, Specimen *specimen, QJsonObject *experimentDescription,
                     QObject *parent = nullptr);
    ~ProcessVariables() override;

    // The experiment set-up object; the sequencers read it directly. May be null.
    QJsonObject *experimentDescription = nullptr;

    Instrument *instrument() const { return m_instrument; }
    Specimen *specimen() const { return m_specimen; }
    QString instrumentName() const;
    InstrumentConfig *instrumentConfig() const;

    // Pressures on the specimen.
    Measurements::Pressure verticalPressure() const;
    Measurements::Pressure verticalPressureUnscaled() const;
    Measurements::Pressure shearPressure() const;
    Measurements::Pressure cellPressure() const;
    Measurements::Pressure porePressure() const;
    Measurements::Pressure porePressureAux() const;
    Measurements::Pressure differentialPressure() const;      // cell − pore
    Measurements::Pressure naturalPressure() const;           // may store the computed value, see .cpp
    Measurements::Pressure buildingPressure() const;
    Measurements::Pressure anisotropicDeviatorPressure() const; // natural + building − cell

    // Deformations; the relative ones are fractions (0 for a dimension of 0).
    Measurements::Length verticalDeform() const;
    double verticalDeformRelative() const;
    Measurements::Length shearDeform() const;
    double shearDeformRelative() const;         // to the specimen diameter
    double shearDeformRelativeToHeight() const; // to the specimen height

    // Volumes. The cell volume is the change the test counts from the start
    // of its run: invalid before a run began (beginCellVolumeCount, a resume)
    // and while a transition interval is open; from the run's unloading on
    // (endCellVolumeCount) the change counted up to it.
    Measurements::Volume cellVolume() const;
    Measurements::Volume poreVolume() const;
    double cellVolumeRelative() const;
    double poreVolumeRelative() const;

    // The force with which the cell pressure pushes the loading piston.
    Measurements::Force pistonForce() const;

    // Deviator loading speed for t50 of the specimen: kind 1 0.1·h/(2.1·t50),
    // kind 2 0.1·h/(34·t50) (mm/min, h in mm, t50 in minutes); any other kind,
    // and any case where the formula gives no usable speed (t50 not given),
    // 0.2 mm/min.
    Measurements::Speed deviatorSpeed(int kind) const;
    static Measurements::Speed defaultDeviatorSpeed();

    Measurements::Force gapForce() const { return m_gapForce; }

    // The transition record; the saturation flag is set through setSaturationStarted.
    const CellState &cellState() const { return m_cellState; }
    bool saturationStarted() const { return m_cellState.saturationStarted; }
    void setSaturationStarted(bool started) { m_cellState.saturationStarted = started; }

    void setVerticalForceOffset(const Measurements::Force &force);
    void setShearForceOffset(const Measurements::Force &force);
    void setVerticalDeformOffset(const Measurements::Length &deform);
    void setShearDeformOffset(const Measurements::Length &deform);
    // A run of the test begins: its cell volume change counts from here (the
    // run zeroes the volumeter as it needs), and is shown.
    void beginCellVolumeCount();
    // A fresh run begins: its cell volume change counts from the present
    // reading (nothing measured yet reads 0, not where the volumeter stands),
    // until the run zeroes the volumeter. Nothing while a transition
    // interval is open.
    void beginCellVolumeCountHere();
    // The base of the cell volume change a resumed test counts from again
    // (its cellState().offset when the record was written), and the count
    // goes on from it (the board kept the volumeter's position); the base
    // stays for a volume that is not a number (an older record). Nothing
    // while a transition interval is open.
    void restoreCellVolumeBase(const Measurements::Volume &base);
    // The run's unloading begins: what the cell volumeter and the piston do
    // from here (the pressure let go, the frame parked) is not the
    // specimen's. The cell volume stays the change counted up to now until
    // the next run begins its count; an interval open now is closed later
    // as ever, the jump left out of that change.
    void endCellVolumeCount();
    bool cellVolumeCountEnded() const { return m_cellVolumeCountEnded; }
    // A resumed run whose record was written in its unloading: `counted` is
    // the change its count ended on then. The count ends on it again when
    // the resumed unloading begins (endCellVolumeCount), not on what the
    // volumeter and the piston read after the pressure was let go. A fresh
    // run's count forgets it; an invalid volume changes nothing.
    void keepCellVolumeAtEnd(const Measurements::Volume &counted);
    void resetOffsets();

    void beginTransitionInterval();
    void endTransitionInterval();
    void resetTransitionInterval();

    // The loading units this test presses the specimen with: the load frame
    // and the shear device of the instrument, unless set (one frame for each
    // specimen of the double test).
    QList<LoadFrame *> loadUnits() const;
    void setLoadUnits(const QList<LoadFrame *> &units);
    // A fresh run of the test begins: a load a loading unit's regulator holds
    // now was set before it (by a test that has ended), not by this test.
    void noteLoadsHeldBefore();
    // This run began fresh (not resumed, not a later stage): a load that
    // stood on the specimen before it is not of the test's doing.
    bool beganFresh() const { return m_beganFresh; }
    // The unit's regulator holds a load this test set: engaged since the
    // fresh run began (a resumed run holds its own load).
    bool holdsOwnLoad(const LoadFrame *unit) const;
    // The unit carries a load this test set: its regulator holds one, or
    // held one since the fresh run began and was unlocked after (the gap
    // passage under an anisotropic state set by an earlier stage).
    bool carriesOwnLoad(const LoadFrame *unit) const;
    // A resumed test goes on with the load the unit carried as its own: its
    // restore record says this test set it (the unit may be unlocked now, by
    // a gap passage the program ended in).
    void takeOwnLoad(const LoadFrame *unit);

    // The loading units whose force zero this run of the test took (the
    // board keeps a zero until it restarts). A run begins (beginForceZeros)
    // with none but those its resumed record hands on (resumeForceZeros): a
    // resumed preparation does not take such a zero again, whatever load
    // the specimen carries by then. A zero counts as taken for the run from
    // its command on (noteForceZero: the operations after it do not send it
    // again), and for the record only once the board has answered that it
    // took it (answerForceZero, forceZeroAnswered): a program killed
    // between the two leaves a record that has the zero taken again. A zero
    // the board refused is not taken.
    bool forceZeroTaken(const LoadFrame *unit) const;
    bool forceZeroAnswered(const LoadFrame *unit) const;
    void noteForceZero(const LoadFrame *unit);
    void answerForceZero(const LoadFrame *unit, bool taken);
    void dropForceZero(const LoadFrame *unit);
    // The next run to begin goes on with a restore record, which says which
    // zeros the test took (none from an older record or a restarted board).
    void resumeForceZeros(const QList<const LoadFrame *> &taken);
    // A failed run is run again on the specimen it left: the run again goes
    // on as a resumed one would, with the zeros the failed run took (and
    // those a record handed on to it) standing and the loads it set counted
    // as the test's own. A zero it had not taken is taken under no load of
    // the test (ForceSeating::zeroAwaitsBackOff), never under its seating.
    void keepForRunAgain();
    void beginForceZeros();
    // The deformation zeros this run took, by the operation that took each
    // (a test may zero one unit at several points of its preparation). A run
    // again keeps those of the failed run as it keeps its force zeros: the
    // deformation counts on from them and is not zeroed under the load the
    // failed run left.
    void noteDeformZero(const QObject *operation);
    bool deformZeroTaken(const QObject *operation) const;
    // The next run to begin goes on from these deformation zeros, taken
    // before a restart by the run it runs again.
    void resumeDeformZeros(const QList<const QObject *> &taken) { m_restoredDeformZeros = taken; }
    // What the beginning of a run notes (noteLoadsHeldBefore,
    // beginForceZeros), kept to be put back: a start asks its operations
    // what they would meet as the run begins, before it begins.
    struct RunMarks
    {
        QList<QPair<const LoadFrame *, quint64>> heldBefore;
        QList<const LoadFrame *> ownLoads;
        bool beganFresh = false;
        QList<const LoadFrame *> zeroedUnits;
        QList<const LoadFrame *> answeredZeros;
        QList<const LoadFrame *> restoredZeros;
        bool resumePending = false;
        bool resumedRun = false;
        bool ownLoadsKept = false;
        QList<const QObject *> deformZeros;
        QList<const QObject *> restoredDeformZeros;
    };
    RunMarks runMarks() const;
    void restoreRunMarks(const RunMarks &marks);
    // This run goes on with a restore record (resumeForceZeros before it began).
    bool resumedRun() const { return m_resumedRun; }

    bool isForceZeroed() const { return m_forceZeroed; }
    void setForceZeroed(bool zeroed) { m_forceZeroed = zeroed; }
    void setGapForce(const Measurements::Force &force) { m_gapForce = force; }
    void setSpecimen(Specimen *specimen) { m_specimen = specimen; }

signals:
    void verticalPressureChanged(Measurements::Pressure pressure);
    void verticalDeformChanged(Measurements::Length deform);
    void shearPressureChanged(Measurements::Pressure pressure);
    void shearDeformChanged(Measurements::Length deform);
    void volumeChanged(Measurements::Volume volume);
    void poreVolumeChanged(Measurements::Volume volume);
    void cellPressureChanged(Measurements::Pressure pressure);
    void porePressureChanged(Measurements::Pressure pressure);
    void porePressureAuxChanged(Measurements::Pressure pressure);
    // The base of the cell volume change took the volume a pressure change
    // moved (a transition interval ended) or went with a zero of the
    // volumeter: a restore record written now keeps the volume change across
    // a resume.
    void cellVolumeBaseChanged();
    // A force zero of this run was taken or dropped, or a loading unit began
    // to carry a load of this test: a restore record written now tells a
    // resume whether to take the zero again and whose load the unit holds.
    void unitMarksChanged();

private slots:
    void onLoadFrameForceChanged();
    void onLoadFrameForceChangedAlt();
    void onLoadFrameDeformChanged();
    void onShearDeviceForceChanged();
    void onLoadUnitStateChanged();
    void onShearDeviceDeformChanged();
    void onCellPressureChanged();
    void onPorePressureChanged();
    void onAuxPressureChanged();
    void onUpdateVolume();

private:
    // The instrument's units; all null without an instrument.
    InstrumentUnits units() const;
    const Specimen &specimenRecord() const;
    const UnitConfig *loadFrameConfig() const;
    void traceCellState(const char *function) const;
    // The cell volume change the volumeter and the piston make now, from the
    // count's base.
    Measurements::Volume countedCellVolume() const;

    Instrument *m_instrument = nullptr;
    Specimen *m_specimen = nullptr;
    Measurements::Force m_gapForce;
    bool m_forceZeroed = false;
    Measurements::Force m_verticalForceOffset;
    Measurements::Force m_shearForceOffset;
    Measurements::Length m_verticalDeformOffset;
    Measurements::Length m_shearDeformOffset;
    // The last valid sum of the volumeter and piston volumes (chamber type 0),
    // used when the present sum is not a number; invalid until the first one.
    mutable Measurements::Volume m_lastValidCellSum = Measurements::Volume::invalid();
    CellState m_cellState;
    bool m_cellVolumeCounted = false; // a run began: the cell volume has its start
    bool m_cellVolumeCountEnded = false; // the run's unloading began: the change stays
    Measurements::Volume m_cellVolumeAtEnd = Measurements::Volume::invalid();
    Measurements::Volume m_resumedCellVolumeAtEnd = Measurements::Volume::invalid();
    QList<LoadFrame *> m_loadUnits;
    bool m_loadUnitsSet = false;
    // The regulation each loading unit held when the fresh run began.
    QList<QPair<const LoadFrame *, quint64>> m_heldBefore;
    // The loading units whose regulator held a load of this test.
    QList<const LoadFrame *> m_ownLoads;
    bool m_beganFresh = false;
    QList<const LoadFrame *> m_zeroedUnits;
    QList<const LoadFrame *> m_answeredZeros; // of m_zeroedUnits, those the board took
    QList<const LoadFrame *> m_restoredZeros; // handed on to the next run that begins
    QList<const QObject *> m_deformZeros;         // the operations that took a deformation zero this run
    QList<const QObject *> m_restoredDeformZeros; // handed on to a run again
    bool m_resumePending = false;
    bool m_resumedRun = false;
    bool m_ownLoadsKept = false; // the next run to begin keeps the loads of the failed run
};
