/*
 * Reconciles the debugger's processor options with what the debug file says about the program.
 * TdCheckRuntimeModel reads the text attributes first, corrects the core, address width and data
 * pointer count from them, and then uses those corrected settings to choose which linker symbols
 * to compare. What it finds is written into the shared TdProcessor() and TdRuntimeModel() objects.
 * TdRuntimeModelChecksAtReset guards it with g_pending so that a completed pass is not repeated
 * until it is rearmed.
 */
#include "driver/target/td_runtime_model_check.h"

#include <cstdio>
#include <vector>

#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_symbol.h"
#include "platform/ide/corvane.h"

namespace {
// Cleared only after the checks have returned, and set again by TdRearmRuntimeModelChecks.
bool g_pending = true;
// Whether the last first-reset found a run-time model; kept for the record.
bool g_hadRuntimeModel = false;

// Turns null into an empty string, so a missing attribute and one with empty text look the same to
// the callers.
std::string Attribute(const char* name) {
    const char* text = TdGetNamedValueText(name);
    return text ? text : "";
}

// The field takes the symbol's value; a mismatch warns first.
template <class Field>
void TakeSymbol(const std::string& symbol, Field& field, const std::string& text) {
    // A symbol that is missing reads as 0, and that 0 is taken too. The comparison uses the full
    // 32 bits but the field may be narrower: a value of 0x194 for a one-byte field holding 0x94
    // warns, yet the field ends up as 0x94 again.
    const uint32_t value = TdSymbolValue(symbol);
    if (value != static_cast<uint32_t>(field)) TdWarnOrvexValueUsed(text);
    field = static_cast<Field>(value);
}

// Without a core attribute the configured core and banking stay as they are.
void CheckCore(const std::string& core, TdProcessorConfig& p) {
    if (core.empty()) return;
    if (core == "tiny" || core == "80751") {
        DbuShowFatalError("The tiny core don't exists anymore.");
        DbuShowFatalError("Unknown value for __core");
    } else if (core == "extended2") {
        // This core brings its own fixed banking values: they replace the configured ones without
        // a warning and without asking for the bank symbols.
        p.core = kTdCoreExtended2;
        p.banked = true;
        p.codeBankStart = 0;
        p.codeBankEnd = 0xFFFF;
        p.codeBankReg = 0x94;
        p.codeBankMask = 0xF0;
    } else if (core == "plain" || core == "8051") {
        p.core = kTdCorePlain;
        // The bank symbols count only when banking is configured; otherwise their absence would
        // overwrite the bank fields with 0.
        if (p.banked) {
            TakeSymbol("?CBANK", p.codeBankReg,
                       "ORVEX value for ?CBANK is different than 'Bank reg' value in 'General->Code Bank'.");
            TakeSymbol("_CODEBANK_START", p.codeBankStart,
                       "ORVEX value for _CODEBANK_START is different than 'Bank start' value in 'General->Code Bank'.");
            TakeSymbol("_CODEBANK_END", p.codeBankEnd,
                       "ORVEX value for _CODEBANK_END is different than 'Bank end' value in 'General->Code Bank'.");
        }
    } else if (core == "extended1") {
        // The warning depends on the configured core, so it must come before the assignment below.
        if (p.core != kTdCoreExtended1)
            TdWarnOrvexValueUsed(
                "ORVEX says that the cpu core is extended1, but the debugger did not get the '--proc_core extended1' "
                "option.");
        p.core = kTdCoreExtended1;
        if (!p.code24)
            DbuWarningF(
                "The core is extended1, but the debugger did not get the '--proc_code_addr_24' option. Assuming 24 "
                "bit code address to be used in simulation.");
        p.code24 = true;
    } else {
        DbuShowFatalError("Unknown value for __core");
    }
}

void CheckDataPointerRegisters(bool drv, TdProcessorConfig& p) {
    // Compares the selection registers for a driver with several data pointers, then the addresses
    // of the additional pointers. It relies on dptrCount and data24 already being corrected by the
    // caller.
    if (p.dptrCount > 1 && drv) {
        TakeSymbol("?DPS", p.dpsAddr,
                   "ORVEX value for ?DPS don't match the '--proc_dptr_DPS' option. ORVEX value is used.");
        // Unlike the other symbols the mask is never taken over: a difference raises a user error,
        // which also leaves the symbols further down unread.
        const uint32_t mask = TdSymbolValue("?DPMASK");
        if (mask != p.dptrSelectMask)
            DbuUserErrorF(2, "%s",
                          ("\nORVEX value for ?DPMASK (" + TdNumberText(mask, 16) +
                           ") don't match the '--proc_dptr_mask' option (" + TdNumberText(p.dptrSelectMask, 16) +
                           ")\n")
                              .c_str());
    }
    // Pointers that are shadowed have no separate addresses to compare.
    if (p.dptrCount > 1 && p.dptrShadowed == 0) {
        // Starts at 1 because pointer 0 has no numbered symbols here. With dptrCount 3 the loop
        // looks up ?DPL1, ?DPH1, ?DPL2 and ?DPH2; the second bound keeps the index inside the
        // arrays.
        for (size_t n = 1; n < kTdMaxDataPointers && p.dptrCount > n; ++n) {
            const std::string i = std::to_string(n);
            auto check = [&](const char* reg, uint8_t& field) {
                TakeSymbol(std::string("?") + reg + i, field,
                           std::string("ORVEX value for ?") + reg + i + " don't match the '--proc_" + reg + i +
                               "' option. ORVEX value is used.");
            };
            check("DPL", p.DPL[n]);
            check("DPH", p.DPH[n]);
            // The third byte exists only with 24-bit data addresses; asking for it otherwise would
            // store the 0 of a missing symbol.
            if (p.data24) check("DPX", p.DPX[n]);
        }
    }
}

// Copies the linker's view into the run-time model state without comparing it with anything.
// Absent symbols give 0, so the has... flags are what tells a missing register from one at address
// 0.
void TakeModelSymbols(const TdProcessorConfig& p, TdRuntimeModelState& m) {
    m.hasV0 = TdSymbolExists("?V0");
    m.v0Addr = static_cast<uint8_t>(TdSymbolValue("?V0"));
    m.virtualRegCount = static_cast<uint8_t>(TdSymbolValue("_NR_OF_VIRTUAL_REGISTERS"));
    m.hasVB = TdSymbolExists("?VB");
    m.vbAddr = static_cast<uint8_t>(TdSymbolValue("?VB"));
    // Each stack's symbols are read only if that stack is in use; otherwise the fields keep what
    // an earlier pass left in them.
    if (m.idataStack) {
        m.idataStackStart = static_cast<uint8_t>(TdSymbolValue("?ISTACK_START"));
        m.idataStackSize = static_cast<uint8_t>(TdSymbolValue("_IDATA_STACK_SIZE"));
    }
    if (m.extStackGiven) {
        m.extStackStart = TdSymbolValue("?EXT_STACK_START");
        m.extStackSize = static_cast<uint16_t>(TdSymbolValue("_EXTENDED_STACK_SIZE"));
        // Guarded by its own test so that a missing ?ESP keeps the present address instead of
        // turning it into 0.
        if (TdSymbolExists("?ESP")) m.espAddr = static_cast<uint8_t>(TdSymbolValue("?ESP"));
    }
    if (!m.idataStack && !m.extStackGiven) DbuShowFatalError("No machine stack was specified.");
    m.hasPsp = TdSymbolExists("?PSP");
    m.pdataStackStart = TdSymbolValue("?PSTACK_START");
    m.pdataStackSize = static_cast<uint8_t>(TdSymbolValue("_PDATA_STACK_SIZE"));
    m.pspAddr = static_cast<uint8_t>(TdSymbolValue("?PSP"));
    m.pdataBankReg = p.pdataBankReg;
    m.pdataBankExtReg = p.pdataBankExtReg;
    m.hasXsp = TdSymbolExists("?XSP");
    m.xdataStackStart = TdSymbolValue("?XSTACK_START");
    m.xdataStackSize = TdSymbolValue("_XDATA_STACK_SIZE");
    m.xspAddr = static_cast<uint8_t>(TdSymbolValue("?XSP"));
    // The sum is cut to one byte, so 0x08 gives 0x09 and 0xFF wraps to 0x00. With no ?XSP symbol
    // the result is 1.
    m.xspNextAddr = static_cast<uint8_t>(TdSymbolValue("?XSP") + 1);
    m.programStart = TdSymbolValue("__program_start");
}
}  // namespace

