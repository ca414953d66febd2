/*
 * Builds an instrument's tile and turns the instrument's signals into its status text. State
 * changes go through setStatus, while a lost connection writes its text directly and the current
 * state is applied again when the connection returns. For a lasting error, setStatus and the
 * single-shot timer call each other until the error count reaches the configured limit.
 */
#include "InstrumentButton.h"

#include "Instrument.h"
#include "InstrumentModel.h"
#include "SettingsManager.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The shortest interval of the repeated error report, whatever poll period
// the configuration holds.
constexpr int MinimumRepeatInterval = 10;

} // namespace

InstrumentButton::InstrumentButton(Instrument *instrument, QWidget *parent)
    : QPushButton(parent)
    , m_instrument(instrument)
    , m_status(new QLabel(this))
    , m_errorRepeat(new QTimer(this))
{
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    // A longer status ("Испытание ожидает продолжения") takes a second line
    // rather than leaving the tile.
    m_status->setWordWrap(true);

    SettingsManager &settings = SettingsManager::instance();
    auto *caption = new QLabel(this);
    caption->setObjectName(QStringLiteral("lblCaption"));
    caption->setText(tr("Устройство ") + instrument->name()
                     + tr("\n%1").arg(instrumentModelCaption(instrument->type())));
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);

    const InstrumentConfig *config = settings.instrumentConfig(instrument->name());
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("lblPicture"));
    // An unknown model gives an empty path and so a null pixmap: the tile just has no picture.
    picture->setPixmap(QPixmap(pictureForType(config->instrumentType)));
    picture->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption, 0, Qt::AlignCenter);
    layout->addWidget(picture, 0, Qt::AlignCenter);
    layout->addWidget(m_status, 0, Qt::AlignCenter);

    // Each absorbed error report starts the timer anew, so the repeats stop by themselves once
    // setStatus no longer does so.
    m_errorRepeat->setSingleShot(true);
    connect(m_errorRepeat, &QTimer::timeout, this, &InstrumentButton::repeatErrorReport);
    connect(instrument, &Instrument::stateChanged, this, &InstrumentButton::setStatus);
    // A lost port shows over any state, a running test's too, until it is back.
    connect(instrument, &Instrument::connectionLostChanged, this, [this](bool lost) {
        if (lost)
            m_status->setText(tr("Нет связи"));
        else if (m_instrument)
            setStatus(m_instrument->state());
    });
    setStatus(Instrument::Ready);
}

Instrument *InstrumentButton::instrument() const
{
    // Null once the instrument has been destroyed.
    return m_instrument;
}

QString InstrumentButton::pictureForType(int type)
{
    const InstrumentModelInfo *info = instrumentModelInfo(type);
    return info ? QString::fromLatin1(info->picture) : QString();
}

void InstrumentButton::setStatus(int status)
{
    switch (status) {
    case Instrument::Ready:
        m_status->setText(m_testWaiting ? tr("Испытание ожидает продолжения") : tr("Готово"));
        m_errorCount = 0;
        m_errorRepeat->stop();
        break;
    case Instrument::Running:
        m_status->setText(tr("Идет испытание"));
        m_errorCount = 0;
        m_errorRepeat->stop();
        break;
    case Instrument::Failed:
        // With a timeoutCount of 3, reports one to three raise the count to 3 and leave the old
        // text standing; the fourth shows the error. The count then returns to 0 and the timer
        // stops, so nothing repeats until a new state report.
        if (m_errorCount < SettingsManager::instance().timeoutCount()) {
            ++m_errorCount;
            if (m_instrument) {
                const int period =
                    SettingsManager::instance().instrumentConfig(m_instrument->name())->pollPeriodPort;
                // A poll period of 5 ms is raised to 10, which keeps a tiny or zero setting from
                // making the timer fire without pause.
                m_errorRepeat->start(qMax(MinimumRepeatInterval, period));
            }
        } else {
            m_status->setText(tr("Ошибка"));
            m_errorCount = 0;
            m_errorRepeat->stop();
        }
        break;
    default:
        break;
    }
}

void InstrumentButton::setTestWaiting(bool waiting)
{
    if (waiting == m_testWaiting)
        return;
    m_testWaiting = waiting;
    // Refreshed only when the ready text is due, as otherwise it would cover a running test, an
    // error or a lost connection. In those cases the stored flag takes effect at the next ready
    // report.
    if (m_instrument && m_instrument->state() == Instrument::Ready && !m_instrument->isConnectionLost())
        setStatus(Instrument::Ready);
}

void InstrumentButton::repeatErrorReport()
{
    // The state may have changed, or the instrument gone, since the timer was started.
    if (m_instrument && m_instrument->state() == Instrument::Failed)
        setStatus(Instrument::Failed);
}
