// The accuracy of the consolidation processing on lab test schedules:
// Terzaghi curves (tools/consoracle) fed through the processor point by point
// as a running compression test feeds it, three loading steps per curve on
// one series with a new step at each, read as a lab logger reads (every 2 s
// up to 2 min, 10 s up to 30 min, a minute up to 6 h, 5 min after, whole
// seconds, a reading at the load instant). Families: c 0.001, 0.01, 0.1 and
// 1 cm²/min (drained at both ends), H0 20 and 25 mm, an immediate
// settlement of 0, 5 and 20 % of the primary one, secondary compression
// Calpha 0, 0.002 and 0.01 from Tv = 1, steps of max(24 h, 20·t90), noise 0,
// 1 and 5 µm; besides, steps that end at 3 to 2000·t90, one outlying
// reading, and specimen heights that are no heights; and shapes a
// laboratory produces: a load ramped linearly over 10, 60 and 300 s (the
// loading reporting the load reached), the computer's clock set back and
// forward by an hour at 0.3, 1 and 3·t90 (the readings stamped by the test
// clock), creep during the primary stage (secondary compression from Tv 0.3,
// reported without a target) and a start that is not ideal (a fast initial
// component of 5 to 15 % with a time constant of 5 to 60 s, readings every
// second for the first 10 min; and an 18-mm specimen's increment logged every
// second for 170 s, then every minute, after 30 min every hour, for 23 h);
// secondary compression strong enough that the late line rises at 0.2 to
// 0.5 of the steep one's slope, and so strong that the lines are nearly
// parallel, on Terzaghi curves and on a real increment's shape; and the
// program killed and resumed inside a step, once or twice, and before a
// ramped step (each against the same step uninterrupted).
//
// Prints, per method and family, the median error and the 90th percentile
// of the absolute error of t90, t50, Cv and Calpha against the exact values
// (Cv in the calculation's full-height convention, 4·c) with the targets,
// and the counts of what must never happen; the logarithmic t100 of a step
// read with noise against the same step's without it. Exits with 1 when a
// target is missed.
//
// consaccuracy [--quick] [--verbose]
//   --quick: without the noise of 5 µm and with fewer of the shapes;
//   --verbose: every step's results

#include "ConsOracle.h"
#include "ConsProcPluginInstance.h"
#include "ConsolidationProcessor.h"
#include "ExperimentData.h"
#include "Specimen.h"
#include "TestClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double Delta = 0.02; // primary consolidation of each step
bool verbose = false;

struct Curve
{
    double c = 0.01;        // cm²/min, drained at both ends
    double heightMm = 20.0; // H0
    double immediate = 0.0; // share of the primary consolidation
    double calpha = 0.0;
    double noiseUm = 0.0;
    double endFactor = 0.0; // 0: max(24 h, 20·t90)
    int steps = 3;
    unsigned seed = 1;
    int outlierStep = -1;     // a reading 1 mm high in this step
    double outlierAtT90 = 0;  // at this multiple of the step's t90
    double rampSeconds = 0;   // the load rises linearly over this time
    double secondaryFromTv = 1.0; // secondary compression sets in at this Tv
    int clockJumpSeconds = 0; // the computer's clock moved by this much
    double clockAtT90 = 0;    // at this multiple of the step's t90
    double fastShare = 0;     // a fast initial component, a share of the primary one
    double fastTauSeconds = 0;
    // A slow part of the primary consolidation: its share and its t90 in
    // times the step's.
    double slowShare = 0;
    double slowFactor = 1;
    // Readings as a lab logger reads; Dense: every second for the first
    // 10 min; Increment: every second for the first 170 s, then a minute,
    // after 30 min an hour.
    ConsOracle::Schedule schedule = ConsOracle::Schedule::Logger;
    // The program killed and resumed in step `cutStep` at these multiples of
    // its t90, away for a tenth of t90 (a minute at most) each time: a new
    // processor on a new series, given the test's rows before the cut, the
    // step's start and the moment its load was reached, as a resumed panel
    // gives them.
    std::vector<double> cutsAtT90;
    int cutStep = 0;
};

struct StepResult
{
    int readings = 0;
    double noiseUm = 0;
    double trueT90 = 0, trueT50 = 0, trueCv = 0, calpha = 0;
    // The whole primary part's t50 (a slow part included).
    double primaryT50 = 0;
    // The exact logarithmic t100 of a Terzaghi curve with a strong secondary
    // compression (0: not set), see strongSecondary().
    double trueT100 = 0;
    // Square-root method (published by the processor after the last reading)
    bool t90Valid = false, t50Valid = false, cvValid = false;
    double t90 = 0, t50 = 0, cv = 0;
    // Logarithmic method (recalculated after the last reading)
    bool logT50Valid = false, logCvValid = false, calphaValid = false, logT100Valid = false;
    double logT50 = 0, logCv = 0, logCalpha = 0, logT100 = 0;
    // The late line's slope over the steep one's (NaN: no such lines).
    double slopeRatio = NAN;
    double lastTime = 0;
    // What must never happen
    double firstLine = -1;         // step time of the first lineT100Plotted(true)
    double firstValid = -1;        // step time of the first valid sqrt t t90
    double ramp = 0;               // minutes
    double fastTau = 0;            // minutes
    bool earlyResult = false;      // a valid time within the first five readings
    bool logT100BeyondData = false;
    bool logT100BeforeEnd = false; // a valid log t100 at half of t90
    // The logarithmic t100 of the same step read without noise (a step
    // without noise is its own).
    bool plainT100Valid = false;
    double plainT100 = 0;
};

// The noisy step's t100 is judged against the same curve's without noise.
void readWithoutNoise(StepResult &noisy, const StepResult &plain)
{
    noisy.plainT100Valid = plain.logT100Valid;
    noisy.plainT100 = plain.logT100;
}

// The coefficient (cm²/min, drained at both ends) that gives a specimen of
// hCm the t90 of `minutes`.
double coefficientFor(double hCm, double minutes)
{
    return 0.848 * (hCm / 2) * (hCm / 2) / minutes;
}

// One step of a curve of H0 20 mm.
Curve oneStep(double c, double calpha, double immediate)
{
    Curve curve;
    curve.c = c;
    curve.calpha = calpha;
    curve.immediate = immediate;
    curve.steps = 1;
    return curve;
}

double trueT90(double hCm, double c)
{
    return 0.848 * (hCm / 2) * (hCm / 2) / c;
}

QDateTime base()
{
    return QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
}

