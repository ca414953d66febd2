/*
 * Collects a specimen's name, sizes, depth, density and pressures as a wizard page and stores them
 * in the shared set-up object. On entry the page takes over what that object already holds; on
 * leaving it checks the two sizes, writes the specimen back and marks the object as set up by the
 * wizard. The next page follows from the test type's name in the same object. Depth and density
 * drive the natural pressure in one direction only. The size boxes are filled from lists in the
 * SettingsManager, which the save and remove buttons rewrite.
 */
#include "SpecimenPage.h"

#include "ExperimentType.h"
#include "SettingsManager.h"
#include "SetupKeys.h"
#include "WizardPageId.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <cmath>
#include <functional>

namespace {

constexpr double Gravity = 9.81; // m/s2

// The leading blank is needed: normalize and sizeNumber cut the text at its first blank to get the
// number back.
const QString Millimeters = QStringLiteral(" мм");

// The page that follows the specimen page for a test type; the other types
// (the compression tests 17 and 18, an unset type) go to the closing page.
struct Route
{
    ExperimentType type;
    int page;
};
// The M1 shear types share the pages of the plain static and kinematic ones. A type missing here
// is not an error, it just leads to the closing page.
const Route Routes[] = {
    {ExperimentType::DoubleThawed, WizardPageId::CompressionDouble},
    {ExperimentType::Relaxation, WizardPageId::CompressionRelaxation},
    {ExperimentType::DoubleFrozen, WizardPageId::CompressionDoubleFrost},
    {ExperimentType::Triaxial, WizardPageId::TypeTriaxial},
    {ExperimentType::TriaxialRock, WizardPageId::TriaxialRocky},
    {ExperimentType::ShearStatic, WizardPageId::ShearStatic},
    {ExperimentType::ShearKinematic, WizardPageId::ShearKinematic},
    {ExperimentType::ShearStaticM1, WizardPageId::ShearStatic},
    {ExperimentType::ShearKinematicM1, WizardPageId::ShearKinematic},
};

QDoubleSpinBox *spinBox(const QString &objectName, double minimum, double maximum, int decimals, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(objectName);
    // Decimals come before the range, because setRange rounds both limits to the decimals in
    // force, which are two by default.
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    return box;
}

QPushButton *iconButton(const QString &objectName, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(icon));
    button->setMaximumSize(35, 35);
    return button;
}

// An editable size box filled from a remembered list.
QComboBox *sizeBox(const QString &objectName, const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setEditable(true);
    // Return adds the normalised text itself ("45,5 мм"); the box's own
    // insertion would add the bare "45,5" beside it, and a save would then
    // remember an entry without its unit.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    auto *validator = new QDoubleValidator(0.01, 1000.0, 2, box);
    // The validator's default notation would also let an exponent through, such as "1e2".
    validator->setNotation(QDoubleValidator::StandardNotation);
    box->setValidator(validator);
    return box;
}

// Makes the box's text "<text up to its first blank> мм", appending it as
// an item unless the box has it already; an empty text selects item 0.
void normalize(QComboBox *box, const char *function)
{
    if (box->currentText().isEmpty()) {
        box->setCurrentIndex(0);
        return;
    }
    // Cutting at the blank makes a repeated call harmless: "45,5" and "45,5 мм" both give "45,5
    // мм". The decimal sign stays as typed, so "45.5 мм" is a separate entry.
    const QString text = box->currentText().split(QLatin1Char(' ')).first() + Millimeters;
    qDebug() << function << text;
    if (box->findText(text) < 0)
        box->addItem(text);
    box->setCurrentIndex(box->findText(text));
}

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// The setter decides whether the diameters or the heights are replaced; the list given becomes the
// whole remembered list. It is saved at once, not when the wizard finishes.
void remember(const QStringList &list, void (SettingsManager::*setter)(const QStringList &))
{
    qDebug() << list;
    SettingsManager &settings = SettingsManager::instance();
    (settings.*setter)(list);
    settings.save();
}

