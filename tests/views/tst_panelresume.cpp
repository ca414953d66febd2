// What every panel does with the record of an unfinished test it resumes,
// whatever its test: the note of the drives the store halted when it found
// the record reaches the message log the operator reads, once; the plots
// show the test's first run, read back from its data file, and the resumed
// run after it.

#include "AbstractCompressionExperiment.h"
#include "AbstractShearExperiment.h"
#include "BoxRecorder.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionDoubleExperimentView.h"
#include "CompressionExperimentView.h"
#include "DecoratedPlot.h"
#include "ConsolidationExperimentAltView.h"
#include "ConsolidationExperimentView.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "LogView.h"
#include "Logger.h"
#include "OperationRig.h"
#include "ReadoutLabel.h"
#include "RestoreFileWriter.h"
#include "SaturationExperimentView.h"
#include "SettingsManager.h"
#include "ShearExperimentView.h"
#include "SimulatedInstrument.h"
#include "StepCells.h"
#include "TestClock.h"
#include "TemplateSave.h"
#include "TemplateWidget.h"
#include "TriaxialAutoExperimentView.h"
#include "TriaxialExperiments.h"
#include "TriaxialRockyShearExperimentView.h"
#include "TriaxialShearExperimentView.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <cmath>
#include <memory>

namespace {

QString testFolder;

const QString CompanionName = QStringLiteral("resume-template.xml");

enum class Kind {
    Compression,
    DoubleCompression,
    Shear,
    Saturation,
    Consolidation,
    Compaction,
    Deviator,
    Rock,
    Triaxial
};

// A panel of a kind on the scripted board, built as its host builds it.
struct Panel
{
    explicit Panel(Kind kind)
        : rig([](InstrumentConfig *config) {
            SimulatedInstrument::putSecondUnitOnSecondAxis(config);
            config->chamber.triaxialChamberType = 2;
        })
    {
        SettingsManager::instance().setRestorePath(testFolder);
        SettingsManager::instance().setTestDataPath(testFolder);
        switch (kind) {
        case Kind::Compression:
            make<CompressionStaticExperiment, CompressionExperimentView>();
            break;
        case Kind::DoubleCompression: {
            rig.instrument->setType(5);
            auto *e = new CompressionDoubleExperiment(rig.instrument.get(), &first, &second, &rig.json);
            e->setExperimentType(20);
            e->setExperimentTypeFirst(20);
            e->setExperimentTypeSecond(20);
            experiment.reset(e);
            view.reset(new CompressionDoubleExperimentView(e, 1, &rig.json, nullptr));
            break;
        }
        case Kind::Shear:
            make<StaticShearExperiment, ShearExperimentView>();
            break;
        case Kind::Saturation:
            make<TriaxialSaturationExperiment, SaturationExperimentView>();
            break;
        case Kind::Consolidation:
            make<TriaxialConsolidationExperiment, ConsolidationExperimentView>();
            break;
        case Kind::Compaction:
            make<TriaxialConsolidationAltExperiment, ConsolidationExperimentAltView>();
            break;
        case Kind::Deviator:
            make<TriaxialShearExperiment, TriaxialShearExperimentView>();
            break;
        case Kind::Rock:
            make<TriaxialRockyShearExperiment, TriaxialRockyShearExperimentView>();
            break;
        case Kind::Triaxial: {
            rig.instrument->setType(0);
            auto *e = new TriaxialAutoExperiment(rig.pv.get());
            experiment.reset(e);
            view.reset(new TriaxialAutoExperimentView(e, rig.pv.get(), &rig.json, nullptr));
            break;
        }
        }
    }
    ~Panel()
    {
        view.reset();
        experiment.reset();
    }
    template <typename Experiment, typename View>
    void make()
    {
        auto *e = new Experiment(rig.pv.get());
        experiment.reset(e);
        view.reset(new View(e, &rig.json, nullptr));
    }
    template <typename T>
    T *child(const char *name) const
    {
        return view->findChild<T *>(QLatin1String(name));
    }
    // Writes the panel's settings as the companion of a restore file: the
    // template row's head, then what the panel stores.
    void saveCompanion(int type)
    {
        const QString path = testFolder + QLatin1Char('/') + CompanionName;
        QVERIFY(TemplateSave::save(path, RestoreFileWriter::companionHead(type), [this, &path] {
                    emit child<TemplateWidget>("templateControlWidget")->saveTemplateRequested(path);
                }).ok);
    }

