// The regulator that keeps a set stress rate, fed scan by scan by a specimen
// model: a spring of a given stiffness behind a gap, read with noise, scanned
// about once a second. It holds the start speed until the stress rises, then
// brings the rate to the set one without oscillating on the noise, by
// bounded steps and within the drive's limits; it holds its speed over a
// halt and while the stress stops rising.

#include "LoadingRateRegulator.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace Measurements;

namespace {

// A specimen on the drive: the stress rises by `kpaPerMm` a millimetre of
// travel past `gapMm`, up to `peakKpa`, and falls beyond it; readings carry
// a normal noise of `noiseKpa`. Scans come every second, give or take
// `jitterS`.
struct SpecimenModel
{
    double kpaPerMm;
    double noiseKpa = 0.0;
    double gapMm = 0.0;
    double jitterS = 0.0;
    double peakKpa = 1e12;

    std::mt19937 random{7};
    double seconds = 0.0;
    double travelMm = 0.0;

    double stress()
    {
        const double loaded = std::max(0.0, travelMm - gapMm) * kpaPerMm;
        const double stress = loaded <= peakKpa ? loaded : std::max(0.0, 2.0 * peakKpa - loaded);
        std::normal_distribution<double> noise(0.0, noiseKpa > 0.0 ? noiseKpa : 1e-12);
        return stress + noise(random);
    }
    // The drive runs at `speed` until the next scan.
    void advance(Speed speed)
    {
        std::uniform_real_distribution<double> jitter(-jitterS, jitterS);
        const double dt = 1.0 + (jitterS > 0.0 ? jitter(random) : 0.0);
        seconds += dt;
        travelMm += speed.toMillimetersPerSecond() * dt;
    }
};

struct Run
{
    std::vector<double> speeds;  // mm/min after each scan
    std::vector<double> stresses; // kPa at each scan, without noise
    std::vector<double> times;
};

Run drive(LoadingRateRegulator &regulator, SpecimenModel &specimen, int scans)
{
    Run run;
    for (int i = 0; i < scans; ++i) {
        specimen.advance(regulator.speed());
        const double clean = std::max(0.0, specimen.travelMm - specimen.gapMm) * specimen.kpaPerMm;
        regulator.onScan(specimen.seconds, specimen.stress());
        run.speeds.push_back(regulator.speed().toMillimetersPerMinute());
        run.stresses.push_back(clean);
        run.times.push_back(specimen.seconds);
    }
    return run;
}

LoadingRateRegulator::Limits limits(double lowestMmPerMin, double highestMmPerMin)
{
    return {Speed::fromMillimetersPerMinute(lowestMmPerMin), Speed::fromMillimetersPerMinute(highestMmPerMin)};
}

// A 38 mm specimen: 1134 mm².
constexpr double AreaMm2 = 1134.1;
double kpaPerMm(double newtonsPerMicrometre)
{
    return newtonsPerMicrometre * 1000.0 / AreaMm2 * 1000.0;
}

} // namespace

class TestLoadingRateRegulator : public QObject
{
    Q_OBJECT

private slots:
    void reachesTheRate_data();
    void reachesTheRate();
    void startSpeedHoldsUntilTheSpecimenAnswers();
    void limitedByTheDrive_data();
    void limitedByTheDrive();
    void holdsOverAHaltAndPastThePeak();
    void scansWithoutAReadingChangeNothing();
};

void TestLoadingRateRegulator::reachesTheRate_data()
{
    QTest::addColumn<double>("stiffness");  // N/µm on a 38 mm specimen
    QTest::addColumn<double>("rate");       // kPa/s set
    QTest::addColumn<double>("noise");      // kPa, one standard deviation
    QTest::addColumn<double>("jitter");     // s, of the scan interval
    QTest::newRow("stiff, 100 kPa/s, clean") << 20.0 << 100.0 << 0.0 << 0.0;
    QTest::newRow("stiff, 600 kPa/s, noisy") << 20.0 << 600.0 << 5.0 << 0.2;
    QTest::newRow("stiff, 100 kPa/s, noisy") << 20.0 << 100.0 << 5.0 << 0.2;
    QTest::newRow("soft, 100 kPa/s, noisy") << 1.0 << 100.0 << 5.0 << 0.2;
    QTest::newRow("soft, 600 kPa/s, noisy") << 1.0 << 600.0 << 5.0 << 0.2;
    QTest::newRow("soft, 600 kPa/s, very noisy") << 1.0 << 600.0 << 30.0 << 0.3;
}

