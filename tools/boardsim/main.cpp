// korven-boardsim: a simulated controller board (Modbus RTU slave) for tests
// and demonstrations of the control program. See README.md beside this file.

#include "BusServer.h"
#include "SimConfig.h"
#include "Trace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

using namespace BoardSim;

namespace {

// The handler writes this and BusServer::run() reads it through a pointer. A volatile sig_atomic_t
// is the type the language allows a signal handler to store to.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag, because hardly anything else may be done inside a signal handler. The
// serving loop sees it and returns, so main ends normally and its locals are destroyed.
void onSignal(int)
{
    stopRequested = 1;
}

// Ends with status 2, apart from the 0 and 3 that BusServer::run() returns. std::exit does not
// unwind main's locals. Callers rely on [[noreturn]]: none of them has a return or an else behind
// the call.
[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "korven-boardsim: %s\n", qPrintable(message));
    std::exit(2);
}

double toNumber(const QString &text, const QString &option)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        fail(QStringLiteral("--%1: \"%2\" is not a number").arg(option, text));
    return value;
}

// "[NAME=]VALUE[,NAME=VALUE...]": a bare value applies to every drive.
void parseDriveValues(const QString &text, const QString &option, std::array<double, DriveCount> *values)
{
    // Items take effect from left to right. "0.5,ActLoad0=0.25" sets every drive to 0.5 and then
    // ActLoad0 to 0.25, while the reverse order lets the bare 0.5 overwrite the named value.
    // Drives that no item touches keep what the array held before.
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) {
            values->fill(toNumber(item, option));
            continue;
        }
        // The position in driveNames() is the array index as well, so the order of that list
        // decides which drive a value reaches. The match is case-sensitive; blanks around the name
        // are dropped.
        const int drive = driveNames().indexOf(item.left(eq).trimmed());
        if (drive < 0)
            fail(QStringLiteral("--%1: unknown drive \"%2\" (one of %3)")
                     .arg(option, item.left(eq), driveNames().join(QLatin1Char(','))));
        (*values)[drive] = toNumber(item.mid(eq + 1), option);
    }
    // Checked once over the finished array, so a bad value that a later item overwrote is not
    // reported.
    for (double v : *values)
        if (v <= 0.0)
            fail(QStringLiteral("--%1: values must be positive").arg(option));
}

// Modbus gives single slaves the addresses 1 to 247; 0 is the broadcast address and cannot belong
// to one board.
int toAddress(const QString &text, const QString &option)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > 247)
        fail(QStringLiteral("--%1: \"%2\" is not a bus address (1-247)").arg(option, text));
    return value;
}

} // namespace