// Removes every item equal to the box's text, and so from the remembered list.
void removeCurrent(QComboBox *box, void (SettingsManager::*setter)(const QStringList &))
{
    // The text is copied first because clear() empties it. Entries are compared whole, unit
    // included. A text that matches no item removes nothing, but the box is still refilled, and
    // its first item then replaces the typed text.
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    QStringList remaining = items(box);
    remaining.removeAll(text);
    box->clear();
    qDebug() << "items" << remaining;
    box->addItems(remaining);
    remember(remaining, setter);
}

// Serves both directions: a size missing from the set-up object and a text that is no number both
// arrive as 0 and are turned down here, as are NaN and infinity.
bool isPositiveSize(double millimeters)
{
    return std::isfinite(millimeters) && millimeters > 0.0;
}

// Shows the size in the box ("<size> мм"), added to its items when it is not
// one of them (the remembered list stays as it is); a size that is not a
// positive number leaves the box as it is.
void selectSize(QComboBox *box, double millimeters)
{
    if (!isPositiveSize(millimeters))
        return;
    // QString::number writes a decimal point in every locale, so 71.4 becomes "71.4 мм" and does
    // not match a remembered "71,4 мм"; 38.0 becomes "38 мм". sizeNumber reads either sign.
    const QString text = QString::number(millimeters) + Millimeters;
    if (box->findText(text) < 0)
        box->addItem(text);
    box->setCurrentIndex(box->findText(text));
}

} // namespace

SpecimenPage::SpecimenPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    setTitle(tr("Данные образца"));
    const SettingsManager &settings = SettingsManager::instance();

    m_introduction = new QLabel(tr("Следуя подсказкам мастера, заполните необходимую информацию"), this);
    m_introduction->setObjectName(QStringLiteral("lblIntroduction"));
    m_introduction->setWordWrap(true);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("lineName"));
    m_name->setPlaceholderText(QStringLiteral("Введите номер или имя эксперимента"));
    m_soilClass = new QComboBox(this);
    m_soilClass->setObjectName(QStringLiteral("cmbSoilClass"));
    m_soilClass->addItems({QStringLiteral("Дисперсный"), QStringLiteral("Мёрзлый"), QStringLiteral("Скальный")});
    m_diameter = sizeBox(QStringLiteral("cmbDiameter"), settings.specimenDiameters(), this);
    m_height = sizeBox(QStringLiteral("cmbHeight"), settings.specimenHeights(), this);
    m_depth = spinBox(QStringLiteral("spinDepth"), -9999.0, 999999999.0, 2, this);
    m_depth->setValue(10.0);
    m_naturalPressure = spinBox(QStringLiteral("spinNaturalPressure"), 0.00001, 999999999.0, 4, this);
    m_density = spinBox(QStringLiteral("spinDensity"), 0.000001, 999999999.0, 4, this);
    m_density->setValue(2100.0);
    m_buildingPressure = spinBox(QStringLiteral("spinBuildingPressure"), 0.0, 999999999.0, 4, this);
    m_buildingPressure->setValue(50.0);

    auto *saveDiameter = iconButton(QStringLiteral("btnSaveDiameter"), QStringLiteral(":/icons/save.png"), this);
    auto *removeDiameter = iconButton(QStringLiteral("btnRemoveDiameter"), QStringLiteral(":/icons/remove.ico"), this);
    auto *saveHeight = iconButton(QStringLiteral("btnSaveHeight"), QStringLiteral(":/icons/save.png"), this);
    auto *removeHeight = iconButton(QStringLiteral("btnRemoveHeight"), QStringLiteral(":/icons/remove.ico"), this);

    auto *layout = new QGridLayout(this);
    layout->addWidget(m_introduction, 0, 0, 1, 2);
    layout->addWidget(m_name, 1, 0, 1, 2);
    // Adds one row with a caption, the size box, which takes the spare width, and its two buttons.
    const auto sizeRow = [&](int row, const QString &caption, QComboBox *box, QPushButton *save, QPushButton *remove) {
        layout->addWidget(new QLabel(caption, this), row, 0);
        auto *line = new QHBoxLayout;
        line->addWidget(box, 1);
        line->addWidget(save);
        line->addWidget(remove);
        layout->addLayout(line, row, 1);
    };
    sizeRow(2, QStringLiteral("Диаметр образца"), m_diameter, saveDiameter, removeDiameter);
    sizeRow(3, QStringLiteral("Высота образца"), m_height, saveHeight, removeHeight);
    layout->addWidget(new QLabel(QStringLiteral("Тип грунта"), this), 4, 0);
    layout->addWidget(m_soilClass, 4, 1);
    layout->addWidget(new QLabel(QStringLiteral("Глубина отбора (метры)"), this), 8, 0);
    layout->addWidget(m_depth, 8, 1);
    layout->addWidget(new QLabel(QStringLiteral("Плотность (Кг/М3)"), this), 9, 0);
    layout->addWidget(m_density, 9, 1);
    layout->addWidget(new QLabel(QStringLiteral("Бытовое давление (кПа)"), this), 10, 0);
    layout->addWidget(m_naturalPressure, 10, 1);
    layout->addWidget(new QLabel(QStringLiteral("Давление здания (кПа)"), this), 11, 0);
    layout->addWidget(m_buildingPressure, 11, 1);

    // Connected after the starting values are set, so the constructor calculates no natural
    // pressure; initializePage does that. The pressure box has no connection back: a pressure
    // typed there stands until depth or density changes and overwrites it.
    connect(m_depth, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SpecimenPage::calcGroundPressure);
    connect(m_density, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SpecimenPage::changeGroundRo);
    connect(saveDiameter, &QPushButton::clicked, this, &SpecimenPage::saveDiameters);
    connect(removeDiameter, &QPushButton::clicked, this, &SpecimenPage::removeDiameter);
    connect(saveHeight, &QPushButton::clicked, this, &SpecimenPage::saveHeights);
    connect(removeHeight, &QPushButton::clicked, this, &SpecimenPage::removeHeight);
}

