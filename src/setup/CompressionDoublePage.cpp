/*
 * Wizard page that turns a soil type and its indices into proposed settings for a compression test
 * and writes the result into a JSON object held by pointer. The soil decides which index rows are
 * visible and, with Ip for some soils, the stabilisation time; the range of the index gives the
 * first-step pressure. Pe comes from the specimen's pressures in the JSON less the pore pressure.
 * Proposals land in ordinary spin boxes, and validatePage() stores what these then hold. Signals
 * drive these updates, so the constructor depends on its order of creating, filling and connecting
 * widgets.
 */
#include "CompressionDoublePage.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// One table row: the range text, which fills a combo box and is matched again by propose(), the
// index value for the spin box, and the pressure of the first step in kPa.
struct RangeProposal
{
    const char *range;
    // Must lie inside its own range, because writing it to the spin box makes the select handler
    // choose a row from it. 0.7 keeps the row "0.75 > e > 0.6" selected; 0.6 would move the choice
    // to the last row.
    double value;
    double firstStepPressure;
};

// Row order is also the combo box order and the index worked out by selectVoidRatioRange(), so the
// table and that method change together.
const RangeProposal VoidRatioProposals[] = {
    {"e >= 1.0", 1.0, 5},
    {"1.0 > e >= 0.75", 0.75, 12.5},
    {"0.75 > e > 0.6", 0.7, 25},
    {"e <= 0.6", 0.6, 50},
};

// Tied in the same way to the row numbers in selectLiquidityIndexRange().
const RangeProposal LiquidityIndexProposals[] = {
    {"Il >= 1.0", 1.0, 5},
    {"1.0 > Il >= 0.75", 0.75, 12.5},
    {"0.75 > Il >= 0.5", 0.5, 25},
    {"0.5 > Il > 0.25", 0.4, 50},
    {"Il <= 0.25", 0.25, 100},
};

// The range is set before the value because a spin box clamps a value to its present range, 0 to
// 99.99 by default. Decimals come first since limits and value are rounded to them. The parent
// owns the box.
QDoubleSpinBox *numberBox(QWidget *parent, const char *name, int decimals, double min, double max, double value,
                          double step, const QString &suffix = QString())
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setDecimals(decimals);
    box->setRange(min, max);
    box->setValue(value);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    return box;
}

// The layout has no parent yet; the caller must pass it to addLayout(), which takes ownership and
// moves the widgets to the widget that layout belongs to.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QHBoxLayout;
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return layout;
}

} // namespace

