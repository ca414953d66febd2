/*
 * Reports the clicked button as source 0 or 1, while signals of the DatabaseManager keep the
 * database button in step with the database view.
 */
#include "SourceMenu.h"
#include "ui_SourceMenu.h"

#include "DatabaseManager.h"

SourceMenu::SourceMenu(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SourceMenu)
{
    ui->setupUi(this);
    DatabaseManager &manager = DatabaseManager::instance();
    // Order matters: this sets the state for a closed view, and the next step overrides it when a
    // view is open.
    ui->btnHugeDatabase->setEnabled(manager.status() == DatabaseManager::Ready);
    // A view opened before this menu existed sent its signal too early to be received here.
    if (manager.isViewShown())
        onDatabaseWidgetCreated();
    connect(&manager, &DatabaseManager::widgetCreated, this, &SourceMenu::onDatabaseWidgetCreated);
    connect(&manager, &DatabaseManager::widgetDestroyed, this, &SourceMenu::onDatabaseWidgetDestroyed);
    connect(ui->btnHugeDatabase, &QPushButton::clicked, this, [this] { emit sourceSelected(0); });
    connect(ui->btnHugeManual, &QPushButton::clicked, this, [this] { emit sourceSelected(1); });
}

SourceMenu::~SourceMenu()
{
    delete ui;
}

void SourceMenu::onDatabaseWidgetCreated()
{
    ui->btnHugeDatabase->setEnabled(false);
    ui->btnHugeDatabase->setText(QStringLiteral("База данных уже открыта\nЗакройте копию базы данных\nи повторите запрос"));
}

void SourceMenu::onDatabaseWidgetDestroyed()
{
    ui->btnHugeDatabase->setEnabled(true);
    ui->btnHugeDatabase->setText(QStringLiteral("База данных"));
}
