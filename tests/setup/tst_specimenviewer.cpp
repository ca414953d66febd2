// The specimen viewer: the values of a specimen, the coefficient group of its
// triaxial type and storing a coefficient in "settings.ini", and the service
// correction of the running specimen's size.

#include "ApplicationDir.h"
#include "InstrumentConfig.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "Specimen.h"
#include "SpecimenViewer.h"
#include "TestSupport.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace Measurements;

namespace {

// Opens the viewer on specimens built in code, reads its named widgets, clicks its buttons and
// checks the specimen or the settings manager behind them. Before each test the application
// directory moves to a fresh temporary folder and the settings are reset, so a settings file
// exists only once a test has written it. Within a test the order counts: the service mode is set
// before the viewer is opened, and a specimen changed in between is opened again in a new viewer.
const QString Instrument = QStringLiteral("INSTR1@ttyUSB0");

// Both arrays and the "shown" column share one order, in which the index is the triaxial type:
// type 2 is "grpCDprochn" with "spinMultDeviatorPressureCDProchn". Reorder them only together.
const char *const Groups[] = {"grpNNprochn", "grpCNprochn", "grpCDprochn", "grpCDdeform"};
const char *const Spins[] = {"spinMultDeviatorPressureNNProchn", "spinMultDeviatorPressureCNProchn",
                             "spinMultDeviatorPressureCDProchn", "spinMultDeviatorPressureCDDeform"};

} // namespace

class TestSpecimenViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void values();
    void frozenRow();
    void coefficientGroup_data();
    void coefficientGroup();
    void storeCoefficient();
    void coefficientRange();
    void withoutServiceMode();
    void correction_data();
    void correction();
    void correctionWithoutEditing();

private:
    // "settings.ini" with the service correction on or off, read in.
    void setServiceMode(bool on);
    template<typename T>
    T *child(const char *name) const
    {
        T *widget = m_viewer->findChild<T *>(QLatin1String(name));
        // qFatal ends the program, so callers use the result without a null check.
        if (!widget)
            qFatal("no %s", name);
        return widget;
    }
    QString text(const char *line) const { return child<QLineEdit>(line)->text(); }
    // The unit names the settings record that the coefficient buttons write to.
    void open(Specimen *specimen, const QString &unit = QStringLiteral("loadFrame"));

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SpecimenViewer> m_viewer;
};

void TestSpecimenViewer::initTestCase()
{
    Resources::init();
}

void TestSpecimenViewer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The override comes before any use of the settings, so that the tests read and write
    // "settings.ini" in the temporary folder.
    ApplicationDir::setOverride(m_dir->path());
    SettingsManager::instance().resetForTesting();
}

void TestSpecimenViewer::cleanup()
{
    // The viewer goes first, while the override and the temporary folder are still in place.
    m_viewer.reset();
    ApplicationDir::setOverride(QString());
}

