#pragma once
// The size budget (util/sizebudget.h) with its refusal log line, for node types whose
// counts are products of port values held as doubles.
#include "app/log.h"
#include "util/sizebudget.h"

// The same budget for counts held as doubles, so that products of port values are tested
// before any integer can overflow; NaN and negative counts never fit. The first refusal
// per `logged` flag writes one line naming `what`.
inline bool WithinSizeBudget(double elements, double elementBytes, const char* what, bool& logged)
{
    if (elements >= 0.0 && elements <= double(kSizeBudgetElements) &&
        elements * elementBytes <= double(kSizeBudgetBytes))
        return true;
    if (!logged)
        CLog::Log("%s: %.0f elements refused (size budget)", what, elements);
    logged = true;
    return false;
}
