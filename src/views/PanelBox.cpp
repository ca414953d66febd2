#include "PanelBox.h"

#include "AbstractExperimentView.h"
#include "ExperimentRegistry.h"
#include "ExperimentSequencer.h"
#include "Instrument.h"
#include "Logger.h"
#include "ResumeReason.h"

#include <QDebug>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace PanelBox {

namespace {

QMessageBox *show(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                  const QString &instrument = QString(), const QString &details = QString())
{
    if (instrument.isEmpty())
        qInfo().noquote() << "[PanelBox]" << title << ":" << text;
    else
        qInfo().noquote() << instrument << "[PanelBox]" << title << ":" << text
                          << QString(details).replace(QLatin1Char('\n'), QLatin1String("; "));
    auto *box = new QMessageBox(icon, instrument + title, text, QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

// Shows its box at the first showing of the panel it watches, then goes.
class ShowWatch : public QObject
{
public:
    ShowWatch(QWidget *panel, const QString &title, const QString &text)
        : QObject(panel)
        , m_panel(panel)
        , m_title(title)
        , m_text(text)
    {
        panel->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_panel && event->type() == QEvent::Show) {
            m_panel->removeEventFilter(this);
            // After the panel's own showing is done.
            QTimer::singleShot(0, m_panel, [panel = m_panel, title = m_title, text = m_text] {
                warning(panel, title, text);
            });
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_panel;
    QString m_title;
    QString m_text;
};

} // namespace

void warningWhenShown(QWidget *panel, const QString &title, const QString &text)
{
    if (panel->isVisible())
        warning(panel, title, text);
    else
        new ShowWatch(panel, title, text);
}

QMessageBox *warning(QWidget *parent, const QString &title, const QString &text)
{
    return show(QMessageBox::Warning, parent, title, text);
}

QMessageBox *information(QWidget *parent, const QString &title, const QString &text)
{
    return show(QMessageBox::Information, parent, title, text);
}

void followWriteFaults(QWidget *panel, Logger *logger)
{
    if (!panel || !logger)
        return;
    QObject::connect(logger, &Logger::writeFault, panel, [panel](const QString &message) {
        warning(panel, QObject::tr("Запись на диск"), message);
    });
}

QMessageBox *instrumentWarning(QWidget *parent, const QString &instrument, const QString &title, const QString &text,
                               const QString &details)
{
    return show(QMessageBox::Warning, parent, title, text, instrument, details);
}

void followBoardRestart(QWidget *panel, ExperimentSequencer *experiment)
{
    if (!panel || !experiment)
        return;
    const QPointer<ExperimentSequencer> watched(experiment);
    QObject::connect(experiment, &ExperimentSequencer::reconnectionEvent, panel, [panel, watched](int reason) {
        if (!watched || ResumeReason(reason) != ResumeReason::BoardRestarted || !watched->isHeldAfterRestart())
            return;
        const QString lost = watched->restartLosses().join(QStringLiteral("; "));
        if (Logger *logger = watched->logger())
            logger->warning(QObject::tr("Контроллер прибора перезапустился во время испытания, испытание "
                                        "приостановлено, приводы остановлены. Утрачено: %1.")
                                .arg(lost));
        QMessageBox *box = instrumentWarning(
            panel, watched->instrument() ? watched->instrument()->name() : QString(), QObject::tr(": перезапуск контроллера"),
            QObject::tr("Контроллер прибора перезапустился во время испытания. Утрачено: %1.").arg(lost),
            QObject::tr("Испытание остается приостановленным до нажатия «Завершить»: регуляторам ничего не "
                        "отправляется, образец остается как есть."));
        box->setStandardButtons(QMessageBox::NoButton);
        QPushButton *end = box->addButton(QObject::tr("Завершить"), QMessageBox::RejectRole);
        end->setObjectName(QStringLiteral("btnRestartEnd"));
        QObject::connect(end, &QPushButton::clicked, watched, &ExperimentSequencer::endAfterRestart);
    });
}

void followBoardRestarts(QWidget *panel, QObject *experiment)
{
    if (!experiment)
        return;
    if (auto *sequencer = qobject_cast<ExperimentSequencer *>(experiment))
        followBoardRestart(panel, sequencer);
    for (ExperimentSequencer *sequencer : experiment->findChildren<ExperimentSequencer *>())
        followBoardRestart(panel, sequencer);
}

void registerPanelDuty()
{
    ExperimentRegistry::setPanelDuty(
        [](const ExperimentRegistry::Built &built) { followBoardRestarts(built.view, built.experiment); });
}

} // namespace PanelBox
