/*
 * Lets the operator choose how the deviator stage is loaded and stores the choice in the shared
 * set-up object. A table of step factors per soil class fills the combo box and is read again when
 * the page is accepted. initializePage() resets the choice on entry and offers the unloading mode
 * only for one test type; validatePage() then writes the result. The test type must already be in
 * the set-up object when the page is entered.
 */
#include "DeviatorPage.h"

#include "TriaxialTestType.h"

#include <QComboBox>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

DeviatorPage::DeviatorPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    // The keys serve both as the captions in the combo box and as the lookup keys in
    // validatePage(), so a caption changed here changes both. Each list needs three factors in
    // step order.
    m_stepFactors.insert(QStringLiteral("Глины с Il <= 0.5"), {0.06, 0.15, 0.06});
    m_stepFactors.insert(QStringLiteral("Глины с Il > 0.5"), {0.05, 0.1, 0.05});
    m_stepFactors.insert(QStringLiteral("Органоминеральные и органические грунты"), {0.05, 0.1, 0.05});
    m_stepFactors.insert(QStringLiteral("Пески"), {0.3, 0.3, 0.15});
    m_stepFactors.insert(QStringLiteral("Суглинки с Il <= 0.5"), {0.1, 0.2, 0.1});
    m_stepFactors.insert(QStringLiteral("Суглинки с Il > 0.5"), {0.08, 0.15, 0.08});
    m_stepFactors.insert(QStringLiteral("Супеси"), {0.1, 0.2, 0.1});

    setTitle(tr("Девиатор"));
    setCommitPage(true);

    m_prompt = new QLabel(tr("Укажите тип нагружения."), this);
    m_prompt->setWordWrap(true);
    m_kinematic = new QRadioButton(tr("&Кинематическое нагружение"), this);
    m_static = new QRadioButton(tr("&Статическое нагружение"), this);
    m_kinematicUnloading = new QRadioButton(tr("&Кинематическое нагружение с разгрузкой"), this);
    m_kinematic->setChecked(true);

    m_stepLabel = new QLabel(QStringLiteral("Ступени вертикального давления на образец грунта"), this);
    m_soilClassBox = new QComboBox(this);
    m_soilClassBox->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { min-width: 375px; } "));
    // The map keeps its keys sorted, so the classes appear in that order whatever the order of
    // insertion.
    m_soilClassBox->addItems(m_stepFactors.keys());
    showStepControls(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_kinematic);
    layout->addWidget(m_static);
    layout->addWidget(m_kinematicUnloading);
    layout->addWidget(m_stepLabel);
    layout->addWidget(m_soilClassBox);

    // clicked() is emitted for the operator's action and not for setChecked(), which is why
    // initializePage() has to hide the step controls itself.
    connect(m_kinematic, &QRadioButton::clicked, this, [this] { showStepControls(false); });
    connect(m_static, &QRadioButton::clicked, this, [this] { showStepControls(false); });
    connect(m_kinematicUnloading, &QRadioButton::clicked, this, [this] { showStepControls(true); });
}

void DeviatorPage::showStepControls(bool shown)
{
    m_stepLabel->setVisible(shown);
    m_soilClassBox->setVisible(shown);
}

// Entering the page again discards an earlier choice and returns to plain kinematic loading, so a
// hidden unloading button cannot remain checked.
void DeviatorPage::initializePage()
{
    showStepControls(false);
    m_kinematic->setChecked(true);
    const QJsonValue type = m_json->value(QStringLiteral("experiment"))
                                .toObject()
                                .value(QStringLiteral("TriaxialExperimentType"));
    // A missing test type gives an undefined value, which does not equal the caption, so the
    // unloading mode is then hidden.
    m_kinematicUnloading->setVisible(type
                                     == QJsonValue(triaxialTestTypeCaption(TriaxialTestType::DrainedDeformation)));
}

// JSON objects are values: the nested objects are copied out, changed and inserted back from the
// inside out. Without the two insertions at the end the shared object would stay unchanged.
bool DeviatorPage::validatePage()
{
    QJsonObject experiment = m_json->value(QStringLiteral("experiment")).toObject();
    QJsonObject deviator = experiment.value(QStringLiteral("deviator")).toObject();
    const QString type = QStringLiteral("type");
    if (m_kinematic->isChecked()) {
        deviator.insert(type, QStringLiteral("Кинематическое нагружение"));
    } else if (m_static->isChecked()) {
        deviator.insert(type, QStringLiteral("Статическое нагружение"));
    } else if (m_kinematicUnloading->isChecked()) {
        deviator.insert(type, QStringLiteral("Кинематическое нагружение с разгрузкой"));
        // The class "Пески" gives 0.3 for the first step, 0.3 for the second to sixth and 0.15 for
        // the seventh. value() yields 0 for an absent factor instead of failing.
        const QList<double> factors = m_stepFactors.value(m_soilClassBox->currentText());
        QJsonObject steps;
        steps.insert(QStringLiteral("1step"), factors.value(0));
        steps.insert(QStringLiteral("2-6step"), factors.value(1));
        steps.insert(QStringLiteral("7-step"), factors.value(2));
        deviator.insert(QStringLiteral("stepVertPressure"), steps);
    } else {
        // Refusing keeps the wizard on this page, and nothing has been written to the shared
        // object yet.
        return false;
    }
    experiment.insert(QStringLiteral("deviator"), deviator);
    m_json->insert(QStringLiteral("experiment"), experiment);
    qDebug().noquote() << "virtual bool DeviatorPage::validatePage()"
                       << QString::fromUtf8(QJsonDocument(*m_json).toJson(QJsonDocument::Indented));
    return true;
}

int DeviatorPage::nextId() const
{
    // A next id of -1 makes this the final page, so the wizard offers Finish here.
    return -1;
}
