#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVector>

class Instrument;

// The command queues of the instruments, one column per instrument and one
// row per figure; the row names are the vertical header, the columns have no
// titles (the "Name" row tells them apart). The list of instruments is taken
// once, at construction; each column starts from what its instrument's client
// had then and follows the client's signals.
class InstrumentClientStatModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Row { NameRow = 0, CommunicationStateRow, StateRow, QueueSizeRow, RowCount };

    // `instruments` in the order of the instrument manager.
    explicit InstrumentClientStatModel(const QList<Instrument *> &instruments, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString rowName(int row);

private:
    struct InstrumentRecord
    {
        QString name;
        int state = 0;
        int communicationState = 0;
        int queueSize = 0;
    };

    void addInstrument(Instrument *instrument);
    void refreshCell(int row, int column);

    QVector<InstrumentRecord> m_instruments;
};
