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
    // Puts the compiled-in sheet back into force after an edit; with it in
    // force, as after the start, opening changes nothing.
    applyStyles();
}

StyleEditDialog::~StyleEditDialog() = default;

void StyleEditDialog::reloadStyles()
{
    m_ui->editStyleEdit->setPlainText(Resources::styleSheet());
}

void StyleEditDialog::applyStyles()
{
    const QString sheet = m_ui->editStyleEdit->toPlainText();
    // Setting a sheet restyles every widget of every window, even when it is
    // the one in force.
    if (sheet == qApp->styleSheet())
        return;
    // When one application sheet replaces another, Qt re-polishes each widget
    // once for every polished ancestor as well (seconds with a few panels
    // open); without a sheet in force, setting one restyles each widget once.
    // Leaving the old sheet first costs one more such pass.
    if (!sheet.isEmpty())
        qApp->setStyleSheet(QString());
    qApp->setStyleSheet(sheet);
}
