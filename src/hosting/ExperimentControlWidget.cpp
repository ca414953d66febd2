#include "ExperimentControlWidget.h"

#include "Dialogs.h"
#include "GlobalHelper.h"
#include "ui_ExperimentControlWidget.h"

#include <QDebug>
#include <QMetaMethod>

ExperimentControlWidget::ExperimentControlWidget(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ExperimentControlWidget)
{
    m_ui->setupUi(this);
    m_ui->btnTouchBlueBack->hide();
    m_ui->btnTouchRedReset->hide();
    m_ui->btnTouchRedNull->hide();

    // The requests go straight out; a second connection notes them in the
    // log with the instrument of the tab.
    const auto trace = [this](const char *what) {
        return [this, what] { qDebug().noquote() << GlobalHelper::instrumentName(parentWidget()) << what; };
    };
    connect(m_ui->btnLeftStart, &QPushButton::clicked, this, [this] {
        m_startAsked = true;
        updateFinish();
    });
    connect(m_ui->btnLeftStart, &QPushButton::clicked, this, &ExperimentControlWidget::startRequested);
    connect(m_ui->btnLeftStart, &QPushButton::clicked, this, trace("btn_startRequested"));
    // Once the operator asked for the end, no step follows: the end's own
    // sequence (a parking, a refused stop sent again) runs without one.
    connect(m_ui->btnRightStop, &QPushButton::clicked, this, [this] {
        m_endAsked = true;
        updateNext();
    });
    connect(m_ui->btnMiddleNext, &QPushButton::clicked, this, &ExperimentControlWidget::nextStepRequested);
    connect(m_ui->btnMiddleNext, &QPushButton::clicked, this, trace("btn_nextStep"));
    connect(m_ui->btnRightStop, &QPushButton::clicked, this, &ExperimentControlWidget::stopRequested);
    connect(m_ui->btnRightStop, &QPushButton::clicked, this, trace("btn_stop"));
    // Nothing to finish before a start, no step to go to before a run.
    updateFinish();
    updateNext();
}

ExperimentControlWidget::~ExperimentControlWidget() = default;

void ExperimentControlWidget::setResetMode()
{
    m_ui->btnLeftStart->show();
    m_ui->btnMiddleNext->show();
    m_ui->btnRightStop->show();
    m_ui->btnTouchRedNull->hide();
    m_ran = false;
    m_startAsked = false;
    m_endAsked = false;
    m_stepGoing = false;
    updateFinish();
    updateNext();
}

void ExperimentControlWidget::setFinishedMode()
{
    m_ui->btnLeftStart->hide();
    m_ui->btnMiddleNext->hide();
    m_ui->btnRightStop->hide();
    // Only a panel that resets its experiment offers the reset.
    m_ui->btnTouchRedNull->setVisible(
        isSignalConnected(QMetaMethod::fromSignal(&ExperimentControlWidget::nullRequested)));
}

void ExperimentControlWidget::setRunningMode(bool set)
{
    const bool changed = m_running != set;
    m_running = set;
    if (changed) {
        m_endAsked = false;
        m_ending = false;
    }
    m_ran = m_ran || set;
    m_ui->btnLeftStart->setEnabled(!m_running && !m_interrupted);
    updateFinish();
    updateNext();
    if (changed)
        emit runningModeChanged(m_running);
}

void ExperimentControlWidget::setSteppedMode(bool set)
{
    m_ui->btnMiddleNext->setVisible(set);
}

void ExperimentControlWidget::setCommunicationInterruptedMode(bool set)
{
    m_interrupted = set;
    m_ui->btnLeftStart->setEnabled(!m_running && !m_interrupted);
    m_ui->btnTouchRedReset->setEnabled(!set);
    updateFinish();
    updateNext();
}

void ExperimentControlWidget::setDelayedStartMode(bool set)
{
    m_held = set;
    m_ui->btnTouchRedReset->setEnabled(!set);
    updateFinish();
    updateNext();
}

void ExperimentControlWidget::setStepGoing(bool set)
{
    m_stepsTold = true;
    m_stepGoing = set;
    updateNext();
}

void ExperimentControlWidget::setEndOffered(bool set)
{
    m_endOffered = set;
    updateFinish();
}

void ExperimentControlWidget::setEnding(bool set)
{
    m_ending = set;
    updateFinish();
    updateNext();
}

void ExperimentControlWidget::setStartRefused()
{
    m_startAsked = false;
    updateFinish();
}

void ExperimentControlWidget::updateFinish()
{
    // A running test on a board that stays silent can be ended from here,
    // not only by closing its tab; so can one whose first step is on its
    // way (the step's hold keeps only the next step). Once the run's ending
    // goes, a press ends nothing, but for an ending the board no longer
    // answers: that one it ends without the board.
    m_ui->btnRightStop->setEnabled((m_ran || m_startAsked || m_endOffered) && (!m_interrupted || m_running)
                                   && (!m_ending || m_interrupted));
}

void ExperimentControlWidget::updateNext()
{
    // Outside a run no step follows: the button would do nothing; nor
    // before a step goes (an adjustment before the programme, its first
    // step on its way), where it would set one ahead of the programme.
    m_ui->btnMiddleNext->setEnabled(m_running && (!m_stepsTold || m_stepGoing) && !m_interrupted && !m_held
                                    && !m_endAsked && !m_ending);
}

bool ExperimentControlWidget::confirmed(const QString &title, const QString &text)
{
    return Dialogs::question(this, title, text, Dialogs::Yes | Dialogs::No) == Dialogs::Yes;
}

void ExperimentControlWidget::on_btnTouchRedReset_clicked()
{
    if (confirmed(tr("Аварийный сброс"), tr("Выполнить аварийный сброс устройства?")))
        emit resetRequested();
}

void ExperimentControlWidget::on_btnTouchBlueBack_clicked()
{
    if (confirmed(tr("Возврат к выбору испытания"), tr("Закрыть это окно и перейти к выбору испытания?")))
        emit goBackRequested();
}

void ExperimentControlWidget::on_btnTouchRedNull_clicked()
{
    if (confirmed(tr("Cброс эксперимента"), tr("Выполнить сброс эксперимента?")))
        emit nullRequested();
}