void SpecimenPage::initializePage()
{
    m_depth->setValue(10.0);
    // Called directly because setValue(10.0) sends no signal when the depth is 10 already, as it
    // is after construction. With the starting density this gives 2100 * 10 * 9.81 / 1000 = 206.01
    // kPa.
    calcGroundPressure(10.0);
    // The editor that opened the wizard hands over what the operator typed
    // there: name, size and pressures stand until changed on this page. A
    // pressure left at 0 in the editor is taken as not typed: the natural
    // pressure then comes from depth and density, the building pressure from
    // this page's default.
    const QJsonObject held = m_json->value(SetupKeys::Specimen).toObject();
    if (held.contains(SetupKeys::Name))
        m_name->setText(held.value(SetupKeys::Name).toString());
    // A missing size reads as 0, and selectSize then keeps the box's current entry.
    selectSize(m_diameter, held.value(SetupKeys::Diameter).toDouble());
    selectSize(m_height, held.value(SetupKeys::Height).toDouble());
    // Taken over only after the calculation above, which would otherwise overwrite it.
    const double naturalPressure = held.value(SetupKeys::PressureGround).toDouble();
    if (naturalPressure > 0.0)
        m_naturalPressure->setValue(naturalPressure);
    const double buildingPressure = held.value(SetupKeys::PressureBuilding).toDouble();
    if (buildingPressure > 0.0)
        m_buildingPressure->setValue(buildingPressure);
}

// "45,5 мм" is cut to "45,5", becomes "45.5" and gives 45.5 whatever the system's locale. A comma
// counts as the decimal sign, so "1,000" is 1. Text that is no number gives 0.0, which
// validatePage refuses.
double SpecimenPage::sizeNumber(const QString &text)
{
    QString number = text.split(QLatin1Char(' ')).first();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    return ok ? value : 0.0;
}

