// The run-time model checks: the debug file's attributes and symbols
// against the processor options, with the messages each disagreement
// gives and the values taken from the debug file.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/target/td_runtime_model_check.h"
#include "kernel_client/dk_kernel.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/process_reset_driver.h"

namespace {

// Runs the run-time model checks on a debug file built in memory and compares messages, error code
// and resulting records with what is expected. Attr and Sym write attributes and symbols into the
// substitute kernel's program, the processor options are set directly in TdProcessor(), and the
// checks then read both, writing into TdProcessor() and TdRuntimeModel(). The table kCases calls
// TdCheckRuntimeModel directly, once per user mode. Later tests go through
// TdRuntimeModelChecksAtReset, which also keeps a pending state that decides whether the checks
// run at a reset.
vkernel::SubstituteKernel& K() { return vkernel::SubstituteKernel::Instance(); }

std::string W(const std::string& text) { return "Warning: " + text; }
// The sentence added here is also what the table test searches for to tell which warnings are
// absent in command-line mode, so the two texts must stay the same.
std::string Used(const std::string& text) { return W(text + " ORVEX value will be used."); }
std::string F(const std::string& text) { return "Fatal error: " + text + " \n\nSession aborted!"; }
std::string U(const std::string& text) { return "User error: " + text; }

// Between the cases of one test.
void ResetRecords() {
    // The checks overwrite options with debug-file values, so without this a case would start from
    // the values the case before it took over. Rearming makes the checks pending again.
    TdProcessor() = TdProcessorConfig();
    TdRuntimeModel() = TdRuntimeModelState();
    TdRearmRuntimeModelChecks();
}

class RuntimeModel : public ::testing::Test {
protected:
    // Starts in GUI mode, so tests that do not choose a mode find their messages as boxes.
    void SetUp() override { ASSERT_TRUE(ResetDriverProcess(ProcessReset().InGuiMode())); }
    void TearDown() override { SettleDriverProcess(); }
    static void Attr(const std::string& name, const std::string& value) {
        vkernel::Program().SetAttribute(name, value);
    }
    // An assembler constant: its value is its address.
    static void Sym(const std::string& name, uint32_t value) { vkernel::Program().AddExtraSymbol(name, -1, value); }
    // Takes the boxes away as it reads them: a second call returns only what was shown since the
    // first. The mask test depends on this when it expects one box in each round.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& b : W32TakeMessageBoxes()) out.push_back(b.text);
        return out;
    }
};

using Config = TdProcessorConfig;
using Model = TdRuntimeModelState;

// One row: what the debug file says, what the options say, and what must follow. The options
// function runs after the records are reset and just before the checks, and check sees the records
// afterwards, even when an error was thrown.
struct Case {
    const char* what;
    std::map<std::string, std::string> attributes;  // over __core plain, __extended_stack false
    std::map<std::string, uint32_t> symbols;
    std::function<void(Config&, Model&)> options;
    std::vector<std::string> messages;  // boxes in GUI mode
    // Fatal messages do not throw here: the tiny core row gives two of them in a row and still has
    // -1. Only the select mask row expects a code, 2.
    int thrown;                         // error code, -1 for none
    std::function<void(const Config&, const Model&)> check;
};

const char kExtended1Core[] =
    "ORVEX says that the cpu core is extended1, but the debugger did not get the '--proc_core extended1' option.";
const char kExtended1Code24[] =
    "The core is extended1, but the debugger did not get the '--proc_code_addr_24' option. Assuming 24 bit code "
    "address to be used in simulation.";

// Stand for "options left at their defaults" and "only messages and error code matter".
auto None = [](Config&, Model&) {};
auto NoCheck = [](const Config&, const Model&) {};