// With several symbols of one name only the first found counts, even if it has no location and a
// later one does. The answer 0 can also be a real address, so use TdSymbolExists where the
// difference matters.
uint32_t TdSymbolValue(const std::string& name) {
    const std::vector<DkSymbol> found = DkFindSymbols(name);
    DkLocation location;
    if (found.empty() || !found.front().GetLocation(location)) return 0;
    return static_cast<uint32_t>(location.GetAddress());
}

bool TdSymbolExists(const std::string& name) { return !DkFindSymbols(name).empty(); }

std::string TdNumberText(uint32_t value, int base) {
    // Large enough for both forms: "0xFFFFFFFF" takes 11 characters with the terminator, and
    // 4294967295 takes 11 as well.
    char text[16];
    // Decimal as unsigned: "%d" would show values above 0x7FFFFFFF as negative.
    std::snprintf(text, sizeof text, base == 16 ? "0x%X" : "%u", value);
    return text;
}

void TdWarnOrvexValueUsed(const std::string& text) {
    // Only the message is dropped in command-line mode; the callers take the debug file's value
    // regardless.
    if (IfUsingModeIsCLI()) return;
    DbuWarning(text + " ORVEX value will be used.");
}

bool TdHasRuntimeModel() { return !Attribute("__core").empty(); }

