/*
 * Shows a sensor's live readings above a list of hand-noted points that is built at run time. The
 * constructor connects the sensor's signals and then subscribes to its polls; the destructor gives
 * the same subscription back, so the sensor must outlive the dialog. The input group and the save
 * and zero buttons are enabled together, once the access prompt has been passed, and stay so until
 * the dialog closes.
 */
#include "CalibrationDialog.h"
#include "ui_CalibrationDialog.h"

#include "AccessPrompt.h"
#include "ReadoutWidget.h"
#include "Sensor.h"
#include "StepperUnit.h"
#include "Volumeter.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>

#include <cmath>
#include <limits>

namespace {
constexpr int BothPollKinds = 3; // the calibrated value and the raw code
}

CalibrationDialog::CalibrationDialog(Sensor *sensor, StepperUnit *unit, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::CalibrationDialog)
    , m_sensor(sensor)
    , m_unit(unit)
{
    ui->setupUi(this);
    if (m_unit) {
        m_zeroButton = new QPushButton(tr("Обнулить"), this);
        m_zeroButton->setObjectName(QStringLiteral("btnZero"));
        m_zeroButton->setEnabled(false);
        // Only a volumeter gets the button into the bottom row, just before the close button; for
        // another unit it exists but stays hidden.
        if (auto *volumeter = qobject_cast<Volumeter *>(m_unit)) {
            ui->layoutBottom->insertWidget(ui->layoutBottom->indexOf(ui->btnClose), m_zeroButton);
            // QPointer turns null when the volumeter is deleted, so a late click logs a failure
            // instead of calling a dead object.
            QPointer<Volumeter> target(volumeter);
            connect(m_zeroButton, &QPushButton::clicked, this, [target] {
                const bool queued = target && target->setPressureZero();
                qDebug() << Q_FUNC_INFO << (queued ? "setPositionZero success" : "setPositionZero fail");
            });
        } else {
            m_zeroButton->hide();
        }
    }
    connect(m_sensor, &Sensor::adcValueChanged, this, &CalibrationDialog::onAdcValueChanged);
    connect(m_sensor, &Sensor::valueChanged, this, &CalibrationDialog::onMeasuredValueChanged);
    m_sensor->subscribe(BothPollKinds, true);

    setWindowTitle(tr("Тарирование датчика"));
    ui->layoutInput->setSpacing(0);
    // The window opens with two rows, numbered 0 and 1.
    on_pushButton_clicked();
    on_pushButton_clicked();
}

CalibrationDialog::~CalibrationDialog()
{
    m_sensor->subscribe(BothPollKinds, false);
    delete ui;
}

void CalibrationDialog::registerWithReadouts()
{
    // Each call makes a new dialog; the parent given deletes it unless that happens earlier.
    ReadoutWidget::setCalibrationDialogFactory([](Sensor *sensor, StepperUnit *stepper, QWidget *parent) {
        return new CalibrationDialog(sensor, stepper, parent);
    });
}

void CalibrationDialog::onAdcValueChanged(int value)
{
    ui->lblBigAdcValue->setText(QString::number(value));
}

void CalibrationDialog::onMeasuredValueChanged(double value)
{
    // Cut toward zero; a value that is no number or out of the int range shows as such.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<int>::max())) {
        ui->lblBigValue->setText(QString::number(value));
        return;
    }
    // Converting a double outside the int range is undefined, hence the test above. 12.9 shows as
    // 12 and -3.7 as -3.
    ui->lblBigValue->setText(QString::number(int(value)));
}

void CalibrationDialog::on_pushButton_clicked()
{
    // Rows are numbered from 0, so with MaxRows at 11 the last is row 10 and further clicks do
    // nothing.
    if (m_rowCount >= MaxRows)
        return;
    auto *row = new QWidget(ui->grpInput);
    row->setObjectName(QStringLiteral("wgtPoint%1").arg(m_rowCount));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *caption = new QLabel(tr("Точка %1").arg(m_rowCount), row);
    // As wide as the widest caption, so that the boxes of all rows line up.
    caption->setMinimumWidth(caption->fontMetrics().horizontalAdvance(tr("Точка %1").arg(MaxRows - 1)));
    layout->addWidget(caption);
    auto *code = new QSpinBox(row);
    code->setObjectName(QStringLiteral("spinAdc%1").arg(m_rowCount));
    code->setRange(0, 65535);
    auto *value = new QDoubleSpinBox(row);
    value->setObjectName(QStringLiteral("spinValue%1").arg(m_rowCount));
    value->setDecimals(3);
    value->setRange(0.0, 1e12);
    auto *take = new QPushButton(tr("<< Задать"), row);
    take->setObjectName(QStringLiteral("btnTake%1").arg(m_rowCount));
    layout->addWidget(code, 1);
    layout->addWidget(value, 1);
    layout->addWidget(take);
    ++m_rowCount;
    ui->layoutInput->addWidget(row);
    Sensor *sensor = m_sensor;
    // The captured boxes are those of this row, so each button fills its own. The code is held to
    // the box's range, then the value is selected for the reference reading to be typed over it.
    connect(take, &QPushButton::clicked, this, [sensor, code, value] {
        code->setValue(qBound(0, sensor->adcValue(), 65535));
        value->selectAll();
        value->setFocus();
    });
}

void CalibrationDialog::on_btnCalEnable_clicked()
{
    if (!AccessPrompt::unlock(this, tr("Пароль тарировки")))
        return;
    ui->grpInput->setEnabled(true);
    ui->btnSave->setEnabled(true);
    if (m_zeroButton)
        m_zeroButton->setEnabled(true);
    ui->btnCalEnable->setEnabled(false);
}