    OperationRig rig;
    Specimen first;
    Specimen second;
    std::unique_ptr<QObject> experiment;
    std::unique_ptr<AbstractExperimentView> view;
};

// The message logs within `panel` that show a message holding the text, once
// for each such message.
QList<LogView *> logsShowing(QWidget *panel, const QString &text)
{
    QList<LogView *> found;
    for (LogView *log : panel->findChildren<LogView *>()) {
        const QAbstractItemModel *model = log->tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                if (model->index(row, column).data().toString().contains(text)) {
                    found << log;
                    break;
                }
            }
        }
    }
    return found;
}

// The priorities the panel's logs show the rows holding the text with.
QStringList prioritiesShown(QWidget *panel, const QString &text)
{
    QStringList shown;
    for (LogView *log : panel->findChildren<LogView *>()) {
        const QAbstractItemModel *model = log->tableView()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, model->columnCount() - 1).data().toString().contains(text))
                shown << model->index(row, 0).data().toString();
        }
    }
    return shown;
}

// The number of points each curve of the panel's plots draws.
QList<int> curveSizes(QWidget *panel)
{
    QList<int> sizes;
    for (DecoratedPlot *plot : panel->findChildren<DecoratedPlot *>()) {
        for (QwtPlotItem *item : plot->plot()->itemList(QwtPlotItem::Rtti_PlotCurve))
            sizes << int(static_cast<QwtPlotCurve *>(item)->dataSize());
    }
    return sizes;
}

// Whether a curve of the panel draws `before` points, then a gap, then one
// point: the gap is the one sample that is not a finite number.
bool curveBrokenOnceAfter(QWidget *panel, int before)
{
    for (DecoratedPlot *plot : panel->findChildren<DecoratedPlot *>()) {
        for (QwtPlotItem *item : plot->plot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            const auto *curve = static_cast<QwtPlotCurve *>(item);
            if (int(curve->dataSize()) != before + 2)
                continue;
            bool brokenOnce = true;
            for (int i = 0; i < before + 2; ++i) {
                const QPointF p = curve->sample(i);
                brokenOnce = brokenOnce && (std::isfinite(p.x()) && std::isfinite(p.y())) == (i != before);
            }
            if (brokenOnce)
                return true;
        }
    }
    return false;
}

QString sizesText(QWidget *panel)
{
    QStringList sizes;
    for (int size : curveSizes(panel))
        sizes << QString::number(size);
    return QStringLiteral("curves of ") + sizes.join(QLatin1Char(' ')) + QStringLiteral(" points");
}

