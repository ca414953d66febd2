/*
 * Offers the tests of one instrument as large buttons and turns a click into the code of the
 * chosen test. The constructor walks a table that pairs form buttons with experiment types and
 * connects each pair to one handler, which logs the type and emits experimentSelected.
 * setInstrumentType reads the model's offer flags and from them sets which buttons and headings
 * are visible and which compression icon is used. Visibility and enabling are kept apart: the
 * model decides the first, the settings decide the second once, at construction.
 */
#include "ExperimentMenu.h"

#include "InstrumentModel.h"
#include "SettingsManager.h"
#include "ui_ExperimentMenu.h"

#include <QDebug>
#include <QIcon>
#include <QPushButton>

namespace {

// Names a button by pointer to member, so the table can be constant and exist before any form
// does; the constructor applies it to its own form.
struct ButtonCode
{
    QPushButton *Ui::ExperimentMenu::*button;
    ExperimentType type;
};

const ButtonCode ButtonCodes[] = {
    {&Ui::ExperimentMenu::btnHugeDoubleCompression, ExperimentType::DoubleThawed},
    {&Ui::ExperimentMenu::btnHugeDoubleFrozenCompression, ExperimentType::DoubleFrozen},
    {&Ui::ExperimentMenu::btnHugeRelaxationCompression, ExperimentType::Relaxation},
    {&Ui::ExperimentMenu::btnHugeTriaxialExperimentAuto, ExperimentType::Triaxial},
    {&Ui::ExperimentMenu::btnHugeTriaxialRockyExperiment, ExperimentType::TriaxialRock},
    {&Ui::ExperimentMenu::btnHugeShearStatic, ExperimentType::ShearStatic},
    {&Ui::ExperimentMenu::btnHugeShearKinematic, ExperimentType::ShearKinematic},
    {&Ui::ExperimentMenu::btnHugeShearStaticM1, ExperimentType::ShearStaticM1},
    {&Ui::ExperimentMenu::btnHugeShearKinematicM1, ExperimentType::ShearKinematicM1},
};

} // namespace

ExperimentMenu::ExperimentMenu(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ExperimentMenu)
{
    m_ui->setupUi(this);
    for (const ButtonCode &entry : ButtonCodes) {
        // Captured by value in the lambda, which runs long after this loop has ended.
        const ExperimentType type = entry.type;
        connect((*m_ui).*entry.button, &QPushButton::clicked, this, [this, type] { onSelectButtonClicked(type); });
    }

    // Disabled rather than hidden: setInstrumentType makes this button visible again but does not
    // touch its enabled state, so the setting keeps its effect.
    if (!SettingsManager::instance().relaxationExperimentEnabled())
        m_ui->btnHugeRelaxationCompression->setEnabled(false);
    // These three stay hidden until setInstrumentType finds a model whose flags offer them.
    m_ui->btnHugeShearKinematicM1->hide();
    m_ui->btnHugeShearStaticM1->hide();
    m_ui->btnHugeTriaxialRockyExperiment->hide();
}

// Defined here because unique_ptr needs the complete Ui::ExperimentMenu to delete it, and the
// header merely declares that class.
ExperimentMenu::~ExperimentMenu() = default;

void ExperimentMenu::setInstrumentType(int instrumentType)
{
    const InstrumentModelInfo *model = instrumentModelInfo(instrumentType);
    if (!model)
        return;
    // A set of bit flags; each test below is non-zero, and so true, when the model has the flag.
    const unsigned offers = model->menu;
    auto show = [](bool shown, std::initializer_list<QWidget *> widgets) {
        for (QWidget *widget : widgets)
            widget->setVisible(shown);
    };
    // Every model runs the compression tests.
    show(true, {m_ui->lblOutlineInstructions, m_ui->btnHugeDoubleCompression, m_ui->btnHugeDoubleFrozenCompression,
                m_ui->btnHugeRelaxationCompression});
    show(offers & OffersTriaxial, {m_ui->lblOutlineInstructions_2, m_ui->btnHugeTriaxialExperimentAuto});
    show(offers & OffersRock, {m_ui->btnHugeTriaxialRockyExperiment});
    // The shear heading serves both pairs of buttons. A model with OffersShearSecondVariant but
    // not OffersShear shows the heading and the M1 pair, and hides the plain pair.
    show(offers & (OffersShear | OffersShearSecondVariant), {m_ui->lblOutlineInstructions_3});
    show(offers & OffersShearSecondVariant, {m_ui->btnHugeShearStaticM1, m_ui->btnHugeShearKinematicM1});
    show(offers & OffersShear, {m_ui->btnHugeShearStatic, m_ui->btnHugeShearKinematic});

    const QIcon icon((offers & OffersDoubleFrame) ? QStringLiteral("://icons/compression-double.png")
                                                  : QStringLiteral("://icons/compression.png"));
    m_ui->btnHugeDoubleCompression->setIcon(icon);
    m_ui->btnHugeDoubleFrozenCompression->setIcon(icon);
}

void ExperimentMenu::onSelectButtonClicked(ExperimentType type)
{
    qDebug() << Q_FUNC_INFO << "experiment type" << int(type);
    emit experimentSelected(int(type));
}