CompressionDoublePage::CompressionDoublePage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    setTitle(tr("Параметры компрессионного эксперимента"));
    setCommitPage(true);
    m_introduction = new QLabel(tr("Следуя подсказкам мастера, заполните необходимую информацию"), this);
    m_introduction->setWordWrap(true);

    rbtnSimpleCompression = new QRadioButton(tr("Определение характеристик деформируемости методом компрессионного сжатия"), this);
    rbtnSubsidence = new QRadioButton(tr("Определение характеристик просадочности"), this);
    rbtnSwelling = new QRadioButton(tr("Определение набухания и усадки"), this);
    rbtnSimpleCompression->setChecked(true);
    m_compressionGroup = new QGroupBox(this);
    m_subsidenceGroup = new QGroupBox(this);
    m_swellingGroup = new QGroupBox(this);

    m_voidRatioLabel = new QLabel(QStringLiteral("Коэффициент пористости (e)"), this);
    m_liquidityIndexLabel = new QLabel(QStringLiteral("Показатель текучести (Il)"), this);
    auto *soilLabel = new QLabel(QStringLiteral("Грунт"), this);
    m_soil = new QComboBox(this);
    m_plasticityIndexLabel = new QLabel(QStringLiteral("Число пластичности Ip"), this);

    m_plasticityIndex = numberBox(this, "plasticityIndex", 1, 0.1, 100, 12, 1, QStringLiteral(" %"));
    m_voidRatio = numberBox(this, "voidRatio", 2, 0.01, 100, 1, 0.05);
    m_voidRatioRange = new QComboBox(this);
    // Filled before the connect below: the first item added becomes current and would otherwise
    // run proposeVoidRatio() while m_firstStepPressure is not yet created. The starting 15 kPa
    // therefore stays until a range changes.
    for (const RangeProposal &proposal : VoidRatioProposals)
        m_voidRatioRange->addItem(QString::fromUtf8(proposal.range));
    m_voidRatioRange->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { min-width: 75px; } "));
    connect(m_voidRatioRange, &QComboBox::currentTextChanged, this, &CompressionDoublePage::proposeVoidRatio);
    connect(m_voidRatio, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CompressionDoublePage::selectVoidRatioRange);

    m_liquidityIndex = numberBox(this, "liquidityIndex", 2, 0.01, 100, 1, 0.05);
    m_liquidityIndexRange = new QComboBox(this);
    for (const RangeProposal &proposal : LiquidityIndexProposals)
        m_liquidityIndexRange->addItem(QString::fromUtf8(proposal.range));
    m_liquidityIndexRange->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { min-width: 75px; } "));
    connect(m_liquidityIndexRange, &QComboBox::currentTextChanged, this,
            &CompressionDoublePage::proposeLiquidityIndex);
    connect(m_liquidityIndex, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CompressionDoublePage::selectLiquidityIndexRange);

    auto *timeLabel = new QLabel(QStringLiteral("Время условной стабилизации деформации (ч)"), this);
    m_stabilisationTime = numberBox(this, "stabilisationTime", 2, 0.02, 100, 0.5, 1, QStringLiteral(" ч."));
    auto *firstStepLabel = new QLabel(QStringLiteral("Давление первой ступени"), this);
    m_firstStepPressure = numberBox(this, "firstStepPressure", 1, 0.1, 100000, 15, 5, QStringLiteral(" кПа"));

    // Filling the soil box runs its handler once, for sands.
    connect(m_soil, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CompressionDoublePage::onSoilChanged);
    // The handler shows and hides index widgets and sets the time, so all of them must exist by
    // now. The item order is the index that onSoilChanged() and calcTimeStabilization() switch on,
    // from 0 for sands to 4 for organic soils.
    m_soil->addItems({QStringLiteral("Пески"), QStringLiteral("Супеси"), QStringLiteral("Суглинки"),
                      QStringLiteral("Глины"), QStringLiteral("Органоминеральные и органические")});
    m_soil->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { min-width: 230px; } "));

    auto *peLabel = new QLabel(QStringLiteral("Бытовое давление Pe + P3"), this);
    m_pressurePe = numberBox(this, "pressurePe", 1, 0, 999999, 0, 5, QStringLiteral(" кПа"));
    auto *poreLabel = new QLabel(QStringLiteral("Поровое давление"), this);
    m_porePressure = numberBox(this, "porePressure", 1, 0, 999999, 0, 5, QStringLiteral(" кПа"));

    for (QRadioButton *mode : {rbtnSimpleCompression, rbtnSubsidence, rbtnSwelling})
        connect(mode, &QRadioButton::clicked, this, &CompressionDoublePage::onModeChanged);
    connect(m_porePressure, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CompressionDoublePage::calcPressurePe);
    connect(m_plasticityIndex, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &CompressionDoublePage::calcTimeStabilization);

    // Adding widgets to this grid makes them children of the group box, so hiding the group in
    // onModeChanged() hides them too. Pe and the stabilisation time go into the page's own layout
    // and stay visible in each mode.
    auto *grid = new QGridLayout(m_compressionGroup);
    grid->addWidget(soilLabel, 0, 0);
    grid->addWidget(m_soil, 0, 1);
    grid->addWidget(m_plasticityIndexLabel, 1, 0);
    grid->addWidget(m_plasticityIndex, 1, 1);
    grid->addLayout(row({m_voidRatioLabel, m_voidRatioRange, m_voidRatio}), 2, 0, 1, 2);
    grid->addLayout(row({m_liquidityIndexLabel, m_liquidityIndexRange, m_liquidityIndex}), 3, 0, 1, 2);
    grid->addWidget(firstStepLabel, 4, 0);
    grid->addWidget(m_firstStepPressure, 4, 1);
    grid->addWidget(poreLabel, 5, 0);
    grid->addWidget(m_porePressure, 5, 1);
    new QGridLayout(m_subsidenceGroup);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_introduction);
    layout->addWidget(rbtnSimpleCompression);
    layout->addWidget(rbtnSubsidence);
    layout->addWidget(rbtnSwelling);
    layout->addWidget(m_compressionGroup);
    layout->addWidget(m_subsidenceGroup);
    layout->addWidget(m_swellingGroup);
    layout->addLayout(row({peLabel, m_pressurePe}));
    layout->addLayout(row({timeLabel, m_stabilisationTime}));

    // setChecked() does not emit clicked(), so the group for the initial mode has to be shown by
    // hand.
    onModeChanged();
}