void TestSpecimenViewer::setServiceMode(bool on)
{
    QFile file(SettingsManager::instance().settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The temporary stream is destroyed at the end of this statement, which flushes the text into
    // the file before it is closed.
    QTextStream(&file) << "[Misc]\nenableServiceMode=" << (on ? "true" : "false") << "\n";
    file.close();
    QVERIFY(SettingsManager::instance().load());
    QCOMPARE(SettingsManager::instance().enableServiceMode(), on);
}

void TestSpecimenViewer::open(Specimen *specimen, const QString &unit)
{
    m_viewer = std::make_unique<SpecimenViewer>(Instrument, nullptr);
    m_viewer->setSpecimen(specimen, unit);
}

void TestSpecimenViewer::values()
{
    Specimen specimen;
    specimen.setName(QStringLiteral("К-5"));
    specimen.setHeight(Length::fromMillimeters(76.0));
    specimen.setDiameter(Length::fromMillimeters(38.0));
    // Shortened by its height alone to 75.5 mm.
    const double ratio = std::pow(75.5 / 76.0, 3.0);
    // The height follows the cube root of the volume ratio. Taking about 1.69 of 86.19 cm3 leaves
    // a ratio of 0.9804, whose cube root turns 76 mm into 75.5 mm.
    QVERIFY(specimen.applyVolumeChangeToHeight(Volume::fromCubicCentimeters(specimen.volume().toCubicCentimeters() * (1.0 - ratio))));
    specimen.setNaturalPressure(Pressure::fromKilopascals(123.456));
    specimen.setK0(0.65);
    open(&specimen);
    QCOMPARE(text("lineLabNumber"), QStringLiteral("К-5"));
    QCOMPARE(text("lineHeightInit"), QStringLiteral("76.00 мм"));
    QCOMPARE(text("lineHeight"), QStringLiteral("75.50 мм"));
    QCOMPARE(text("lineHeightChange"), QStringLiteral("0.50 мм"));
    QCOMPARE(text("lineDiameterInit"), QStringLiteral("38.00 мм"));
    QCOMPARE(text("lineDiameter"), QStringLiteral("38.00 мм"));
    QCOMPARE(text("lineDiameterChange"), QStringLiteral("0.00 мм"));
    QCOMPARE(text("lineVolumeInit"), QStringLiteral("86.19 см3"));
    QCOMPARE(text("lineVolume"), QStringLiteral("85.63 см3"));
    // The volume shown comes from the current height and the unchanged diameter, so it falls by
    // 0.57 cm3, not by the 1.69 applied. The difference is taken before rounding: 86.193 - 85.626
    // = 0.567, while the two rounded texts would give 0.56.
    QCOMPARE(text("lineVolumeChange"), QStringLiteral("0.57 см3"));
    QCOMPARE(text("lineNaturalPressure"), QStringLiteral("123.46 КПа"));
    QCOMPARE(text("lineSoilType"), QStringLiteral("Не выбран"));
    QCOMPARE(child<QDoubleSpinBox>("spinK0")->value(), 0.65);
    QVERIFY(!child<QDoubleSpinBox>("spinK0")->isEnabled());
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // child here, because the viewer is never shown.
    QVERIFY(child<QLineEdit>("lineDepth")->isHidden());
    QVERIFY(child<QLineEdit>("lineDensity")->isHidden());
    QVERIFY(child<QLineEdit>("lineFrozenType")->isHidden()); // frozen state -1

    specimen.setSoilType(17);
    open(&specimen);
    QCOMPARE(text("lineSoilType"), QStringLiteral("Сланцы"));
}

void TestSpecimenViewer::frozenRow()
{
    Specimen specimen;
    specimen.setFrozen(true);
    open(&specimen);
    QVERIFY(!child<QLineEdit>("lineFrozenType")->isHidden());
    QVERIFY(!child<QLabel>("lblFrozenType")->isHidden());
    QCOMPARE(text("lineFrozenType"), QStringLiteral("Мёрзлый"));
    // False is a state of its own, not the unset -1: the row stays and reads "Талый".
    specimen.setFrozen(false);
    open(&specimen);
    QCOMPARE(text("lineFrozenType"), QStringLiteral("Талый"));
}

void TestSpecimenViewer::coefficientGroup_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<bool>>("shown"); // NN, CN, CD prochn, CD deform
    QTest::addColumn<double>("value");      // in the shown group
    QTest::newRow("НН") << 0 << QList<bool>{true, false, false, false} << 1.0;
    QTest::newRow("КН") << 1 << QList<bool>{false, true, false, false} << 1.0;
    QTest::newRow("КД strength") << 2 << QList<bool>{false, false, true, false} << 1.0;
    QTest::newRow("КД deformation") << 3 << QList<bool>{false, false, false, true} << 1.4;
    // A type outside 0 to 3 leaves all four groups on view, and the CD deform box then reads 1.0,
    // not the 1.4 it has for type 3.
    QTest::newRow("no such type") << 7 << QList<bool>{true, true, true, true} << 1.0;
}

void TestSpecimenViewer::coefficientGroup()
{
    QFETCH(int, type);
    QFETCH(QList<bool>, shown);
    QFETCH(double, value);
    Specimen specimen;
    specimen.triaxialType = type;
    open(&specimen);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(!child<QGroupBox>(Groups[i])->isHidden(), shown.at(i));
        if (shown.at(i))
            QCOMPARE(child<QDoubleSpinBox>(Spins[i])->value(), value);
    }
}

// The button writes the unit's field and saves "settings.ini"; a fresh read
// of the file gives the value back.
void TestSpecimenViewer::storeCoefficient()
{
    Specimen specimen;
    specimen.triaxialType = 3;
    open(&specimen);
    child<QDoubleSpinBox>("spinMultDeviatorPressureCDDeform")->setValue(1.25);
    QTest::mouseClick(child<QPushButton>("btnMultCDdeform"), Qt::LeftButton);
    SettingsManager &settings = SettingsManager::instance();
    QCOMPARE(settings.instrumentConfig(Instrument)->unitConfig("loadFrame")->multDeviatorCDdeform, 1.25);
    // The key in the file is the unit's name followed by the field's name, which keeps the records
    // of two units apart.
    QVERIFY(TestSupport::readFile(settings.settingsFilePath()).contains("loadFrameMultDeviatorCDdeform=1.25"));
    // Without this reset the check below could pass on the value still held in memory.
    settings.resetForTesting();
    QVERIFY(settings.load());
    QCOMPARE(settings.instrumentConfig(Instrument)->unitConfig("loadFrame")->multDeviatorCDdeform, 1.25);

    // The viewer of the second frame's specimen writes the shear device's record.
    specimen.triaxialType = 0;
    open(&specimen, QStringLiteral("shearDevice"));
    child<QDoubleSpinBox>("spinMultDeviatorPressureNNProchn")->setValue(0.8);
    QTest::mouseClick(child<QPushButton>("btnMultNNprochn"), Qt::LeftButton);
    QCOMPARE(settings.instrumentConfig(Instrument)->unitConfig("shearDevice")->multDeviatorNNprochn, 0.8);
    // The first frame's field keeps its default, which shows that the button wrote to one unit
    // only.
    QCOMPARE(settings.instrumentConfig(Instrument)->unitConfig("loadFrame")->multDeviatorNNprochn, 1.0);
}

