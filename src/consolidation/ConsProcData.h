#pragma once

// The processing data file: an XML document rooted at ConsProcData that keeps
// the parameters, the points, the committed choices, the published results
// and the committed internal values of a calculation record, group by group.

#include <QString>

class ConsProcCalc;

enum ConsProcDataMode { AllData = 0, SelectedData = 1, AllExistData = 2 };

struct ConsProcDataSections
{
    bool CalcParams = false;
    bool ExperimentData = false;
    bool UserChoice = false;
    bool CalcResults = false;
    bool InternalCalcData = false;
};

// 1 when the document was written, 0 otherwise (the file then keeps what it
// held).
int writeConsProcData(const QString &fileName, ConsProcCalc *calc, ConsProcDataMode mode,
                      ConsProcDataSections sections);
int writeConsProcData(const QString &fileName, ConsProcCalc *calc, bool calcParams, bool experimentData,
                      bool userChoice, bool calcResults, bool internalCalcData);

// 1 when the document was read and applied; 0 otherwise, and then nothing of
// the file has been applied.
int readConsProcData(const QString &fileName, ConsProcCalc *calc, ConsProcDataMode mode,
                     ConsProcDataSections sections);
int readConsProcData(const QString &fileName, ConsProcCalc *calc, bool calcParams, bool experimentData,
                     bool userChoice, bool calcResults, bool internalCalcData);
