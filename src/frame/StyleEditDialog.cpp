#include "StyleEditDialog.h"

#include "Resources.h"
#include "ui_StyleEditDialog.h"

#include <QApplication>

StyleEditDialog::StyleEditDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::StyleEditDialog)
{
    m_ui->setupUi(this);
    connect(m_ui->btnReload, &QPushButton::clicked, this, &StyleEditDialog::reloadStyles);
    connect(m_ui->btnApply, &QPushButton::clicked, this, &StyleEditDialog::applyStyles);
    reloadStyles();
    applyStyles();
}

StyleEditDialog::~StyleEditDialog() = default;

void StyleEditDialog::reloadStyles()
{
    m_ui->editStyleEdit->setPlainText(Resources::styleSheet());
}

void StyleEditDialog::applyStyles()
{
    qApp->setStyleSheet(m_ui->editStyleEdit->toPlainText());
}
