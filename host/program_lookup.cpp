/*
 * Translates between location texts and code addresses, and describes where the program stopped.
 * Text is parsed by the shared location space into a handle, whose record is read before the
 * handle is released. Addresses are matched against the loaded program's functions, lines and
 * symbols, so the stop text falls back from function and line to an assembler label.
 */
#include "host/program_lookup.h"

#include <cstdio>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/kernel_ule.h"

namespace vhost {

// The width pads but does not cut: 0x62 at width 4 gives 0x0062, while 0x12345 keeps its five
// digits.
std::string Hex(uint64_t value, int width) {
    char text[32];
    // The driver's own form: digits in upper case after a lower-case "0x".
    std::snprintf(text, sizeof text, "0x%0*llX", width, static_cast<unsigned long long>(value));
    return text;
}

std::set<uint64_t> CodeAddresses(const std::string& location) {
    std::set<uint64_t> out;
    vkernel::UleSpace& space = vkernel::UleSpace::Instance();
    std::string why;
    DkHandle ule = space.Parse(location, false, 0, true, why);
    if (!ule) return out;
    // Addresses are copied out before the handle is released; the set merges locations that share
    // one.
    if (const vkernel::KUle* record = space.Get(ule))
        for (const DkLocationRecord& r : space.Locations(*record))
            if (r.zone == kCodeZone) out.insert(r.address);
    space.Release(ule);
    return out;
}

std::string KernelLocationText(const std::string& location) {
    vkernel::UleSpace& space = vkernel::UleSpace::Instance();
    std::string why;
    DkHandle ule = space.Parse(location, false, 0, true, why);
    if (!ule) return {};
    const vkernel::KUle* record = space.Get(ule);
    std::string text = record ? space.Text(*record, false) : std::string();
    space.Release(ule);
    return text;
}

bool SplitLogBreak(const std::string& arg, std::string& location, std::string& text) {
    vkernel::UleSpace& space = vkernel::UleSpace::Instance();
    // Tries ever longer prefixes: "calls.c:12:hit" is tested as "calls.c", then as "calls.c:12",
    // which leaves "hit". Later colons stay in the text, and both outputs are untouched on
    // failure.
    for (auto colon = arg.find(':'); colon != std::string::npos; colon = arg.find(':', colon + 1)) {
        std::string why;
        if (DkHandle ule = space.Parse(arg.substr(0, colon), false, 0, true, why)) {
            space.Release(ule);
            location = arg.substr(0, colon);
            text = arg.substr(colon + 1);
            return true;
        }
    }
    return false;
}

std::string NearestLabel(uint64_t address) {
    const vkernel::KSymbol* nearest = nullptr;
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols()) {
        // Of the symbols, only code labels with a location can name an address.
        if (s->kind != kDkAsmLabelSymbol || s->zone != kCodeZone || !s->hasLocation) continue;
        // Banked code: only a label of the same bank lies below.
        if (s->address > address || (s->address >> 16) != (address >> 16)) continue;
        if (!nearest || s->address > nearest->address) nearest = s;
    }
    if (!nearest) return std::string();
    const uint64_t offset = address - nearest->address;
    return offset ? nearest->name + "+" + Hex(offset, 1) : nearest->name;
}

std::string DescribeStop(const DkLocationRecord& pc) {
    const vkernel::DebugFile& program = vkernel::Program();
    // A banked PC the kernel could not place in its bank keeps its 16 bits.
    std::string text = "CODE:" + Hex(pc.address, 4);
    const vkernel::KSymbol* function = pc.zone == kCodeZone ? program.FunctionAt(pc.address) : nullptr;
    const vkernel::KLine* line = pc.zone == kCodeZone ? program.LineAt(pc.address) : nullptr;
    // SDCC may give a function's first line only after its prologue: the
    // entry then belongs to that line.
    if (!line && function) {
        // Without a recorded end, just a line at the entry address itself qualifies; among several
        // candidates the lowest address wins.
        const uint64_t last = function->hasEnd ? function->end : function->address;
        for (const vkernel::KLine& l : program.Lines())
            if (!l.assembler && l.address >= function->address && l.address <= last &&
                (!line || l.address < line->address))
                line = &l;
    }
    if (function) text += " " + function->name;
    if (line) text += " " + line->file + ":" + std::to_string(line->line);
    // Code outside every function (the startup code): its label, if any.
    if (!function && !line && pc.zone == kCodeZone) {
        const std::string label = NearestLabel(pc.address);
        if (!label.empty()) text += " " + label;
    }
    return text;
}

const vkernel::KSymbol* FindVariable(const std::string& name) {
    const vkernel::KSymbol* found = nullptr;
    // The first match holds until a global one replaces it, so a static or local of the same name
    // does not hide the global.
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == name && s->hasLocation && (!found || s->scope == 'G')) found = s;
    return found;
}

}  // namespace vhost
