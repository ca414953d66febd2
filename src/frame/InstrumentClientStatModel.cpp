/*
 * Keeps a copy of each instrument's queue figures and serves them as a read-only table.
 * addInstrument fills a column from the instrument's client and connects its signals; each signal
 * updates one stored figure and announces that single cell. data reads only the copies, so
 * painting the table never touches an instrument or its client.
 */
#include "InstrumentClientStatModel.h"

#include "Instrument.h"
#include "InstrumentClient.h"

InstrumentClientStatModel::InstrumentClientStatModel(const QList<Instrument *> &instruments, QObject *parent)
    : QAbstractTableModel(parent)
{
    for (Instrument *instrument : instruments) {
        // Null entries take no column, so a column number can be lower than the position in the
        // list.
        if (instrument)
            addInstrument(instrument);
    }
}

void InstrumentClientStatModel::addInstrument(Instrument *instrument)
{
    // The index the new record is about to get. The handlers capture it rather than a reference,
    // since a growing QVector moves its records; it stays right because records are never removed
    // or reordered.
    const int column = m_instruments.size();
    InstrumentRecord record;
    record.name = instrument->name();
    InstrumentClient *client = instrument->client();
    if (client) {
        record.state = client->state();
        record.communicationState = client->communicationState();
        record.queueSize = client->queueSize();
    }
    m_instruments.append(record);
    // Without a client the column still shows the name, with its figures left at 0.
    if (!client)
        return;

    // The model is the context of every connection: a destroyed model hears
    // nothing more from the clients.
    connect(client, &InstrumentClient::queueSizeChanged, this, [this, column](int size) {
        m_instruments[column].queueSize = size;
        refreshCell(QueueSizeRow, column);
    });
    connect(client, &InstrumentClient::stateChanged, this, [this, column](int state) {
        m_instruments[column].state = state;
        refreshCell(StateRow, column);
    });
    connect(client, &InstrumentClient::communicationStateChanged, this, [this, column](int state) {
        m_instruments[column].communicationState = state;
        refreshCell(CommunicationStateRow, column);
    });
}

void InstrumentClientStatModel::refreshCell(int row, int column)
{
    // The record must be updated first, because views read the cell again on this signal.
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
}

int InstrumentClientStatModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : RowCount;
}

int InstrumentClientStatModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_instruments.size();
}

QVariant InstrumentClientStatModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    if (index.column() >= m_instruments.size())
        return QVariant();

    const InstrumentRecord &record = m_instruments.at(index.column());
    switch (index.row()) {
    case NameRow:
        return record.name;
    case CommunicationStateRow:
        return InstrumentClient::communicationStateName(record.communicationState);
    case StateRow:
        return InstrumentClient::stateName(record.state);
    case QueueSizeRow:
        return record.queueSize;
    default:
        return QVariant();
    }
}

QVariant InstrumentClientStatModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // An empty value for columns replaces the numbers the base class would give.
    return orientation == Qt::Vertical ? QVariant(rowName(section)) : QVariant();
}

QString InstrumentClientStatModel::rowName(int row)
{
    switch (row) {
    case NameRow:
        return QStringLiteral("Name");
    case CommunicationStateRow:
        return QStringLiteral("CommunicationState");
    case StateRow:
        return QStringLiteral("State");
    case QueueSizeRow:
        return QStringLiteral("QueueSize");
    default:
        return QString();
    }
}