namespace {

// Sets the index box and the first-step pressure from the range's row; a
// text not in the table changes nothing.
template<size_t N>
void propose(const RangeProposal (&table)[N], const QString &range, QDoubleSpinBox *index,
             QDoubleSpinBox *firstStepPressure)
{
    for (const RangeProposal &proposal : table) {
        if (range == QString::fromUtf8(proposal.range)) {
            // This runs the select handler before the next line. Picking "0.75 > e > 0.6" writes
            // 0.7, selectVoidRatioRange() finds row 2, which is already current, and no further
            // signal follows; then the pressure becomes 25 kPa.
            index->setValue(proposal.value);
            firstStepPressure->setValue(proposal.firstStepPressure);
            return;
        }
    }
}

} // namespace

void CompressionDoublePage::proposeVoidRatio(const QString &range)
{
    propose(VoidRatioProposals, range, m_voidRatio, m_firstStepPressure);
}

// Lower bounds are tested from the top down, so the first match wins: 0.75 gives row 1, 0.74 row
// 2, and 0.6 falls through to row 3. A value within the current range leaves the combo box and the
// pressure alone.
void CompressionDoublePage::selectVoidRatioRange(double e)
{
    int range = 3;
    if (e >= 1)
        range = 0;
    else if (e >= 0.75)
        range = 1;
    else if (e > 0.6)
        range = 2;
    m_voidRatioRange->setCurrentIndex(range);
}

void CompressionDoublePage::proposeLiquidityIndex(const QString &range)
{
    propose(LiquidityIndexProposals, range, m_liquidityIndex, m_firstStepPressure);
}

// Same scheme with five rows: 0.5 gives row 2, 0.3 row 3, and 0.25 stays at row 4 because the last
// test is strict.
void CompressionDoublePage::selectLiquidityIndexRange(double il)
{
    int range = 4;
    if (il >= 1)
        range = 0;
    else if (il >= 0.75)
        range = 1;
    else if (il >= 0.5)
        range = 2;
    else if (il > 0.25)
        range = 3;
    m_liquidityIndexRange->setCurrentIndex(range);
}

