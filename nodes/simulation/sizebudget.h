#pragma once
// The size budget for counts that ports allow but memory does not hold: a node's single
// request above 2^24 elements or 256 MiB is refused, with one log line the first time,
// and the node keeps its previous state (or shows nothing). Inside the budget nothing
// changes. Shared by the simulation and game node types.
#include "app/log.h"

constexpr double kSizeBudgetElements = 16777216.0; // 2^24
constexpr double kSizeBudgetBytes = 268435456.0;   // 256 MiB

// True when `elements` items of `elementBytes` bytes fit the budget. Counts are doubles
// so that products of port values are tested before any integer can overflow; NaN and
// negative counts are refused. The first refusal per `logged` flag writes one line.
inline bool WithinSizeBudget(double elements, double elementBytes, const char* what, bool& logged)
{
    if (elements >= 0.0 && elements <= kSizeBudgetElements &&
        elements * elementBytes <= kSizeBudgetBytes)
        return true;
    if (!logged)
        CLog::Log("%s: %.0f elements refused (size budget)", what, elements);
    logged = true;
    return false;
}