// The data file "plots-data.csv" of a first run of `rows` rows half a
// minute apart, starting at `first` minutes: three steps of two rows, every
// column a number.
bool writeFirstRun(int rows, double first = 0.0)
{
    QFile data(testFolder + QStringLiteral("/plots-data.csv"));
    if (!data.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    data.write(Logger::dataFileColumns().join(QLatin1Char('\t')).toUtf8() + "\n");
    for (int i = 0; i < rows; ++i) {
        QStringList cells{QString::number(first + i * 0.5, 'f', 3), QStringLiteral("Static"),
                          QString::number(1 + i / 2)};
        for (int column = 3; column < Logger::dataFileColumns().size(); ++column)
            cells << QString::number(10.0 * (i + 1) + column, 'f', 3);
        data.write(cells.join(QLatin1Char('\t')).toUtf8() + "\n");
    }
    return true;
}

// The samples of the first curve of the panel's time plots that draws
// `points` points; empty when none does.
QVector<QPointF> timeCurveSamples(QWidget *panel, int points)
{
    for (DecoratedPlot *plot : panel->findChildren<DecoratedPlot *>()) {
        if (plot->plot()->axisTitle(QwtPlot::xBottom).text() != QStringLiteral("Время, мин"))
            continue;
        for (QwtPlotItem *item : plot->plot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
            const auto *curve = static_cast<QwtPlotCurve *>(item);
            QVector<QPointF> samples;
            int finite = 0;
            for (size_t i = 0; i < curve->dataSize(); ++i) {
                samples << curve->sample(int(i));
                finite += std::isfinite(samples.last().x()) ? 1 : 0;
            }
            if (finite == points)
                return samples;
        }
    }
    return {};
}

// The companion of a single or double frame or of a shear panel, as the
// panel wrote it while the test ran.
bool saveCompanion(Kind kind, int type)
{
    Panel source(kind);
    if (kind != Kind::DoubleCompression) {
        source.saveCompanion(type);
        return true;
    }
    QFile file(testFolder + QLatin1Char('/') + CompanionName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(qobject_cast<CompressionDoubleExperimentView *>(source.view.get())->frameTemplate(0));
    return true;
}


// The record of an unfinished test of the panel's instrument, named `name`
// (its data file "<name>-data"), the companion beside it.
ExperimentManager::Experiment unfinishedRecord(const QString &name, int type, int stage, int state)
{
    ExperimentManager::Experiment record;
    record.unfinished = true;
    record.instrumentName = QStringLiteral("INSTR1@ttyUSB0");
    record.fileName = name + QStringLiteral(".xml");
    record.templateName = CompanionName;
    record.protocolName = name + QStringLiteral("-data");
    record.type = type;
    record.stage = stage;
    record.state = state;
    return record;
}

} // namespace

class TestPanelResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void haltedDrivesNoteInTheLog_data();
    void haltedDrivesNoteInTheLog();
    void resumedPlotsShowTheFirstRun_data();
    void resumedPlotsShowTheFirstRun();
    void resumedPlotsBreakAtEveryOutage_data();
    void resumedPlotsBreakAtEveryOutage();

private:
    QTemporaryDir m_dir;
};

void TestPanelResume::initTestCase()
{
    Measurements::registerMetaTypes();
    StepCells::registerMetaTypes();
    QVERIFY(m_dir.isValid());
    testFolder = m_dir.path();
}

void TestPanelResume::init()
{
    SettingsManager::instance().resetForTesting();
    SettingsManager::instance().setEnableTips(false);
}

void TestPanelResume::haltedDrivesNoteInTheLog_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("state");
    // The object name of the part of the panel whose log the operator reads;
    // empty: the panel's own.
    QTest::addColumn<QString>("logHolder");

    const QString none;
    QTest::newRow("compression") << int(Kind::Compression) << 17 << -1 << 1 << none;
    QTest::newRow("double compression") << int(Kind::DoubleCompression) << 20 << -1 << 1 << none;
    QTest::newRow("direct shear") << int(Kind::Shear) << 65 << -1 << 1 << none;
    QTest::newRow("saturation stage") << int(Kind::Saturation) << 37 << 0 << 1 << none;
    QTest::newRow("consolidation stage") << int(Kind::Consolidation) << 37 << 1 << 1 << none;
    QTest::newRow("compaction stage") << int(Kind::Compaction) << 37 << 2 << 1 << none;
    QTest::newRow("deviator stage") << int(Kind::Deviator) << 37 << 3 << 1 << none;
    QTest::newRow("rock triaxial") << int(Kind::Rock) << 38 << -1 << 1 << none;
    QTest::newRow("automatic triaxial, within a stage")
        << int(Kind::Triaxial) << 37 << int(TriaxialAutoExperimentView::Consolidation) << 1
        << QStringLiteral("ConsolidationExperimentView");
    QTest::newRow("automatic triaxial, the deviator stage")
        << int(Kind::Triaxial) << 37 << int(TriaxialAutoExperimentView::Deviator) << 1
        << QStringLiteral("TriaxialShearExperimentView");
    QTest::newRow("automatic triaxial, between two stages")
        << int(Kind::Triaxial) << 37 << int(TriaxialAutoExperimentView::Consolidation) << 4
        << QStringLiteral("TriaxialShearExperimentView");
    QTest::newRow("automatic triaxial, before its first stage")
        << int(Kind::Triaxial) << 37 << int(TriaxialAutoExperimentView::Consolidation) << 0
        << QStringLiteral("ConsolidationExperimentView");
}

