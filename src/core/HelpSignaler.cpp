/*
 * Ties the lifetime of a parentless object to its own signal.
 */
#include "HelpSignaler.h"

HelpSignaler::HelpSignaler()
    : QObject(nullptr)
{
    connect(this, &HelpSignaler::executionDue, this, &QObject::deleteLater);
}
