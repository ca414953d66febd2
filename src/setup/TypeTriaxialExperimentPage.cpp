/*
 * Turns the operator's choice of soil, saturation and test type into the "experiment" object that
 * the later steps of the set-up read. The constructor fills the tables and links the boxes, so
 * that one choice presets another; validatePage() then does the work. It names the stages of the
 * chosen type, derives the ground stresses from the specimen's natural pressure and K0, and splits
 * the mean stress into saturation steps. The presence of a stage's key tells the later parts of
 * the method which stages to fill in. The set-up object changes only when all of this succeeds.
 */
#include "TypeTriaxialExperimentPage.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QRadioButton>

#include <cmath>

#include "Dialogs.h"
#include "Measurements.h"
#include "TriaxialTestType.h"
#include "WizardPageId.h"

namespace {

// These two texts are the items of the box, the values the code compares with and what is stored
// under "waterSaturated", so they have to stay the same in all three uses.
const QString WaterSaturated = QStringLiteral("Водонасыщенный");
const QString NotWaterSaturated = QStringLiteral("Неводонасыщенный");
const QString StepCriterion = QStringLiteral("Stabilisation");

// Takes a number of kPa into Pressure and back, so that what is stored is the value as that type
// holds it.
double throughPressure(double kpa)
{
    return Measurements::Pressure::fromKilopascals(kpa).toKilopascals();
}

// One record of a "model" array. The criterion and the 15 minutes are the same for each step; only
// the cell pressure differs.
QJsonObject stepRecord(const Measurements::Pressure &cellPressure)
{
    QJsonObject step;
    step.insert(QStringLiteral("cellPressure_kPa"), cellPressure.toKilopascals());
    step.insert(QStringLiteral("criterion"), StepCriterion);
    step.insert(QStringLiteral("time_short"),
                Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0).toString());
    return step;
}

} // namespace