// The store halts the drives of an instrument whose test it finds cut and
// hands the note of it with the record: the resumed panel shows it in the log
// of the test that goes on, once.
void TestPanelResume::haltedDrivesNoteInTheLog()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(int, stage);
    QFETCH(int, state);
    QFETCH(QString, logHolder);
    const Kind panelKind = Kind(kind);
    // What a panel says of the instrument when it opens is no part of this.
    BoxRecorder opening;

    // The companion, as the panel wrote it while the test ran.
    switch (panelKind) {
    case Kind::Compression:
    case Kind::Shear:
    case Kind::DoubleCompression:
        QVERIFY(saveCompanion(panelKind, type));
        break;
    case Kind::Triaxial: {
        Panel source(panelKind);
        for (const char *box : {"chkConsolidation", "chkTriaxialShear"})
            source.child<QAbstractButton>(box)->setChecked(true);
        source.saveCompanion(type);
        break;
    }
    default:
        // A stage's settings come from its host, the rock panel's from its
        // template row: neither reads a companion when resumed.
        break;
    }

    ExperimentManager::Experiment record = unfinishedRecord(QStringLiteral("resume"), type, stage, state);
    record.drivesNote =
        QStringLiteral("Найдено незавершенное испытание прибора INSTR1@ttyUSB0: приводы остановлены до его "
                       "продолжения; регуляторы не отключались");

    Panel p(panelKind);
    // A new test's deformation counts from an earlier test's zero.
    const auto zeroMarked = [&p] {
        QStringList marked;
        for (QLabel *label : p.view->findChildren<QLabel *>()) {
            if (auto *readout = dynamic_cast<ReadoutLabel *>(label); readout && !readout->isZeroCurrent())
                marked << readout->objectName();
        }
        return marked;
    };
    if (panelKind == Kind::Compression || panelKind == Kind::DoubleCompression || panelKind == Kind::Shear)
        QVERIFY(!zeroMarked().isEmpty());
    BoxRecorder boxes;
    p.view->setRestoredState(&record);
    QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    QVERIFY(p.view->isRestored());
    // The resumed test counts from the zeros it took.
    QCOMPARE(zeroMarked().join(QLatin1Char(' ')), QString());

    const QList<LogView *> logs = logsShowing(p.view.get(), record.drivesNote);
    QCOMPARE(logs.size(), 1);
    QWidget *holder = logHolder.isEmpty() ? p.view.get() : p.child<QWidget>(qPrintable(logHolder));
    QVERIFY(holder);
    QVERIFY(holder->isAncestorOf(logs.first()));
    // What the resume found is told, no fault.
    QCOMPARE(prioritiesShown(p.view.get(), record.drivesNote), QStringList{LogModel::priorityNames().at(LogModel::Info)});
}

void TestPanelResume::resumedPlotsShowTheFirstRun_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stage");
    // A series one of the panel's curves draws against time.
    QTest::addColumn<QString>("series");

    QTest::newRow("compression") << int(Kind::Compression) << 17 << -1 << QStringLiteral("VerticalDeformRelative");
    QTest::newRow("double compression")
        << int(Kind::DoubleCompression) << 20 << -1 << QStringLiteral("VerticalDeformRelative");
    QTest::newRow("direct shear") << int(Kind::Shear) << 65 << -1 << QStringLiteral("VerticalDeform");
    QTest::newRow("saturation stage") << int(Kind::Saturation) << 37 << 0 << QStringLiteral("CellPressure");
    QTest::newRow("compaction stage") << int(Kind::Compaction) << 37 << 2 << QStringLiteral("CellVolumeRelative");
    QTest::newRow("deviator stage") << int(Kind::Deviator) << 37 << 3 << QStringLiteral("VerticalPressure");
}

