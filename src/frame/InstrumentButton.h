#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

class Instrument;
class QLabel;
class QTimer;

// The tile of one instrument in the instrument grid: its name and model, a
// picture of the model and a status text that follows the instrument's state.
//
// Status: a ready (0) or running (1) report shows "Готово" or "Идет испытание"
// at once, a ready one "Испытание ожидает продолжения" instead while the
// instrument has an unfinished test that waits for the operator; an error report (2) is absorbed "timeoutCount" times in a row and
// only the next one shows "Ошибка". The instrument announces a state only when
// it changes, so while it stays in the error state the tile repeats the report
// itself once per poll period of the instrument: a lasting error therefore
// reaches the tile after "timeoutCount" poll periods instead of never.
class InstrumentButton : public QPushButton
{
    Q_OBJECT

public:
    InstrumentButton(Instrument *instrument, QWidget *parent);

    Instrument *instrument() const;

    // The picture of an instrument model index; empty for an unknown model.
    static QString pictureForType(int type);

public slots:
    void setStatus(int status);
    // The instrument has an unfinished test that waits (not yet resumed, or a
    // stage to run again): its ready state says so.
    void setTestWaiting(bool waiting);

private:
    void repeatErrorReport();

    QPointer<Instrument> m_instrument;
    QLabel *m_status;
    int m_errorCount = 0;
    bool m_testWaiting = false;
    QTimer *m_errorRepeat;
};
