// The resume reason of a test whose instrument was away: positions lost only
// when every watched drive is there and stands exactly at 0 mm.

#include "LoadFrame.h"
#include "ResumeReason.h"
#include "Stepper.h"
#include "UnitRig.h"
#include "Volumeter.h"

#include <QtTest>

// Lets the type travel in a QVariant, which QTest's data columns and QFETCH rely on.
Q_DECLARE_METATYPE(ResumeReason)

namespace {

// Selects the list of drives handed to resumeReason(). LoadFrameWithMissing passes a null entry,
// which is a different case from Nothing, the empty list.
enum class Watched { AllFour, LoadFrameAndShear, LoadFrameWithMissing, Nothing };

} // namespace

// Has to stand at global scope, outside the unnamed namespace, because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(Watched)

class TestResumeReason : public QObject
{
    Q_OBJECT

private slots:
    void reason_data();
    void reason();
};

// Each row gives steps for all four drives, even for those that are not watched.
void TestResumeReason::reason_data()
{
    QTest::addColumn<Watched>("watched");
    QTest::addColumn<QVector<int>>("steps"); // load frame, shear device, cell and pore volumeter
    QTest::addColumn<ResumeReason>("reason");

    const auto kept = ResumeReason::PositionsKept;
    const auto lost = ResumeReason::PositionsLost;
    QTest::newRow("all four at 0") << Watched::AllFour << QVector<int>{0, 0, 0, 0} << lost;
    QTest::newRow("load frame 1 step") << Watched::AllFour << QVector<int>{1, 0, 0, 0} << kept;
    QTest::newRow("shear device away") << Watched::AllFour << QVector<int>{0, 3000, 0, 0} << kept;
    QTest::newRow("cell volumeter away") << Watched::AllFour << QVector<int>{0, 0, 5, 0} << kept;
    // A negative position is off 0 as well, so the test is for exactly 0 and not for 0 or less.
    QTest::newRow("pore volumeter below 0") << Watched::AllFour << QVector<int>{0, 0, 0, -2} << kept;
    // The volumeters stand at 7 but are not watched, so they must not turn the result into kept.
    QTest::newRow("shear pair at 0") << Watched::LoadFrameAndShear << QVector<int>{0, 0, 7, 7} << lost;
    QTest::newRow("shear pair, shear away") << Watched::LoadFrameAndShear << QVector<int>{0, 9, 0, 0} << kept;
    QTest::newRow("missing unit, rest at 0") << Watched::LoadFrameWithMissing << QVector<int>{0, 0, 0, 0} << kept;
    // With no drive to look at, nothing shows that positions were lost, so the empty list must not
    // count as all at 0.
    QTest::newRow("nothing watched") << Watched::Nothing << QVector<int>{0, 0, 0, 0} << kept;
}

void TestResumeReason::reason()
{
    QFETCH(Watched, watched);
    QFETCH(QVector<int>, steps);
    QFETCH(ResumeReason, reason);

    // One micrometre per step, so that a step off 0 is a position off 0.
    UnitRig rig([](InstrumentConfig *config) {
        for (UnitConfig *unit : config->units)
            unit->reducer.stepDistance = Measurements::Length::fromMicrometers(1.0);
    });
    const InstrumentUnits units = rig.instrument->units();
    const QList<StepperUnit *> drives{units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
    for (int i = 0; i < drives.size(); ++i) {
        // The last position report counts; the first makes it a change.
        emit drives[i]->stepper()->positionChanged(steps[i] + 11);
        // For a target of 0 the drive hears 11 and then 0; for -2 it hears 9 and then -2.
        emit drives[i]->stepper()->positionChanged(steps[i]);
        // Checks the setup before the verdict: if a single step were rounded away or scaled to 0,
        // the rows with a drive 1 step off would prove nothing.
        QCOMPARE(drives[i]->position().toMicrometers() == 0.0, steps[i] == 0);
    }

    ResumeReason result = ResumeReason::PositionsKept;
    switch (watched) {
    case Watched::AllFour:
        result = resumeReason({units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter});
        break;
    case Watched::LoadFrameAndShear:
        result = resumeReason({units.loadFrame, units.shearDevice});
        break;
    case Watched::LoadFrameWithMissing:
        // The null entry keeps the missing drive in the list; leaving it out would make the load
        // frame at 0 the only witness and the answer lost.
        result = resumeReason({units.loadFrame, nullptr});
        break;
    case Watched::Nothing:
        result = resumeReason({});
        break;
    }
    QCOMPARE(result, reason);
}

QTEST_GUILESS_MAIN(TestResumeReason)
#include "tst_resumereason.moc"