// A resumed panel's plots begin with the rows its test wrote before it was
// cut, and the points of the resumed run follow them after a gap.
void TestPanelResume::resumedPlotsShowTheFirstRun()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(int, stage);
    QFETCH(QString, series);
    const Kind panelKind = Kind(kind);
    BoxRecorder opening;

    if (panelKind == Kind::Compression || panelKind == Kind::Shear || panelKind == Kind::DoubleCompression)
        QVERIFY(saveCompanion(panelKind, type));

    // The data file of the first run: three steps of two rows, every
    // column a number.
    const int rows = 6;
    QVERIFY(writeFirstRun(rows));

    ExperimentManager::Experiment record = unfinishedRecord(QStringLiteral("plots"), type, stage, 1);
    record.timeReal = (rows - 1) * 0.5;

    Panel p(panelKind);
    p.first.setDiameter(Measurements::Length::fromMillimeters(50));
    p.first.setHeight(Measurements::Length::fromMillimeters(20));
    BoxRecorder boxes;
    p.view->setRestoredState(&record);
    QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    Logger *logger = nullptr;
    if (auto *twoFrames = qobject_cast<CompressionDoubleExperiment *>(p.experiment.get())) {
        // The frame's curves are drawn while its test runs.
        emit twoFrames->started();
        logger = twoFrames->logger();
    } else {
        logger = qobject_cast<ExperimentSequencer *>(p.experiment.get())->logger();
    }
    QVERIFY(logger);
    QVERIFY(logger->curve(series));
    QVERIFY(logger->curve(series)->isEmpty());
    QVERIFY2(curveSizes(p.view.get()).contains(rows), qPrintable(sizesText(p.view.get())));

    // The resumed run's first point follows the first run's, past a gap: the
    // program was away between them.
    logger->addPoint(series, 1.0, TestClock::now());
    QTRY_VERIFY2_WITH_TIMEOUT(curveBrokenOnceAfter(p.view.get(), rows), qPrintable(sizesText(p.view.get())), 20000);
}

void TestPanelResume::resumedPlotsBreakAtEveryOutage_data()
{
    resumedPlotsShowTheFirstRun_data();
}

// A test resumed for the third time: its data file holds the rows of three
// runs, the record the two outages between them. The resumed panel's time
// curve breaks after the last row before each outage and draws every row
// at the time the file gives it, the first row's minute included (the time
// axis is the test's, not the time since the first point).
void TestPanelResume::resumedPlotsBreakAtEveryOutage()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(int, stage);
    QFETCH(QString, series);
    const Kind panelKind = Kind(kind);
    BoxRecorder opening;

    if (panelKind == Kind::Compression || panelKind == Kind::Shear || panelKind == Kind::DoubleCompression)
        QVERIFY(saveCompanion(panelKind, type));

    // Rows at 0.125, 0.625, ... 2.625 min; the program was away after the
    // second row and after the fourth.
    const int rows = 6;
    const double first = 0.125;
    QVERIFY(writeFirstRun(rows, first));
    ExperimentManager::Experiment record = unfinishedRecord(QStringLiteral("plots"), type, stage, 1);
    record.timeReal = first + (rows - 1) * 0.5;
    record.outages = {{first + 0.5, first + 0.8}, {first + 1.5, first + 1.9}};

    Panel p(panelKind);
    p.first.setDiameter(Measurements::Length::fromMillimeters(50));
    p.first.setHeight(Measurements::Length::fromMillimeters(20));
    BoxRecorder boxes;
    p.view->setRestoredState(&record);
    QVERIFY2(boxes.requests.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    if (auto *twoFrames = qobject_cast<CompressionDoubleExperiment *>(p.experiment.get()))
        emit twoFrames->started();

    // The rows, with a gap after the second and after the fourth.
    const QVector<QPointF> samples = timeCurveSamples(p.view.get(), rows);
    QVERIFY2(!samples.isEmpty(), qPrintable(sizesText(p.view.get())));
    QVector<double> xs;
    QVector<int> gaps;
    for (int i = 0; i < samples.size(); ++i) {
        if (std::isfinite(samples.at(i).x()))
            xs << samples.at(i).x();
        else
            gaps << i;
    }
    QCOMPARE(gaps, (QVector<int>{2, 5}));
    QCOMPARE(xs.size(), rows);
    for (int i = 0; i < rows; ++i)
        QVERIFY2(std::abs(xs.at(i) - (first + i * 0.5)) < 1e-9,
                 qPrintable(QStringLiteral("row %1 drawn at %2 min").arg(i).arg(xs.at(i), 0, 'f', 6)));
}

QTEST_MAIN(TestPanelResume)
#include "tst_panelresume.moc"