// One curve through a processor: its steps one after another on one series.
std::vector<StepResult> runCurve(const Curve &curve)
{
    std::vector<StepResult> results;
    Specimen specimen;
    specimen.setHeight(Measurements::Length::fromMillimeters(curve.heightMm));
    specimen.setDiameter(Measurements::Length::fromMillimeters(71.4));
    // A run of the program: its processor and the series it records; a
    // resume starts another.
    std::unique_ptr<ConsolidationProcessor> processor;
    std::unique_ptr<ExperimentData> series;
    ConsProcInstanceInterface *instance = nullptr;
    auto run = [&] {
        processor.reset();
        series = std::make_unique<ExperimentData>();
        processor = std::make_unique<ConsolidationProcessor>(&specimen);
        processor->createWidget(nullptr);
        processor->setExperimentData(series.get());
        instance = processor->instance();
    };
    run();
    // The test's rows so far (minutes since its start, values), as its data
    // file holds them.
    QVector<double> rowMinutes, rowValues;

    double eps0 = 0;
    qint64 start = 0;
    for (int k = 0; k < curve.steps; ++k) {
        const double hCm = curve.heightMm / 10 * (1 - eps0);
        ConsOracle::Step step;
        step.cv = 4 * curve.c;
        step.h = hCm;
        step.eps0 = eps0;
        step.delta = Delta;
        step.epsI = curve.immediate * Delta;
        step.calpha = curve.calpha;
        step.tpFactor = curve.secondaryFromTv / 0.848;
        step.rampMinutes = curve.rampSeconds / 60;
        step.fastShare = curve.fastShare;
        step.fastTau = curve.fastTauSeconds / 60;
        step.slowShare = curve.slowShare;
        step.slowFactor = curve.slowFactor;
        const double t90 = step.t90();
        step.endFactor = curve.endFactor > 0 ? curve.endFactor : std::max(20.0, 1440.0 / t90);
        step.zeroPoint = true;
        step.noise = curve.noiseUm * 1e-3 / curve.heightMm;
        step.seed = curve.seed * 7 + unsigned(k);
        step.schedule = curve.schedule;
        QVector<ConsOracle::Point> points = ConsOracle::generate(step);
        if (k == curve.outlierStep) {
            const double at = curve.outlierAtT90 * t90;
            for (ConsOracle::Point &p : points)
                if (p.tMin >= at) {
                    p.eps += 1.0 / curve.heightMm;
                    break;
                }
        }

        StepResult r;
        r.readings = points.size();
        r.noiseUm = curve.noiseUm;
        r.trueT90 = t90;
        r.trueT50 = 0.197 * (hCm / 2) * (hCm / 2) / curve.c;
        r.primaryT50 = step.primaryT50();
        r.trueCv = 4 * curve.c;
        r.calpha = curve.calpha;
        r.lastTime = points.last().tMin;
        r.ramp = step.rampMinutes;
        r.fastTau = step.fastTau;
        processor->clearData();
        double now = 0;
        int index = 0;
        auto noteLine = [&](bool flag) {
            if (flag && r.firstLine < 0)
                r.firstLine = now;
            return flag;
        };
        auto connection = QObject::connect(processor.get(), &ConsolidationProcessor::lineT100Plotted, noteLine);
        std::vector<double> cuts = k == curve.cutStep ? curve.cutsAtT90 : std::vector<double>{};
        const double outage = std::min(1.0, 0.1 * t90);
        double away = -1; // the resumed run's first reading, minutes of the step
        double loadReachedAt = NAN;
        const double fifth = points.size() > 4 ? points[4].tMin : 0;
        bool logChecked = false, reached = !(step.rampMinutes > 0);
        if (reached)
            loadReachedAt = 0;
        // The readings are stamped as a running test stamps them, by the
        // test clock, with the computer's clock moved where the curve asks.
        qint64 steadyMs = 0;
        bool moved = false;
        TestClock::setSources(
            [&] { return base().addMSecs(steadyMs + (moved ? qint64(curve.clockJumpSeconds) * 1000 : 0)); },
            [&] { return steadyMs; });
        for (const ConsOracle::Point &p : points) {
            now = p.tMin;
            if (p.tMin < away)
                continue; // the program is away
            steadyMs = (start + p.seconds) * 1000;
            moved = curve.clockJumpSeconds != 0 && p.tMin >= curve.clockAtT90 * t90;
            if (!cuts.empty() && p.tMin >= cuts.front() * t90) {
                // Killed at the cut; the program starts again once the
                // outage is over, at the first reading after it.
                away = cuts.front() * t90 + outage;
                cuts.erase(cuts.begin());
                if (p.tMin < away)
                    continue;
                QObject::disconnect(connection);
                run();
                connection = QObject::connect(processor.get(), &ConsolidationProcessor::lineT100Plotted, noteLine);
                processor->resumeAt((start + p.seconds) / 60.0, start / 60.0,
                                    LoadArrival::instant(std::isfinite(loadReachedAt) ? (start / 60.0 + loadReachedAt)
                                                                                      : NAN));
                processor->takeStepRows(rowMinutes, rowValues);
                processor->clearData();
            }
            series->addPoint(p.eps, TestClock::now());
            rowMinutes << (start + p.seconds) / 60.0;
            rowValues << p.eps;
            // The loading reports its load reached as the frame locks on it.
            if (!reached && p.tMin >= step.rampMinutes) {
                reached = true;
                loadReachedAt = p.tMin;
                processor->loadReached();
            }
            ++index;
            const Meth1Results m1 = instance->method1Results();
            if (m1.t90Valid && r.firstValid < 0)
                r.firstValid = p.tMin;
            if ((m1.t90Valid && m1.t90 <= fifth) || (m1.t50Valid && m1.t50 <= fifth)
                || (m1.t100Valid && m1.t100 <= fifth))
                r.earlyResult = true;
            // At half the true t90, whatever the number of readings by then:
            // a fast curve read every 2 s has its fortieth reading well after
            // its 100 % point, where a valid t100 is no fault.
            if (!logChecked && p.tMin >= 0.5 * t90) {
                logChecked = true;
                Meth2Results m2;
                instance->recalcMethod2(&m2);
                r.logT100BeforeEnd = m2.t100Valid;
                if (verbose && m2.t100Valid)
                    std::printf("log t100 %.4g valid at %.4g (t90 %.4g)\n", m2.t100, p.tMin, t90);
            }
        }
        QObject::disconnect(connection);
        TestClock::setSources({}, {});
        if (verbose) {
            const InternalCalcData &d = static_cast<ConsProcPluginInstance *>(instance)->calc().internalData();
            std::printf("AB %d..%d (t %.4g..%.4g) ka %.4g kb %.4g; C1 %d..%d C2 %d..%d\n", d.Meth1ABLineP0_Idx,
                        d.Meth1ABLineP1_Idx, d.Meth1ABLineP0_X * d.Meth1ABLineP0_X,
                        d.Meth1ABLineP1_X * d.Meth1ABLineP1_X, d.Meth1ABLineCoefKa, d.Meth1ABLineCoefKb,
                        d.Meth2C1LineP0_Idx, d.Meth2C1LineP1_Idx, d.Meth2C2LineP0_Idx, d.Meth2C2LineP1_Idx);
        }
        const Meth1Results m1 = instance->method1Results();
        r.t90Valid = m1.t90Valid;
        r.t90 = m1.t90;
        r.t50Valid = m1.t50Valid;
        r.t50 = m1.t50;
        r.cvValid = m1.CvValid;
        r.cv = m1.Cv;
        Meth2Results m2;
        instance->recalcMethod2(&m2);
        r.logT50Valid = m2.t50Valid;
        r.logT50 = m2.t50;
        r.logCvValid = m2.CvValid;
        r.logCv = m2.Cv;
        r.calphaValid = m2.CalphaValid;
        r.logCalpha = m2.Calpha;
        r.logT100Valid = m2.t100Valid;
        r.logT100 = m2.t100;
        r.logT100BeyondData = m2.t100Valid && !(m2.t100 <= r.lastTime);
        {
            const InternalCalcData &d = static_cast<ConsProcPluginInstance *>(instance)->calc().internalData();
            if (d.Meth2C1LineCoefValid && d.Meth2C2LineCoefValid && d.Meth2C1LineCoefKa > 0)
                r.slopeRatio = d.Meth2C2LineCoefKa / d.Meth2C1LineCoefKa;
        }
        if (curve.noiseUm == 0)
            readWithoutNoise(r, r);
        if (verbose) {
            const ConsProcCalc &calc = static_cast<ConsProcPluginInstance *>(instance)->calc();
            const InternalCalcData &d = calc.internalData();
            double t100Spread = 0, t50Spread = 0;
            calc.meth2Spread(t100Spread, t50Spread);
            auto t = [&](int i) { return i >= 0 && i < calc.size() ? calc.timeMin()[i] : -1.0; };
            std::printf("C1 %.4g..%.4g %s ka %.4g kb %.4g; C2 %.4g..%.4g %s ka %.4g kb %.4g; d0 %s%.4g e100 %.4g "
                        "[%.4g %.4g] t100 %.4g; spread t100 %.3g t50 %.3g\n",
                        t(d.Meth2C1LineP0_Idx), t(d.Meth2C1LineP1_Idx), d.Meth2C1LineCoefValid ? "" : "!",
                        d.Meth2C1LineCoefKa, d.Meth2C1LineCoefKb, t(d.Meth2C2LineP0_Idx), t(d.Meth2C2LineP1_Idx),
                        d.Meth2C2LineCoefValid ? "" : "!", d.Meth2C2LineCoefKa, d.Meth2C2LineCoefKb,
                        d.Meth2D0Valid ? "" : "!", d.Meth2D0, d.Meth2Epsylon100, d.MinEpsylon, d.MaxEpsylon,
                        d.Meth2TimeMin100, t100Spread, t50Spread);
        }
        if ((m2.t100Valid && m2.t100 <= fifth) || (m2.t50Valid && m2.t50 <= fifth))
            r.earlyResult = true;
        if (verbose)
            std::printf("c %g H %g imm %g Ca %g noise %g end %g step %d n %d | t90 %s%.4g/%.4g t50 %s%.4g/%.4g "
                        "line %.3g | log t50 %s%.4g t100 %s%.4g Ca %s%.4g\n",
                        curve.c, curve.heightMm, curve.immediate, curve.calpha, curve.noiseUm, curve.endFactor, k + 1,
                        r.readings, r.t90Valid ? "" : "!", r.t90, r.trueT90, r.t50Valid ? "" : "!", r.t50,
                        r.trueT50, r.firstLine / r.trueT90, r.logT50Valid ? "" : "!", r.logT50,
                        r.logT100Valid ? "" : "!", r.logT100, r.calphaValid ? "" : "!", r.logCalpha);
        results.push_back(r);

        eps0 = step.eps(points.last().tMin);
        start += points.last().seconds;
    }
    return results;
}

