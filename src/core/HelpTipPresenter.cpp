/*
 * Supplies the default for presenters that have no use for a parent window.
 */
#include "HelpTipPresenter.h"

void HelpTipPresenter::setParentWindow(QWidget *)
{
}
