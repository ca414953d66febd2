#include "HelpTipDialog.h"

#include "ui_HelpTipDialog.h"

#include "ScreenRoom.h"

#include <QShowEvent>

HelpTipDialog::HelpTipDialog(const HelpTip &tip, const QString &instrumentName, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::HelpTipDialog)
    , m_instrumentName(instrumentName)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // A tool window with a title and a minimise button, but no close button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);

    if (instrumentName.isEmpty()) {
        m_ui->lblSmallTitle->hide();
        setWindowTitle(tr("Помощь"));
    } else {
        m_ui->lblSmallTitle->setText(QStringLiteral("<b>%1</b>:").arg(instrumentName.toHtmlEscaped()));
        setWindowTitle(tr("Помощь - %1").arg(instrumentName));
    }
    m_ui->lblHelpTipMessage->setText(
        QStringLiteral("<p align=\"center\"><b>%1</b></p><p align=\"justify\">%2</p>").arg(tip.title, tip.text));
    ScreenRoom::fit(this, m_ui->scrollMessage, LeastSize);
}

HelpTipDialog::~HelpTipDialog() = default;

void HelpTipDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The screen the window went to decides how much of a long text scrolls.
    if (!event->spontaneous())
        ScreenRoom::fitLater(this, m_ui->scrollMessage, LeastSize);
}

void HelpTipDialog::reject()
{
    // Escape and closing the window both end here: only "Готово" confirms.
}

void HelpTipDialog::on_btnTouchCloseButton_clicked()
{
    accept();
}
