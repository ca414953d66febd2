#include "SpecimenResetDialog.h"

#include <QHBoxLayout>

#include "DatabaseManager.h"
#include "SimpleSpecimenEditor.h"
#include "SourceMenu.h"
#include "Specimen.h"

SpecimenResetDialog::SpecimenResetDialog(QWidget *parent)
    : QDialog(parent)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto *menu = new SourceMenu(this);
    m_layout->addWidget(menu);
    connect(menu, &SourceMenu::sourceSelected, this, &SpecimenResetDialog::onSourceSelected);
    connect(menu, &SourceMenu::sourceSelected, menu, &QObject::deleteLater);
}

void SpecimenResetDialog::onSourceSelected(int source)
{
    if (source == 0) {
        DatabaseManager::instance().createSelectableView(this, m_layout,
                                                         [this](Specimen *specimen) { onSpecimenSelected(specimen); });
    } else if (source == 1) {
        m_editorJson = QJsonObject();
        auto *editor = new SimpleSpecimenEditor(&m_editorJson, this);
        m_layout->addWidget(editor);
        editor->setExperimentType(m_experimentType);
        connect(editor, &SimpleSpecimenEditor::specimenSelected, this,
                [this](Specimen *specimen) { onSpecimenSelected(specimen); });
        connect(editor, &SimpleSpecimenEditor::specimenSelected, editor, &QObject::deleteLater);
    }
}

void SpecimenResetDialog::onSpecimenSelected(Specimen *specimen)
{
    emit specimenSelected(specimen);
}
