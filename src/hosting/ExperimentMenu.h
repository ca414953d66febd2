#pragma once

#include "ExperimentType.h"

#include <QWidget>
#include <memory>

namespace Ui {
class ExperimentMenu;
}

// The first page of an instrument's tab: one large button per test the
// instrument's model can run, under the headings compression, triaxial
// compression and direct shear. A click emits the experiment type code of the
// button's test.
class ExperimentMenu : public QWidget
{
    Q_OBJECT

public:
    explicit ExperimentMenu(QWidget *parent);
    ~ExperimentMenu() override;

    // Shows the buttons and headings of an instrument model (0 to 13); any
    // other value leaves the menu as it is.
    void setInstrumentType(int instrumentType);

signals:
    void experimentSelected(int experimentType);

private:
    void onSelectButtonClicked(ExperimentType type);

    std::unique_ptr<Ui::ExperimentMenu> m_ui;
};
