#pragma once

// The choices the processing runs with during a test: automatic bounds and
// polynomial lines for all three lines.

#include "ConsProcCalc.h"

inline void setLiveChoices(ConsProcCalc &calc)
{
    calc.setAbLimitValtype(LimitAuto);
    calc.setAbMethod(LinePolynomial);
    calc.setC1LimitValtype(LimitAuto);
    calc.setC1Method(LinePolynomial);
    calc.setC2LimitValtype(LimitAuto);
    calc.setC2Method(LinePolynomial);
}