// Returning false keeps the wizard on this page, and the sizes are checked before anything is
// written, so a refused page leaves the set-up object as it was.
bool SpecimenPage::validatePage()
{
    const double diameter = sizeNumber(m_diameter->currentText());
    const double height = sizeNumber(m_height->currentText());
    if (!isPositiveSize(diameter) || !isPositiveSize(height)) {
        qDebug() << Q_FUNC_INFO << "no specimen size:" << m_diameter->currentText() << m_height->currentText();
        return false;
    }
    // SimpleSpecimenEditor::fromWizard looks for this mark to read the specimen from the object
    // instead of its form. It is set before the wizard is finished; if the wizard is then
    // cancelled, the editor empties the object.
    m_json->insert(SetupKeys::MasterTemplate, SetupKeys::Yes);
    const QJsonObject specimen{
        {SetupKeys::Name, m_name->text()},
        {SetupKeys::TypeGround, m_soilClass->currentText()},
        {SetupKeys::Depth, m_depth->value()},
        {SetupKeys::Density, m_density->value()},
        {SetupKeys::PressureGround, m_naturalPressure->value()},
        {SetupKeys::Diameter, diameter},
        {SetupKeys::Height, height},
        {SetupKeys::PressureBuilding, m_buildingPressure->value()},
    };
    m_json->insert(SetupKeys::Specimen, specimen);
    qDebug().noquote() << Q_FUNC_INFO << QJsonDocument(*m_json).toJson(QJsonDocument::Indented);
    return true;
}

// Reads the type from the set-up object at each call instead of keeping a copy, so the route
// follows what the object holds at that moment.
int SpecimenPage::nextId() const
{
    const QString name = m_json->value(SetupKeys::Experiment).toObject().value(SetupKeys::Type).toString();
    for (const Route &route : Routes) {
        if (name == QLatin1String(experimentTypeInfo(route.type).setupName))
            return route.page;
    }
    return WizardPageId::Close;
}

// Return in a size box completes the text with its unit and adds it as an item, which the box
// itself does not do under NoInsert.
void SpecimenPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_height->hasFocus())
            prepTextHeight();
        else if (m_diameter->hasFocus())
            prepTextDiameter();
    }
    // Accepts each key that gets here, not just Return. Passed on to the dialog, Return would
    // press its default button and leave the page while a size is being typed; Escape from a field
    // on the page does not reach the dialog either.
    event->accept();
}

// kg/m3 times metres times m/s2 gives pascals, and the division by 1000 makes kilopascals: 2000 at
// 5 m gives 98.1. The box limits the result to its own range, so a negative depth ends at the
// box's minimum.
void SpecimenPage::calcGroundPressure(double h)
{
    m_naturalPressure->setValue(m_density->value() * (h * Gravity) / 1000.0);
}

void SpecimenPage::calcDeepSpecimen(double p)
{
    qDebug() << "void SpecimenPage::calcDeepSpecimen(const double&)";
    m_depth->setValue(p * 1000.0 / (m_density->value() * Gravity));
}

// The new density needs no passing on: calcGroundPressure reads it from the box, which already
// holds it when the signal is sent.
void SpecimenPage::changeGroundRo(double)
{
    calcGroundPressure(m_depth->value());
}

void SpecimenPage::prepTextDiameter()
{
    normalize(m_diameter, "void SpecimenPage::prepTextDiameter()");
}

void SpecimenPage::prepTextHeight()
{
    normalize(m_height, "void SpecimenPage::prepTextHeight()");
}

// The text is normalised first, since a size merely typed is not yet an item and would be left
// out. The whole box is then remembered, including a size that selectSize added from the set-up
// object.
void SpecimenPage::saveDiameters()
{
    prepTextDiameter();
    remember(items(m_diameter), &SettingsManager::setSpecimenDiameters);
}

void SpecimenPage::saveHeights()
{
    prepTextHeight();
    remember(items(m_height), &SettingsManager::setSpecimenHeights);
}

// Does not normalise first, so the text has to equal an entry with its unit for that entry to go.
void SpecimenPage::removeDiameter()
{
    removeCurrent(m_diameter, &SettingsManager::setSpecimenDiameters);
}

void SpecimenPage::removeHeight()
{
    removeCurrent(m_height, &SettingsManager::setSpecimenHeights);
}
