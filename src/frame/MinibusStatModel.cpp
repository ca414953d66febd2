/*
 * Keeps one record per bus client and serves it as a table column. The constructor copies the
 * clients' figures into records and connects their change signals. Each signal updates its record
 * and then calls refreshColumn, which makes attached views read the column again through data.
 * data never asks a client, so a view sees only what was copied or signalled. The Row enum ties
 * data, rowName and the error numbers together.
 */
#include "MinibusStatModel.h"

#include "MinibusClient.h"
#include "MinibusReply.h"

MinibusStatModel::MinibusStatModel(const QList<MinibusClient *> &clients, QObject *parent)
    : QAbstractTableModel(parent)
{
    for (MinibusClient *client : clients) {
        // Null entries take no column: for a list of A, null, B the columns are A = 0 and B = 1.
        if (client)
            addClient(client);
    }
    m_columnCount = m_clients.size();
}

void MinibusStatModel::addClient(MinibusClient *client)
{
    // The size before the append is the index of the new record. Records are never removed or
    // reordered, so the index the lambdas capture stays right, whereas a reference into the vector
    // could dangle after a later append.
    const int column = m_clients.size();
    ClientRecord record;
    record.portName = client->portName();
    // What the client has done before the window was opened.
    record.state = client->state();
    record.queueSize = client->queueSize();
    record.errorCounts = client->errorCounts();
    record.sendRetryCount = client->sendRetryCount();
    record.receiveRetryCount = client->receiveRetryCount();
    m_clients.append(record);

    // The model is the context of every connection: a destroyed model hears
    // nothing more from the clients.
    connect(client, &MinibusClient::queueSizeChanged, this, [this, column](int size) {
        m_clients[column].queueSize = size;
        refreshColumn(column);
    });
    connect(client, &MinibusClient::stateChanged, this, [this, column](int state) {
        m_clients[column].state = state;
        refreshColumn(column);
    });
    connect(client, &MinibusClient::statChanged, this,
            [this, column](QMap<int, int> errorCounts, int sendRetryCount, int receiveRetryCount) {
                ClientRecord &record = m_clients[column];
                record.errorCounts = errorCounts;
                record.sendRetryCount = sendRetryCount;
                record.receiveRetryCount = receiveRetryCount;
                refreshColumn(column);
            });
    connect(client, &MinibusClient::requestCounterChanged, this, [this, column](int counter) {
        m_clients[column].requestCounter = counter;
        refreshColumn(column);
    });
}

void MinibusStatModel::refreshColumn(int column)
{
    // index() checks against rowCount and columnCount, so m_columnCount must be set for this range
    // to be valid.
    emit dataChanged(index(0, column), index(RowCount - 1, column));
}

int MinibusStatModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child items, so a valid parent has no rows; columnCount follows the same
    // rule.
    return parent.isValid() ? 0 : RowCount;
}

int MinibusStatModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant MinibusStatModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    if (index.column() >= m_clients.size() || index.row() >= RowCount)
        return QVariant();

    const ClientRecord &record = m_clients.at(index.column());
    switch (index.row()) {
    case PortNameRow:
        return record.portName;
    case StateRow:
        return MinibusClient::stateToString(record.state);
    case QueueSizeRow:
        return record.queueSize;
    case SendRetryCountRow:
        return record.sendRetryCount;
    case ReceiveRetryCountRow:
        return record.receiveRetryCount;
    case RequestCounterRow:
        return record.requestCounter;
    default:
        // Error rows start at 6, so row 8 shows error 2 and the last row, 16, shows error 10. An
        // error that was not recorded shows 0.
        return record.errorCounts.value(index.row() - FirstErrorRow, 0);
    }
}

QVariant MinibusStatModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && (role == Qt::DisplayRole || role == Qt::EditRole))
        return rowName(section);
    // Columns keep Qt's default header, which counts from 1; the port name is in the first row
    // instead.
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString MinibusStatModel::rowName(int row)
{
    switch (row) {
    case PortNameRow:
        return QStringLiteral("PortName");
    case StateRow:
        return QStringLiteral("State");
    case QueueSizeRow:
        return QStringLiteral("QueueSize");
    case SendRetryCountRow:
        return QStringLiteral("SendRetryCount");
    case ReceiveRetryCountRow:
        return QStringLiteral("ReceiveRetryCount");
    case RequestCounterRow:
        return QStringLiteral("RequestCounter");
    default:
        // A row outside the table, negative ones included, gets an empty name.
        return row >= FirstErrorRow && row < RowCount ? MinibusReply::errorName(row - FirstErrorRow) : QString();
    }
}