// Message order counts, as the lists are compared whole. Values in a row are chosen so that
// everything not under test agrees with the options or defaults; changing a default in
// TdProcessorConfig can therefore add messages to rows that seem unrelated.
const Case kCases[] = {
    {"extended1 core over a plain one",
     {{"__core", "extended1"}},
     {},
     None,
     {Used(kExtended1Core), W(kExtended1Code24)},
     -1,
     [](const Config& p, const Model&) {
         // Both options are corrected: the core comes from the attribute, and 24-bit code
         // addressing is switched on because the core needs it. Each correction gives its own
         // warning.
         EXPECT_EQ(p.core, kTdCoreExtended1);
         EXPECT_TRUE(p.code24);
     }},
    {"extended1 core given as option",
     {{"__core", "extended1"}},
     {},
     [](Config& p, Model&) {
         // With both options already matching, the same debug file gives no message.
         p.core = kTdCoreExtended1;
         p.code24 = true;
     },
     {},
     -1,
     NoCheck},
    {"tiny core",
     {{"__core", "tiny"}},
     {},
     None,
     {F("The tiny core don't exists anymore."), F("Unknown value for __core")},
     -1,
     NoCheck},
    {"80751 core",
     {{"__core", "80751"}},
     {},
     None,
     {F("The tiny core don't exists anymore."), F("Unknown value for __core")},
     -1,
     NoCheck},
    {"unknown core", {{"__core", "Plain"}}, {}, None, {F("Unknown value for __core")}, -1, NoCheck},
    {"extended2 core",
     {{"__core", "extended2"}},
     {},
     None,
     {},
     -1,
     [](const Config& p, const Model&) {
         // This core is taken over without a warning, although the options said plain, and it
         // brings a fixed bank setup: the whole range 0 to 0xFFFF is banked.
         EXPECT_EQ(p.core, kTdCoreExtended2);
         EXPECT_TRUE(p.banked);
         EXPECT_EQ(p.codeBankStart, 0);
         EXPECT_EQ(p.codeBankEnd, 0xFFFF);
         EXPECT_EQ(p.codeBankReg, 0x94);
         EXPECT_EQ(p.codeBankMask, 0xF0);
     }},
    {"plain core, banked, bank register differs",
     {{"__core", "8051"}},
     {{"?CBANK", 0xB1}, {"_CODEBANK_START", 0x8000}, {"_CODEBANK_END", 0xFFFF}},
     [](Config& p, Model&) {
         // The core option disagrees with the debug file on purpose, and no message is expected
         // for it. Bank start and end match their symbols, which leaves the bank register as the
         // one difference.
         p.core = kTdCoreExtended1;
         p.banked = true;
         p.codeBankStart = 0x8000;
         p.codeBankEnd = 0xFFFF;
     },
     {Used("ORVEX value for ?CBANK is different than 'Bank reg' value in 'General->Code Bank'.")},
     -1,
     [](const Config& p, const Model&) {
         // The attribute value "8051" counts as the plain core, just like "plain".
         EXPECT_EQ(p.core, kTdCorePlain);
         EXPECT_EQ(p.codeBankReg, 0xB1);
         EXPECT_EQ(p.codeBankStart, 0x8000);
     }},
    {"plain core, banked, bank area missing",
     {},
     {{"?CBANK", 0x90}},
     [](Config& p, Model&) {
         // The bank register is left at its default; no ?CBANK warning is expected, so that
         // default must equal the symbol's 0x90.
         p.banked = true;
         p.codeBankStart = 0x8000;
         p.codeBankEnd = 0xFFFF;
     },
     {Used("ORVEX value for _CODEBANK_START is different than 'Bank start' value in 'General->Code Bank'."),
      Used("ORVEX value for _CODEBANK_END is different than 'Bank end' value in 'General->Code Bank'.")},
     -1,
     [](const Config& p, const Model&) {
         // The zeros replace the 0x8000 and 0xFFFF set above: a missing symbol overrides the
         // option like a real value would.
         EXPECT_EQ(p.codeBankStart, 0) << "a missing symbol is 0";
         EXPECT_EQ(p.codeBankEnd, 0);
     }},
    {"24-bit data pointers without the option",
     {{"__dptr_size", "24"}},
     {{"?DPX", 0x93}},
     None,
     {Used("ORVEX says that the size of DPTR is 24, but the debugger did not get the '--proc_data_addr_24' option.")},
     -1,
     [](const Config& p, const Model&) { EXPECT_TRUE(p.data24); }},
    {"24-bit data pointers, ?DPX missing",
     {{"__dptr_size", "24"}},
     {},
     [](Config& p, Model&) { p.data24 = true; },
     {Used("\nORVEX value for ?DPX (0x0) don't match the '--proc_DPX' option (0x93).\n"), F("?DPX must be defined")},
     -1,
     [](const Config& p, const Model&) { EXPECT_EQ(p.DPX[0], 0); }},
    {"16-bit data pointers with the 24-bit option",
     {{"__dptr_size", "16"}},
     {},
     [](Config& p, Model&) { p.data24 = true; },
     {Used("ORVEX says that the size of DPTR is 16, but the debugger got the '--proc_data_addr_24' option.")},
     -1,
     [](const Config& p, const Model&) { EXPECT_FALSE(p.data24); }},
    {"extended stack attribute missing",
     {{"__extended_stack", ""}},
     {},
     None,
     {W("The extended stack run-time model attribute was not found in ORVEX.")},
     -1,
     NoCheck},
    {"extended stack used without the option",
     {{"__extended_stack", "true"}},
     {},
     None,
     {Used("ORVEX says that extended stack is used, but the debugger did not get the '--proc_extended_stack' "
           "option.")},
     -1,
     [](const Config& p, const Model&) { EXPECT_TRUE(p.extStack); }},
    {"extended stack not used with the option",
     {},
     {},
     [](Config& p, Model&) { p.extStack = true; },
     {Used("ORVEX says that extended stack is not used, but the debugger got the '--proc_extended_stack' option.")},
     -1,
     [](const Config& p, const Model&) { EXPECT_FALSE(p.extStack); }},
    {"nine data pointers",
     {{"__number_of_dptrs", "9"}},
     {},
     None,
     {F("Unknown value for __number_of_dptrs")},
     -1,
     [](const Config& p, const Model&) { EXPECT_EQ(p.dptrCount, 1); }},
    {"two data pointers, DPH1 differs",
     {{"__number_of_dptrs", "2"}},
     {{"?DPS", 0x86}, {"?DPMASK", 1}, {"?DPL1", 0x84}, {"?DPH1", 0x99}},
     [](Config& p, Model&) {
         // Select register and mask agree with their symbols, and ?DPL1 agrees with the default
         // 0x84, so only ?DPH1 is reported.
         p.dpsAddr = 0x86;
         p.dptrSelectMask = 1;
     },
     {Used("ORVEX value for ?DPH1 don't match the '--proc_DPH1' option. ORVEX value is used.")},
     -1,
     [](const Config& p, const Model&) {
         // Only pointers below the count are compared. With a count of 2 that is pointer 1, so
         // pointer 2 keeps its default although the debug file has no symbol for it.
         EXPECT_EQ(p.dptrCount, 2);
         EXPECT_EQ(p.DPH[1], 0x99);
         EXPECT_EQ(p.DPL[2], 0xF2) << "pointer 2 is not in use";
     }},
    {"shadowed data pointers are not checked",
     {{"__number_of_dptrs", "2"}},
     {{"?DPS", 0x86}, {"?DPMASK", 1}},
     [](Config& p, Model&) {
         // ?DPL1 and ?DPH1 are left out of the symbols. With shadowing on, that gives no warning,
         // and DPL[1] keeps 0x84 instead of becoming 0.
         p.dpsAddr = 0x86;
         p.dptrSelectMask = 1;
         p.dptrShadowed = 1;
     },
     {},
     -1,
     [](const Config& p, const Model&) { EXPECT_EQ(p.DPL[1], 0x84); }},
    {"select register differs",
     {{"__number_of_dptrs", "2"}},
     {{"?DPS", 0x92}, {"?DPMASK", 1}, {"?DPL1", 0x84}, {"?DPH1", 0x85}},
     [](Config& p, Model&) {
         // A differing select register is only a warning and the symbol's 0x92 wins. A differing
         // select mask, in the next row, is a user error that ends the checks.
         p.dpsAddr = 0x86;
         p.dptrSelectMask = 1;
     },
     {Used("ORVEX value for ?DPS don't match the '--proc_dptr_DPS' option. ORVEX value is used.")},
     -1,
     [](const Config& p, const Model&) { EXPECT_EQ(p.dpsAddr, 0x92); }},
    {"select mask differs",
     {{"__number_of_dptrs", "2"}},
     {{"?DPMASK", 3}},
     [](Config& p, Model&) { p.dptrSelectMask = 1; },
     {U("\nORVEX value for ?DPMASK (0x3) don't match the '--proc_dptr_mask' option (0x1)\n")},
     2,
     [](const Config&, const Model& m) { EXPECT_EQ(m.virtualRegCount, 32) << "the checks end at the mask"; }},
    {"symbols into the run-time model",
     {},
     {{"?V0", 0x08}, {"?ISTACK_START", 0x30}, {"_IDATA_STACK_SIZE", 0x40}, {"?PSP", 0xA0}, {"?PSTACK_START", 0x100},
      {"_PDATA_STACK_SIZE", 0x20}, {"?XSP", 0x50}, {"?XSTACK_START", 0x1000}, {"_XDATA_STACK_SIZE", 0x200},
      {"__program_start", 0x0100}},
     [](Config& p, Model& m) {
         // The count of 16 is set so that the 0 expected below shows the missing symbol being
         // written over an earlier value. The pdata bank register has no symbol in this row; it
         // reaches the model from the options.
         p.pdataBankReg = 0xA0;
         m.virtualRegCount = 16;
     },
     {},
     -1,
     [](const Config&, const Model& m) {
         EXPECT_TRUE(m.hasV0);
         EXPECT_EQ(m.v0Addr, 0x08);
         EXPECT_EQ(m.virtualRegCount, 0) << "_NR_OF_VIRTUAL_REGISTERS missing";
         EXPECT_FALSE(m.hasVB);
         EXPECT_EQ(m.idataStackStart, 0x30);
         EXPECT_EQ(m.idataStackSize, 0x40);
         EXPECT_TRUE(m.hasPsp);
         EXPECT_EQ(m.pspAddr, 0xA0);
         EXPECT_EQ(m.pdataStackStart, 0x100u);
         EXPECT_EQ(m.pdataStackSize, 0x20);
         EXPECT_EQ(m.pdataBankReg, 0xA0);
         EXPECT_TRUE(m.hasXsp);
         EXPECT_EQ(m.xspAddr, 0x50);
         // Derived from ?XSP, not from a symbol of its own: 0x50 + 1.
         EXPECT_EQ(m.xspNextAddr, 0x51);
         EXPECT_EQ(m.xdataStackStart, 0x1000u);
         EXPECT_EQ(m.xdataStackSize, 0x200u);
         EXPECT_EQ(m.programStart, 0x100u);
         EXPECT_EQ(m.espAddr, 0x9B) << "no extended stack given";
     }},
    {"virtual registers from the debug file",
     {},
     {{"_NR_OF_VIRTUAL_REGISTERS", 8}, {"?VB", 0x20}},
     None,
     {},
     -1,
     [](const Config&, const Model& m) {
         EXPECT_EQ(m.virtualRegCount, 8);
         EXPECT_TRUE(m.hasVB);
         EXPECT_EQ(m.vbAddr, 0x20);
     }},
};

