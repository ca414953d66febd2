#pragma once

#include <QScrollArea>

class FlowLayout;
class Instrument;
class InstrumentButton;

// The page of instrument tiles: one InstrumentButton per instrument, laid out
// in centred rows that wrap to the width of the view; the page grows
// downwards and scrolls vertically. Clicking a tile selects its instrument.
class InstrumentGrid : public QScrollArea
{
    Q_OBJECT

public:
    explicit InstrumentGrid(QWidget *parent);

    // The tile showing the instrument, or null.
    InstrumentButton *buttonForInstrument(Instrument *instrument) const;

signals:
    void instrumentSelected(Instrument *instrument);

public slots:
    void addInstrument(Instrument *instrument);
    // Removes the instrument's tile (deleted later); nothing for an
    // instrument without a tile.
    void removeInstrument(Instrument *instrument);

private slots:
    void onInstrumentButtonClicked();

private:
    FlowLayout *m_layout;
};