// The order of the steps matters: the attributes settle data24 and dptrCount, and the symbol
// checks after them depend on both.
void TdCheckRuntimeModel(const std::string& kind) {
    const bool drv = kind == "drv";
    TdProcessorConfig& p = TdProcessor();
    TdRuntimeModelState& m = TdRuntimeModel();

    Attribute("__rt_version");
    const std::string core = Attribute("__core");
    const std::string dptrSize = Attribute("__dptr_size");
    const std::string extendedStack = Attribute("__extended_stack");
    const std::string dptrCount = Attribute("__number_of_dptrs");

    CheckCore(core, p);

    // Only the texts "16" and "24" are acted on; an absent or different size leaves the option's
    // choice standing. For instance, "24" with data24 unset warns and then sets it.
    if (dptrSize == "16" && p.data24) {
        TdWarnOrvexValueUsed(
            "ORVEX says that the size of DPTR is 16, but the debugger got the '--proc_data_addr_24' option.");
        p.data24 = false;
    } else if (dptrSize == "24" && !p.data24) {
        TdWarnOrvexValueUsed(
            "ORVEX says that the size of DPTR is 24, but the debugger did not get the '--proc_data_addr_24' option.");
        p.data24 = true;
    }

    // The extended stack setting is compared only for the driver; other kinds keep the configured
    // value without a message.
    if (drv) {
        if (extendedStack.empty()) {
            DbuWarningF("The extended stack run-time model attribute was not found in ORVEX.");
        } else if (extendedStack == "true" && !p.extStack) {
            TdWarnOrvexValueUsed(
                "ORVEX says that extended stack is used, but the debugger did not get the '--proc_extended_stack' "
                "option.");
            p.extStack = true;
        } else if (extendedStack == "false" && p.extStack) {
            TdWarnOrvexValueUsed(
                "ORVEX says that extended stack is not used, but the debugger got the '--proc_extended_stack' "
                "option.");
            p.extStack = false;
        }
    }

    // Accepts a single digit from 1 to 8, so "4" gives 4, while "0", "9" and "12" are reported as
    // unknown. An empty text keeps the configured count.
    if (dptrCount.size() == 1 && dptrCount[0] >= '1' && dptrCount[0] <= '8')
        p.dptrCount = static_cast<uint8_t>(dptrCount[0] - '0');
    else if (!dptrCount.empty())
        DbuShowFatalError("Unknown value for __number_of_dptrs");

    // Tests data24 as just corrected. Pointer 0 takes its extended byte's address from the plain
    // ?DPX symbol, even when that symbol is missing and gives 0; the check for a zero DPX[0]
    // further down catches that.
    if (p.data24) {
        const uint32_t dpx = TdSymbolValue("?DPX");
        if (dpx != p.DPX[0])
            TdWarnOrvexValueUsed("\nORVEX value for ?DPX (" + TdNumberText(dpx, 16) +
                                 ") don't match the '--proc_DPX' option (" + TdNumberText(p.DPX[0], 16) + ").\n");
        p.DPX[0] = static_cast<uint8_t>(dpx);
    }

    // Runs after the count has been taken over, since the count decides how many pointers are
    // compared.
    CheckDataPointerRegisters(drv, p);

    // Address 0 stands for an undefined select register here, which matters only when there is
    // more than one pointer to select.
    if (m.stackGuard && drv && p.dptrCount > 1 && p.dpsAddr == 0) DbuShowFatalError("?DPS must be defined");
    if (p.data24 && p.DPX[0] == 0) DbuShowFatalError("?DPX must be defined");

    // Follows the corrections above because it copies the bank registers from p into the state.
    TakeModelSymbols(p, m);

    if (m.stackGuard && drv) {
        if (p.extStack) {
            if (m.extStackSize == 0 && m.pdataStackSize == 0 && m.xdataStackSize == 0)
                TdWarnOrvexValueUsed(
                    "You must specify _EXTENDED_STACK_SIZE, _PDATA_STACK_SIZE or _XDATA_STACK_SIZE to be able to "
                    "guard stacks. The stack guard is turned off.");
        } else if (m.idataStackSize == 0 && m.pdataStackSize == 0 && m.xdataStackSize == 0) {
            TdWarnOrvexValueUsed(
                "You must specify _IDATA_STACK_SIZE, _PDATA_STACK_SIZE or _XDATA_STACK_SIZE to be able to guard "
                "stacks. The stack guard is turned off.");
        }
    }
}

// An exception from the checks leaves by way of this function before g_pending is cleared. A debug
// file without a run-time model also counts as done.
void TdRuntimeModelChecksAtReset() {
    if (!g_pending) return;
    g_hadRuntimeModel = TdHasRuntimeModel();
    if (g_hadRuntimeModel) TdCheckRuntimeModel("drv");
    g_pending = false;
}

bool TdRuntimeModelChecksPending() { return g_pending; }

void TdRearmRuntimeModelChecks() { g_pending = true; }

// Calls the kernel through its function table; the slot's type and its index must belong to the
// same entry.
const char* TdGetNamedValueText(const char* name) {
    return DkSlot<DkKernelFunctions_1::GetNamedValueText>(DkTable(), DkKernelFunctions_1::kGetNamedValueText)(name);
}