TypeTriaxialExperimentPage::TypeTriaxialExperimentPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    setTitle(tr("Параметры трёхосного эксперимента"));

    // The first three numbers are consolidation pressures in MPa, minimum, middle and maximum,
    // picked by the index of m_consolidationLevelBox; the fourth is the K0 of the group.
    // validatePage() and the handler of m_soilGroupBox rely on this order.
    m_soilGroups.insert(QStringLiteral("Глины с показателем текучести Il <= 0.25"), {0.1, 0.3, 0.5, 0.7});
    m_soilGroups.insert(QStringLiteral("Органоминеральные и органические грунты"), {0.05, 0.075, 0.1, 0.7});
    m_soilGroups.insert(QStringLiteral("Пески гравелистые, крупные и средней крупности плотные"), {0.1, 0.3, 0.5, 0.7});
    m_soilGroups.insert(QStringLiteral("Пески мелкие плотные и средней плотности"), {0.1, 0.2, 0.3, 0.5});
    m_soilGroups.insert(QStringLiteral("Пески пылеватые независимо от плотности"), {0.1, 0.15, 0.2, 0.5});
    m_soilGroups.insert(QStringLiteral("Пески средней крупности и мелкие рыхлые"), {0.1, 0.15, 0.2, 0.5});
    m_soilGroups.insert(QStringLiteral("Пески средней крупности, средней плотности"), {0.1, 0.2, 0.3, 0.5});
    m_soilGroups.insert(QStringLiteral("Супеси и суглинки с Il <= 0.5, глины с 0.25 < Il <= 0.5"), {0.1, 0.2, 0.3, 0.7});
    m_soilGroups.insert(QStringLiteral("Супеси, суглинки и глины с Il > 0.5"), {0.1, 0.15, 0.2, 0.7});

    // The largest step of cell pressure in kPa for saturating a soil of this consistency.
    // validatePage() divides the mean stress by it.
    m_consistency.insert(QStringLiteral("Мягкопластичный"), 25);
    m_consistency.insert(QStringLiteral("Полутвёрдый и твёрдый"), 200);
    m_consistency.insert(QStringLiteral("Тугопластичный"), 50);

    m_introduction = new QLabel(tr("Введите имеющиеся данные."), this);
    m_introduction->setWordWrap(true);

    m_consistencyBox = new QComboBox(this);
    // Filled while the table holds only the consistencies: validatePage() later adds the key
    // "selected" to the same object, which must not become an item.
    m_consistencyBox->addItems(m_consistency.keys());

    m_srBox = new QDoubleSpinBox(this);
    m_srBox->setObjectName(QStringLiteral("srBox"));
    m_srBox->setRange(0.001, 1);
    m_srBox->setDecimals(3);
    m_srBox->setSingleStep(0.01);
    m_srBox->setValue(0.9);

    m_saturationClassBox = new QComboBox(this);
    m_saturationClassBox->addItems({WaterSaturated, NotWaterSaturated});
    // Works one way: a class picked by hand leaves the number alone. The limit itself is not
    // saturated: 0.8 gives the second class, 0.801 the first. The starting 0.9 agrees with the
    // first item, so nothing has to be set here.
    connect(m_srBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double sr) {
        m_saturationClassBox->setCurrentText(sr > 0.8 ? WaterSaturated : NotWaterSaturated);
    });

    m_k0Box = new QDoubleSpinBox(this);
    m_k0Box->setObjectName(QStringLiteral("k0Box"));
    m_k0Box->setRange(0, 1);
    m_k0Box->setDecimals(2);
    m_k0Box->setSingleStep(0.01);

    // Connected before the box is filled: filling it selects the first group
    // and sets its K0.
    m_soilGroupBox = new QComboBox(this);
    m_soilGroupBox->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { min-width: 375px; } "));
    connect(m_soilGroupBox, &QComboBox::currentTextChanged, this, [this](const QString &group) {
        m_k0Box->setValue(m_soilGroups.value(group).value(3));
    });
    m_soilGroupBox->addItems(m_soilGroups.keys());

    m_uu = new QRadioButton(tr("&Неконсолидированно-недренированное"), this);
    m_cu = new QRadioButton(tr("&Консолидированно-недренированное"), this);
    m_cdStrength = new QRadioButton(tr("&Консолидированно-дренированное, прочностные характеристики"), this);
    m_cdDeformation = new QRadioButton(tr("&Консолидированно-дренированное, деформационные характеристики"), this);
    m_uu->setChecked(true);

    m_consolidationLevelLabel = new QLabel(QStringLiteral("Давление консолидации"), this);
    m_consolidationLevelBox = new QComboBox(this);
    m_consolidationLevelBox->addItems({QStringLiteral("Минимальное"), QStringLiteral("Среднее"),
                                       QStringLiteral("Максимальное")});
    showConsolidationLevel(false);

    // clicked comes from the operator only, so the checks that onSaturationClassChanged() sets and
    // clears in code do not move the consolidation row.
    connect(m_uu, &QRadioButton::clicked, this, [this] { showConsolidationLevel(false); });
    connect(m_cu, &QRadioButton::clicked, this, [this] { showConsolidationLevel(true); });
    connect(m_cdStrength, &QRadioButton::clicked, this, [this] { showConsolidationLevel(true); });
    connect(m_cdDeformation, &QRadioButton::clicked, this, [this] { showConsolidationLevel(false); });
    // Connected after the box is filled; otherwise the first item would run the slot and clear the
    // checked m_uu.
    connect(m_saturationClassBox, &QComboBox::currentTextChanged, this,
            &TypeTriaxialExperimentPage::onSaturationClassChanged);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_introduction, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Консистенция"), this), 1, 0);
    grid->addWidget(m_consistencyBox, 1, 1);
    auto *srRow = new QHBoxLayout;
    srRow->addWidget(new QLabel(QStringLiteral("Степень водонасыщения (Sr)"), this));
    srRow->addWidget(m_srBox);
    srRow->addWidget(m_saturationClassBox);
    grid->addLayout(srRow, 2, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Грунт"), this), 5, 0);
    grid->addWidget(m_soilGroupBox, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("К0"), this), 6, 0);
    grid->addWidget(m_k0Box, 6, 1);
    grid->addWidget(m_uu, 8, 0, 1, 2);
    grid->addWidget(m_cu, 9, 0, 1, 2);
    grid->addWidget(m_cdStrength, 10, 0, 1, 2);
    grid->addWidget(m_cdDeformation, 11, 0, 1, 2);
    grid->addWidget(m_consolidationLevelLabel, 12, 0);
    grid->addWidget(m_consolidationLevelBox, 12, 1);
}

// Hiding the box keeps its index, and validatePage() writes the level for the other test types as
// well.
void TypeTriaxialExperimentPage::showConsolidationLevel(bool shown)
{
    m_consolidationLevelLabel->setVisible(shown);
    m_consolidationLevelBox->setVisible(shown);
}

