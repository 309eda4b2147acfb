// What the value, expression, symbol and type slots let tests observe.
#pragma once

#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"

namespace vkernel {

struct KSymbol;

// Hands symbols to the module as slots 122 to 124 do: an array (freed
// through slot 126) only when there is something to hand; answers the count.
int AnswerSymbols(const std::vector<const KSymbol*>& found, DkHandle** array);

// The arguments of the latest compile (slot 156) and evaluate (slot 157).
struct ExpressionCall {
    std::string text;
    DkHandle context = nullptr;
    int flags = 0;  // the compile flag byte, or the evaluation flags
    bool errorBuffer = false;
    int size = 0;
};
const ExpressionCall& LastCompileCall();
const ExpressionCall& LastEvaluateCall();

int LiveExpressions();
int BadExpressionFrees();
int OutstandingSymbolArrays();
int LiveTypeObjects();  // type-information and layout objects

// The host type of string values (slot 129 answers it).
DkHandle HostStringTypeHandle();

}  // namespace vkernel
