/*
 * Takes the operator from the source menu to a specimen inside one dialog. The number the menu
 * sends decides what replaces it in layoutSource: 0 puts the database view there, 1 the manual
 * editor, and another number nothing. Both ways end in onSpecimenSelected(), which only passes the
 * pointer on.
 */
#include "SpecimenResetDialog.h"
#include "ui_SpecimenResetDialog.h"

#include "DatabaseManager.h"
#include "ScreenRoom.h"
#include "SimpleSpecimenEditor.h"
#include "SourceMenu.h"
#include "Specimen.h"

SpecimenResetDialog::SpecimenResetDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::SpecimenResetDialog>())
{
    m_ui->setupUi(this);
    auto *menu = new SourceMenu(this);
    m_ui->layoutSource->addWidget(menu);
    // Hidden at once so that it leaves its room to the view or editor, but deleted later, since
    // the menu is still emitting this signal while the slots run.
    connect(menu, &SourceMenu::sourceSelected, menu, &QWidget::hide);
    connect(menu, &SourceMenu::sourceSelected, this, &SpecimenResetDialog::onSourceSelected);
    connect(menu, &SourceMenu::sourceSelected, menu, &QObject::deleteLater);
    ScreenRoom::fit(this, m_ui->scrollSpecimen);
}

SpecimenResetDialog::~SpecimenResetDialog() = default;

void SpecimenResetDialog::onSourceSelected(int source)
{
    QBoxLayout *layout = m_ui->layoutSource;
    if (source == 0) {
        DatabaseManager::instance().createSelectableView(this, layout,
                                                         [this](Specimen *specimen) { onSpecimenSelected(specimen); });
    } else if (source == 1) {
        // Emptied first, so that no editor starts with the entries of an earlier one.
        m_editorJson = QJsonObject();
        auto *editor = new SimpleSpecimenEditor(&m_editorJson, this);
        layout->addWidget(editor);
        editor->setExperimentType(m_experimentType);
        connect(editor, &SimpleSpecimenEditor::specimenSelected, this,
                [this](Specimen *specimen) { onSpecimenSelected(specimen); });
        connect(editor, &SimpleSpecimenEditor::specimenSelected, editor, &QObject::deleteLater);
    }
    // The menu goes and the view or editor comes in its place: the window
    // takes their size, within the screen.
    ScreenRoom::fitLater(this, m_ui->scrollSpecimen);
}

void SpecimenResetDialog::onSpecimenSelected(Specimen *specimen)
{
    emit specimenSelected(specimen);
}
