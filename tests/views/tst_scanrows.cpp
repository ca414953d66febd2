// The stepped panels on the simulated board, each test started with its own
// "Начать" and run through two steps: the data file holds one row per scan
// time. Every row carries the time its readings were taken at, so the times
// rise strictly from row to row, over the first rows of the test, across the
// change to the next step (the end of a step by its duration stores a row, and
// the next step scans at once) and over the first rows of that step.
//
// Rows: the static compression panel (two steps), the first frame of the
// double compression panel (two steps) and the direct-shear panel (its
// vertical step, then its shear step, written to one file).

#include "AbstractCompressionExperiment.h"
#include "CompressionExperimentView.h"
#include "DataRows.h"
#include "Dialogs.h"
#include "DoubleFrameRig.h"
#include "InstrumentConfig.h"
#include "ExperimentSequencer.h"
#include "Logger.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "ShearPanelRig.h"
#include "SimulatedInstrument.h"
#include "SimulatorFixture.h"
#include "Specimen.h"
#include "StaticCompressionOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "TestSupport.h"
#include "TimedStep.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Measurements;
using TestSupport::SimulatorFixture;

namespace {

enum class Kind { Compression, DoubleCompression, Shear };

const QStringList SecondAxis{"SensLoad1", "SensDeform1", "ActShear0", "CtrlShear0"};

// A panel of the kind with two steps of eight seconds, ready for "Начать":
// `start` presses it, `finished` spies on the test's end, `dataFile` names
// the test's data file.
struct Panel
{
    std::unique_ptr<SimulatedCompression> compression;
    std::unique_ptr<DoubleFrameRig> doubleFrame;
    std::unique_ptr<ShearPanelRig> shear;
    std::unique_ptr<AbstractCompressionExperiment> experiment;
    std::unique_ptr<QWidget> view;
    std::unique_ptr<QSignalSpy> finished;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    std::function<QString()> dataFile;

    Panel(Kind kind, const QString &port)
    {
        const QString name = QFileInfo(port).fileName();
        switch (kind) {
        case Kind::Compression: {
            compression.reset(new SimulatedCompression(name));
            restoreFolder(compression->simulated.dataDir.path());
            SettingsManager::instance()
                .instrumentConfig(compression->simulated.instrument->name())
                ->chamber.triaxialChamberType = 2;
            auto *e = new CompressionStaticExperiment(compression->pv.get());
            experiment.reset(e);
            for (double kpa : {25.0, 50.0})
                e->staticCompressionOperation()->model()->addStep(TestSupport::timedStep(kpa, 8));
            view.reset(new CompressionExperimentView(e, &compression->json, nullptr));
            view->findChild<QCheckBox *>(QStringLiteral("chkAdjust"))->setChecked(false);
            startButton = view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
            stopButton = view->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
            finished.reset(new QSignalSpy(e, &ExperimentSequencer::finished));
            dataFile = [this, e] { return compression->simulated.dataFilePath(e->logger()->relativeFileName()); };
            break;
        }
        case Kind::DoubleCompression: {
            doubleFrame.reset(new DoubleFrameRig(name));
            CompressionDoubleExperiment *e = doubleFrame->experiment.get();
            for (double kpa : {20.0, 40.0})
                e->firstLoadingOperation()->model()->addStep(TestSupport::timedStep(kpa, 8));
            doubleFrame->view->findChild<QCheckBox *>(QStringLiteral("chkAdjustFirst"))->setChecked(false);
            QWidget *controls = doubleFrame->view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"));
            startButton = controls->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
            stopButton = controls->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
            finished.reset(new QSignalSpy(e, &AbstractDoubleExperiment::finished));
            dataFile = [this, e] { return doubleFrame->simulated.dataFilePath(e->logger()->relativeFileName()); };
            break;
        }
        case Kind::Shear: {
            shear.reset(new ShearPanelRig(name, 65, SecondAxis, TimeLongInterval::fromHoursMinutesSeconds(0, 0, 8)));
            restoreFolder(shear->simulated.dataDir.path());
            ExperimentSequencer *e = shear->experiment.get();
            startButton = shear->view->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
            stopButton = shear->view->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
            finished.reset(new QSignalSpy(e, &ExperimentSequencer::finished));
            dataFile = [this, e] { return shear->simulated.dataFilePath(e->logger()->relativeFileName()); };
            break;
        }
        }
    }
    ~Panel()
    {
        view.reset();
        experiment.reset();
    }
    static void restoreFolder(const QString &dataFolder)
    {
        const QString folder = QDir(dataFolder).filePath(QStringLiteral("restore"));
        QDir().mkpath(folder);
        SettingsManager::instance().setRestorePath(folder);
    }
};

// The rows of the file as "time mode step", for a failure's message.
QString rowsText(const QByteArray &content, int count)
{
    QStringList lines;
    const QList<QList<QByteArray>> rows = DataRows::rowCells(content);
    for (int i = 0; i < rows.size() && i < count; ++i)
        lines << QString::fromUtf8(rows.at(i).mid(0, 4).join(' '));
    return lines.join('\n');
}

} // namespace

class TestScanRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void oneRowPerScanTime_data();
    void oneRowPerScanTime();

private:
    SimulatorFixture m_simulator;
};

void TestScanRows::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    const QString reason = SimulatorFixture::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
}

// Each case on a board just switched on: what a case leaves on its
// specimen (a load a test held at its end) is not the next case's to zero under.
void TestScanRows::init()
{
    QVERIFY2(m_simulator.start({"--addresses", "1", "--gap", "0", "--stiffness", "5", "--creep", "3"},
                               SimulatorFixture::LinkPlace::DeviceDir),
             qPrintable(m_simulator.errorString()));
}

void TestScanRows::oneRowPerScanTime_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("static compression panel") << int(Kind::Compression);
    QTest::newRow("double compression panel, first frame") << int(Kind::DoubleCompression);
    QTest::newRow("shear panel, vertical then shear step") << int(Kind::Shear);
}

void TestScanRows::oneRowPerScanTime()
{
    QFETCH(int, kind);
    Dialogs::ScopedResponder answers([](const Dialogs::Request &) { return Dialogs::Ok; });
    Panel panel(Kind(kind), m_simulator.portName());
    QVERIFY(panel.startButton && panel.stopButton);
    QTest::mouseClick(panel.startButton, Qt::LeftButton);

    // The rows of the first step, then those of the next: at least three of
    // each, the step told by the mode and step columns.
    QByteArray content;
    QList<QList<QByteArray>> rows;
    int changeAt = -1;
    auto nextStepHasRows = [&] {
        content = TestSupport::readFile(panel.dataFile());
        rows = DataRows::rowCells(content);
        changeAt = -1;
        for (int i = 1; i < rows.size() && changeAt < 0; ++i) {
            if (rows.at(i).mid(1, 2) != rows.first().mid(1, 2))
                changeAt = i;
        }
        return changeAt > 0 && rows.size() - changeAt >= 3;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(nextStepHasRows(), qPrintable(rowsText(content, rows.size())), 180000);
    QVERIFY2(changeAt >= 3, qPrintable(rowsText(content, rows.size())));
    const QList<double> times = DataRows::rowTimes(content);
    for (int i = 1; i < times.size(); ++i) {
        QVERIFY2(times.at(i) > times.at(i - 1),
                 qPrintable(QStringLiteral("row %1 at %2 min after %3 min:\n%4")
                                .arg(i + 1)
                                .arg(times.at(i))
                                .arg(times.at(i - 1))
                                .arg(rowsText(content, rows.size()))));
    }
    // A test still running is ended with "Завершить".
    if (panel.finished->isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(panel.stopButton->isEnabled(), 30000);
        QTest::mouseClick(panel.stopButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.finished->isEmpty(), 120000);
    }
}

QTEST_MAIN(TestScanRows)
#include "tst_scanrows.moc"
