/*
 * Sets up a shear panel for a static or a kinematic experiment, both constructors delegating to
 * one that creates the form and hands it to the base class.
 */
#include "ShearExperimentView.h"
#include "ui_ShearExperimentView.h"

#include "AbstractShearExperiment.h"

ShearExperimentView::ShearExperimentView(ExperimentSequencer *experiment, ExperimentType type,
                                         QJsonObject *description, QWidget *parent)
    : ShearPanel(experiment, type, AbstractShearExperiment::Shear, description, parent)
    , ui(new Ui_ShearExperimentView)
{
    ui->setupUi(this);
    // Must follow setupUi, which creates the widgets; before it the pointers in ui are
    // uninitialised.
    build(Form::of(ui));
}

ShearExperimentView::ShearExperimentView(StaticShearExperiment *experiment, QJsonObject *description,
                                         QWidget *parent)
    : ShearExperimentView(static_cast<ExperimentSequencer *>(experiment), ExperimentType::ShearStatic, description,
                          parent)
{
}

ShearExperimentView::ShearExperimentView(KinematicShearExperiment *experiment, QJsonObject *description,
                                         QWidget *parent)
    : ShearExperimentView(static_cast<ExperimentSequencer *>(experiment), ExperimentType::ShearKinematic, description,
                          parent)
{
}

ShearExperimentView::~ShearExperimentView()
{
    // Frees only the struct of pointers; the widgets are children of this panel and are destroyed
    // later by its QWidget base.
    delete ui;
}
