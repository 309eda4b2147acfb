// What the value, expression, symbol and type slots let tests observe.
#pragma once

#include <string>

#include "dk_abi.h"

namespace vkernel {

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
