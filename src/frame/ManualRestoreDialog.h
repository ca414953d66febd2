#pragma once

#include <QDialog>
#include <memory>

class QCloseEvent;

namespace Ui {
class ManualRestoreDialog;
}

// "Ручное восстановление": the operator rescans one instrument or reconnects
// one serial port by hand when the connection to an instrument is lost.
// Non-modal; the main window opens it with delete-on-close.
//
// Neither button is offered for an instrument whose test is running: the
// instrument button stays disabled while the chosen instrument runs a test,
// the port button while the chosen port serves one.
class ManualRestoreDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ManualRestoreDialog(QWidget *parent = nullptr);
    ~ManualRestoreDialog() override;

public slots:
    void enableRestoreButtons();
    // The instrument state (0 ready, 1 test running, 2 error) or 3 when the
    // instrument is not in the list.
    void setStatus(int status);

signals:
    // Emitted when the window closes, in place of the dialog's own close
    // handling; the event stays accepted.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btnInstrRestore_clicked();
    void on_btnExperimentalPortRestore_clicked();
    void on_cmbInstruments_currentIndexChanged(const QString &name);
    void on_cmbPorts_currentIndexChanged(const QString &portName);

private:
    void fillPorts();
    void fillInstruments();
    // True when a listed instrument on the port runs a test.
    static bool portRunsTest(const QString &portName);
    static bool instrumentRunsTest(const QString &name);

    std::unique_ptr<Ui::ManualRestoreDialog> m_ui;
    QMetaObject::Connection m_rescanDone;
};