// Settings are read and checked completely before the device is opened, so a mistake on the
// command line never touches the line. After that the order is: open, catch signals, announce
// readiness, serve.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korven-boardsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated controller board: a Modbus RTU slave with the board's register map,\n"
        "command codes and a model of drives, sensors, specimen and regulators.\n"
        "Fault WHEN: a probability such as 0.2, @N for every Nth request, or #N for the Nth alone."));
    parser.addHelpOption();
    const QCommandLineOption device({"d", "device"}, "Serial device to serve (e.g. a socat pty end).", "path");
    // Options with a default given here (addresses, baud, parity, seed, late-ms) are read below
    // without asking whether they were set. The others have none: they are read only when set, and
    // otherwise SimConfig's initial value stands. The defaults quoted in the help texts repeat
    // those initial values and have to be changed together with them.
    const QCommandLineOption addresses({"a", "addresses"}, "Bus addresses answered, e.g. 1,3 (default 1).", "list", "1");
    const QCommandLineOption identity("identity", "Make the identity register of ADDR report ID (ADDR=ID[,...]).", "map");
    const QCommandLineOption baud("baud", "Baud rate (default 115200).", "rate", "115200");
    const QCommandLineOption parity("parity", "Parity N, E or O (default E).", "p", "E");
    const QCommandLineOption stepDistance("step-distance",
        "Travel per motor step in micrometres: VALUE or NAME=VALUE,... with NAME one of "
        "ActVol0, ActVol1, ActLoad0, ActShear0 (default 0.3125).", "um");
    const QCommandLineOption travel("travel",
        "Travel between the end stops in millimetres, centred on the start: VALUE or NAME=VALUE,... "
        "(default 100 for the volumeters, 60 for the loading drives).", "mm");
    const QCommandLineOption maxRate("max-rate", "Highest step rate in steps/s (default 4000).", "steps");
    const QCommandLineOption stiffness("stiffness", "Specimen stiffness in N per micrometre (default 5).", "n");
    const QCommandLineOption gap("gap", "Free travel before the specimen in millimetres (default 0.1).", "mm");
    const QCommandLineOption creep("creep", "Creep rate in micrometres per second per kN (default 0.05).", "rate");
    const QCommandLineOption deformOrigin(
        "deform-origin",
        "What the deformation sensors read, in micrometres, where the loading drives start; a zero "
        "the board takes removes it until the board restarts (default 0).", "um");
    const QCommandLineOption settle("settle",
        "Settled extra shortening of the specimen in micrometres per kN of load, approached "
        "exponentially (default 0, none).", "um");
    const QCommandLineOption shearCohesion(
        "shear-cohesion", "Shear strength: the cohesion part in N (enables the shear strength).", "N");
    const QCommandLineOption shearFriction(
        "shear-friction",
        "Shear strength: the second axis' force stays below cohesion + RATIO x the first axis' force.", "ratio");
    const QCommandLineOption settleTime("settle-time", "Time constant of the settling in seconds (default 60).", "s");
    const QCommandLineOption primarySettle("primary-settle",
        "A consolidating specimen under the first loading axis: each rise of its force above the highest so "
        "far settles it by UM micrometres per kN of the rise along Terzaghi's curve (default 0, none).", "um");
    // With the default scale of 10 s, 90 % of a settlement is reached after 0.848 x 10 = 8.48 s of
    // the board's time.
    const QCommandLineOption primaryTime("primary-time",
        "The time scale of that consolidation in seconds: 90 % of a settlement after 0.848 x S (default 10).",
        "s");
    const QCommandLineOption primaryRamp("primary-ramp",
        "The first axis' regulator brings each new target force up along a straight ramp of S seconds "
        "(default 0, at once).", "s");
    const QCommandLineOption timeScale("time-scale",
        "The board's model runs K times faster than real time; its times in seconds are the board's "
        "(default 1).", "k");
    const QCommandLineOption skemptonB("skempton-b",
        "Triaxial cell: the pore pressure follows B x each change of the cell pressure while the pore "
        "volumeter is released; B starts at this value (0 to 1).", "b");
    const QCommandLineOption saturationRate("saturation-rate",
        "Triaxial cell: B rises toward 1 at RATE x (1 - B) per second per 100 kPa of back pressure held "
        "by the pore volumeter (default 0).", "rate");
    const QCommandLineOption compressibility("compressibility",
        "Triaxial cell: a consolidating specimen whose volume shrinks by MM3 cubic millimetres per kPa "
        "that the cell pressure rises above its highest so far, the water draining to the pore line "
        "(default 0, none).", "mm3");
    const QCommandLineOption consolidationTime("consolidation-time",
        "Triaxial cell: the time scale of the specimen's consolidation curve in seconds: 90 % of a "
        "shrinkage after 0.848 x S (default 10).", "s");
    const QCommandLineOption volumeter("volumeter-stiffness",
        "Volumeter pressure rise in kPa per millimetre of piston stroke (default 1000).", "kpa");
    const QCommandLineOption noise("noise", "Converter noise, standard deviation in counts (default 0).", "counts");
    const QCommandLineOption seed("seed", "Seed of the noise and fault generators (default 1).", "n", "1");
    const QCommandLineOption silence("silence", "Ignore requests (no answer).", "when");
    const QCommandLineOption late("late", "Answer late (see --late-ms).", "when");
    const QCommandLineOption lateMs("late-ms", "Delay of a late answer in ms (default 400).", "ms", "400");
    const QCommandLineOption crc("crc", "Answer with a corrupted CRC.", "when");
    const QCommandLineOption garbage("garbage", "Answer with random bytes.", "when");
    const QCommandLineOption verbose({"v", "verbose"}, "Trace on standard error; twice for raw bytes.");
    const QCommandLineOption reattach("reattach",
        "The boards stay on when the device goes away: the model runs on and the device is opened again "
        "once it is back.");
    parser.addOptions({device, addresses, identity, baud, parity, stepDistance, travel, maxRate, stiffness, gap, deformOrigin,
                       creep, settle, settleTime, primarySettle, primaryTime, primaryRamp, timeScale, shearCohesion, shearFriction, skemptonB, saturationRate,
                       compressibility, consolidationTime, volumeter, noise, seed, silence, late, lateMs, crc, garbage, verbose});
    parser.addOption(reattach);
    // Handles --help and unknown options by itself: it prints and ends the program, with status 1
    // for an error rather than the 2 of fail(). An option must be added to the parser before this
    // call to be recognised.
    parser.process(app);

    SimConfig config;
    config.device = parser.value(device);
    if (config.device.isEmpty())
        fail(QStringLiteral("--device is required (see --help)"));
    // Removes the built-in address 1; without this, "--addresses 3" would answer on 1 and 3. When
    // the option is absent, the parser's own default "1" puts it back.
    config.addresses.clear();
    for (const QString &item : parser.value(addresses).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int address = toAddress(item, QStringLiteral("addresses"));
        // A repeated address is dropped and the first order kept: "3,1,3" gives 3 and 1.
        if (!config.addresses.contains(address))
            config.addresses.append(address);
    }
    // Reached by a text such as ",", whose empty parts are all skipped.
    if (config.addresses.isEmpty())
        fail(QStringLiteral("--addresses: no address given"));
    // Has to follow the address list, against which each entry is checked. Without the option the
    // value is empty and the loop does not run.
    for (const QString &item : parser.value(identity).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pair = item.split(QLatin1Char('='));
        // Exactly one "=" is accepted: "1=2=3" splits into three parts and is refused.
        if (pair.size() != 2)
            fail(QStringLiteral("--identity: \"%1\" is not ADDR=ID").arg(item));
        bool ok = false;
        // Decimal only, so "0x10" fails; the upper limit is what a 16-bit register can hold.
        const int id = pair[1].trimmed().toInt(&ok);
        if (!ok || id < 0 || id > 0xFFFF)
            fail(QStringLiteral("--identity: \"%1\" is not a register value").arg(pair[1]));
        const int address = toAddress(pair[0], QStringLiteral("identity"));
        if (!config.addresses.contains(address))
            fail(QStringLiteral("--identity: address %1 is not among --addresses").arg(address));
        // If an address is given twice, the later identity replaces the earlier one.
        config.identity.insert(address, id);
    }
    config.baud = int(toNumber(parser.value(baud), QStringLiteral("baud")));
    // Upper-cased so that "e" works like "E". The comparison that follows also refuses an empty
    // text, which at(0) needs.
    const QString parityText = parser.value(parity).toUpper();
    if (parityText != "N" && parityText != "E" && parityText != "O")
        fail(QStringLiteral("--parity: one of N, E, O"));
    config.parity = parityText.at(0).toLatin1();
    if (parser.isSet(stepDistance))
        parseDriveValues(parser.value(stepDistance), QStringLiteral("step-distance"), &config.stepDistanceUm);
    if (parser.isSet(travel))
        parseDriveValues(parser.value(travel), QStringLiteral("travel"), &config.travelMm);
    if (parser.isSet(maxRate))
        config.maxStepRate = toNumber(parser.value(maxRate), QStringLiteral("max-rate"));
    if (parser.isSet(stiffness))
        config.specimenStiffness = toNumber(parser.value(stiffness), QStringLiteral("stiffness"));
    // The option is in millimetres, the model's setting in micrometres: 0.1 becomes 100.
    if (parser.isSet(gap))
        config.specimenGapUm = toNumber(parser.value(gap), QStringLiteral("gap")) * 1000.0;
    if (parser.isSet(creep))
        config.creepUmPerSecPerKn = toNumber(parser.value(creep), QStringLiteral("creep"));
    if (parser.isSet(deformOrigin))
        config.deformOriginUm = toNumber(parser.value(deformOrigin), QStringLiteral("deform-origin"));
    if (parser.isSet(settle))
        config.settleUmPerKn = toNumber(parser.value(settle), QStringLiteral("settle"));
    if (parser.isSet(settleTime))
        config.settleTimeSeconds = toNumber(parser.value(settleTime), QStringLiteral("settle-time"));
    if (parser.isSet(primarySettle))
        config.primarySettleUmPerKn = toNumber(parser.value(primarySettle), QStringLiteral("primary-settle"));
    if (parser.isSet(primaryTime))
        config.primaryTimeSeconds = toNumber(parser.value(primaryTime), QStringLiteral("primary-time"));
    if (parser.isSet(primaryRamp))
        config.primaryRampSeconds = toNumber(parser.value(primaryRamp), QStringLiteral("primary-ramp"));
    // Stands outside the isSet() tests because the initial values pass it too. Zero is allowed for
    // the settlement (none) and the ramp (at once), but not for the time scale.
    if (config.primarySettleUmPerKn < 0.0 || !(config.primaryTimeSeconds > 0.0) || config.primaryRampSeconds < 0.0)
        fail(QStringLiteral("--primary-settle and --primary-ramp must not be negative, --primary-time must be positive"));
    // With 10, the default settling time constant of 60 s passes in 6 s of real time.
    if (parser.isSet(timeScale))
        config.timeScale = toNumber(parser.value(timeScale), QStringLiteral("time-scale"));
    if (!(config.timeScale > 0.0))
        fail(QStringLiteral("--time-scale must be positive"));
    // Either option alone turns the strength limit on, and the part not given stays 0. With only
    // "--shear-friction 0.5", a first-axis force of 200 N limits the second axis to 0 + 0.5 x 200
    // = 100 N. Giving a value of 0 is therefore not the same as leaving both options out.
    if (parser.isSet(shearCohesion) || parser.isSet(shearFriction)) {
        config.shearStrength = true;
        if (parser.isSet(shearCohesion))
            config.shearCohesionN = toNumber(parser.value(shearCohesion), QStringLiteral("shear-cohesion"));
        if (parser.isSet(shearFriction))
            config.shearFriction = toNumber(parser.value(shearFriction), QStringLiteral("shear-friction"));
        if (config.shearCohesionN < 0.0 || config.shearFriction < 0.0)
            fail(QStringLiteral("--shear-cohesion and --shear-friction must not be negative"));
    }
    // Any one of the four options switches the triaxial cell on, even with the value 0; those not
    // given keep their initial values. The range checks can stay inside this block because the
    // initial values lie within the ranges.
    if (parser.isSet(skemptonB) || parser.isSet(saturationRate) || parser.isSet(compressibility)
        || parser.isSet(consolidationTime)) {
        config.triaxialCell = true;
        if (parser.isSet(skemptonB))
            config.skemptonB = toNumber(parser.value(skemptonB), QStringLiteral("skempton-b"));
        if (parser.isSet(saturationRate))
            config.saturationRate = toNumber(parser.value(saturationRate), QStringLiteral("saturation-rate"));
        if (parser.isSet(compressibility))
            config.compressibilityMm3PerKpa = toNumber(parser.value(compressibility), QStringLiteral("compressibility"));
        if (parser.isSet(consolidationTime))
            config.consolidationTimeSeconds =
                toNumber(parser.value(consolidationTime), QStringLiteral("consolidation-time"));
        if (config.skemptonB < 0.0 || config.skemptonB > 1.0)
            fail(QStringLiteral("--skempton-b must lie between 0 and 1"));
        if (config.saturationRate < 0.0)
            fail(QStringLiteral("--saturation-rate must not be negative"));
        if (config.compressibilityMm3PerKpa < 0.0)
            fail(QStringLiteral("--compressibility must not be negative"));
        if (config.consolidationTimeSeconds <= 0.0)
            fail(QStringLiteral("--consolidation-time must be positive"));
    }
    // No conversion is needed: 1 kPa per millimetre is 1000 Pa per 1000 micrometres, hence 1 Pa
    // per micrometre.
    if (parser.isSet(volumeter))
        config.volumeterPaPerUm = toNumber(parser.value(volumeter), QStringLiteral("volumeter-stiffness"));
    if (parser.isSet(noise))
        config.noiseCounts = toNumber(parser.value(noise), QStringLiteral("noise"));
    // The step rate and the two stiffnesses have to be above zero; gap, creep, noise and settling
    // may be zero, which switches the effect off or removes the free travel.
    if (config.maxStepRate <= 0.0 || config.specimenStiffness <= 0.0 || config.volumeterPaPerUm <= 0.0
        || config.specimenGapUm < 0.0 || config.creepUmPerSecPerKn < 0.0 || config.noiseCounts < 0.0 || config.settleUmPerKn < 0.0)
        fail(QStringLiteral("rates, stiffnesses, gap, creep, settle and noise must not be negative"));
    // Applies even when no settling is configured, so "--settle-time 0" is refused on its own.
    if (config.settleTimeSeconds <= 0.0)
        fail(QStringLiteral("--settle-time must be positive"));
    config.seed = unsigned(toNumber(parser.value(seed), QStringLiteral("seed")));
    // Pairs each fault option with the rule it fills, so that one loop reads all four. A new kind
    // of fault needs its entry here as well as its option in the parser.
    const std::pair<const QCommandLineOption *, FaultRule *> rules[] = {
        {&silence, &config.faults.silence}, {&late, &config.faults.late},
        {&crc, &config.faults.crc}, {&garbage, &config.faults.garbage}};
    for (const auto &rule : rules) {
        // The parse runs only for an option that was set; the other rules stay at Never. "--crc
        // @4" makes the rule strike every fourth request, "--crc 0" leaves it at Never.
        if (parser.isSet(*rule.first) && !FaultRule::parse(parser.value(*rule.first), rule.second))
            fail(QStringLiteral("--%1: \"%2\" is neither a probability nor @N (nor #N)")
                     .arg(rule.first->names().constLast(), parser.value(*rule.first)));
    }
    config.faults.lateMs = int(toNumber(parser.value(lateMs), QStringLiteral("late-ms")));
    config.reattach = parser.isSet(reattach);
    // optionNames() lists a name once for every time it was typed, which isSet() could not tell:
    // "-vv" counts 2, and "-v --verbose" counts 1 + 1. Both spellings have to be counted because
    // each is listed as it was written.
    config.verbosity = parser.optionNames().count(QStringLiteral("v"))
                       + parser.optionNames().count(QStringLiteral("verbose"));

    // The trace clock starts here, so the times in the log count from this point. The server keeps
    // references to config and trace; both are declared before it and are thus destroyed after it.
    Trace trace(config.verbosity);
    BusServer server(config, trace);
    QString error;
    if (!server.open(&error))
        fail(error);

    // Until here a signal ends the program in the default way; from now on it only asks the
    // serving loop to stop. SIGHUP is included so that closing the terminal also leads to an
    // orderly end.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    QStringList addressTexts;
    for (int a : config.addresses)
        addressTexts << QString::number(a);
    // Printed only once the device is open and the signals are caught, so a script that starts the
    // simulator can wait for this line before it sends requests or a signal.
    std::printf("korven-boardsim ready on %s, addresses %s\n", qPrintable(config.device),
                qPrintable(addressTexts.join(QLatin1Char(','))));
    // Standard output is usually fully buffered when it goes to a pipe; without the flush a
    // waiting script would not see the line while the server runs.
    std::fflush(stdout);
    // The first arg() fills %1 to %4 in one go, the second the remaining %5. With "--silence @4"
    // the line reads "silence every 4, garbage never, crc never, late never (400 ms)".
    trace.line(1, QStringLiteral("faults: silence %1, garbage %2, crc %3, late %4 (%5 ms)")
                      .arg(config.faults.silence.describe(), config.faults.garbage.describe(),
                           config.faults.crc.describe(), config.faults.late.describe())
                      .arg(config.faults.lateMs));
    // The result becomes the exit status: 0 after a stop signal, 3 when the device went away and
    // --reattach was not given.
    return server.run(&stopRequested);
}
