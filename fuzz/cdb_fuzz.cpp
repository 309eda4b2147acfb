// Fuzz target for the substitute kernel's reader of SDCC debug records: the
// input is a program's .cdb. What it reads is asked every question the
// kernel's slots ask of it (symbols, their storage and functions, the line
// table both ways, type names), and every symbol is compiled and evaluated
// as an expression, which reads its value from target memory.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/expression.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/kernel/target_model.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    // Target memory that reads as zeros wherever a symbol may lie.
    for (int zone : {0, 1, 2, 3}) kernel.Target().SetMemory(zone, 0, std::vector<uint8_t>(0x10000, 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vkernel::DebugFile& program = vkernel::Program();
    program.Clear();
    vkernel::LoadReport report;
    program.ReadCdb(std::string(reinterpret_cast<const char*>(data), size), "f.cdb", report);
    vfuzz::Check(report.imageProblems.empty());

    for (const vkernel::KSymbol* s : program.Symbols()) {
        vfuzz::Check(s->StorageSize() >= 0);
        program.FunctionAt(s->address);
        if (s->type) program.ParseTypeName(s->type->name);
        std::unique_ptr<vkernel::Expression> expression;
        std::string error;
        if (vkernel::CompileExpression(s->qualified, vkernel::TargetModel::CurrentHandle(), false, expression,
                                       error) != 0)
            continue;
        vkernel::KValue value;
        if (vkernel::EvaluateExpression(*expression, vkernel::TargetModel::CurrentHandle(), value, error) != 0)
            continue;
        std::string text;
        vkernel::ValueText(value, 0, 0, true, text);
    }
    for (const vkernel::KLine& line : program.Lines()) {
        program.LineAt(line.address);
        uint64_t first = 0, last = 0;
        if (program.LineRange(line, first, last)) vfuzz::Check(first <= last);
        if (line.assembler) continue;
        // A C line is found by its file and number, at its own address.
        bool found = false;
        for (uint64_t address : program.AddressesOf(line.file, line.line)) found = found || address == line.address;
        vfuzz::Check(found);
    }
    program.Clear();
    return 0;
}