TEST_F(RuntimeModel, AttributesAndSymbolsToMessages) {
    // Each row runs in both modes because the same messages go to different places: boxes in one,
    // stderr in the other.
    for (bool gui : {true, false}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + (gui ? " (GUI)" : " (command line)"));
            // Both resets must come before anything is set up. The row with the missing bank area,
            // for example, needs the bank symbols of the row before it to be gone.
            K().Reset();
            ResetRecords();
            // Gives every row a base that causes no message by itself. A row's own entries replace
            // it, so {"__extended_stack", ""} turns the base value into a missing attribute.
            std::map<std::string, std::string> attributes = {{"__core", "plain"}, {"__extended_stack", "false"}};
            for (const auto& a : c.attributes) attributes[a.first] = a.second;
            for (const auto& a : attributes) Attr(a.first, a.second);
            for (const auto& s : c.symbols) Sym(s.first, s.second);
            // Has to follow ResetRecords, which would otherwise put the defaults back over the
            // row's options.
            c.options(TdProcessor(), TdRuntimeModel());
            gui ? IfUsingModeSetGUI() : IfUsingModeSetCLI();
            testing::internal::CaptureStderr();
            int thrown = -1;
            try {
                // "drv" is the kind that gets the driver's own checks too, such as the extended
                // stack and the select mask; "sim" below skips them.
                TdCheckRuntimeModel("drv");
            } catch (const DbuErrorException& e) {
                thrown = e.Code();
            }
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(thrown, c.thrown);
            if (gui) {
                EXPECT_EQ(Boxes(), c.messages);
                EXPECT_EQ(err, "");
            } else {
                // Warnings of a debug-file value that is used are not shown here.
                std::string expected;
                // For the extended1 row the first message ends in this sentence and is dropped,
                // while the 24-bit code address warning has other wording and stays. Each
                // remaining message takes one more newline.
                for (const std::string& m : c.messages)
                    if (m.find(" ORVEX value will be used.") == std::string::npos) expected += m + "\n";
                EXPECT_EQ(err, expected);
                EXPECT_TRUE(Boxes().empty());
            }
            // Runs in command-line mode as well: a warning that is not shown there must still
            // change the option.
            c.check(TdProcessor(), TdRuntimeModel());
        }
    }
}