// From 1.0 mm/min the rate is within 5 % of the set one after 25 scans and
// stays so; the speed's steps then stay small (no oscillation) and never
// exceed the bound of a step.
void TestLoadingRateRegulator::reachesTheRate()
{
    QFETCH(double, stiffness);
    QFETCH(double, rate);
    QFETCH(double, noise);
    QFETCH(double, jitter);
    SpecimenModel specimen{kpaPerMm(stiffness), noise, 0.0, jitter};
    LoadingRateRegulator regulator;
    regulator.start(Pressure::fromKilopascals(rate), Speed::fromMillimetersPerMinute(1.0), limits(0.01, 200.0));
    const Run run = drive(regulator, specimen, 60);
    double previous = 1.0;
    for (double speed : run.speeds) {
        QVERIFY2(speed <= previous * LoadingRateRegulator::MaxStepFactor * 1.000001
                     && speed >= previous / LoadingRateRegulator::MaxStepFactor / 1.000001,
                 qPrintable(QStringLiteral("%1 after %2 mm/min").arg(speed).arg(previous)));
        previous = speed;
    }
    const double wanted = rate / specimen.kpaPerMm * 60.0; // mm/min
    for (int i = 25; i < int(run.speeds.size()); ++i) {
        const double actual = (run.stresses[i] - run.stresses[i - 1]) / (run.times[i] - run.times[i - 1]);
        QVERIFY2(std::abs(actual - rate) <= 0.05 * rate,
                 qPrintable(QStringLiteral("scan %1: %2 kPa/s").arg(i).arg(actual)));
        QVERIFY2(std::abs(run.speeds[i] / run.speeds[i - 1] - 1.0) <= 0.03,
                 qPrintable(QStringLiteral("scan %1: %2 after %3 mm/min").arg(i).arg(run.speeds[i]).arg(run.speeds[i - 1])));
        QVERIFY2(std::abs(run.speeds[i] - wanted) <= 0.05 * wanted, qPrintable(QString::number(run.speeds[i])));
    }
    QVERIFY(std::abs(regulator.measuredRateKpaPerSecond() - rate) <= 0.1 * rate);
}

// A platen 0.5 mm from the specimen: the start speed holds across the gap
// and until the stress has risen measurably, then the regulation begins.
void TestLoadingRateRegulator::startSpeedHoldsUntilTheSpecimenAnswers()
{
    SpecimenModel specimen{kpaPerMm(20.0), 3.0, 0.5};
    LoadingRateRegulator regulator;
    regulator.start(Pressure::fromKilopascals(100.0), Speed::fromMillimetersPerMinute(1.0), limits(0.01, 200.0));
    // 1 mm/min: 30 s across the gap.
    const Run run = drive(regulator, specimen, 60);
    int firstChange = -1;
    for (int i = 0; i < int(run.speeds.size()); ++i) {
        if (run.speeds[i] != 1.0) {
            firstChange = i;
            break;
        }
    }
    QVERIFY2(firstChange > 30, qPrintable(QString::number(firstChange)));
    QVERIFY(run.stresses[firstChange - 1] >= LoadingRateRegulator::ResponseKpa);
    QVERIFY(regulator.isResponding());
    QVERIFY(run.speeds.back() < 1.0); // 100 kPa/s on this specimen wants about 0.34 mm/min
}