// The factor multiplies the live deviator pressure: never 0 or below.
void TestSpecimenViewer::coefficientRange()
{
    Specimen specimen;
    open(&specimen);
    for (const char *name : Spins) {
        QDoubleSpinBox *spin = child<QDoubleSpinBox>(name);
        // setValue() clamps to the box's range, so -5 and 0 both end at 0.001 and 5000 ends at
        // 1000.
        spin->setValue(-5.0);
        QCOMPARE(spin->value(), 0.001);
        spin->setValue(0.0);
        QCOMPARE(spin->value(), 0.001);
        spin->setValue(5000.0);
        QCOMPARE(spin->value(), 1000.0);
    }
}

void TestSpecimenViewer::withoutServiceMode()
{
    Specimen specimen;
    open(&specimen);
    QVERIFY(child<QPushButton>("btnSpecimenUpdate")->isHidden());
    // The name pattern leaves out the line edits that Qt places inside the spin boxes.
    const QList<QLineEdit *> lines = m_viewer->findChildren<QLineEdit *>(QRegularExpression("^line"));
    // The fixed count keeps the loop from passing on an empty list; it changes when a "line" field
    // is added or removed.
    QCOMPARE(lines.size(), 15);
    for (QLineEdit *line : lines)
        QVERIFY2(line->isReadOnly(), qPrintable(line->objectName()));
}

void TestSpecimenViewer::correction_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("height"); // after the update, initial and current
    QTest::newRow("number") << "80" << 80.0;
    // The viewer prints its own values in this form, so an update must be able to read them back.
    QTest::newRow("with unit") << "80.00 мм" << 80.0;
    QTest::newRow("blanks") << " 81.5 " << 81.5;
    QTest::newRow("no number") << "abc" << 76.0;
    QTest::newRow("zero") << "0" << 76.0;
    // Only a decimal point is read here; a comma makes the text no number, and the old size stays.
    QTest::newRow("comma") << "75,5" << 76.0;
    QTest::newRow("negative") << "-5" << 76.0;
    QTest::newRow("negative with unit") << "-5 мм" << 76.0;
    QTest::newRow("empty") << "" << 76.0;
}

// Only a number above 0 changes the running specimen; the rest leaves it.
void TestSpecimenViewer::correction()
{
    QFETCH(QString, typed);
    QFETCH(double, height);
    setServiceMode(true);
    Specimen specimen;
    specimen.setHeight(Length::fromMillimeters(76.0));
    specimen.setDiameter(Length::fromMillimeters(38.0));
    open(&specimen);
    QVERIFY(!child<QPushButton>("btnSpecimenUpdate")->isHidden());
    for (const char *name : {"lineHeight", "lineDiameter", "lineHeightChange", "lineVolumeChange"})
        QVERIFY(!child<QLineEdit>(name)->isReadOnly());
    QVERIFY(child<QLineEdit>("lineHeightInit")->isReadOnly());
    child<QLineEdit>("lineHeight")->setText(typed);
    child<QLineEdit>("lineDiameter")->setText(typed);
    QTest::mouseClick(child<QPushButton>("btnSpecimenUpdate"), Qt::LeftButton);
    QCOMPARE(specimen.height().toMillimeters(), height);
    // An accepted size becomes the initial one as well, so no change is left between the two.
    QCOMPARE(specimen.initialHeight().toMillimeters(), height);
    // The expected height also tells whether the text was accepted: 76 means refused, so the
    // diameter stays 38; otherwise both fields took the same number, such as 80. A new accepted
    // row must therefore not use 76.
    const double diameter = height == 76.0 ? 38.0 : height;
    QCOMPARE(specimen.diameter().toMillimeters(), diameter);
    // The update also rewrites the fields, so a refused "abc" gives way to "76.00 мм".
    QCOMPARE(text("lineHeight"), QString::number(height, 'f', 2) + " мм");
    QCOMPARE(text("lineHeightInit"), QString::number(height, 'f', 2) + " мм");
}

// The update without editing makes the current size the initial one.
void TestSpecimenViewer::correctionWithoutEditing()
{
    setServiceMode(true);
    Specimen specimen;
    specimen.setHeight(Length::fromMillimeters(76.0));
    specimen.setDiameter(Length::fromMillimeters(38.0));
    specimen.applyVolumeChange(Volume::fromCubicCentimeters(2.0));
    open(&specimen);
    // Makes sure there is a change to clear; otherwise the zeros below would hold even if the
    // button did nothing.
    QVERIFY(text("lineVolumeChange") != QStringLiteral("0.00 см3"));
    QTest::mouseClick(child<QPushButton>("btnSpecimenUpdate"), Qt::LeftButton);
    QCOMPARE(text("lineHeightChange"), QStringLiteral("0.00 мм"));
    QCOMPARE(text("lineDiameterChange"), QStringLiteral("0.00 мм"));
    QCOMPARE(text("lineVolumeChange"), QStringLiteral("0.00 см3"));
}

QTEST_MAIN(TestSpecimenViewer)
#include "tst_specimenviewer.moc"
