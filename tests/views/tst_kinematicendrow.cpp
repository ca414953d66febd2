// The kinematic shear panel in an instrument tab on the simulated board,
// ended by the operator's "Завершить" between two of its rows: the carriage
// has moved on from the last row by less than a row's step of deformation.
// The state the shear ended in (its peak so far) is the data file's last row,
// whole, read at the click or after it and never past where the carriage came
// to rest, and it is the last point the panel's plot draws.

#include "AbstractExperimentView.h"
#include "AbstractShearExperiment.h"
#include "CompressionViews.h"
#include "DataRows.h"
#include "DecoratedPlot.h"
#include "Dialogs.h"
#include "DiscoveryRig.h"
#include "ExperimentContainer.h"
#include "ExperimentData.h"
#include "ExperimentSequencer.h"
#include "KinematicCompressionOperation.h"
#include "KinematicLoadingModel.h"
#include "Logger.h"
#include "PanelInstrument.h"
#include "ProcessVariables.h"
#include "ResumeTime.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "ShearViews.h"
#include "TriaxialViews.h"
#include "TestSupport.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_item.h>

#include <cmath>

using namespace Measurements;

namespace {

// The carriage's speed: a row's step of deformation takes several polls.
constexpr double SpeedMmPerMin = 0.5;
// The file holds three decimals.
constexpr double FileRounding = 0.0006;

// The last sample of the panel's plot of the shear deformation over time.
bool lastPlottedShear(const QWidget *panel, double *value)
{
    for (const DecoratedPlot *decorated : panel->findChildren<DecoratedPlot *>()) {
        QwtPlot *plot = decorated->plot();
        if (plot->axisTitle(QwtPlot::xBottom).text() != QStringLiteral("Время, мин")
            || plot->axisTitle(QwtPlot::yLeft).text() != QStringLiteral("Линейная деформация, мм"))
            continue;
        for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            auto *curve = static_cast<QwtPlotCurve *>(item);
            for (size_t i = curve->dataSize(); i > 0; --i) {
                const QPointF sample = curve->sample(int(i - 1));
                if (std::isfinite(sample.y())) {
                    *value = sample.y();
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

class TestKinematicEndRow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void stopBetweenRowsWritesTheEnd_data();
    void stopBetweenRowsWritesTheEnd();

private:
    QTemporaryDir m_dir;
    PanelTab m_tab;
};

void TestKinematicEndRow::initTestCase()
{
    INIT_PANEL_TESTS(m_dir);
}

void TestKinematicEndRow::cleanup()
{
    m_tab.close();
}

void TestKinematicEndRow::stopBetweenRowsWritesTheEnd_data()
{
    QTest::addColumn<QString>("menuButton");
    QTest::newRow("kinematic shear") << "btnHugeShearKinematic";
    QTest::newRow("kinematic shear, second variant") << "btnHugeShearKinematicM1";
}

void TestKinematicEndRow::stopBetweenRowsWritesTheEnd()
{
    QFETCH(QString, menuButton);
    Dialogs::ScopedResponder answers(yesOrOk);
    OPEN_PANEL_TAB(m_tab, QStringList({"--creep", "0", "--shear-friction", "0.5"}), m_dir.path(), menuButton);
    ExperimentContainer *container = m_tab.container.get();
    keepDrivesRunning(container);
    auto *sequencer = container->findChild<ExperimentSequencer *>();
    QVERIFY(sequencer);
    KinematicLoadingModel *speed = nullptr;
    if (auto *shear = container->findChild<KinematicShearExperiment *>())
        speed = shear->kinematicShearOperation()->model();
    else if (auto *shear = container->findChild<KinematicShearExperimentM1 *>())
        speed = shear->kinematicShearOperation()->model();
    QVERIFY(speed);
    speed->setLoadingSpeed(Speed::fromMillimetersPerMinute(SpeedMmPerMin));
    const double rowStep = SettingsManager::instance().diffStepDeformKinematic();
    QVERIFY(rowStep > 0.0);

    auto *start = container->view()->findChild<QPushButton *>(QStringLiteral("btnLeftStart"));
    QVERIFY(start);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 15000);
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sequencer->state() == ExperimentSequencer::State::Running, 120000);
    Logger *logger = sequencer->logger();
    ProcessVariables *variables = sequencer->processVariables();
    QVERIFY(logger && variables);

    // Two rows of the shear, then the moment the carriage has gone on from
    // the last by well under a row's step (and by more than a poll's travel).
    const auto shearRows = [&] {
        const QByteArray data = TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()));
        int count = 0;
        for (const QList<QByteArray> &cells : DataRows::rowCells(data))
            count += cells.value(1) == "KinematicShear" ? 1 : 0;
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shearRows() >= 2, 240000);
    const ExperimentData *stored = logger->curve(QStringLiteral("ShearDeform"));
    QVERIFY(stored);
    const double between = 0.4 * rowStep;
    double atClick = 0.0;
    QTRY_VERIFY_WITH_TIMEOUT((atClick = variables->shearDeform().toMillimeters()) - stored->lastPoint().value >= between
                                 && atClick - stored->lastPoint().value < 0.8 * rowStep,
                             240000);
    const double lastStored = stored->lastPoint().value;
    QTest::mouseClick(container->view()->findChild<QPushButton *>(QStringLiteral("btnRightStop")), Qt::LeftButton);
    // The test's end: the carriage at rest and every row in the file.
    QTRY_COMPARE_WITH_TIMEOUT(sequencer->state(), ExperimentSequencer::State::Finished, 120000);
    const double atRest = variables->shearDeform().toMillimeters();

    const QByteArray data = TestSupport::readFile(ResumeTime::dataFilePath(logger->relativeFileName()));
    const QString file = QString::fromUtf8(data);
    const QList<QList<QByteArray>> rows = DataRows::rowCells(data);
    const int columns = QByteArray(data.left(data.indexOf('\n'))).split('\t').size();
    QVERIFY2(rows.size() >= 3, qPrintable(file));
    const QList<QByteArray> last = rows.last();
    QVERIFY2(last.size() == columns, qPrintable(QStringLiteral("the last row is not whole:\n%1").arg(file)));
    QCOMPARE(last.value(1), QByteArray("KinematicShear"));
    QVERIFY2(last != rows.at(rows.size() - 2),
             qPrintable(QStringLiteral("the last row repeats the row before it:\n%1").arg(file)));
    const double endMm = DataRows::columnValues(data, "ShearDeform_mm").last();
    QVERIFY2(endMm >= atClick - FileRounding && endMm <= atRest + FileRounding,
             qPrintable(QStringLiteral("the last row's shear deformation %1 mm; %2 mm read at the click, %3 mm at "
                                       "rest, %4 mm in the row before the click:\n%5")
                            .arg(endMm)
                            .arg(atClick)
                            .arg(atRest)
                            .arg(lastStored)
                            .arg(file)));
    // Read values, none of the zeros the units start with.
    const double verticalKpa = DataRows::columnValues(data, "VerticalPressure_kPa").last();
    const double shearKpa = DataRows::columnValues(data, "ShearPressure_kPa").last();
    QVERIFY2(verticalKpa > 10.0 && shearKpa > 0.0, qPrintable(file));

    // Drawn: the plot's last point is the row's.
    double plotted = qQNaN();
    QTRY_VERIFY_WITH_TIMEOUT(lastPlottedShear(container->view(), &plotted) && std::abs(plotted - endMm) <= FileRounding,
                             15000);
}

QTEST_MAIN(TestKinematicEndRow)
#include "tst_kinematicendrow.moc"