void TypeTriaxialExperimentPage::onSaturationClassChanged(const QString &saturationClass)
{
    // The two undrained types are offered for saturated soil only; both drained ones stay visible
    // for either class.
    const bool saturated = saturationClass == WaterSaturated;
    m_uu->setVisible(saturated);
    m_cu->setVisible(saturated);
    // The operator chooses the type again for the new class.
    m_cdStrength->setChecked(true);
    // Checking m_cdStrength has cleared the other three buttons. An exclusive group does not let
    // its checked button be cleared, so exclusivity is lifted for a moment to clear this one too.
    // With none checked, validatePage() refuses Next until the operator chooses.
    m_cdStrength->setAutoExclusive(false);
    m_cdStrength->setChecked(false);
    m_cdStrength->setAutoExclusive(true);
}

void TypeTriaxialExperimentPage::initializePage()
{
    qDebug() << "virtual void TypeTriaxialExperimentPage::initializePage()" << *m_json;
}

// Works on a copy of "experiment" and puts it back at the end, so both refusals, no type chosen
// and too many saturation steps, leave the set-up object as it was.
bool TypeTriaxialExperimentPage::validatePage()
{
    const QString vfs = QStringLiteral("VFS");
    const QString vpd = QStringLiteral("VPD");
    const QString deviator = QStringLiteral("deviator");
    const QString consolidation = QStringLiteral("consolidation");
    const QString consolidationAlt = QStringLiteral("consolidationAlt");

    QJsonObject experiment = m_json->value(QStringLiteral("experiment")).toObject();
    // Stages of an earlier pass go first. After a return from a consolidated-undrained test to a
    // drained strength test, an old VFS key would otherwise survive and be filled in below.
    for (const QString &key : {vfs, vpd, deviator, consolidation, consolidationAlt})
        experiment.remove(key);

    QString type;
    QStringList stages;
    if (m_uu->isChecked()) {
        type = triaxialTestTypeCaption(TriaxialTestType::Unconsolidated);
        stages = QStringList{vfs, deviator};
    } else if (m_cu->isChecked()) {
        type = triaxialTestTypeCaption(TriaxialTestType::ConsolidatedUndrained);
        stages = QStringList{vfs, vpd, consolidation, deviator};
    } else if (m_cdStrength->isChecked()) {
        type = triaxialTestTypeCaption(TriaxialTestType::DrainedStrength);
        stages = QStringList{consolidation, deviator};
    } else if (m_cdDeformation->isChecked()) {
        // The only type whose stages depend on the saturation class: saturated soil goes through
        // VFS and VPD, other soil through consolidationAlt, and both end with the deviator.
        if (m_saturationClassBox->currentText() == WaterSaturated)
            stages = QStringList{vfs, vpd};
        else
            stages = QStringList{consolidationAlt};
        type = triaxialTestTypeCaption(TriaxialTestType::DrainedDeformation);
        stages.append(deviator);
    } else {
        return false;
    }
    experiment.insert(QStringLiteral("TriaxialExperimentType"), type);
    // Empty objects mark the stages of the test. VFS, VPD and consolidation get their contents
    // below; consolidationAlt and deviator leave this method empty.
    for (const QString &stage : stages)
        experiment.insert(stage, QJsonObject());

    experiment.insert(QStringLiteral("autoTransitStage"), 1);
    experiment.insert(QStringLiteral("K0"), m_k0Box->value());

    // The choice is stored beside the table of steps, in one object.
    m_consistency.insert(QStringLiteral("selected"), m_consistencyBox->currentText());
    experiment.insert(QStringLiteral("consistency"), m_consistency);
    experiment.insert(QStringLiteral("waterSaturated"), m_saturationClassBox->currentText());

    // For {0.1, 0.2, 0.3, 0.5} and the maximum level, index 2, the pressure is 0.3 MPa and the
    // middle one 0.2. The level must stay below 3, where K0 stands.
    const QList<double> group = m_soilGroups.value(m_soilGroupBox->currentText());
    const int level = m_consolidationLevelBox->currentIndex();
    experiment.insert(QStringLiteral("effectivPressureConsolid_MPa"), group.value(level));
    experiment.insert(QStringLiteral("middleEffectivPressureConsolidation_MPa"), group.value(1));
    experiment.insert(QStringLiteral("pressureConsolidationNum"), level);

    // A set-up without this value counts as 0 kPa, which still gives three saturation steps, each
    // of zero pressure.
    const double pressureGround = m_json->value(QStringLiteral("specimen"))
                                      .toObject()
                                      .value(QStringLiteral("pressureGround_kPa"))
                                      .toDouble(0);
    experiment.insert(QStringLiteral("SigmaZgDerivative_kPa"), throughPressure(pressureGround));
    // The horizontal stress is K0 times the vertical one: 200 kPa with a K0 of 0.7 gives 140 kPa.
    experiment.insert(QStringLiteral("SigmaXg_kPa"),
                      throughPressure(experiment.value(QStringLiteral("K0")).toDouble()
                                      * experiment.value(QStringLiteral("SigmaZgDerivative_kPa")).toDouble()));

    const QString consistencyName = m_consistency.value(QStringLiteral("selected")).toString();
    if (experiment.contains(vfs)) {
        using Measurements::Pressure;
        const Pressure sigmaZ = Pressure::fromKilopascals(experiment.value(QStringLiteral("SigmaZgDerivative_kPa")).toDouble());
        const Pressure sigmaX = Pressure::fromKilopascals(experiment.value(QStringLiteral("SigmaXg_kPa")).toDouble());
        // The mean of one vertical and two equal horizontal stresses: (200 + 2 * 140) / 3 = 160
        // kPa.
        const Pressure maxPressure = (sigmaZ + sigmaX * 2.0) / 3.0;
        QJsonObject vfsStage;
        vfsStage.insert(QStringLiteral("maxPressure_kPa"), maxPressure.toKilopascals());

        const double step0 = m_consistency.value(consistencyName).toDouble();
        // Counted as a double first: a natural pressure far beyond any soil
        // would make millions of records (and overflow an int).
        const double count = std::floor(maxPressure.toKilopascals() / step0 + 1);
        // Negated rather than written as a greater-than, so that a count that is not a number is
        // refused too.
        if (!(count <= MaxSaturationSteps)) {
            Dialogs::warning(this, tr("Насыщение"),
                             tr("Природное давление образца %1 кПа при шаге %2 кПа дает %3 ступеней насыщения; "
                                "испытание вмещает не более %4. Проверьте природное давление образца.")
                                 .arg(experiment.value(QStringLiteral("SigmaZgDerivative_kPa")).toDouble(), 0, 'g', 6)
                                 .arg(step0, 0, 'g', 6)
                                 .arg(count, 0, 'g', 6)
                                 .arg(MaxSaturationSteps));
            return false;
        }
        int n = int(count);
        // At least three steps, however small the pressure: 160 kPa at a step of 200 counts 1 and
        // becomes 3 steps of about 53.3 kPa.
        if (n <= 2)
            n = 3;
        // The whole pressure is shared out evenly, so the last step ends on maxPressure and no
        // step exceeds the tabulated one. 160 kPa at 50 counts floor(4.2) = 4, and the steps are
        // 40, 80, 120 and 160 kPa.
        Pressure step = maxPressure / n;
        Pressure p = step;
        QJsonArray vfsModel;
        for (int i = 0; i < n; ++i) {
            vfsModel.append(stepRecord(p));
            p += step;
        }
        vfsStage.insert(QStringLiteral("model"), vfsModel);
        experiment.insert(vfs, vfsStage);

        // Nested here because VPD goes on from the pressure that saturation reached; each type
        // with VPD above has VFS as well.
        if (experiment.contains(vpd)) {
            // The loop left p one step past the last record. Taking that step back gives
            // maxPressure, and the two VPD records follow at 50 kPa intervals: 210 and 260 kPa
            // after 160.
            p -= step;
            step = Pressure::fromKilopascals(50);
            p += step;
            QJsonArray vpdModel;
            for (int i = 0; i < 2; ++i) {
                vpdModel.append(stepRecord(p));
                p += step;
            }
            QJsonObject vpdStage = experiment.value(vpd).toObject();
            vpdStage.insert(QStringLiteral("model"), vpdModel);
            experiment.insert(vpd, vpdStage);
        }
    }

    // No pressure is worked out here: the single step is an empty record, and the stage carries
    // the "calcPressure" mark.
    if (experiment.contains(consolidation)) {
        QJsonObject stage;
        stage.insert(QStringLiteral("model"), QJsonArray{QJsonObject()});
        stage.insert(QStringLiteral("calcPressure"), QStringLiteral("YES"));
        experiment.insert(consolidation, stage);
    }

    // value() gave a copy, so nothing set above reaches the wizard's object before this insert.
    m_json->insert(QStringLiteral("experiment"), experiment);
    return true;
}

// The same page follows for all four test types.
int TypeTriaxialExperimentPage::nextId() const
{
    return WizardPageId::Deviator;
}
