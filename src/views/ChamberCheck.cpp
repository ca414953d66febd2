/*
 * Compares the chamber type in the instrument's configuration with the odometer and, where they
 * differ, hands PanelBox a warning to show over the panel.
 */
#include "ChamberCheck.h"

#include "InstrumentConfig.h"
#include "InstrumentModel.h"
#include "PanelBox.h"
#include "ProcessVariables.h"

namespace ChamberCheck {

void requireOdometer(QWidget *panel, const QString &instrument, const ProcessVariables *variables)
{
    // Null variables and a null configuration take the same way, on to the warning.
    const InstrumentConfig *config = variables ? variables->instrumentConfig() : nullptr;
    // The configuration keeps the chamber type as a plain int, hence the cast of the enum value.
    if (config && config->chamber.triaxialChamberType == int(ChamberType::Odometer))
        return;
    PanelBox::warningWhenShown(panel, instrument + QStringLiteral(" Неправильный тип рабочей камеры"),
                      QStringLiteral("Для корректного проведения эксперимента необходимо изменить тип камеры прибора "
                                     "на одометр!\n\nОткройте меню Система->Настройки и во вкладке параметры "
                                     "устройства выберите прибор, на которомпроводится эксперимент. В графе Тип "
                                     "камеры выберите Одометр и нажмтите ОК или Применить."));
}

} // namespace ChamberCheck
