/*
 * Turns the processor options of a command line into process-wide records, then answers questions
 * about memory layout and data-pointer registers from them. TdParseProcessorOptions calls the
 * Apply helpers in a fixed order, because later ones read what earlier ones stored: the core and
 * code model decide which bank options are required, and the data width decides whether the
 * extended registers are read. The helpers share a few argument readers that stop with a fatal
 * error on a missing or unusable value. The functions after the parser read only the processor
 * record, so their answers change with each parse.
 */
#include "driver/core/td_processor_options.h"

#include <iterator>
#include <string>

#include "driver/core/dbu_messages.h"
#include "driver/core/td_options.h"
#include "driver/core/tdu_memory_config.h"

namespace {
TdProcessorConfig g_processor;
TdRuntimeModelState g_runtimeModel;
TdExtraOptionValues g_extra;

// What each kind of number may be; a value outside is refused, never cut.
constexpr TdNumberRange kSfrByte{16, 0, 0xFF};           // SFR addresses and register masks
// Both ends of the bank window are narrowed to uint16_t in ApplyCodeBank; this upper limit keeps
// that cast lossless.
constexpr TdNumberRange kCodeAddress16{16, 0, 0xFFFF};   // the banked code area
constexpr TdNumberRange kXdataAddress{16, 0, 0xFFFFFF};  // data addresses are at most 24 bits
constexpr TdNumberRange kByteCount{10, 0, 0xFF};
constexpr TdNumberRange kDataPointerCount{10, 1, kTdMaxDataPointers};
constexpr TdNumberRange kExtraImages{10, 0, 0xFE};  // the image count N + 1 is a byte

// The argument of an option that is given; fatal when it has none.
std::string Argument(const TdOptionList& options, const std::string& name) {
    // An option given without a value and one given an empty value look the same here, and both
    // are fatal.
    std::string value = options.GetValue(name);
    if (value.empty()) DbuFatalErrorF("Option: '%s N', N is missing", name.c_str());
    return value;
}

// An option that must be given, with the text for its absence.
std::string RequiredArgument(const TdOptionList& options, const std::string& name, const char* absentText) {
    if (!options.Contains(name)) DbuFatalErrorText(absentText);
    return Argument(options, name);
}

// The range check happens on the full 64-bit value, before any caller narrows it. That order is
// what lets callers cast the result to a smaller type.
uint64_t Number(const TdOptionList& options, const std::string& name, const TdNumberRange& range) {
    const std::string value = options.GetNumericValue(name);
    if (value.empty()) DbuFatalErrorF("Option: '%s N', N is missing", name.c_str());
    return TdOptionNumber(name, value, range);
}

// Use this only with a range that ends at 0xFF or below, as all present callers do; with a wider
// range the cast would drop the high bits.
uint8_t Byte(const TdOptionList& options, const std::string& name, const TdNumberRange& range) {
    return static_cast<uint8_t>(Number(options, name, range));
}

// Absence and a missing value are told apart: an absent option gets the caller's text, while one
// given without a number gets the message from Number.
uint64_t RequiredNumber(const TdOptionList& options, const std::string& name, const char* absentText,
                        const TdNumberRange& range) {
    if (!options.Contains(name)) DbuFatalErrorText(absentText);
    return Number(options, name, range);
}

// One accepted driver name: ApplyDriver matches value exactly, shows display as the caption and
// copies known to the run-time model state.
struct DriverName {
    const char* value;
    const char* display;
    bool known;
};

const DriverName kDrivers[] = {
    {"sim", "Simulator", true},
    {"ad", "ROM Monitor", false},
    {"rom", "ROM Monitor", false},
    {"silabs", "Silabs Emulator", true},
    {"chipcon", "Chipcon Emulator", false},
    {"infineon", "Infineon Emulator", false},
    {"fs2", "FS2 Emulator", false},
    {"ns", "Nordic Semiconductor Emulator", false},
    {"tisensium", "TI Sensium Emulator", false},
    {"3rd_party", "Generic", true},
};

// There is no separate test for an absent option. Whatever text matches no table row, the empty
// one included, ends in the fatal error.
void ApplyDriver(const TdOptionList& options) {
    std::string value = options.GetValue("--proc_driver");
    for (const DriverName& d : kDrivers) {
        if (value == d.value) {
            DbuSetCaption(d.display);
            g_runtimeModel.knownDriver = d.known;
            return;
        }
    }
    DbuFatalErrorF("Option: '--proc_driver driver', has illegal argument (driver = %s)", value.c_str());
}

// Without the option the record keeps its core. Only extended1 touches the width flags, and it
// only switches them on, whatever the width options said.
void ApplyCore(const TdOptionList& options, TdProcessorConfig& p) {
    if (!options.Contains("--proc_core")) return;
    std::string core = Argument(options, "--proc_core");
    if (core == "plain") {
        p.core = kTdCorePlain;
    } else if (core == "extended1") {
        p.core = kTdCoreExtended1;
        p.code24 = true;
        p.data24 = true;
        p.extended1Flags.fill(true);
    } else if (core == "extended2") {
        p.core = kTdCoreExtended2;
    } else if (core == "tiny") {
        // Reported, but the session goes on with the core unchanged.
        DbuShowFatalError("The tiny core don't exists anymore.");
    } else {
        DbuFatalErrorText("Option: '--proc_core N', N is an unknown core");
    }
}

void ApplyCodeModel(const TdOptionList& options, TdProcessorConfig& p) {
    if (!options.Contains("--proc_code_model")) return;
    std::string model = Argument(options, "--proc_code_model");
    if (model == "near") {
        p.codeModel = kTdCodeNear;
    } else if (model == "banked") {
        p.codeModel = kTdCodeBanked;
        p.banked = true;
    } else if (model == "banked_ext2") {
        // This model brings its own bank settings: a window over the whole 64 KB, selected by the
        // upper four bits of SFR 0x94. ApplyCodeBank leaves them in place only for the extended2
        // core; with another core its four options are required and replace them.
        p.codeModel = kTdCodeBankedExt2;
        p.banked = true;
        p.codeBankStart = 0;
        p.codeBankEnd = 0xFFFF;
        p.codeBankReg = 0x94;
        p.codeBankMask = 0xF0;
    } else if (model == "far") {
        p.codeModel = kTdCodeFar;
        p.code24 = true;
    } else {
        DbuFatalErrorText("Option: '--proc_code_model N', N is an unknown code model");
    }
}

// The position in kModels is the stored value, so the order must match the kTdData constants:
// "large" is found at index 2, which is kTdDataLarge. A new model needs the same place in both
// lists.
void ApplyDataModel(const TdOptionList& options, TdProcessorConfig& p) {
    if (!options.Contains("--proc_data_model")) return;
    static const char* const kModels[] = {"tiny", "small", "large", "far", "generic", "far_generic"};
    std::string model = Argument(options, "--proc_data_model");
    for (uint8_t i = 0; i < std::size(kModels); ++i) {
        if (model == kModels[i]) {
            p.dataModel = i;
            return;
        }
    }
    DbuFatalErrorF("Option: '--proc_data_model N', %s is an unknown data model", model.c_str());
}

// The four bank options are demanded only for a banked model on a core other than extended2. The
// first absent one is fatal, so the record may already hold the ones read before it.
void ApplyCodeBank(const TdOptionList& options, TdProcessorConfig& p) {
    if (!p.banked || p.core == kTdCoreExtended2) return;
    p.codeBankMask = static_cast<uint8_t>(RequiredNumber(
        options, "--proc_codebank_mask", "Option: '--proc_codebank_mask' is missing", kSfrByte));
    p.codeBankReg = static_cast<uint8_t>(
        RequiredNumber(options, "--proc_codebank_reg", "Option: '--proc_codebank_reg' is missing", kSfrByte));
    p.codeBankStart = static_cast<uint16_t>(RequiredNumber(
        options, "--proc_codebank_start", "Option: '--proc_codebank_start' is missing", kCodeAddress16));
    p.codeBankEnd = static_cast<uint16_t>(RequiredNumber(
        options, "--proc_codebank_end", "Option: '--proc_codebank_end' is missing", kCodeAddress16));
}

// Select values for the INC method, by the number of data pointers.
void SetIncSelect(TdProcessorConfig& p) {
    // The mask has just enough low bits to number the pointers: five pointers need three bits,
    // hence 0x07 with the bits 1, 2 and 4. Other counts would leave the fields alone, but the
    // parser calls this only for 2 to 8.
    if (p.dptrCount == 2) {
        p.dptrSelectMask = 0x01;
        p.dptrSelect = {1, 0, 0};
    } else if (p.dptrCount == 3 || p.dptrCount == 4) {
        p.dptrSelectMask = 0x03;
        p.dptrSelect = {1, 2, 0};
    } else if (p.dptrCount >= 5 && p.dptrCount <= 8) {
        p.dptrSelectMask = 0x07;
        p.dptrSelect = {1, 2, 4};
    }
}

// Collects the mask's lowest three set bits, in rising order. Mask 0x30 gives 0x10, 0x20 and 0;
// mask 0x2D gives 1, 4 and 8, and its bit 0x20 stays in dptrSelectMask only. Unused entries are
// zero, because the array is cleared first.
void SetMaskSelect(TdProcessorConfig& p, uint8_t mask) {
    p.dptrSelectMask = mask;
    p.dptrSelect = {0, 0, 0};
    size_t found = 0;
    for (unsigned bit = 0; bit < 8 && found < p.dptrSelect.size(); ++bit)
        if (mask & (1u << bit)) p.dptrSelect[found++] = static_cast<uint8_t>(1u << bit);
}

// Runs only for more than one data pointer. Visibility, select register and switch method are then
// all mandatory, and XOR needs the mask as well.
void ApplyDataPointers(const TdOptionList& options, TdProcessorConfig& p) {
    std::string visibility = RequiredArgument(options, "--proc_dptr_visibility",
                                              "Option: '--proc_dptr_visibility' must be specified.");
    if (visibility == "separate")
        p.dptrShadowed = 0;
    else if (visibility == "shadowed")
        p.dptrShadowed = 1;
    else
        DbuFatalErrorText("Option: '--proc_dptr_visibility N', N is a unknown visibility specified");

    p.dpsAddr = static_cast<uint8_t>(
        RequiredNumber(options, "--proc_dptr_DPS", "Option: '--proc_dptr_DPS N' must be specified.", kSfrByte));

    std::string method = RequiredArgument(options, "--proc_dptr_switch_method",
                                          "Option: '--proc_dptr_switch_method' must be specified.");
    if (method == "XOR") {
        p.dptrSwitchXor = 1;
    } else if (method == "INC") {
        p.dptrSwitchXor = 0;
        SetIncSelect(p);
        if (options.Contains("--proc_dptr_mask"))
            DbuWarningF("The option '--proc_dptr_switch_method=INC' overrides the '--proc_dptr_mask' option.");
    } else {
        DbuFatalErrorText("Option: '--proc_dptr_switch_method N', N is a unknown switch method");
    }

    // Only XOR takes its mask from the option; for INC, SetIncSelect has already derived the mask
    // from the pointer count.
    if (p.dptrSwitchXor == 1)
        SetMaskSelect(p, static_cast<uint8_t>(RequiredNumber(options, "--proc_dptr_mask",
                                                             "Option: '--proc_dptr_mask' must be specified.", kSfrByte)));

    // Pointers 1 to 7 whatever the count says: the arrays bound the loop.
    for (size_t n = 1; n < kTdMaxDataPointers; ++n) {
        // The sfr members are references, so an assignment through part.sfr lands in the processor
        // record itself and not in a copy.
        struct {
            const char* prefix;
            std::array<uint8_t, kTdMaxDataPointers>& sfr;
        } parts[] = {{"--proc_DPL", p.DPL}, {"--proc_DPH", p.DPH}, {"--proc_DPX", p.DPX}};
        for (auto& part : parts) {
            // For n = 1 the names are "--proc_DPL1", "--proc_DPH1" and "--proc_DPX1". A register
            // without an option keeps its stored address.
            std::string name = part.prefix + std::to_string(n);
            if (options.Contains(name)) part.sfr[n] = Byte(options, name, kSfrByte);
        }
    }
}
}  // namespace

