// The kinematic shear panel in an instrument tab on the simulated board, run
// by its own "Начать" while busy loops keep every core of the test busy, so
// that the board's readings reach the program late: no scan loses its row.
// The vertical step's scans (one a second at the start of a step) each write
// one, their times rising second by second, and the shear writes its rows on
// as the carriage moves, each from readings taken after the row before it.

#include "AbstractExperimentView.h"
#include "AbstractShearExperiment.h"
#include "DataRows.h"
#include "Dialogs.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentSequencer.h"
#include "IncrementalTimer.h"
#include "Instrument.h"
#include "InstrumentTestTools.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "PanelInstrument.h"
#include "ResumeTime.h"
#include "Resources.h"
#include "ShearViews.h"
#include "SimpleSpecimenEditor.h"
#include "SimulatorFixture.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

// Two spinning threads for every core the test may run on, for as long as it lives.
class BusyLoops
{
public:
    BusyLoops()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const int count = 2 * (sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 2);
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                volatile quint64 spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spins = spins + 1;
            });
    }
    ~BusyLoops()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

constexpr int VerticalStepSeconds = 14;

} // namespace

class TestPanelRowsLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void stepAndShearBesideBusyLoops();

private:
    QTemporaryDir m_dir;
    PanelTab m_tab;
};

void TestPanelRowsLoad::initTestCase()
{
    Resources::init();
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    DiscoveryRig::resetSettings(m_dir);
    registerShearViews();
}

void TestPanelRowsLoad::cleanup()
{
    m_tab.close();
}

void TestPanelRowsLoad::stepAndShearBesideBusyLoops()
{
    Dialogs::ScopedResponder answers([](const Dialogs::Request &request) {
        return (request.buttons.bits() & Dialogs::Button(Dialogs::Yes).bits()) ? Dialogs::Button(Dialogs::Yes)
                                                                               : Dialogs::Button(Dialogs::Ok);
    });
    OPEN_PANEL_TAB(m_tab, QStringList({"--creep", "0", "--shear-friction", "0.5"}), m_dir.path(),
                   QStringLiteral("btnHugeShearKinematic"));
    ExperimentContainer *container = m_tab.container.get();

    // A vertical step of 50 kPa held 14 s, then the shear at 2 mm/min.
    keepDrivesRunning(container);
    auto *shear = container->findChild<KinematicShearExperiment *>();
    QVERIFY(shear);
    SteppedLoadingModel *model = shear->staticCompressionOperation()->compressionModel();
    QCOMPARE(model->stepCount(), 1);
    SteppedLoadingModel::Step vertical = model->step(0);
    vertical.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 0, VerticalStepSeconds);
    model->setStep(0, vertical);
    auto *start = container->view()->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);

    BusyLoops busy;
    QTest::mouseClick(start, Qt::LeftButton);
    ExperimentSequencer *sequencer = shear;
    QTRY_VERIFY_WITH_TIMEOUT(sequencer->state() == ExperimentSequencer::State::Running, 120000);
    Logger *logger = sequencer->logger();
    QVERIFY(logger);
    QByteArray data;
    QList<QList<QByteArray>> rows;
    const auto modeRows = [&rows](const QByteArray &mode) {
        int count = 0;
        for (const QList<QByteArray> &cells : rows)
            count += cells.value(1) == mode ? 1 : 0;
        return count;
    };
    const auto shearRows = [&] {
        data = TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()));
        rows = DataRows::rowCells(data);
        return modeRows("KinematicShear");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shearRows() >= 8, data.constData(), 240000);
    QTest::mouseClick(container->view()->findChild<QPushButton *>(QStringLiteral("btnRightStop")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sequencer->state() != ExperimentSequencer::State::Running, 60000);

    // Seconds since the start, per row, and the shear's deformation.
    QList<double> seconds;
    for (double minutes : DataRows::rowTimes(data))
        seconds << std::round(minutes * 60.0);
    const QList<double> shearMm = DataRows::columnValues(data, "ShearDeform_mm");
    QCOMPARE(seconds.size(), rows.size());
    QCOMPARE(shearMm.size(), rows.size());
    const QString file = QString::fromUtf8(data);
    // The vertical step scans at once, then a second later, then two, three...
    // seconds after its last row (IncrementalTimer): a scan that lost its row
    // would leave a gap of two intervals.
    TimeInterval interval(0.0);
    int stepRows = 0;
    int lastStepRow = -1;
    for (int i = 0; i < rows.size(); ++i)
        lastStepRow = rows.at(i).value(1) != "KinematicShear" ? i : lastStepRow;
    int lastShear = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const QByteArray mode = rows.at(i).value(1);
        if (i > 0)
            QVERIFY2(seconds.at(i) >= seconds.at(i - 1),
                     qPrintable(QStringLiteral("row %1 runs back:\n%2").arg(i).arg(file)));
        if (mode != "KinematicShear") {
            if (stepRows++ == 0)
                continue;
            interval = IncrementalTimer::nextInterval(interval);
            const double gap = seconds.at(i) - seconds.at(i - 1);
            // The step's end by its duration writes the last row whenever it comes.
            const double least = i == lastStepRow ? 1.0 : interval.toSeconds();
            QVERIFY2(gap >= least && gap <= 2.0 * interval.toSeconds(),
                     qPrintable(QStringLiteral("%1 s between rows %2 and %3 scanned %4 s apart:\n%5")
                                    .arg(gap)
                                    .arg(i - 1)
                                    .arg(i)
                                    .arg(interval.toSeconds())
                                    .arg(file)));
            continue;
        }
        // The shear: a row for each 0.05 mm, about every 1.5 s at 2 mm/min.
        if (lastShear >= 0) {
            QVERIFY2(seconds.at(i) - seconds.at(lastShear) <= 4.0,
                     qPrintable(QStringLiteral("no shear row between %1 s and %2 s:\n%3")
                                    .arg(seconds.at(lastShear))
                                    .arg(seconds.at(i))
                                    .arg(file)));
            QVERIFY2(shearMm.at(i) > shearMm.at(lastShear),
                     qPrintable(QStringLiteral("row %1 repeats the deformation of the row before it:\n%2").arg(i).arg(file)));
        }
        lastShear = i;
    }
    QVERIFY2(stepRows >= 4, qPrintable(QStringLiteral("%1 rows of the vertical step:\n%2").arg(stepRows).arg(file)));
}

QTEST_MAIN(TestPanelRowsLoad)
#include "tst_panelrowsload.moc"