TEST_F(RuntimeModel, OtherKindsSkipTheDriversOwnChecks) {
    // As kind "drv" this setup would give a warning for the missing __extended_stack and an error
    // for mask 3 against 1.
    Attr("__core", "plain");
    Attr("__number_of_dptrs", "2");
    Sym("?DPMASK", 3);
    Sym("?DPL1", 0x84);
    Sym("?DPH1", 0x85);
    TdProcessor().dptrSelectMask = 1;
    TdCheckRuntimeModel("sim");
    EXPECT_TRUE(Boxes().empty()) << "no extended-stack warning, no mask error";
    // The part common to both kinds still ran: the pointer count came from the attribute.
    EXPECT_EQ(TdProcessor().dptrCount, 2);
}

TEST_F(RuntimeModel, WithoutCoreNoCheckRunsAtThisOrAnyLaterReset) {
    Attr("__extended_stack", "");
    EXPECT_FALSE(TdHasRuntimeModel());
    EXPECT_TRUE(TdRuntimeModelChecksPending());
    // Finding no __core still uses up the pending state, so the checks count as done.
    TdRuntimeModelChecksAtReset();
    EXPECT_FALSE(TdRuntimeModelChecksPending());
    // The tiny core would give two fatal messages if the checks ran, so the empty box list below
    // proves that the second reset skips them.
    Attr("__core", "tiny");
    EXPECT_TRUE(TdHasRuntimeModel());
    TdRuntimeModelChecksAtReset();
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RuntimeModel, AMaskMismatchFailsTheResetAndKeepsTheChecksPending) {
    Attr("__core", "plain");
    Attr("__extended_stack", "false");
    Attr("__number_of_dptrs", "2");
    Sym("?DPMASK", 3);
    Sym("?DPL1", 0x84);
    Sym("?DPH1", 0x85);
    TdProcessor().dptrSelectMask = 1;
    // The second round shows that a failed check is repeated: the same error and again exactly one
    // box.
    for (int reset = 0; reset < 2; ++reset) {
        // The inner catch looks at the error code, then throws again so that EXPECT_THROW still
        // sees the exception.
        EXPECT_THROW(
            {
                try {
                    TdRuntimeModelChecksAtReset();
                } catch (const DbuErrorException& e) {
                    EXPECT_EQ(e.Code(), 2);
                    throw;
                }
            },
            DbuErrorException);
        EXPECT_TRUE(TdRuntimeModelChecksPending());
        EXPECT_EQ(Boxes().size(), 1u) << "reset " << reset;
    }
    // Now equal to ?DPMASK, so the third reset gets through all the checks, and only then does the
    // pending state end.
    TdProcessor().dptrSelectMask = 3;
    TdRuntimeModelChecksAtReset();
    EXPECT_FALSE(TdRuntimeModelChecksPending());
    EXPECT_TRUE(Boxes().empty());
}

// Hexadecimal text has upper-case digits and no leading zeros. Decimal text is unsigned:
// 0xFFFFFFFF gives 4294967295, not -1.
TEST(RuntimeModelText, Numbers) {
    EXPECT_EQ(TdNumberText(0x3, 16), "0x3");
    EXPECT_EQ(TdNumberText(0xABCDEF01, 16), "0xABCDEF01");
    EXPECT_EQ(TdNumberText(42, 10), "42");
    EXPECT_EQ(TdNumberText(0xFFFFFFFF, 10), "4294967295");
}

}  // namespace
