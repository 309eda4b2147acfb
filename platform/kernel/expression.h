// The substitute kernel's expression language, enough for breakpoint
// conditions, actions and log messages:
//
//   - integers (decimal, 0x hexadecimal, 0b binary, 0 octal; suffixes u, l),
//     character literals ('a', '\n', '\x41') and string literals;
//   - symbols of the loaded program (module::name and function::name reach
//     statics and locals), read from the target when evaluated; the linker
//     symbols of the run-time model file (?DPS) too;
//   - C operators with C precedence: unary + - ! ~ * & ++ --, casts to the
//     integer types, * / % + - << >> < > <= >= == != & ^ | && || ?: and the
//     comma; a[i], s.m and p->m;
//   - assignment to a variable (= and the compound forms), written to the
//     target;
//   - calls of the macro functions modules registered: name(arguments);
//   - __smessage arg, arg, ...: the arguments formatted into one string,
//     strings as they are, numbers in decimal unless an argument is followed
//     by a printf-style format such as :%x, :%04X, :%c or :%b (binary).
//
// Integer arithmetic is done in 64 bits; values read from variables are
// extended by the variable's type.
#pragma once

#include <memory>
#include <string>

#include "kernel_abi/dk_abi.h"
#include "platform/kernel/kernel_values.h"

namespace vkernel {

struct ExprNode;

class Expression {
public:
    Expression();
    ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;
    const std::string& Text() const { return text_; }

private:
    friend int CompileExpression(const std::string&, DkHandle, bool, std::unique_ptr<Expression>&, std::string&);
    friend int EvaluateExpression(const Expression&, DkHandle, KValue&, std::string&);
    std::string text_;
    std::unique_ptr<ExprNode> root_;
};

// 0, or -1 with a readable error. With requireSymbols, every name must be a
// symbol or a registered macro when compiling; otherwise names are looked up
// only when evaluated.
int CompileExpression(const std::string& text, DkHandle context, bool requireSymbols,
                      std::unique_ptr<Expression>& out, std::string& error);
int EvaluateExpression(const Expression& expression, DkHandle context, KValue& result, std::string& error);

// The language's operations on single values, for the value slots; each
// answers false with a readable error.
bool ElementOf(const KValue& base, int64_t index, KValue& out, std::string& error);
bool DereferenceOf(const KValue& pointer, KValue& out, std::string& error);
bool MemberOf(const KValue& structure, int index, KValue& out, std::string& error);
bool CastTo(const KType* type, const KValue& value, KValue& out, std::string& error);
// op: one of + - * / % & | ^ << >> == != < > <= >=.
bool Combine(const std::string& op, const KValue& a, const KValue& b, KValue& out, std::string& error);
// Assigns value to target: a variable is written in the target, anything
// else takes the value as it is.
bool AssignTo(const KValue& target, const KValue& value, KValue& out, std::string& error);

}  // namespace vkernel
