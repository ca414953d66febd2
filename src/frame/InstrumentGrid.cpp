/*
 * Holds the instrument tiles on a scrolling page and turns a click on a tile into
 * instrumentSelected. The tiles themselves are the only record of which instruments are present.
 */
#include "InstrumentGrid.h"

#include "FlowLayout.h"
#include "InstrumentButton.h"

InstrumentGrid::InstrumentGrid(QWidget *parent)
    : QScrollArea(parent)
{
    auto *page = new QWidget;
    m_layout = new FlowLayout(page);
    setWidget(page);
    // The page follows the view's width, which is what makes the rows wrap.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

void InstrumentGrid::addInstrument(Instrument *instrument)
{
    auto *button = new InstrumentButton(instrument, this);
    connect(button, &QPushButton::clicked, this, &InstrumentGrid::onInstrumentButtonClicked);
    m_layout->addWidget(button);
}

void InstrumentGrid::removeInstrument(Instrument *instrument)
{
    InstrumentButton *button = buttonForInstrument(instrument);
    if (!button)
        return;
    // Taken out and hidden at once, while deleteLater keeps the tile valid for a click handler
    // still running.
    m_layout->removeWidget(button);
    button->hide();
    button->deleteLater();
}

InstrumentButton *InstrumentGrid::buttonForInstrument(Instrument *instrument) const
{
    // The search is recursive because addWidget makes the tiles children of the page.
    const QList<InstrumentButton *> buttons = findChildren<InstrumentButton *>();
    for (InstrumentButton *button : buttons) {
        if (button->instrument() == instrument)
            return button;
    }
    return nullptr;
}

void InstrumentGrid::onInstrumentButtonClicked()
{
    if (auto *button = qobject_cast<InstrumentButton *>(sender()))
        emit instrumentSelected(button->instrument());
}
