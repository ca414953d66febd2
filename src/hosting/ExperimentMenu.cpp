#include "ExperimentMenu.h"

#include "SettingsManager.h"
#include "ui_ExperimentMenu.h"

#include <QDebug>
#include <QIcon>
#include <QPushButton>

namespace {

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

// What a model does with a group of widgets: show it, hide it, or leave it as
// the constructor left it.
enum Look { Keep, Show, Hide };

struct ModelLook
{
    Look triaxialHeading;
    Look rock;
    Look triaxialAuto;
    Look shearHeading;
    Look shearSecondVariant;
    Look shear;
    bool doubleFrameIcon;
};

// Indexed by the InstrumentModel code. Every model shows the compression
// heading and its three buttons.
const ModelLook ModelLooks[] = {
    /* 0  */ {Hide, Keep, Hide, Hide, Keep, Hide, false},
    /* 1  */ {Show, Hide, Show, Hide, Keep, Hide, false},
    /* 2  */ {Show, Hide, Show, Hide, Keep, Hide, false},
    /* 3  */ {Hide, Keep, Hide, Show, Keep, Show, false},
    /* 4  */ {Hide, Keep, Hide, Show, Show, Hide, false},
    /* 5  */ {Hide, Keep, Hide, Hide, Keep, Hide, true},
    /* 6  */ {Show, Hide, Show, Show, Keep, Show, false},
    /* 7  */ {Hide, Keep, Hide, Show, Keep, Show, false},
    /* 8  */ {Hide, Keep, Hide, Hide, Keep, Hide, false},
    /* 9  */ {Show, Hide, Show, Hide, Keep, Hide, false},
    /* 10 */ {Show, Hide, Show, Hide, Keep, Hide, false},
    /* 11 */ {Show, Hide, Show, Hide, Keep, Hide, false},
    /* 12 */ {Hide, Keep, Hide, Hide, Keep, Hide, false},
    /* 13 */ {Show, Show, Show, Hide, Keep, Hide, false},
};

void apply(Look look, std::initializer_list<QWidget *> widgets)
{
    if (look == Keep)
        return;
    for (QWidget *widget : widgets)
        widget->setVisible(look == Show);
}

} // namespace

ExperimentMenu::ExperimentMenu(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ExperimentMenu)
{
    m_ui->setupUi(this);
    for (const ButtonCode &entry : ButtonCodes) {
        const ExperimentType type = entry.type;
        connect((*m_ui).*entry.button, &QPushButton::clicked, this, [this, type] { onSelectButtonClicked(type); });
    }

    if (!SettingsManager::instance().relaxationExperimentEnabled())
        m_ui->btnHugeRelaxationCompression->setEnabled(false);
    m_ui->btnHugeShearKinematicM1->hide();
    m_ui->btnHugeShearStaticM1->hide();
    m_ui->btnHugeTriaxialRockyExperiment->hide();
}

ExperimentMenu::~ExperimentMenu() = default;

void ExperimentMenu::setInstrumentType(int instrumentType)
{
    if (instrumentType < 0 || instrumentType >= int(std::size(ModelLooks)))
        return;
    const ModelLook &look = ModelLooks[instrumentType];

    apply(Show, {m_ui->lblOutlineInstructions, m_ui->btnHugeDoubleCompression, m_ui->btnHugeDoubleFrozenCompression,
                 m_ui->btnHugeRelaxationCompression});
    apply(look.triaxialHeading, {m_ui->lblOutlineInstructions_2});
    apply(look.rock, {m_ui->btnHugeTriaxialRockyExperiment});
    apply(look.triaxialAuto, {m_ui->btnHugeTriaxialExperimentAuto});
    apply(look.shearHeading, {m_ui->lblOutlineInstructions_3});
    apply(look.shearSecondVariant, {m_ui->btnHugeShearStaticM1, m_ui->btnHugeShearKinematicM1});
    apply(look.shear, {m_ui->btnHugeShearStatic, m_ui->btnHugeShearKinematic});

    const QIcon icon(look.doubleFrameIcon ? QStringLiteral("://icons/compression-double.png")
                                          : QStringLiteral("://icons/compression.png"));
    m_ui->btnHugeDoubleCompression->setIcon(icon);
    m_ui->btnHugeDoubleFrozenCompression->setIcon(icon);
}

void ExperimentMenu::onSelectButtonClicked(ExperimentType type)
{
    qDebug() << Q_FUNC_INFO << "experiment type" << int(type);
    emit experimentSelected(int(type));
}