// ---- Statistics ------------------------------------------------------------

struct Errors
{
    std::vector<double> values;
    int missing = 0;

    void add(bool valid, double value, double truth)
    {
        if (valid && std::isfinite(value) && truth != 0)
            values.push_back(value / truth - 1);
        else
            ++missing;
    }
    double median() const
    {
        if (values.empty())
            return NAN;
        std::vector<double> v = values;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }
    double p90() const
    {
        if (values.empty())
            return NAN;
        std::vector<double> v;
        for (double e : values)
            v.push_back(std::fabs(e));
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(std::ceil(0.9 * v.size())) - 1)];
    }
    double worst() const
    {
        double w = 0;
        for (double e : values)
            w = std::max(w, std::fabs(e));
        return values.empty() ? NAN : w;
    }
};

struct Family
{
    std::string name;
    std::vector<StepResult> steps;
};

std::string cell(const Errors &e)
{
    char text[64];
    if (e.values.empty())
        std::snprintf(text, sizeof text, "%17s", "-");
    else
        std::snprintf(text, sizeof text, "%+6.1f %5.1f %s", 100 * e.median(), 100 * e.p90(),
                      e.missing ? ("(" + std::to_string(e.missing) + ")").c_str() : "");
    return text;
}

// Secondary compression strong enough that the late line rises at 0.2
// to 0.5 of the steep one's slope: Terzaghi curves (H0 20 mm, the
// logger's schedule, an immediate settlement of 5 %, Calpha from the
// steepest slope of the curve over log t, 0.686 of the primary
// consolidation per tenfold) and the real increment's shape with 0.04 to
// 0.09 mm per tenfold; and so strong that the lines are nearly parallel
// (0.6 to 0.85 on the Terzaghi curves, 0.12 and 0.15 mm per tenfold on the
// real shape); without and with a noise of 1 um.
//
// The truth of a Terzaghi curve: t50 where U reaches 50 % (Tv 0.197); t100
// where the tangent at the primary curve's steepest point over log t (Tv
// 4/pi^2 = 0.405, U 70.1 %, slope 0.687 per tenfold) reaches U = 100 %, Tv
// 4e/pi^2 = 1.101, the construction on the primary curve alone. Secondary
// compression from Tv 1 rising at r times the steep slope lifts the exact
// lines' meeting point to Tv 10^(0.0418/(1 - r)) and the 50 % level with
// it: t100 +2.4 % and t50 +1.5 % at r = 0.2, +10 % and +5.9 % at r = 0.5,
// +25 % and +14 % at r = 0.7, with no scatter at all; the targets allow 15 %.
void strongSecondary(std::vector<Family> &shapes, std::vector<StepResult> &strongTerzaghi,
                     std::vector<StepResult> &strongReal, std::vector<StepResult> &parallelTerzaghi,
                     std::vector<StepResult> &parallelReal)
{
    auto terzaghi = [](const char *name, std::initializer_list<double> ratios, unsigned seed,
                       std::vector<StepResult> &steps) {
        Family f{name, {}};
        const size_t perNoise = ratios.size() * 3;
        for (double noise : {0.0, 1.0})
            for (double ratio : ratios)
                for (double c : {0.01, 0.1, 1.0}) {
                    Curve curve = oneStep(c, ratio * 0.686 * Delta, 0.05);
                    curve.noiseUm = noise;
                    curve.seed = seed++;
                    StepResult r = runCurve(curve).front();
                    r.trueT100 = 1.101 / 0.848 * r.trueT90;
                    // The same step without noise came before.
                    if (noise > 0)
                        readWithoutNoise(r, steps[steps.size() - perNoise]);
                    steps.push_back(r);
                    f.steps.push_back(r);
                }
        return f;
    };
    auto real = [](const char *name, std::initializer_list<double> mms, std::vector<StepResult> &steps) {
        Family f{name, {}};
        for (double noise : {0.0, 1.0})
            for (double mm : mms) {
                Curve curve = oneStep(coefficientFor(1.8, 5.0), mm / 18.0, 0.0);
                curve.heightMm = 18.0;
                curve.slowShare = 0.25;
                curve.slowFactor = 10.0;
                curve.endFactor = 23 * 60 / 5.0;
                curve.noiseUm = noise;
                curve.seed = unsigned(100 * mm) + 7;
                curve.schedule = ConsOracle::Schedule::Increment;
                StepResult r = runCurve(curve).front();
                // t50 against the exact one of the whole primary part.
                r.trueT50 = r.primaryT50;
                if (noise > 0)
                    readWithoutNoise(r, steps[steps.size() - mms.size()]);
                steps.push_back(r);
                f.steps.push_back(r);
            }
        return f;
    };
    shapes.push_back(terzaghi("strong secondary", {0.2, 0.3, 0.4, 0.5}, 500, strongTerzaghi));
    shapes.push_back(real("real, strong sec.", {0.04, 0.05, 0.06, 0.08, 0.09}, strongReal));
    shapes.push_back(terzaghi("parallel secondary", {0.6, 0.7, 0.85}, 540, parallelTerzaghi));
    shapes.push_back(real("real, parallel", {0.12, 0.15}, parallelReal));
}

bool allMet = true;

void target(bool met, const char *format, double figure, double bound, const std::string &family)
{
    std::printf("  %-4s ", met ? "ok" : "MISS");
    std::printf(format, figure, bound);
    std::printf("  [%s]\n", family.c_str());
    allMet = allMet && met;
}

} // namespace