// Callers get the shared record itself, so a write through the reference is seen by every later
// reader in the process.
TdProcessorConfig& TdProcessor() { return g_processor; }
TdRuntimeModelState& TdRuntimeModel() { return g_runtimeModel; }
TdExtraOptionValues& TdExtraOptions() { return g_extra; }

void TdParseProcessorOptions(int argc, const char* const* argv) {
    TdOptionList options;
    options.Parse(argc, argv, 0);
    TdProcessorConfig& p = g_processor;

    // Obsolete options are refused before anything is stored, so this error leaves the records as
    // they were.
    if (options.Contains("-d")) DbuFatalErrorText("-d is an obsolete option use --proc_driver instead.");
    if (options.Contains("--proc_device_desc_file"))
        DbuFatalErrorText("--proc_device_desc_file is an obsolete option use -p instead.");
    if (options.Contains("--proc_silent")) g_extra.silent = true;
    ApplyDriver(options);
    // Assigned on each parse, so leaving the option out clears the flag. It must come before
    // ApplyCore, which sets it again for extended1; the other way round that core would lose its
    // 24-bit data addresses.
    p.data24 = options.Contains("--proc_data_addr_24");
    if (options.Contains("--proc_extended_stack")) {
        g_runtimeModel.extStackStart =
            static_cast<uint32_t>(Number(options, "--proc_extended_stack", kXdataAddress));
        g_runtimeModel.extStackGiven = true;
        p.extStack = true;
    }
    ApplyCore(options, p);
    ApplyCodeModel(options, p);
    ApplyDataModel(options, p);
    if (options.Contains("--proc_nr_virtual_regs"))
        g_runtimeModel.virtualRegCount = Byte(options, "--proc_nr_virtual_regs", kByteCount);
    // Needs the results of ApplyCore and ApplyCodeModel, since it tests both the core and the
    // banked flag.
    ApplyCodeBank(options, p);

    p.pdataBankReg = static_cast<uint8_t>(RequiredNumber(options, "--proc_pdata_bank_reg_addr",
                                                         "Option: '--proc_pdata_bank_reg_addr N' must be specified.",
                                                         kSfrByte));
    // True through "--proc_data_addr_24" or the extended1 core. Either way the extension register
    // becomes mandatory.
    if (p.data24) {
        p.pdataBankExtReg = static_cast<uint8_t>(
            RequiredNumber(options, "--proc_pdata_bank_ext_reg_addr",
                           "Option: '--proc_pdata_bank_ext_reg_addr N' must be specified.", kSfrByte));
        // The name without a number belongs to data pointer 0; the numbered loop in
        // ApplyDataPointers starts at 1.
        if (options.Contains("--proc_DPX")) p.DPX[0] = Byte(options, "--proc_DPX", kSfrByte);
    }

    // The count falls back to 1 when the option is absent. ApplyDataPointers is then skipped, so
    // the switching options are not even looked at and their fields keep their values.
    p.dptrCount = options.Contains("--proc_dptr_nr_of") ? Byte(options, "--proc_dptr_nr_of", kDataPointerCount) : 1;
    if (p.dptrCount > 1) ApplyDataPointers(options, p);

    // The sum is made in 64 bits and then narrowed: N = 2 stores 3, and the largest accepted N,
    // 0xFE, stores 0xFF.
    if (options.Contains("--nr_of_extra_images"))
        g_extra.imageCount = static_cast<uint8_t>(Number(options, "--nr_of_extra_images", kExtraImages) + 1);
}