void TestLoadingRateRegulator::limitedByTheDrive_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("expected"); // mm/min at the end
    // 600 kPa/s on the soft specimen wants 40.8 mm/min.
    QTest::newRow("highest speed") << 600.0 << 0.01 << 20.0 << 1.0 << 20.0;
    // 100 kPa/s on it wants 6.8 mm/min.
    QTest::newRow("lowest speed") << 100.0 << 10.0 << 60.0 << 30.0 << 10.0;
    QTest::newRow("start above the highest") << 100.0 << 0.01 << 5.0 << 8.0 << 5.0;
}

void TestLoadingRateRegulator::limitedByTheDrive()
{
    QFETCH(double, rate);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    QFETCH(double, start);
    QFETCH(double, expected);
    SpecimenModel specimen{kpaPerMm(1.0), 2.0};
    LoadingRateRegulator regulator;
    regulator.start(Pressure::fromKilopascals(rate), Speed::fromMillimetersPerMinute(start), limits(lowest, highest));
    QVERIFY(regulator.speed().toMillimetersPerMinute() <= highest);
    const Run run = drive(regulator, specimen, 40);
    for (double speed : run.speeds)
        QVERIFY2(speed >= lowest - 1e-9 && speed <= highest + 1e-9, qPrintable(QString::number(speed)));
    QCOMPARE(run.speeds.back(), expected);
}

// A halt (the frame stopped by the cell-pressure limit) leaves the speed;
// the window begins again after it. A specimen past its peak, whose stress
// falls, does not drive the frame ever faster.
void TestLoadingRateRegulator::holdsOverAHaltAndPastThePeak()
{
    SpecimenModel specimen{kpaPerMm(20.0), 3.0};
    LoadingRateRegulator regulator;
    regulator.start(Pressure::fromKilopascals(300.0), Speed::fromMillimetersPerMinute(1.0), limits(0.01, 200.0));
    drive(regulator, specimen, 30);
    const double reached = regulator.speed().toMillimetersPerMinute();
    // Halted for five scans: the travel stands, the regulator is told so.
    for (int i = 0; i < 5; ++i) {
        specimen.advance(Speed());
        regulator.interrupt();
        regulator.onScan(specimen.seconds, specimen.stress());
        QCOMPARE(regulator.speed().toMillimetersPerMinute(), reached);
    }
    const Run after = drive(regulator, specimen, 10);
    for (double speed : after.speeds)
        QVERIFY2(std::abs(speed / reached - 1.0) < 0.05, qPrintable(QString::number(speed)));

    // The peak 20 kPa above the present stress: the stress falls after it.
    // The rate dropping toward the peak speeds the frame up by a bounded
    // step or two; once the window sees the fall, the speed holds.
    specimen.peakKpa = after.stresses.back() + 20.0;
    const Run past = drive(regulator, specimen, 20);
    const double held = past.speeds.back();
    QVERIFY2(held <= reached * std::pow(LoadingRateRegulator::MaxStepFactor, 2) * 1.05, qPrintable(QString::number(held)));
    for (int i = 10; i < int(past.speeds.size()); ++i)
        QCOMPARE(past.speeds[i], held);
}

void TestLoadingRateRegulator::scansWithoutAReadingChangeNothing()
{
    SpecimenModel specimen{kpaPerMm(1.0)};
    LoadingRateRegulator regulator;
    regulator.start(Pressure::fromKilopascals(600.0), Speed::fromMillimetersPerMinute(1.0), limits(0.01, 60.0));
    drive(regulator, specimen, 5);
    const double speed = regulator.speed().toMillimetersPerMinute();
    regulator.onScan(specimen.seconds + 1.0, std::nan(""));
    regulator.onScan(specimen.seconds, 1e6); // not later than the last scan
    regulator.onScan(std::nan(""), 1e6);
    QCOMPARE(regulator.speed().toMillimetersPerMinute(), speed);
}

QTEST_GUILESS_MAIN(TestLoadingRateRegulator)
#include "tst_loadingrateregulator.moc"
