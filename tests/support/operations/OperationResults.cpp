/*
 * Reads a result type from a spy; a negative index or an emission without arguments also gives -1.
 */
#include "OperationResults.h"

#include "OperationResult.h"

#include <QSignalSpy>

int resultType(const QSignalSpy &finished, int index)
{
    if (index < 0 || index >= finished.count() || finished.at(index).isEmpty())
        return -1;
    return finished.at(index).at(0).value<OperationResult>().type();
}
