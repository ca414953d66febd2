#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

class MinibusClient;

// The live figures of the bus clients, one column per client (serial port)
// and one row per figure; the row names are the vertical header. The list of
// clients is taken once, at construction: a port that appears later gets no
// column. A column shows what its client had when the model was built and is
// refreshed by the client's signals.
class MinibusStatModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Row {
        PortNameRow = 0,
        StateRow,
        QueueSizeRow,
        SendRetryCountRow,
        ReceiveRetryCountRow,
        RequestCounterRow,
        FirstErrorRow, // rows from here on count the reply errors 0 to 10
        RowCount = FirstErrorRow + 11
    };

    // `clients` in the order of the client manager.
    explicit MinibusStatModel(const QList<MinibusClient *> &clients, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString rowName(int row);

private:
    struct ClientRecord
    {
        int state = 0;
        int queueSize = 0;
        QMap<int, int> errorCounts; // reply error -> times recorded
        int sendRetryCount = 0;
        int receiveRetryCount = 0;
        int requestCounter = 0;
        QString portName;
    };

    void addClient(MinibusClient *client);
    void refreshColumn(int column);

    int m_columnCount = 0;
    QVector<ClientRecord> m_clients;
};
