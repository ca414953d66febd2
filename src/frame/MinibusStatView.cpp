/*
 * Builds the two table models from the given lists and puts each into its view. setupUi must come
 * first, since it creates the views. The models are children of the window, which deletes them, so
 * the member pointers own nothing.
 */
#include "MinibusStatView.h"

#include "InstrumentClientStatModel.h"
#include "MinibusStatModel.h"
#include "ui_MinibusStatView.h"

#include <QHeaderView>

MinibusStatView::MinibusStatView(const QList<MinibusClient *> &clients, const QList<Instrument *> &instruments,
                                 QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::MinibusStatView)
{
    m_ui->setupUi(this);
    m_clientsModel = new MinibusStatModel(clients, this);
    m_ui->clients->setModel(m_clientsModel);
    m_instrumentsModel = new InstrumentClientStatModel(instruments, this);
    m_ui->instruments->setModel(m_instrumentsModel);
    // Port and instrument names are shown whole.
    for (QTableView *table : {m_ui->clients, m_ui->instruments})
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

MinibusStatView::~MinibusStatView() = default;