// Sands are described by e, the other soils by Il, and soils 2 and 3 also by Ip, the same two
// whose time depends on it. An index outside the list, such as -1 for no selection, hides all
// three rows and leaves the time unchanged.
void CompressionDoublePage::onSoilChanged(int index)
{
    bool voidRatio = false;
    bool liquidityIndex = false;
    bool plasticityIndex = false;
    switch (index) {
    case 0:
        voidRatio = true;
        break;
    case 1:
    case 4:
        liquidityIndex = true;
        break;
    case 2:
    case 3:
        liquidityIndex = true;
        plasticityIndex = true;
        break;
    default:
        qDebug() << index << "грунт не занесён в таблицу";
        break;
    }
    m_voidRatioLabel->setVisible(voidRatio);
    m_voidRatioRange->setVisible(voidRatio);
    m_voidRatio->setVisible(voidRatio);
    m_liquidityIndexLabel->setVisible(liquidityIndex);
    m_liquidityIndexRange->setVisible(liquidityIndex);
    m_liquidityIndex->setVisible(liquidityIndex);
    m_plasticityIndexLabel->setVisible(plasticityIndex);
    m_plasticityIndex->setVisible(plasticityIndex);
    calcTimeStabilization();
}

// Times are in hours and replace whatever was typed, on each change of soil or Ip. The limits
// belong to the longer time: for soil 2, Ip 11.9 gives 6 and 12 gives 12; for soil 3, 21.9 gives
// 12 and 22 gives 18.
void CompressionDoublePage::calcTimeStabilization()
{
    const double ip = m_plasticityIndex->value();
    switch (m_soil->currentIndex()) {
    case 0:
        m_stabilisationTime->setValue(0.5);
        break;
    case 1:
        m_stabilisationTime->setValue(3);
        break;
    case 2:
        m_stabilisationTime->setValue(ip < 12 ? 6 : 12);
        break;
    case 3:
        m_stabilisationTime->setValue(ip < 22 ? 12 : 18);
        break;
    case 4:
        m_stabilisationTime->setValue(24);
        break;
    default:
        break;
    }
}

// Reads the specimen afresh on each call; a missing object, key or non-numeric value counts as 0.
// The box clamps at its minimum: 100 + 50 - 30 gives 120 kPa, but 100 + 50 - 200 gives 0. A typed
// Pe is overwritten.
void CompressionDoublePage::calcPressurePe(double porePressure)
{
    const QJsonObject specimen = m_json->value(QStringLiteral("specimen")).toObject();
    const double ground = specimen.value(QStringLiteral("pressureGround_kPa")).toDouble(0);
    const double building = specimen.value(QStringLiteral("pressureBuilding_kPa")).toDouble(0);
    m_pressurePe->setValue(ground + building - porePressure);
}

void CompressionDoublePage::onModeChanged()
{
    if (rbtnSimpleCompression->isChecked()) {
        m_compressionGroup->show();
        m_subsidenceGroup->hide();
        m_swellingGroup->hide();
        qDebug() << "rbtnSimpleCompression";
    } else if (rbtnSubsidence->isChecked()) {
        m_compressionGroup->hide();
        m_subsidenceGroup->show();
        m_swellingGroup->hide();
        qDebug() << "rbtnSubsidence";
    } else if (rbtnSwelling->isChecked()) {
        m_compressionGroup->hide();
        m_subsidenceGroup->hide();
        m_swellingGroup->show();
        qDebug() << "rbtnSwelling";
    }
}

// QWizard calls this when the page is entered going forward, so Pe is built from the specimen data
// present then, not at construction.
void CompressionDoublePage::initializePage()
{
    calcPressurePe(0);
}

// Called by QWizard before it finishes. The keys go to the top level of the object, beside
// "specimen", and replace earlier values. The soil indices are not stored; they only shape the
// pressure and the time. Returning true means the page never holds the wizard back.
bool CompressionDoublePage::validatePage()
{
    m_json->insert(QStringLiteral("nameGround"), m_soil->currentText());
    m_json->insert(QStringLiteral("pressureFirstStep_kPa"), m_firstStepPressure->value());
    m_json->insert(QStringLiteral("pressure_Pe"), m_pressurePe->value());
    m_json->insert(QStringLiteral("timeStabilizationHours_hours"), m_stabilisationTime->value());
    qDebug() << *m_json;
    return true;
}

int CompressionDoublePage::nextId() const
{
    // -1 tells QWizard that no page follows, which makes this the final page.
    return -1;
}