int main(int argc, char **argv)
{
    // The processor builds its (never shown) widgets: no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        verbose = verbose || std::strcmp(argv[i], "--verbose") == 0;
    }
    QElapsedTimer clock;
    clock.start();

    const double cs[] = {0.001, 0.01, 0.1, 1.0};
    const double heights[] = {20.0, 25.0};
    const double immediates[] = {0.0, 0.05, 0.2};
    const double calphas[] = {0.0, 0.002, 0.01};
    std::vector<double> noises = {0.0, 1.0, 5.0};
    if (quick)
        noises.pop_back();


    // The grid: every curve, grouped afterwards.
    struct Run
    {
        Curve curve;
        std::vector<StepResult> steps;
    };
    std::vector<Run> grid;
    unsigned seed = 1;
    for (double noise : noises)
        for (double c : cs)
            for (double h : heights)
                for (double imm : immediates)
                    for (double ca : calphas) {
                        Curve curve;
                        curve.c = c;
                        curve.heightMm = h;
                        curve.immediate = imm;
                        curve.calpha = ca;
                        curve.noiseUm = noise;
                        curve.seed = seed++;
                        grid.push_back({curve, runCurve(curve)});
                    }
    // Each noisy curve against the same curve without noise (the grid
    // starts with those).
    for (Run &run : grid)
        if (run.curve.noiseUm > 0)
            for (const Run &plain : grid)
                if (plain.curve.noiseUm == 0 && plain.curve.c == run.curve.c
                    && plain.curve.heightMm == run.curve.heightMm && plain.curve.immediate == run.curve.immediate
                    && plain.curve.calpha == run.curve.calpha)
                    for (size_t k = 0; k < run.steps.size() && k < plain.steps.size(); ++k)
                        readWithoutNoise(run.steps[k], plain.steps[k]);

    auto family = [&](const std::string &name, const std::function<bool(const Curve &, int)> &in) {
        Family f{name, {}};
        for (const Run &run : grid)
            for (size_t k = 0; k < run.steps.size(); ++k)
                if (in(run.curve, int(k)))
                    f.steps.push_back(run.steps[k]);
        return f;
    };
    std::vector<Family> families;
    for (double c : cs)
        families.push_back(family("c " + QString::number(c).toStdString(),
                                  [c](const Curve &v, int) { return v.noiseUm == 0 && v.c == c; }));
    for (double imm : immediates)
        families.push_back(family("immediate " + QString::number(100 * imm).toStdString() + " %",
                                  [imm](const Curve &v, int) { return v.noiseUm == 0 && v.immediate == imm; }));
    for (double ca : calphas)
        families.push_back(family("Calpha " + QString::number(ca).toStdString(),
                                  [ca](const Curve &v, int) { return v.noiseUm == 0 && v.calpha == ca; }));
    for (int k = 0; k < 3; ++k)
        families.push_back(family("step " + std::to_string(k + 1),
                                  [k](const Curve &v, int s) { return v.noiseUm == 0 && s == k; }));
    for (double h : heights)
        families.push_back(family("H0 " + QString::number(h).toStdString() + " mm",
                                  [h](const Curve &v, int) { return v.noiseUm == 0 && v.heightMm == h; }));
    for (double noise : noises)
        if (noise > 0)
            families.push_back(family("noise " + QString::number(noise).toStdString() + " um",
                                      [noise](const Curve &v, int) { return v.noiseUm == noise; }));

    // Step lengths: one step each, ending at 3 to 2000·t90.
    const double lengths[] = {3, 20, 200, 2000};
    std::map<double, std::vector<StepResult>> byLength;
    for (double length : lengths)
        for (double c : {0.01, 0.1, 1.0})
            for (double ca : calphas)
                for (double imm : {0.0, 0.2}) {
                    Curve curve;
                    curve.c = c;
                    curve.calpha = ca;
                    curve.immediate = imm;
                    curve.endFactor = length;
                    curve.steps = 1;
                    // Long steps of slow curves take long to feed; the shape is the same.
                    if (length * trueT90(2.0, c) > 60 * 24 * 60)
                        continue;
                    const auto r = runCurve(curve);
                    byLength[length].push_back(r.front());
                }
    for (double length : lengths) {
        Family f{"ends at " + QString::number(length).toStdString() + " t90", byLength[length]};
        families.push_back(f);
    }

    // Shapes a laboratory produces, one step each (H0 20 mm): a load ramped
    // linearly over 10, 60 and 300 s; the computer's clock set back and
    // forward by an hour at 0.3, 1 and 3·t90; creep during the primary stage;
    // a start that is not ideal. Their targets are their own.
    const double rampCs[] = {0.001, 0.01, 0.1, 1.0};
    struct RampRun
    {
        double ramp;
        StepResult step;
    };
    std::vector<RampRun> ramps;
    std::vector<Family> shapes;
    for (double ramp : {10.0, 60.0, 300.0}) {
        Family f{"ramp " + QString::number(ramp).toStdString() + " s", {}};
        for (double c : rampCs)
            for (double imm : {0.0, 0.2}) {
                Curve curve = oneStep(c, 0.002, imm);
                curve.rampSeconds = ramp;
                if (quick && c == 0.001 && ramp != 300)
                    continue;
                const StepResult r = runCurve(curve).front();
                ramps.push_back({ramp, r});
                f.steps.push_back(r);
            }
        shapes.push_back(f);
    }
    // Clock changes: each step against the same step undisturbed.
    struct ClockRun
    {
        std::string name;
        StepResult plain, moved;
    };
    std::vector<ClockRun> clocks;
    {
        Family back{"clock set back", {}}, forward{"clock set forward", {}};
        for (double c : {0.01, 0.1, 1.0}) {
            Curve curve = oneStep(c, 0.002, 0.05);
            const StepResult plain = runCurve(curve).front();
            for (double at : {0.3, 1.0, 3.0})
                for (int jump : {-3600, 3600}) {
                    if (quick && at != 1.0)
                        continue;
                    curve.clockJumpSeconds = jump;
                    curve.clockAtT90 = at;
                    const StepResult moved = runCurve(curve).front();
                    clocks.push_back({"c " + QString::number(c).toStdString() + " at " +
                                          QString::number(at).toStdString() + " t90",
                                      plain, moved});
                    (jump < 0 ? back : forward).steps.push_back(moved);
                }
        }
        shapes.push_back(back);
        shapes.push_back(forward);
    }
    // Creep during the primary stage: secondary compression from Tv 0.3.
    {
        Family f{"creep from Tv 0.3", {}};
        for (double c : cs)
            for (double ca : {0.002, 0.01}) {
                Curve curve = oneStep(c, ca, 0.0);
                curve.secondaryFromTv = 0.3;
                if (quick && c == 0.001)
                    continue;
                f.steps.push_back(runCurve(curve).front());
            }
        shapes.push_back(f);
    }
    // A start that is not ideal: a fast initial component of 5 to 15 % of
    // the primary settlement with a time constant of 5 to 60 s, readings
    // every second for the first 10 min.
    std::vector<StepResult> fastStarts;
    {
        Family f{"fast start", {}};
        for (double c : {0.01, 0.1})
            for (double share : {0.05, 0.15})
                for (double tau : {5.0, 20.0, 60.0}) {
                    Curve curve = oneStep(c, 0.002, 0.05);
                    curve.fastShare = share;
                    curve.fastTauSeconds = tau;
                    curve.schedule = ConsOracle::Schedule::Dense;
                    if (quick && tau == 20.0)
                        continue;
                    f.steps.push_back(runCurve(curve).front());
                }
        // An oedometer increment as it is often logged (an 18-mm specimen,
        // every second for the first 170 s, then a minute, after 30 min an
        // hour; 23 h).
        for (double c : {0.03, 0.126})
            for (double share : {0.05, 0.15})
                for (double tau : {5.0, 20.0, 60.0}) {
                    Curve curve = oneStep(c, 0.002, 0.05);
                    curve.heightMm = 18.0;
                    curve.endFactor = 23 * 60 / trueT90(1.8, c);
                    curve.fastShare = share;
                    curve.fastTauSeconds = tau;
                    curve.schedule = ConsOracle::Schedule::Increment;
                    if (quick && tau == 20.0)
                        continue;
                    f.steps.push_back(runCurve(curve).front());
                }
        fastStarts = f.steps;
        shapes.push_back(f);
    }
    // Increments as they are logged (an 18-mm specimen, every second for the
    // first 170 s, then a minute, after 30 min an hour; 23 h), t90 in each
    // part of the schedule, without and with a noise of 1 um.
    struct LoggedRun
    {
        std::string part;
        double noise;
        StepResult step;
    };
    std::vector<LoggedRun> logged;
    {
        const std::pair<const char *, std::vector<double>> parts[] = {
            {"sec", {1.5, 2.5}}, {"min", {5.0, 20.0}}, {"hour", {60.0, 120.0}}};
        size_t perNoise = 0;
        for (const auto &part : parts)
            perNoise += 2 * part.second.size();
        for (double noise : {0.0, 1.0})
            for (const auto &part : parts) {
                Family f{std::string("logged ") + part.first + ", " + QString::number(noise).toStdString() + " um",
                         {}};
                for (double t90 : part.second)
                    for (double imm : {0.0, 0.05}) {
                        Curve curve = oneStep(coefficientFor(1.8, t90), 0.002, imm);
                        curve.heightMm = 18.0;
                        curve.endFactor = 23 * 60 / t90;
                        curve.noiseUm = noise;
                        curve.seed = unsigned(1000 * t90 + 10 * noise + 100 * imm);
                        curve.schedule = ConsOracle::Schedule::Increment;
                        StepResult r = runCurve(curve).front();
                        // The same increment without noise came before.
                        if (noise > 0)
                            readWithoutNoise(r, logged[logged.size() - perNoise].step);
                        logged.push_back({part.first, noise, r});
                        f.steps.push_back(r);
                    }
                shapes.push_back(f);
            }
    }
    // A load ramped linearly over 10, 60 and 300 s onto curves whose t90 is
    // 2 to 100 ramps, with an immediate settlement of 0 and 20 %.
    std::vector<StepResult> rampedSteps;
    for (double ramp : {10.0, 60.0, 300.0}) {
        Family f{"ramped " + QString::number(ramp).toStdString() + " s", {}};
        for (double ramps : {2.0, 5.0, 10.0, 30.0, 100.0})
            for (double imm : {0.0, 0.2}) {
                if (quick && ramp == 300 && ramps == 100)
                    continue;
                Curve curve = oneStep(coefficientFor(2.0, ramps * ramp / 60), 0.002, imm);
                curve.rampSeconds = ramp;
                const StepResult r = runCurve(curve).front();
                rampedSteps.push_back(r);
                f.steps.push_back(r);
            }
        shapes.push_back(f);
    }
    // A real increment's shape: 18 mm, logged as above, 0.44 mm in 23 h, the
    // primary consolidation drawn out at its end (a quarter of it ten times
    // slower), a secondary compression; the hand constructions of such an
    // increment read t90 = 327-344 s over the square root of time and t50 =
    // 103 s, t100 = 830 s over its logarithm.
    std::vector<StepResult> realShapes;
    {
        Family f{"real increment", {}};
        for (double noise : {0.0, 1.0}) {
            Curve curve = oneStep(coefficientFor(1.8, 5.0), 0.02 / 18.0, 0.0);
            curve.heightMm = 18.0;
            curve.slowShare = 0.25;
            curve.slowFactor = 10.0;
            curve.endFactor = 23 * 60 / 5.0;
            curve.noiseUm = noise;
            curve.schedule = ConsOracle::Schedule::Increment;
            StepResult r = runCurve(curve).front();
            if (noise > 0)
                readWithoutNoise(r, realShapes.front());
            realShapes.push_back(r);
            f.steps.push_back(r);
        }
        shapes.push_back(f);
    }
    std::vector<StepResult> strongTerzaghi, strongReal, parallelTerzaghi, parallelReal;
    strongSecondary(shapes, strongTerzaghi, strongReal, parallelTerzaghi, parallelReal);
    // The program killed and resumed inside a step, once or twice, and a
    // ramped step after a resume: each step against the same step
    // uninterrupted. One step (immediate settlement 5 %, Calpha 0.002) cut at
    // a fifth, half and twice its t90, at a fifth and twice, at half and 0.8,
    // and the second of two steps cut at half its t90;
    // and two steps whose loads are ramped over 60 and 300 s onto curves of
    // t90 28 to 424 min (10 ramps and more), the first cut at half its t90.
    struct ResumeRun
    {
        StepResult plain, resumed;
    };
    std::vector<ResumeRun> resumes, resumedRamps;
    {
        Family f{"resumed in step", {}};
        const std::vector<std::vector<double>> cutsOf{{0.2}, {0.5}, {2.0}, {0.2, 2.0}, {0.5, 0.8}};
        unsigned resumeSeed = 700;
        for (double noise : {0.0, 1.0})
            for (double c : {0.01, 0.1, 1.0}) {
                Curve curve = oneStep(c, 0.002, 0.05);
                curve.noiseUm = noise;
                curve.seed = resumeSeed++;
                const StepResult plain = runCurve(curve).front();
                for (const std::vector<double> &cuts : cutsOf) {
                    if (quick && cuts.size() > 1 && noise > 0)
                        continue;
                    curve.cutsAtT90 = cuts;
                    StepResult resumed = runCurve(curve).front();
                    readWithoutNoise(resumed, plain);
                    resumes.push_back({plain, resumed});
                    f.steps.push_back(resumed);
                }
            }
        // The second of two steps cut at half its t90: its height is the
        // specimen's less the settlement before it, as uninterrupted.
        for (double c : {0.01, 0.1}) {
            Curve curve = oneStep(c, 0.002, 0.05);
            curve.steps = 2;
            const StepResult plain = runCurve(curve).back();
            curve.cutsAtT90 = {0.5};
            curve.cutStep = 1;
            StepResult resumed = runCurve(curve).back();
            readWithoutNoise(resumed, plain);
            resumes.push_back({plain, resumed});
            f.steps.push_back(resumed);
        }
        shapes.push_back(f);
    }
    {
        Family f{"resumed, ramped", {}};
        for (double ramp : {60.0, 300.0})
            for (double c : {0.002, 0.01, 0.03}) {
                if (trueT90(2.0, c) < 10 * ramp / 60)
                    continue;
                Curve curve = oneStep(c, 0.002, 0.0);
                curve.steps = 2;
                curve.rampSeconds = ramp;
                const std::vector<StepResult> plain = runCurve(curve);
                curve.cutsAtT90 = {0.5};
                const std::vector<StepResult> resumed = runCurve(curve);
                for (size_t k = 0; k < plain.size() && k < resumed.size(); ++k) {
                    resumedRamps.push_back({plain[k], resumed[k]});
                    f.steps.push_back(resumed[k]);
                }
            }
        shapes.push_back(f);
    }

    std::printf("Consolidation processing against exact Terzaghi curves (%zu curves, %.0f s)\n", grid.size(),
                clock.elapsed() / 1000.0);
    std::printf("error in %%: median and 90th percentile of |error|, (n) results missing; log t t100 against the "
                "same step read without noise\n\n");
    std::printf("%-18s %6s | %-17s %-17s %-17s | %-17s %-17s %-17s %-17s\n", "family", "steps", "sqrt t: t90",
                "t50", "Cv", "log t: t50", "t100", "Cv", "Calpha");
    std::vector<Family> table = families;
    table.insert(table.end(), shapes.begin(), shapes.end());
    for (const Family &f : table) {
        Errors t90, t50, cv, lt50, lt100, lcv, lca;
        for (const StepResult &s : f.steps) {
            t90.add(s.t90Valid, s.t90, s.trueT90);
            t50.add(s.t50Valid, s.t50, s.trueT50);
            cv.add(s.cvValid, s.cv, s.trueCv);
            lt50.add(s.logT50Valid, s.logT50, s.trueT50);
            lt100.add(s.logT100Valid && s.plainT100Valid, s.logT100, s.plainT100);
            lcv.add(s.logCvValid, s.logCv, s.trueCv);
            if (s.calpha > 0)
                lca.add(s.calphaValid, s.logCalpha, s.calpha);
        }
        std::printf("%-18s %6zu | %s %s %s | %s %s %s %s\n", f.name.c_str(), f.steps.size(), cell(t90).c_str(),
                    cell(t50).c_str(), cell(cv).c_str(), cell(lt50).c_str(), cell(lt100).c_str(), cell(lcv).c_str(),
                    cell(lca).c_str());
    }

    std::printf("\nTargets\n");
    for (const Family &f : families) {
        const bool noisy = f.name.rfind("noise", 0) == 0;
        if (noisy && f.name != "noise 1 um")
            continue;
        Errors t90;
        int short30 = 0, without = 0;
        for (const StepResult &s : f.steps) {
            t90.add(s.t90Valid, s.t90, s.trueT90);
            if (s.readings >= 30 && !s.t90Valid)
                ++without;
            if (s.readings < 30)
                ++short30;
        }
        const double bound = noisy ? 12 : 8;
        target(t90.worst() * 100 <= bound, "sqrt t t90: worst |error| %5.1f %% <= %.0f %%", 100 * t90.worst(), bound,
               f.name);
        target(without == 0, "sqrt t: steps of >= 30 readings without t90: %.0f (<= %.0f)", without, 0, f.name);
    }
    // The same t90 whether the step ends at 20 or at 200·t90.
    {
        const auto &a = byLength[20], &b = byLength[200];
        double worst = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i].t90Valid && b[i].t90Valid)
                worst = std::max(worst, std::fabs(b[i].t90 / a[i].t90 - 1));
            else
                worst = INFINITY;
        target(worst * 100 <= 3, "sqrt t t90, step ending at 200 vs 20 t90: worst change %5.1f %% <= %.0f %%",
               100 * worst, 3, "step lengths");
    }
    // Logarithmic method, noise-free.
    for (double ca : calphas) {
        Errors t50, calpha;
        for (const Run &run : grid)
            if (run.curve.noiseUm == 0 && run.curve.calpha == ca)
                for (const StepResult &s : run.steps) {
                    t50.add(s.logT50Valid, s.logT50, s.trueT50);
                    if (ca > 0)
                        calpha.add(s.calphaValid, s.logCalpha, s.calpha);
                }
        const std::string name = "Calpha " + QString::number(ca).toStdString();
        const double bound = ca <= 0.002 ? 10 : 20;
        target(t50.p90() * 100 <= bound && t50.missing == 0,
               "log t t50: 90th percentile of |error| %5.1f %% <= %.0f %% (all steps with a result)", 100 * t50.p90(),
               bound, name);
        if (ca >= 0.002)
            target(calpha.p90() * 100 <= 25 && calpha.missing == 0,
                   "log t Calpha: 90th percentile of |error| %5.1f %% <= %.0f %% (all steps with a result)",
                   100 * calpha.p90(), 25, name);
    }
    // Logarithmic method at 1 µm.
    {
        int beyond = 0, runaway = 0;
        for (const Run &run : grid)
            if (run.curve.noiseUm == 1)
                for (const StepResult &s : run.steps) {
                    beyond += s.logT100BeyondData;
                    if (s.calpha > 0 && s.calphaValid && s.logCalpha > 5 * s.calpha)
                        ++runaway;
                }
        target(beyond == 0, "log t at 1 um: valid t100 beyond the data: %.0f (<= %.0f)", beyond, 0, "noise 1 um");
        target(runaway == 0, "log t at 1 um: valid Calpha above 5 x the true one: %.0f (<= %.0f)", runaway, 0,
               "noise 1 um");
    }
    // Noise makes no valid t100 that the same step without noise does not
    // give: every valid one within 15 % of that step's; a step may have none.
    for (const Family &f : table) {
        double worst = 0;
        int noisy = 0, without = 0;
        for (const StepResult &s : f.steps) {
            if (!(s.noiseUm > 0))
                continue;
            ++noisy;
            if (!s.logT100Valid)
                ++without;
            else if (!s.plainT100Valid)
                worst = INFINITY;
            else
                worst = std::max(worst, std::fabs(s.logT100 / s.plainT100 - 1));
        }
        if (noisy == 0)
            continue;
        target(worst * 100 <= 15, "log t t100: worst |error| of a valid one against the step without noise %5.1f %% "
               "<= %.0f %%", 100 * worst, 15, f.name);
        std::printf("       steps without a valid t100: %d of %d\n", without, noisy);
    }
    // Never, at any noise.
    {
        int early = 0, line = 0, logBefore = 0, steps = 0, lineless = 0;
        double earliest = INFINITY;
        auto count = [&](const StepResult &s) {
            early += s.earlyResult;
            ++steps;
            lineless += s.firstLine < 0;
            if (s.firstLine >= 0) {
                earliest = std::min(earliest, s.firstLine / s.trueT90);
                if (s.firstLine < 0.8 * s.trueT90)
                    ++line;
            }
            logBefore += s.logT100BeforeEnd;
        };
        for (const Run &run : grid)
            for (const StepResult &s : run.steps)
                count(s);
        for (const auto &entry : byLength)
            for (const StepResult &s : entry.second)
                count(s);
        target(early == 0, "valid results from the first five readings: %.0f (<= %.0f)", early, 0, "all");
        target(line == 0, "lineT100Plotted(true) before 0.8 x the true t90: %.0f (<= %.0f)", line, 0, "all");
        std::printf("       earliest lineT100Plotted(true): %.2f x the true t90; none in %d of %d steps\n", earliest,
                    lineless, steps);
        target(logBefore == 0, "log t: valid t100 at half the true t90: %.0f (<= %.0f)", logBefore, 0, "all");
    }
    // A ramped load: t90 within 8 % where the true t90 is at least ten times
    // the ramp; nowhere a valid result or a lineT100Plotted(true) before
    // 0.8·t90.
    {
        double worst = 0;
        int missing = 0, early = 0;
        double earliest = INFINITY;
        for (const RampRun &run : ramps) {
            const StepResult &st = run.step;
            if (st.trueT90 >= 10 * st.ramp) {
                if (st.t90Valid)
                    worst = std::max(worst, std::fabs(st.t90 / st.trueT90 - 1));
                else
                    ++missing;
            }
            for (double at : {st.firstValid, st.firstLine})
                if (at >= 0) {
                    earliest = std::min(earliest, at / st.trueT90);
                    early += at < 0.8 * st.trueT90;
                }
            if (verbose)
                std::printf("ramp %g s: true t90 %.4g, t90 %s%.4g, first valid %.3g t90, line %.3g t90\n", run.ramp,
                            st.trueT90, st.t90Valid ? "" : "!", st.t90, st.firstValid / st.trueT90,
                            st.firstLine / st.trueT90);
        }
        target(worst * 100 <= 8, "sqrt t t90 on a ramp, true t90 >= 10 x the ramp: worst |error| %5.1f %% <= %.0f %%",
               100 * worst, 8, "ramps");
        target(missing == 0, "sqrt t on a ramp, true t90 >= 10 x the ramp: steps without t90 %.0f (<= %.0f)", missing,
               0, "ramps");
        target(early == 0, "on a ramp: a valid t90 or lineT100Plotted(true) before 0.8 x the true t90: %.0f (<= %.0f)",
               early, 0, "ramps");
        std::printf("       earliest valid t90 or lineT100Plotted(true) on a ramp: %.2f x the true t90\n", earliest);
    }
    // A clock change: every result within 2 % of the undisturbed step's.
    {
        double worst = 0;
        auto change = [&](bool va, double a, bool vb, double b) {
            if (va != vb)
                worst = INFINITY;
            else if (va)
                worst = std::max(worst, std::fabs(b / a - 1));
        };
        for (const ClockRun &run : clocks) {
            const StepResult &a = run.plain, &b = run.moved;
            change(a.t90Valid, a.t90, b.t90Valid, b.t90);
            change(a.t50Valid, a.t50, b.t50Valid, b.t50);
            change(a.logT50Valid, a.logT50, b.logT50Valid, b.logT50);
            change(a.logT100Valid, a.logT100, b.logT100Valid, b.logT100);
            change(a.calphaValid, a.logCalpha, b.calphaValid, b.logCalpha);
            change(a.firstLine >= 0, a.firstLine, b.firstLine >= 0, b.firstLine);
        }
        target(worst * 100 <= 2, "clock set back or forward by 1 h: largest change of a result %5.1f %% <= %.0f %%",
               100 * worst, 2, "clock");
    }
    // A resume: every result of the step uninterrupted again, within 3 %,
    // or none, and no result the uninterrupted step does not give; a cut
    // before t90 may leave a result out only where the outage took readings
    // the construction needs, never the square-root t90 of a cut after it.
    for (int ramped = 0; ramped < 2; ++ramped) {
        const std::vector<ResumeRun> &runs = ramped ? resumedRamps : resumes;
        double worst = 0;
        int invented = 0, missing = 0, lost = 0;
        auto compare = [&](bool va, double a, bool vb, double b) {
            if (vb && !va)
                ++invented;
            else if (va && !vb)
                ++lost;
            else if (va)
                worst = std::max(worst, std::fabs(b / a - 1));
        };
        for (const ResumeRun &run : runs) {
            const StepResult &a = run.plain, &b = run.resumed;
            compare(a.t90Valid, a.t90, b.t90Valid, b.t90);
            compare(a.t50Valid, a.t50, b.t50Valid, b.t50);
            compare(a.cvValid, a.cv, b.cvValid, b.cv);
            compare(a.logT50Valid, a.logT50, b.logT50Valid, b.logT50);
            compare(a.logT100Valid, a.logT100, b.logT100Valid, b.logT100);
            compare(a.calphaValid, a.logCalpha, b.calphaValid, b.logCalpha);
            missing += a.t90Valid && !b.t90Valid;
            if (verbose)
                std::printf("resumed%s: true t90 %.4g, t90 %s%.4g / %s%.4g, log t50 %s%.4g / %s%.4g, t100 %s%.4g / "
                            "%s%.4g\n",
                            ramped ? ", ramped" : "", a.trueT90, a.t90Valid ? "" : "!", a.t90, b.t90Valid ? "" : "!",
                            b.t90, a.logT50Valid ? "" : "!", a.logT50, b.logT50Valid ? "" : "!", b.logT50,
                            a.logT100Valid ? "" : "!", a.logT100, b.logT100Valid ? "" : "!", b.logT100);
        }
        const std::string name = ramped ? "resumed, ramped" : "resumed in step";
        target(worst * 100 <= 3, "a resumed step: largest change of a result against the step uninterrupted %5.1f %% "
               "<= %.0f %%", 100 * worst, 3, name);
        target(invented == 0, "a resumed step: valid results the step uninterrupted does not give %.0f (<= %.0f)",
               invented, 0, name);
        target(missing == 0, "a resumed step: square-root t90 of the step uninterrupted missing %.0f (<= %.0f)",
               missing, 0, name);
        std::printf("       results of the step uninterrupted that a resumed one leaves out: %d\n", lost);
    }
    // A start that is not ideal: every valid t90 within 10 %, every valid log
    // t50 within 15 % of the consolidation's; both wherever the start can be
    // told apart (the fast component over, three time constants, by a tenth
    // of t90); where it cannot, no result rather than a wrong one.
    {
        Errors t90, lt50;
        int missing = 0, apart = 0;
        for (const StepResult &st : fastStarts) {
            t90.add(st.t90Valid, st.t90, st.trueT90);
            lt50.add(st.logT50Valid, st.logT50, st.trueT50);
            if (3 * st.fastTau <= st.trueT90 / 10) {
                ++apart;
                missing += !st.t90Valid + !st.logT50Valid;
            }
            if (verbose)
                std::printf("fast start %g s: true t90 %.4g, t90 %s%.4g, log t50 %s%.4g (true %.4g)\n",
                            st.fastTau * 60, st.trueT90, st.t90Valid ? "" : "!", st.t90, st.logT50Valid ? "" : "!",
                            st.logT50, st.trueT50);
        }
        target(t90.worst() * 100 <= 10,
               "sqrt t t90 on a start that is not ideal: worst |error| %5.1f %% <= %.0f %% (every valid one)",
               100 * t90.worst(), 10, "fast start");
        target(lt50.worst() * 100 <= 15,
               "log t t50 on a start that is not ideal: worst |error| %5.1f %% <= %.0f %% (every valid one)",
               100 * lt50.worst(), 15, "fast start");
        target(missing == 0,
               "a start told apart (fast component over by t90/10): results missing %.0f (<= %.0f)", missing, 0,
               "fast start");
        std::printf("       steps whose start can be told apart: %d of %zu\n", apart, fastStarts.size());
    }
    // Increments as they are logged: every step has a square-root t90
    // within 10 %, a logarithmic t50 within 15 % and a Calpha within 25 %.
    for (const char *part : {"sec", "min", "hour"}) {
        double t90 = 0, t50 = 0, calpha = 0;
        int missing = 0;
        for (const LoggedRun &run : logged) {
            if (run.part != part)
                continue;
            const StepResult &st = run.step;
            auto error = [&](bool valid, double value, double truth, double &worst) {
                if (valid && std::isfinite(value))
                    worst = std::max(worst, std::fabs(value / truth - 1));
                else
                    ++missing;
            };
            error(st.t90Valid, st.t90, st.trueT90, t90);
            error(st.logT50Valid, st.logT50, st.trueT50, t50);
            error(st.calphaValid, st.logCalpha, st.calpha, calpha);
            if (verbose)
                std::printf("logged %s %g um: true t90 %.4g, t90 %s%.4g, log t50 %s%.4g (true %.4g), Calpha %s%.4g\n",
                            part, run.noise, st.trueT90, st.t90Valid ? "" : "!", st.t90, st.logT50Valid ? "" : "!",
                            st.logT50, st.trueT50, st.calphaValid ? "" : "!", st.logCalpha);
        }
        const std::string name = std::string("logged ") + part;
        target(t90 * 100 <= 10, "sqrt t t90 of a logged increment: worst |error| %5.1f %% <= %.0f %%", 100 * t90, 10,
               name);
        target(t50 * 100 <= 15, "log t t50 of a logged increment: worst |error| %5.1f %% <= %.0f %%", 100 * t50, 15,
               name);
        target(calpha * 100 <= 25, "log t Calpha of a logged increment: worst |error| %5.1f %% <= %.0f %%",
               100 * calpha, 25, name);
        target(missing == 0, "a logged increment: results missing %.0f (<= %.0f)", missing, 0, name);
    }
    // A ramped load: wherever t90 is at least ten ramps, a square-root t90
    // within 10 % and a logarithmic t50 within 15 %; where it is shorter, no
    // result or a right one, never a wrong valid one.
    {
        double t90 = 0, t50 = 0;
        int missing = 0, without = 0, short10 = 0;
        for (const StepResult &st : rampedSteps) {
            const bool long10 = st.trueT90 >= 10 * st.ramp * (1 - 1e-9);
            short10 += !long10;
            if (st.t90Valid)
                t90 = std::max(t90, std::fabs(st.t90 / st.trueT90 - 1));
            else if (long10)
                ++missing;
            if (st.logT50Valid)
                t50 = std::max(t50, std::fabs(st.logT50 / st.trueT50 - 1));
            else if (long10)
                ++missing;
            without += !long10 && !st.t90Valid && !st.logT50Valid;
            if (verbose)
                std::printf("ramped %g s: true t90 %.4g, t90 %s%.4g, log t50 %s%.4g (true %.4g)\n", st.ramp * 60,
                            st.trueT90, st.t90Valid ? "" : "!", st.t90, st.logT50Valid ? "" : "!", st.logT50,
                            st.trueT50);
        }
        target(t90 * 100 <= 10, "sqrt t t90 on a ramp: worst |error| of a valid one %5.1f %% <= %.0f %%", 100 * t90, 10,
               "ramped");
        target(t50 * 100 <= 15, "log t t50 on a ramp: worst |error| of a valid one %5.1f %% <= %.0f %%", 100 * t50, 15,
               "ramped");
        target(missing == 0, "on a ramp, t90 >= 10 ramps: results missing %.0f (<= %.0f)", missing, 0, "ramped");
        std::printf("       steps of t90 below ten ramps: %d, %d of them without a result\n", short10, without);
    }
    // A real increment's shape against the hand constructions of one.
    {
        double worst = 0;
        int missing = 0;
        auto within = [&](bool valid, double seconds, double lo, double hi) {
            if (!valid || !std::isfinite(seconds)) {
                ++missing;
                return;
            }
            const double error = seconds < lo ? seconds / lo - 1 : seconds > hi ? seconds / hi - 1 : 0.0;
            worst = std::max(worst, std::fabs(error));
        };
        for (const StepResult &st : realShapes) {
            within(st.t90Valid, 60 * st.t90, 327, 344);
            within(st.logT50Valid, 60 * st.logT50, 103, 103);
            within(st.logT100Valid, 60 * st.logT100, 830, 830);
            std::printf("       real increment: sqrt t t90 %s%.0f s (hand 327-344 s), log t t50 %s%.0f s (hand 103 "
                        "s), t100 %s%.0f s (hand 830 s)\n",
                        st.t90Valid ? "" : "!", 60 * st.t90, st.logT50Valid ? "" : "!", 60 * st.logT50,
                        st.logT100Valid ? "" : "!", 60 * st.logT100);
        }
        target(worst * 100 <= 15 && missing == 0,
               "real increment: worst |error| against the hand constructions %5.1f %% <= %.0f %%", 100 * worst, 15,
               "real increment");
    }
    // Secondary compression strong enough that the late line rises at 0.2
    // to 0.5 of the steep one's slope, and lines nearly parallel: every
    // valid logarithmic t50 within 15 % of the exact one on Terzaghi curves,
    // within 20 % of the whole primary part's on the real increment's shape
    // (103 s, as the hand construction reads it); every valid t100 within
    // 15 % of the exact construction's on the Terzaghi curves (Tv 1.101, see
    // strongSecondary()), within 35 % of the hand construction's 830 s on
    // the real shape (that of 0.05 mm per tenfold: a stronger secondary
    // compression moves the lines' meeting point later by itself); a t50 in
    // every step without noise whose slopes are at most 0.3 apart in ratio
    // (a wrong one is not shown, a right one is not withheld where the
    // lines meet at a clear angle).
    for (int group = 0; group < 4; ++group) {
        const bool real = group % 2 == 1;
        const bool parallel = group >= 2;
        const std::vector<StepResult> &steps =
            parallel ? (real ? parallelReal : parallelTerzaghi) : (real ? strongReal : strongTerzaghi);
        double t50 = 0, t100 = 0, lowest = INFINITY, highest = 0;
        int missing = 0, valid = 0, validT100 = 0;
        for (const StepResult &st : steps) {
            if (st.logT50Valid) {
                t50 = std::max(t50, std::fabs(st.logT50 / st.trueT50 - 1));
                ++valid;
            } else if (!parallel && st.noiseUm == 0 && st.slopeRatio <= 0.3) {
                ++missing;
            }
            if (st.logT100Valid) {
                t100 = std::max(t100, std::fabs(real ? 60 * st.logT100 / 830 - 1 : st.logT100 / st.trueT100 - 1));
                ++validT100;
            }
            if (st.slopeRatio >= 0) {
                lowest = std::min(lowest, st.slopeRatio);
                highest = std::max(highest, st.slopeRatio);
            }
            if (verbose)
                std::printf("%s secondary%s %g um: slopes %.3f, log t50 %s%.4g (true %.4g), t100 %s%.4g (true %.4g)\n",
                            parallel ? "parallel" : "strong", real ? ", real shape" : "", st.noiseUm, st.slopeRatio,
                            st.logT50Valid ? "" : "!", st.logT50, st.trueT50, st.logT100Valid ? "" : "!", st.logT100,
                            real ? 830.0 / 60 : st.trueT100);
        }
        const std::string name = parallel ? (real ? "real, parallel" : "parallel secondary")
                                          : (real ? "real, strong sec." : "strong secondary");
        const double bound = real ? 20 : 15;
        target(t50 * 100 <= bound, "log t t50, strong secondary compression: worst |error| of a valid one %5.1f %% <= "
               "%.0f %%", 100 * t50, bound, name);
        if (real)
            target(t100 * 100 <= 35, "log t t100 of the real shape: worst |error| of a valid one against 830 s %5.1f "
                   "%% <= %.0f %%", 100 * t100, 35, name);
        else
            target(t100 * 100 <= 15, "log t t100: worst |error| of a valid one against the exact construction %5.1f "
                   "%% <= %.0f %%", 100 * t100, 15, name);
        if (!parallel)
            target(missing == 0, "without noise, slopes at most 0.3 apart in ratio: steps without a log t50 %.0f (<= "
                   "%.0f)", missing, 0, name);
        std::printf("       late/steep slope ratios %.2f to %.2f; %d of %zu steps with a valid log t50, %d with a "
                    "valid t100\n", lowest, highest, valid, steps.size(), validT100);
    }
    // One reading 1 mm high moves no result by more than 10 %.
    {
        double worst = 0;
        for (double c : {0.001, 0.01, 0.1})
            for (double at : {0.3, 1.0, 5.0}) {
                Curve curve;
                curve.c = c;
                curve.calpha = 0.002;
                curve.steps = 1;
                const StepResult plain = runCurve(curve).front();
                curve.outlierStep = 0;
                curve.outlierAtT90 = at;
                const StepResult hit = runCurve(curve).front();
                auto change = [&](bool va, double a, bool vb, double b) {
                    if (va != vb)
                        worst = INFINITY;
                    else if (va)
                        worst = std::max(worst, std::fabs(b / a - 1));
                };
                if (verbose)
                    std::printf("outlier c %g at %g t90: t90 %d %.4g -> %d %.4g, t50 %d %.4g -> %d %.4g, log t50 %d "
                                "%.4g -> %d %.4g, Calpha %d %.4g -> %d %.4g\n",
                                c, at, plain.t90Valid, plain.t90, hit.t90Valid, hit.t90, plain.t50Valid, plain.t50,
                                hit.t50Valid, hit.t50, plain.logT50Valid, plain.logT50, hit.logT50Valid, hit.logT50,
                                plain.calphaValid, plain.logCalpha, hit.calphaValid, hit.logCalpha);
                change(plain.t90Valid, plain.t90, hit.t90Valid, hit.t90);
                change(plain.t50Valid, plain.t50, hit.t50Valid, hit.t50);
                change(plain.logT50Valid, plain.logT50, hit.logT50Valid, hit.logT50);
                change(plain.calphaValid, plain.logCalpha, hit.calphaValid, hit.logCalpha);
            }
        target(worst * 100 <= 10, "one reading 1 mm high: largest change of a result %5.1f %% <= %.0f %%",
               100 * worst, 10, "outlier");
    }
    // No Cv from a height that is no height.
    {
        int valid = 0;
        for (double mm : {0.0, -20.0, double(NAN)}) {
            Specimen specimen;
            specimen.setHeight(Measurements::Length::fromMillimeters(mm));
            const Measurements::Speed before = specimen.speedCD();
            ConsolidationProcessor processor(&specimen);
            processor.createWidget(nullptr);
            ExperimentData series;
            processor.setExperimentData(&series);
            processor.clearData();
            ConsOracle::Step step;
            step.cv = 0.4;
            step.h = 2.0;
            step.zeroPoint = true;
            step.schedule = ConsOracle::Schedule::Logger;
            for (const ConsOracle::Point &p : ConsOracle::generate(step))
                series.addPoint(p.eps, base().addSecs(p.seconds));
            Meth2Results m2;
            processor.instance()->recalcMethod2(&m2);
            valid += processor.instance()->method1Results().CvValid + m2.CvValid;
            if (specimen.speedCD() != before)
                ++valid;
        }
        target(valid == 0, "valid Cv or speeds from a height of 0, -20 mm or NaN: %.0f (<= %.0f)", valid, 0,
               "heights");
    }
    std::printf("\n%s (%.0f s)\n", allMet ? "all targets met" : "TARGET MISSED", clock.elapsed() / 1000.0);
    return allMet ? 0 : 1;
}
