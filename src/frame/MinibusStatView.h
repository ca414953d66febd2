#pragma once

#include <QList>
#include <QWidget>
#include <memory>

namespace Ui {
class MinibusStatView;
}

class Instrument;
class InstrumentClientStatModel;
class MinibusClient;
class MinibusStatModel;

// The bus debugging window "Отладка minibus": on the left one column per bus
// client with its state, queue, retries and reply errors, on the right one
// column per instrument with its command queue. The ports and instruments are
// those of the moment the window is built; the main window passes the client
// manager's and the instrument manager's lists. Both models live as long as
// the window.
class MinibusStatView : public QWidget
{
    Q_OBJECT

public:
    MinibusStatView(const QList<MinibusClient *> &clients, const QList<Instrument *> &instruments,
                    QWidget *parent = nullptr);
    ~MinibusStatView() override;

    MinibusStatModel *clientsModel() const { return m_clientsModel; }
    InstrumentClientStatModel *instrumentsModel() const { return m_instrumentsModel; }

private:
    std::unique_ptr<Ui::MinibusStatView> m_ui;
    MinibusStatModel *m_clientsModel = nullptr;
    InstrumentClientStatModel *m_instrumentsModel = nullptr;
};