TduMemoryConfig TdMemoryConfigFromOptions() {
    TduMemoryConfig config;
    // Zone and width are chosen independently: a banked model on the extended1 core gives zone 4
    // together with a 24-bit PC.
    config.codeZone = g_processor.banked ? 4 : 3;
    config.pcWidthBits = g_processor.code24 ? 24 : 16;
    config.pcMask = g_processor.code24 ? 0xFFFFFF : 0xFFFF;
    config.configValue = 1;
    return config;
}

void TdFillLocation(DkLocation& location, int zone, uint64_t address) {
    location.SetZone(DkZone(zone));
    location.SetAddress(address);
}

// The bank number in the upper bits is ignored. With a window of 0x8000 to 0xFFFF, address
// 0x028123 is inside and 0x020100 is not. The banked flag is not consulted, so callers must know
// that the window applies.
bool TdIsInCodeBankRange(uint32_t address) {
    uint32_t offset = address & 0xFFFF;
    return g_processor.codeBankStart <= offset && offset <= g_processor.codeBankEnd;
}

// Only the upper side is limited, which makes the result usable as a loop bound over the register
// arrays; a count of 0 comes back as 0.
size_t TdDataPointersInUse() {
    return g_processor.dptrCount < kTdMaxDataPointers ? g_processor.dptrCount : kTdMaxDataPointers;
}

// The index is checked against the array size and not against the pointers in use, so n = 5
// succeeds even when dptrCount is 2. When the result is false, sfr is left unchanged.
bool TdDataPointerSfr(size_t n, TdDptrByte part, uint8_t& sfr) {
    if (n >= kTdMaxDataPointers) return false;
    switch (part) {
        case TdDptrByte::kLow:
            sfr = g_processor.DPL[n];
            return true;
        case TdDptrByte::kHigh:
            sfr = g_processor.DPH[n];
            return true;
        case TdDptrByte::kExt:
            sfr = g_processor.DPX[n];
            return true;
    }
    return false;
}
