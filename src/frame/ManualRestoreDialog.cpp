/*
 * Fills two combo boxes from the instrument and client managers and turns the choices into a
 * status text and the state of two buttons. setupUi connects the on_ slots by name, so they can
 * already run while the constructor fills the boxes. A button press disables buttons and hands the
 * work to a manager. The manager's signal later leads to enableRestoreButtons, which works out
 * both buttons afresh, while setStatus can only disable them.
 */
#include "ManualRestoreDialog.h"
#include "ui_ManualRestoreDialog.h"

#include "ClientManager.h"
#include "Instrument.h"
#include "InstrumentManager.h"

#include <QTimer>

namespace {
const int StatusDelayMs = 200;
// Shares the int of setStatus with the Instrument states, so it must differ from each of them.
const int NotFoundStatus = 3;
} // namespace

ManualRestoreDialog::ManualRestoreDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::ManualRestoreDialog)
{
    m_ui->setupUi(this);
    fillInstruments();
    fillPorts();
    if (m_ui->cmbInstruments->currentText().isEmpty()) {
        m_ui->lblInstrStatus->setText(QStringLiteral("Не найден"));
    } else {
        // The name is read when the timer fires, so a choice made during the delay counts. With
        // the dialog as context, nothing runs if it is destroyed first.
        QTimer::singleShot(StatusDelayMs, this, [this] {
            Instrument *instrument = InstrumentManager::instance().instrument(m_ui->cmbInstruments->currentText());
            setStatus(instrument ? instrument->state() : NotFoundStatus);
        });
    }
    connect(&InstrumentManager::instance(), &InstrumentManager::scanFinished, this, &ManualRestoreDialog::fillPorts);
    connect(&InstrumentManager::instance(), &InstrumentManager::scanFinished, this,
            &ManualRestoreDialog::fillInstruments);
    connect(&ClientManager::instance(), &ClientManager::clientReconnected, this,
            &ManualRestoreDialog::enableRestoreButtons);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it.
ManualRestoreDialog::~ManualRestoreDialog() = default;

void ManualRestoreDialog::fillPorts()
{
    m_ui->cmbPorts->clear();
    m_ui->cmbPorts->addItems(ClientManager::instance().portNames());
}

void ManualRestoreDialog::fillInstruments()
{
    // Clearing drops the choice, and adding to an empty box selects its first item, so a refill
    // also updates the status through on_cmbInstruments_currentIndexChanged.
    m_ui->cmbInstruments->clear();
    m_ui->cmbInstruments->addItems(InstrumentManager::instance().instrumentNames());
}

// A name the manager does not know counts as not running.
bool ManualRestoreDialog::instrumentRunsTest(const QString &name)
{
    Instrument *instrument = InstrumentManager::instance().instrument(name);
    return instrument && instrument->state() == Instrument::Running;
}

bool ManualRestoreDialog::portRunsTest(const QString &portName)
{
    if (portName.isEmpty())
        return false;
    for (Instrument *instrument : InstrumentManager::instance().instruments()) {
        // Several instruments may share a port, so one running test among them is enough.
        if (Instrument::parseName(instrument->name()).portName == portName && instrument->state() == Instrument::Running)
            return true;
    }
    return false;
}

// Sets both buttons either way: with an idle instrument chosen and another one running on the
// chosen port, the first is enabled and the second disabled.
void ManualRestoreDialog::enableRestoreButtons()
{
    m_ui->btnInstrRestore->setEnabled(!instrumentRunsTest(m_ui->cmbInstruments->currentText()));
    m_ui->btnExperimentalPortRestore->setEnabled(!portRunsTest(m_ui->cmbPorts->currentText()));
}

void ManualRestoreDialog::setStatus(int status)
{
    switch (status) {
    case Instrument::Ready:
        m_ui->lblInstrStatus->setText(QStringLiteral("Готово"));
        break;
    case Instrument::Running:
        m_ui->lblInstrStatus->setText(QStringLiteral("Идет испытание"));
        m_ui->btnInstrRestore->setEnabled(false);
        m_ui->btnExperimentalPortRestore->setEnabled(false);
        break;
    case Instrument::Failed:
        m_ui->lblInstrStatus->setText(QStringLiteral("Ошибка"));
        break;
    case NotFoundStatus:
        m_ui->lblInstrStatus->setText(QStringLiteral("Не найден"));
        break;
    default:
        break;
    }
}

void ManualRestoreDialog::on_btnInstrRestore_clicked()
{
    const QString name = m_ui->cmbInstruments->currentText();
    if (name.isEmpty())
        return;
    InstrumentManager::instance().rescanOnError(name);
    m_ui->btnInstrRestore->setEnabled(false);
    // The button comes back once, when the rescan ends.
    disconnect(m_rescanDone);
    // Slots run in the order of connection, so the constructor's connections refill both lists
    // before this one judges the buttons by the new choice.
    m_rescanDone = connect(&InstrumentManager::instance(), &InstrumentManager::scanFinished, this, [this] {
        disconnect(m_rescanDone);
        enableRestoreButtons();
    });
}

void ManualRestoreDialog::on_btnExperimentalPortRestore_clicked()
{
    // Disabled before the call, so that a clientReconnected emitted during it is not overridden
    // afterwards.
    m_ui->btnInstrRestore->setEnabled(false);
    m_ui->btnExperimentalPortRestore->setEnabled(false);
    const QString portName = m_ui->cmbPorts->currentText();
    if (!portName.isEmpty())
        ClientManager::instance().reconnectClient(portName);
}

void ManualRestoreDialog::on_cmbInstruments_currentIndexChanged(const QString &name)
{
    Instrument *instrument = InstrumentManager::instance().instrument(name);
    setStatus(instrument ? instrument->state() : NotFoundStatus);
}

void ManualRestoreDialog::on_cmbPorts_currentIndexChanged(const QString &portName)
{
    if (portRunsTest(portName))
        return;
    enableRestoreButtons();
}
