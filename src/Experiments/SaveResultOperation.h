#pragma once

#include "AbstractOperation.h"

// Closes the triaxial saturation stage: writes the volume change the cell
// volumeter measured into the specimen, reports the volume and axial
// deformation to the message log, and passes the previous operation's data on.
// Ends inside begin().
class SaveResultOperation : public AbstractOperation
{
    Q_OBJECT

public:
    SaveResultOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent = nullptr);

public slots:
    // A further save on demand.
    void nextStep();

protected:
    bool begin() override;
    void saveResult() override;
};
