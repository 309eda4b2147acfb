// The option list, the processor options and the adapter options, and the
// options entry of the driver table that applies them.
#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_messages.h"
#include "driver/core/td_options.h"
#include "driver/core/td_processor_options.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_silabs_emu.h"
#include "kernel_client/dk_kernel.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/process_reset_driver.h"

namespace {

using Words = std::vector<std::string>;

// Feeds option words to the option list and to the processor and adapter parsers, then compares
// the option records, the thrown code and the printed text. A line is cut into words by Split,
// turned into pointers by Argv and parsed inside Capture, which returns an Outcome. Adapter
// parsing runs processor parsing first, so its lines carry the processor options too. The records
// are global and keep their values between parses; tables that need defaults call ResetRecords,
// while other tests check what carries over. OptionsEntryTest does the same through the driver
// table, where thrown errors become answers.
Words Split(const std::string& line) {
    Words words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The pointers refer to the strings inside words, so words must outlive the result and stay
// unchanged while it is in use.
std::vector<const char*> Argv(const Words& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return argv;
}

// Builds the full command-line form of a fatal error: prefix, text, blank, empty line and closing
// sentence. The tables then need to hold the text alone.
std::string FatalShown(const std::string& text) { return "Fatal error: " + text + " \n\nSession aborted!\n"; }

// Printed when a line leaves the page size out; the setting then becomes 512. Adapter tests that
// expect no output therefore name the page size themselves.
const char kPageSizeWarning[] =
    "Warning: The option: '--drv_silabs_page_size' was not specified,\nusing default value (512).\n";

// The options every processor-option line needs.
const std::string kBase = "--proc_driver silabs --proc_pdata_bank_reg_addr 0xA0 ";

// Text and code are independent: a warning gives text with code -1, and so does the tiny core row,
// whose fatal message is printed without a throw.
struct Outcome {
    int code = -1;  // the thrown error code, -1 when nothing was thrown
    std::string err;
};

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetDriverProcess()); }
    void TearDown() override { SettleDriverProcess(); }
    // The option records alone, between the cases of one test.
    static void ResetRecords() {
        // Covers the four option records. The caption, the session word and the flags inside
        // driver_ are not touched, so a test that depends on those sets them itself.
        TdProcessor() = TdProcessorConfig();
        TdRuntimeModel() = TdRuntimeModelState();
        TdExtraOptions() = TdExtraOptionValues();
        TdAdapter() = TdAdapterSettings();
    }
    static vkernel::SubstituteKernel& kernel() { return vkernel::SubstituteKernel::Instance(); }

    // Runs fn and turns a driver error into its code. The captured text is fetched after the
    // catch, so it includes a message printed just before the throw.
    template <class Fn>
    static Outcome Capture(Fn fn) {
        Outcome out;
        testing::internal::CaptureStderr();
        try {
            fn();
        } catch (const DbuErrorException& e) {
            out.code = e.Code();
        }
        out.err = testing::internal::GetCapturedStderr();
        return out;
    }
    // The pointer array lives until the parse has returned. The count is passed separately, so no
    // null entry has to end the array.
    static Outcome Processor(const Words& words) {
        auto argv = Argv(words);
        return Capture([&] { TdParseProcessorOptions(static_cast<int>(argv.size()), argv.data()); });
    }
    static Outcome Processor(const std::string& line) { return Processor(Split(line)); }
    // Unlike Processor this is not static, because the adapter parser also sets download flags in
    // the fixture's own driver_.
    Outcome Adapter(const Words& words) {
        auto argv = Argv(words);
        return Capture([&] { TdParseAdapterOptions(driver_, static_cast<int>(argv.size()), argv.data()); });
    }
    Outcome Adapter(const std::string& line) { return Adapter(Split(line)); }

    // A driver object of the fixture, new for each test and separate from the one TdGetDriver
    // returns in the entry tests.
    TdSilabsEmu driver_;
};

// --- the option list

TEST_F(OptionsTest, ListGroupsWordsUnderTheOptionBeforeThem) {
    // The start index of 1 skips "prog". Four groups remain: -p with one argument, --x with two,
    // --flag with none, and --name=value as one name with "tail" as its argument.
    Words words = {"prog", "-p", "a.ddf", "--x", "1", "2", "--flag", "--name=value", "tail"};
    auto argv = Argv(words);
    TdOptionList list;
    list.Parse(static_cast<int>(argv.size()), argv.data(), 1);
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.Group(0).Name(), "-p");
    EXPECT_EQ(list.Group(1).ArgCount(), 2u);
    EXPECT_EQ(list.Group(1).Arg(1), "2");
    EXPECT_TRUE(list.Group(2).IsOption());
    EXPECT_EQ(list.Group(2).ArgCount(), 0u);

    // contains is checked beside value because an option without arguments and an absent one both
    // give an empty value.
    struct Case {
        const char* name;
        bool contains;
        const char* value;
    } cases[] = {
        {"-p", true, "a.ddf"},
        {"--x", true, "1"},
        {"--flag", true, ""},          // given without argument
        {"--absent", false, ""},       // looks the same to GetValue
        {"--name=value", true, "tail"},  // one word: never split at '='
        {"--name", false, ""},
        {"-P", false, ""},  // case-sensitive
        {"prog", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.Contains(c.name), c.contains);
        EXPECT_EQ(list.GetValue(c.name), c.value);
    }
}

TEST_F(OptionsTest, ListEdgeWords) {
    TdOptionStr empty("");
    EXPECT_FALSE(empty.IsOption());
    // A lone dash already counts as an option, so the leading dash decides and no name behind it
    // is needed.
    EXPECT_TRUE(TdOptionStr("-").IsOption());
    EXPECT_FALSE(TdOptionGroup().IsOption());

    TdOptionList list;
    // With a count of 0 the null array is not read.
    list.Parse(0, nullptr, 0);
    EXPECT_EQ(list.Count(), 0u) << "no words: an empty list, no error";

    // A null word counts as an empty one: an argument, never an option.
    const char* argv[] = {"--a", nullptr, "--b"};
    list.Parse(3, argv, 0);
    ASSERT_EQ(list.Count(), 2u);
    // The null word takes its place as an argument of --a. It does not end the list, so --b behind
    // it still forms the second group.
    EXPECT_EQ(list.Group(0).ArgCount(), 1u);
    EXPECT_EQ(list.GetValue("--a"), "");

    struct Case {
        Words words;
        const char* fatal;
    } fatal[] = {
        {{"silabs", "--proc_driver"}, "The string must begin with a -- or -"},
        {{"", "--x"}, "The string must begin with a -- or -"},
        {{"--a", "1", "--b", "--a"}, "The option --a defined more than once"},
        // The word reaches the text unchanged, never as a format.
        {{"--p%s%n%d", "x", "--p%s%n%d"}, "The option --p%s%n%d defined more than once"},
        {{"-%%", "-%%"}, "The option -%% defined more than once"},
    };
    for (const Case& c : fatal) {
        SCOPED_TRACE(c.fatal);
        auto av = Argv(c.words);
        // Parsing starts at index 0 here, so "silabs" or an empty word comes first with no option
        // before it to belong to, which is the fatal case.
        Outcome o = Capture([&] { list.Parse(static_cast<int>(av.size()), av.data(), 0); });
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, FatalShown(c.fatal));
    }
}

// --- processor options

// Every field of the processor record, for whole-record comparisons.
auto Fields(const TdProcessorConfig& p) {
    // Copies the fields into a tuple that compares as a whole. A field added to the record must be
    // added here too, or a change in it goes unnoticed in these comparisons.
    return std::make_tuple(p.code24, p.data24, p.core, p.codeModel, p.dataModel, p.codeBankReg, p.codeBankMask,
                           p.codeBankStart, p.codeBankEnd, p.pdataBankReg, p.pdataBankExtReg, p.dptrCount, p.dpsAddr,
                           p.dptrSwitchXor, p.dptrShadowed, p.dptrSelectMask, p.dptrSelect, p.DPL, p.DPH, p.DPX,
                           p.banked, p.extStack, p.extended1Flags);
}

using Check = std::function<void(const TdProcessorConfig&, const TdRuntimeModelState&)>;

// One processor option line with its result. A null fatal means the parse must not throw, and then
// shown must match the printed text exactly; an empty check means that no field is looked at.
struct LineCase {
    std::string line;
    const char* fatal;  // null: no fatal error
    Check check;        // also run after a fatal error: what was applied before stays
    const char* shown = "";  // the exact standard-error text when not fatal
};

TEST_F(OptionsTest, ProcessorOptionLinesToFieldsOrFatalTexts) {
    // Valid stems that the rows extend with the option under test. Each ends in a blank so that
    // the next word can be appended directly.
    const std::string B = kBase;
    // Holds the pointer options that are asked for before the switch method, so a row built on it
    // gets as far as the switch method.
    const std::string dp2 = B + "--proc_dptr_nr_of 2 --proc_dptr_visibility separate --proc_dptr_DPS 0x86 ";
    const std::string bank = "--proc_codebank_mask 0x30 --proc_codebank_reg 0xB0 "
                             "--proc_codebank_start 0x8000 --proc_codebank_end 0xFFFF ";
    // Required options are asked for in the parser's order, and the first one missing decides the
    // text. For banked code that order is mask, register, start, end, as the rows that add one
    // option at a time show. An option joined to its value by "=" is an unknown word:
    // --proc_core=extended2 changes nothing, and --proc_driver=silabs counts as no driver.
    const LineCase cases[] = {
        {B, nullptr,
         [](auto& p, auto& r) {
             // Starts from a default record and changes the one field the line names, so that the
             // comparison covers the other fields as well.
             TdProcessorConfig expected;
             expected.pdataBankReg = 0xA0;
             EXPECT_EQ(Fields(p), Fields(expected)) << "only the given field changes";
             EXPECT_TRUE(r.knownDriver);
             EXPECT_EQ(p.DPL[4], 0xFF);
         }},
        {"--proc_driver silabs --proc_pdata_bank_reg_addr A5", nullptr,
         [](auto& p, auto&) { EXPECT_EQ(p.pdataBankReg, 0xA5) << "hex without 0x"; }},
        {"--proc_driver silabs --proc_pdata_bank_reg_addr zz",
         "Option: '--proc_pdata_bank_reg_addr N', has illegal argument (N = zz)",
         [](auto& p, auto&) { EXPECT_EQ(p.pdataBankReg, 0) << "not a number: unchanged"; }},
        {"--proc_driver silabs --proc_pdata_bank_reg_addr 0x1A5",
         "Option: '--proc_pdata_bank_reg_addr N', has illegal argument (N = 0x1A5)",
         [](auto& p, auto&) { EXPECT_EQ(p.pdataBankReg, 0) << "never cut to the field"; }},
        // Obsolete and unknown words.
        {B + "-d x", "-d is an obsolete option use --proc_driver instead.", nullptr},
        {B + "--proc_device_desc_file a.ddf", "--proc_device_desc_file is an obsolete option use -p instead.",
         nullptr},
        {B + "--proc_bogus 1 --usb_interface -p f", nullptr, nullptr},
        {B + "--proc_core=extended2", nullptr, [](auto& p, auto&) { EXPECT_EQ(p.core, 0); }},
        {"--proc_driver=silabs --proc_pdata_bank_reg_addr 0", "Option: '--proc_driver driver', has illegal argument "
                                                              "(driver = )",
         nullptr},
        // Driver.
        {"--proc_pdata_bank_reg_addr 0", "Option: '--proc_driver driver', has illegal argument (driver = )",
         nullptr},
        {"--proc_driver", "Option: '--proc_driver driver', has illegal argument (driver = )", nullptr},
        {"--proc_driver Silabs", "Option: '--proc_driver driver', has illegal argument (driver = Silabs)",
         nullptr},
        {"--proc_driver %s%n", "Option: '--proc_driver driver', has illegal argument (driver = %s%n)", nullptr},
        {"--proc_driver ad --proc_pdata_bank_reg_addr 0", nullptr,
         [](auto&, auto& r) { EXPECT_FALSE(r.knownDriver); }},
        {B + "--proc_silent", nullptr, [](auto&, auto&) { EXPECT_TRUE(TdExtraOptions().silent); }},
        // Data addresses and extended stack.
        {B + "--proc_data_addr_24 --proc_pdata_bank_ext_reg_addr 0xA1 --proc_DPX 0x94", nullptr,
         [](auto& p, auto&) {
             // 24-bit data makes the second PDATA bank register mandatory, while --proc_DPX may be
             // left out. Without the 24-bit option both are ignored, as a row below checks.
             EXPECT_TRUE(p.data24);
             EXPECT_EQ(p.pdataBankExtReg, 0xA1);
             EXPECT_EQ(p.DPX[0], 0x94);
         }},
        {B + "--proc_data_addr_24", "Option: '--proc_pdata_bank_ext_reg_addr N' must be specified.", nullptr},
        {B + "--proc_data_addr_24 --proc_pdata_bank_ext_reg_addr",
         "Option: '--proc_pdata_bank_ext_reg_addr N', N is missing", nullptr},
        {B + "--proc_data_addr_24 --proc_pdata_bank_ext_reg_addr 1 --proc_DPX", "Option: '--proc_DPX N', N is missing",
         nullptr},
        {B + "--proc_pdata_bank_ext_reg_addr 0xA1 --proc_DPX 0x94", nullptr,
         [](auto& p, auto&) {
             EXPECT_EQ(p.pdataBankExtReg, 0) << "read only with 24-bit data";
             EXPECT_EQ(p.DPX[0], 0x93);
         }},
        {B + "--proc_extended_stack 0x1234", nullptr,
         [](auto& p, auto& r) {
             // One option fills two records: the processor record notes that there is an extended
             // stack, and the runtime model keeps its start address.
             EXPECT_TRUE(p.extStack);
             EXPECT_TRUE(r.extStackGiven);
             EXPECT_EQ(r.extStackStart, 0x1234u);
         }},
        {B + "--proc_extended_stack", "Option: '--proc_extended_stack N', N is missing", nullptr},
        // Core.
        {B + "--proc_core plain", nullptr, [](auto& p, auto&) { EXPECT_EQ(p.core, 0); }},
        {B + "--proc_core extended1 --proc_pdata_bank_ext_reg_addr 1", nullptr,
         [](auto& p, auto&) {
             // This core switches on 24-bit code and data by itself. It therefore needs the second
             // PDATA bank register although --proc_data_addr_24 is not given, and the next row
             // fails without it.
             EXPECT_EQ(p.core, 1);
             EXPECT_TRUE(p.code24 && p.data24);
             for (bool f : p.extended1Flags) EXPECT_TRUE(f);
         }},
        {B + "--proc_core extended1", "Option: '--proc_pdata_bank_ext_reg_addr N' must be specified.",
         [](auto& p, auto&) { EXPECT_EQ(p.core, 1) << "applied before the error"; }},
        {B + "--proc_core extended2", nullptr, [](auto& p, auto&) { EXPECT_EQ(p.core, 2); }},
        {B + "--proc_core tiny", nullptr, [](auto& p, auto&) { EXPECT_EQ(p.core, 0); },
         "Fatal error: The tiny core don't exists anymore. \n\nSession aborted!\n"},
        {B + "--proc_core", "Option: '--proc_core N', N is missing", nullptr},
        {B + "--proc_core Plain", "Option: '--proc_core N', N is an unknown core", nullptr},
        // Code model and code bank.
        {B + "--proc_code_model near", nullptr,
         [](auto& p, auto&) { EXPECT_EQ(p.codeModel, 0); EXPECT_FALSE(p.banked); }},
        {B + "--proc_code_model far", nullptr,
         [](auto& p, auto&) { EXPECT_EQ(p.codeModel, 2); EXPECT_TRUE(p.code24); }},
        {B + "--proc_code_model banked " + bank, nullptr,
         [](auto& p, auto&) {
             // The banked model takes its mask, register and range from the four bank options,
             // each of which is required unless the core is extended2.
             EXPECT_EQ(p.codeModel, 1);
             EXPECT_TRUE(p.banked);
             EXPECT_EQ(p.codeBankMask, 0x30);
             EXPECT_EQ(p.codeBankReg, 0xB0);
             EXPECT_EQ(p.codeBankStart, 0x8000);
             EXPECT_EQ(p.codeBankEnd, 0xFFFF);
         }},
        {B + "--proc_code_model banked_ext2 --proc_core extended2", nullptr,
         [](auto& p, auto&) {
             // Together with the extended2 core the model needs no bank options and uses this
             // mask, register and range. The core is looked up first, although it comes later in
             // the line.
             EXPECT_EQ(p.codeModel, 3);
             EXPECT_TRUE(p.banked);
             EXPECT_EQ(p.codeBankMask, 0xF0);
             EXPECT_EQ(p.codeBankReg, 0x94);
             EXPECT_EQ(p.codeBankStart, 0);
             EXPECT_EQ(p.codeBankEnd, 0xFFFF);
         }},
        {B + "--proc_code_model banked_ext2 " + bank, nullptr,
         [](auto& p, auto&) { EXPECT_EQ(p.codeBankReg, 0xB0) << "the bank options win without extended2"; }},
        {B + "--proc_code_model banked --proc_core extended2", nullptr, nullptr},
        {B + "--proc_code_model banked", "Option: '--proc_codebank_mask' is missing", nullptr},
        {B + "--proc_code_model banked --proc_codebank_mask", "Option: '--proc_codebank_mask N', N is missing",
         nullptr},
        {B + "--proc_code_model banked --proc_codebank_mask 3", "Option: '--proc_codebank_reg' is missing",
         [](auto& p, auto&) { EXPECT_EQ(p.codeBankMask, 3); }},
        {B + "--proc_code_model banked --proc_codebank_mask 3 --proc_codebank_reg",
         "Option: '--proc_codebank_reg N', N is missing", nullptr},
        {B + "--proc_code_model banked --proc_codebank_mask 3 --proc_codebank_reg 1",
         "Option: '--proc_codebank_start' is missing", nullptr},
        {B + "--proc_code_model banked --proc_codebank_mask 3 --proc_codebank_reg 1 --proc_codebank_start",
         "Option: '--proc_codebank_start N', N is missing", nullptr},
        {B + "--proc_code_model banked --proc_codebank_mask 3 --proc_codebank_reg 1 --proc_codebank_start 1",
         "Option: '--proc_codebank_end' is missing", nullptr},
        {B + "--proc_code_model banked --proc_codebank_mask 3 --proc_codebank_reg 1 --proc_codebank_start 1 "
             "--proc_codebank_end",
         "Option: '--proc_codebank_end N', N is missing", nullptr},
        {B + bank, nullptr, [](auto& p, auto&) { EXPECT_EQ(p.codeBankReg, 0x90) << "not banked: not read"; }},
        {B + "--proc_code_model", "Option: '--proc_code_model N', N is missing", nullptr},
        {B + "--proc_code_model huge", "Option: '--proc_code_model N', N is an unknown code model", nullptr},
        // Data model.
        {B + "--proc_data_model tiny", nullptr, [](auto& p, auto&) { EXPECT_EQ(p.dataModel, 0); }},
        {B + "--proc_data_model large", nullptr, [](auto& p, auto&) { EXPECT_EQ(p.dataModel, 2); }},
        {B + "--proc_data_model far_generic", nullptr, [](auto& p, auto&) { EXPECT_EQ(p.dataModel, 5); }},
        {B + "--proc_data_model", "Option: '--proc_data_model N', N is missing", nullptr},
        {B + "--proc_data_model huge", "Option: '--proc_data_model N', huge is an unknown data model", nullptr},
        {B + "--proc_data_model 100%d", "Option: '--proc_data_model N', 100%d is an unknown data model", nullptr},
        // Virtual registers (decimal).
        {B + "--proc_nr_virtual_regs 8", nullptr, [](auto&, auto& r) { EXPECT_EQ(r.virtualRegCount, 8); }},
        {B + "--proc_nr_virtual_regs 0x10", "Option: '--proc_nr_virtual_regs N', has illegal argument (N = 0x10)",
         [](auto&, auto& r) { EXPECT_EQ(r.virtualRegCount, 32); }},
        {B + "--proc_nr_virtual_regs many", "Option: '--proc_nr_virtual_regs N', has illegal argument (N = many)",
         [](auto&, auto& r) { EXPECT_EQ(r.virtualRegCount, 32); }},
        {B + "--proc_nr_virtual_regs 300", "Option: '--proc_nr_virtual_regs N', has illegal argument (N = 300)",
         [](auto&, auto& r) { EXPECT_EQ(r.virtualRegCount, 32); }},
        {B + "--proc_nr_virtual_regs", "Option: '--proc_nr_virtual_regs N', N is missing", nullptr},
        // PDATA bank register.
        {"--proc_driver silabs", "Option: '--proc_pdata_bank_reg_addr N' must be specified.", nullptr},
        {"--proc_driver silabs --proc_pdata_bank_reg_addr", "Option: '--proc_pdata_bank_reg_addr N', N is missing",
         nullptr},
        // Data pointers.
        {B + "--proc_dptr_nr_of 1 --proc_dptr_visibility bogus --proc_DPL1 0x11", nullptr,
         [](auto& p, auto&) {
             // A count of 1 ends pointer parsing early, which is why the bogus visibility causes
             // no error and --proc_DPL1 has no effect.
             EXPECT_EQ(p.dptrCount, 1);
             EXPECT_EQ(p.DPL[1], 0x84) << "one pointer: no data-pointer option is read";
         }},
        {B + "--proc_dptr_nr_of", "Option: '--proc_dptr_nr_of N', N is missing", nullptr},
        {B + "--proc_dptr_nr_of 2", "Option: '--proc_dptr_visibility' must be specified.",
         [](auto& p, auto&) { EXPECT_EQ(p.dptrCount, 2); }},
        {B + "--proc_dptr_nr_of 2 --proc_dptr_visibility", "Option: '--proc_dptr_visibility N', N is missing",
         nullptr},
        {B + "--proc_dptr_nr_of 2 --proc_dptr_visibility both",
         "Option: '--proc_dptr_visibility N', N is a unknown visibility specified", nullptr},
        {B + "--proc_dptr_nr_of 2 --proc_dptr_visibility shadowed", "Option: '--proc_dptr_DPS N' must be specified.",
         [](auto& p, auto&) { EXPECT_EQ(p.dptrShadowed, 1); }},
        {B + "--proc_dptr_nr_of 2 --proc_dptr_visibility separate --proc_dptr_DPS",
         "Option: '--proc_dptr_DPS N', N is missing", nullptr},
        {dp2, "Option: '--proc_dptr_switch_method' must be specified.",
         [](auto& p, auto&) { EXPECT_EQ(p.dpsAddr, 0x86); }},
        {dp2 + "--proc_dptr_switch_method", "Option: '--proc_dptr_switch_method N', N is missing", nullptr},
        {dp2 + "--proc_dptr_switch_method xor", "Option: '--proc_dptr_switch_method N', N is a unknown switch method",
         nullptr},
        {dp2 + "--proc_dptr_switch_method XOR", "Option: '--proc_dptr_mask' must be specified.", nullptr},
        {dp2 + "--proc_dptr_switch_method XOR --proc_dptr_mask", "Option: '--proc_dptr_mask N', N is missing",
         nullptr},
        {dp2 + "--proc_dptr_switch_method XOR --proc_dptr_mask 0x0C", nullptr,
         [](auto& p, auto&) {
             // With XOR the given mask is split into its single bits, lowest first, with room for
             // three. 0x0C has bits 4 and 8, and the third place stays 0. The next row's 0xF1
             // gives 1, 0x10 and 0x20, and its higher bits find no place.
             EXPECT_EQ(p.dptrSwitchXor, 1);
             EXPECT_EQ(p.dptrSelectMask, 0x0C);
             EXPECT_EQ(p.dptrSelect, (std::array<uint8_t, 3>{4, 8, 0}));
         }},
        {dp2 + "--proc_dptr_switch_method XOR --proc_dptr_mask 0xF1", nullptr,
         [](auto& p, auto&) { EXPECT_EQ(p.dptrSelect, (std::array<uint8_t, 3>{1, 0x10, 0x20})); }},
        {B + "--proc_dptr_nr_of 4 --proc_dptr_visibility separate --proc_dptr_DPS 0x86 "
             "--proc_dptr_switch_method INC --proc_dptr_mask 0x0C",
         nullptr,
         [](auto& p, auto&) {
             // With INC the mask follows from the count as count minus 1, so four pointers give
             // 0x03 and the select bits 1 and 2. The given 0x0C is replaced with a warning, not an
             // error.
             EXPECT_EQ(p.dptrSwitchXor, 0);
             EXPECT_EQ(p.dptrSelectMask, 0x03);
             EXPECT_EQ(p.dptrSelect, (std::array<uint8_t, 3>{1, 2, 0}));
         },
         "Warning: The option '--proc_dptr_switch_method=INC' overrides the '--proc_dptr_mask' option.\n"},
        {dp2 + "--proc_dptr_switch_method INC", nullptr,
         [](auto& p, auto&) {
             // Two pointers need a single select bit: 2 minus 1 is 0x01, and the other two places
             // stay 0.
             EXPECT_EQ(p.dptrSelectMask, 0x01);
             EXPECT_EQ(p.dptrSelect, (std::array<uint8_t, 3>{1, 0, 0}));
         }},
        {B + "--proc_dptr_nr_of 8 --proc_dptr_visibility separate --proc_dptr_DPS 1 --proc_dptr_switch_method INC",
         nullptr,
         [](auto& p, auto&) {
             // Eight pointers are the largest count and fill all three select places: 8 minus 1 is
             // 0x07, split into 1, 2 and 4.
             EXPECT_EQ(p.dptrSelectMask, 0x07);
             EXPECT_EQ(p.dptrSelect, (std::array<uint8_t, 3>{1, 2, 4}));
         }},
        {B + "--proc_dptr_nr_of 9 --proc_dptr_visibility separate --proc_dptr_DPS 1 --proc_dptr_switch_method INC",
         "Option: '--proc_dptr_nr_of N', has illegal argument (N = 9)",
         [](auto& p, auto&) {
             // The count is refused before it is stored and before the options behind it are
             // handled, so the mask and the select bits keep their defaults as well.
             EXPECT_EQ(p.dptrCount, 1) << "more pointers than the core has: refused";
             EXPECT_EQ(p.dptrSelectMask, 0);
             EXPECT_EQ(p.dptrSelect, (std::array<uint8_t, 3>{0, 0, 0}));
         }},
        {dp2 + "--proc_dptr_switch_method INC --proc_DPL1 0x11 --proc_DPH1 0x12 --proc_DPX1 0x13 --proc_DPL7 0x71 "
               "--proc_DPH7 0x72 --proc_DPX7 0x73",
         nullptr,
         [](auto& p, auto&) {
             // The address options are read for pointers 1 to 7 whatever the count is, which is 2
             // in this line.
             EXPECT_EQ(p.DPL[1], 0x11);
             EXPECT_EQ(p.DPH[1], 0x12);
             EXPECT_EQ(p.DPX[1], 0x13);
             EXPECT_EQ(p.DPL[7], 0x71) << "read also above the count";
             EXPECT_EQ(p.DPH[7], 0x72);
             EXPECT_EQ(p.DPX[7], 0x73);
             EXPECT_EQ(p.DPL[0], 0x82) << "no option names pointer 0's low byte";
         }},
        {dp2 + "--proc_dptr_switch_method INC --proc_DPL1 1 --proc_DPH3", "Option: '--proc_DPH3 N', N is missing",
         [](auto& p, auto&) { EXPECT_EQ(p.DPL[1], 1); }},
        {dp2 + "--proc_dptr_switch_method INC --proc_DPX7", "Option: '--proc_DPX7 N', N is missing", nullptr},
        // Extra images, read whatever the count.
        {B + "--nr_of_extra_images 3", nullptr, [](auto&, auto&) { EXPECT_EQ(TdExtraOptions().imageCount, 4); }},
        {B + "--nr_of_extra_images", "Option: '--nr_of_extra_images N', N is missing", nullptr},
        // Duplicates, with any word.
        {B + "--proc_core plain --proc_core plain", "The option --proc_core defined more than once", nullptr},
        {B + "--usb_interface --usb_interface", "The option --usb_interface defined more than once", nullptr},
        {B + "--proc_%s%n 1 --proc_%s%n 2", "The option --proc_%s%n defined more than once", nullptr},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Options left out of a line keep their earlier values, so without this a row would see
        // the fields set by the rows before it.
        ResetRecords();
        Outcome o = Processor(c.line);
        if (c.fatal) {
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.err, FatalShown(c.fatal));
        } else {
            EXPECT_EQ(o.code, -1);
            // The tiny core ends up here: it prints a fatal message but throws nothing, so its
            // text is compared as shown.
            EXPECT_EQ(o.err, c.shown);
        }
        // Runs after a fatal error too, because what was stored before the error stays, such as
        // the core or the pointer count.
        if (c.check) c.check(TdProcessor(), TdRuntimeModel());
    }
}

TEST_F(OptionsTest, DriverNamesSetTheCaption) {
    struct Case {
        const char* value;
        const char* caption;
        bool known;
    } cases[] = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Two neighbouring rows expect "ROM Monitor". Setting another caption first keeps the
        // second from passing on the caption of the first.
        DbuSetCaption("Driver");
        // The flag starts as the opposite of what is expected, so a parse that does not set it
        // fails in either direction.
        TdRuntimeModel().knownDriver = !c.known;
        Outcome o = Processor(std::string("--proc_driver ") + c.value + " --proc_pdata_bank_reg_addr 0");
        EXPECT_EQ(o.code, -1);
        EXPECT_EQ(DbuGetCaption(), c.caption);
        EXPECT_EQ(TdRuntimeModel().knownDriver, c.known);
    }
}

TEST_F(OptionsTest, EmptyWordListEndsInTheDriverMessage) {
    // No words means a count of 0 and a data pointer that may be null. The parse must get as far
    // as the driver check, which then sees an empty name.
    Outcome o = Processor(Words{});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, FatalShown("Option: '--proc_driver driver', has illegal argument (driver = )"));
}

// Two parses run without a reset between them. The second line holds just the two mandatory
// options, so the remaining values come from the first.
TEST_F(OptionsTest, LaterSessionThatLeavesOptionsOutKeepsEarlierValues) {
    Outcome first = Processor(kBase +
                              "--proc_core extended2 --proc_code_model banked_ext2 --proc_data_model large "
                              "--proc_nr_virtual_regs 8 --proc_extended_stack 0x400 --proc_silent "
                              "--proc_dptr_nr_of 4 --proc_dptr_visibility shadowed --proc_dptr_DPS 0x86 "
                              "--proc_dptr_switch_method INC --proc_DPL2 0x22 --nr_of_extra_images 2 "
                              "--proc_data_addr_24 --proc_pdata_bank_ext_reg_addr 0xA1 --proc_DPX 0x99");
    // The first line has to succeed completely; after an early error the values checked below
    // would never have been stored.
    ASSERT_EQ(first.code, -1) << first.err;
    Outcome second = Processor("--proc_driver sim --proc_pdata_bank_reg_addr 0xB0");
    ASSERT_EQ(second.code, -1) << second.err;

    const TdProcessorConfig& p = TdProcessor();
    const TdRuntimeModelState& r = TdRuntimeModel();
    EXPECT_EQ(p.core, 2);
    EXPECT_EQ(p.codeModel, 3);
    EXPECT_TRUE(p.banked);
    EXPECT_EQ(p.dataModel, 2);
    EXPECT_EQ(r.virtualRegCount, 8);
    EXPECT_TRUE(p.extStack);
    EXPECT_TRUE(r.extStackGiven);
    EXPECT_EQ(r.extStackStart, 0x400u);
    EXPECT_TRUE(TdExtraOptions().silent);
    // The count includes the main image, so 2 extra images are stored as 3.
    EXPECT_EQ(TdExtraOptions().imageCount, 3);
    EXPECT_EQ(p.dptrShadowed, 1);
    EXPECT_EQ(p.dpsAddr, 0x86);
    EXPECT_EQ(p.dptrSwitchXor, 0);
    // Comes from INC with four pointers, 4 minus 1. It stays although the pointer count itself
    // falls back to 1 below.
    EXPECT_EQ(p.dptrSelectMask, 0x03);
    EXPECT_EQ(p.DPL[2], 0x22);
    // The register survives even though 24-bit data, the mode it belongs to, is off again after
    // the second parse.
    EXPECT_EQ(p.pdataBankExtReg, 0xA1);
    EXPECT_EQ(p.DPX[0], 0x99);
    EXPECT_EQ(p.pdataBankReg, 0xB0);
    // The two that do not keep their values.
    EXPECT_EQ(p.dptrCount, 1) << "an absent count is 1";
    EXPECT_FALSE(p.data24) << "24-bit data is set from presence";
}

TEST_F(OptionsTest, DataPointerCountBeyondTheArraysIndexesNothingOutside) {
    // 0 and 9 lie just outside the accepted 1 to 8. 255 is the largest byte, and 256 would become
    // 0 if it were cut to a byte.
    for (const char* count : {"0", "9", "200", "255", "256"}) {
        SCOPED_TRACE(count);
        ResetRecords();
        // The copy is taken after the reset, so it holds the defaults that the arrays must still
        // have after the refused parse.
        TdProcessorConfig before = TdProcessor();
        Outcome o = Processor(kBase + "--proc_dptr_nr_of " + count +
                              " --proc_dptr_visibility separate --proc_dptr_DPS 0x86 "
                              "--proc_dptr_switch_method INC --proc_DPL8 0x11 --proc_DPX8 0x12 --proc_DPL9 0x13");
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err,
                  FatalShown(std::string("Option: '--proc_dptr_nr_of N', has illegal argument (N = ") + count + ")"));
        const TdProcessorConfig& p = TdProcessor();
        EXPECT_EQ(p.dptrCount, 1) << "a count the arrays cannot hold is refused";
        EXPECT_EQ(p.DPL, before.DPL);
        EXPECT_EQ(p.DPH, before.DPH);
        EXPECT_EQ(p.DPX, before.DPX);
        EXPECT_EQ(p.dptrSelect, before.dptrSelect);
        // The DPS address is given in the line but not stored, which shows that parsing stopped at
        // the count.
        EXPECT_EQ(p.dpsAddr, before.dpsAddr);
        // These fields are not named in the line. They would show a write that left the pointer
        // arrays and landed elsewhere in the record.
        EXPECT_FALSE(p.banked);
        EXPECT_FALSE(p.extStack);
        EXPECT_EQ(p.extended1Flags, before.extended1Flags);
    }
    // The record is writable by anyone: the readers bound the count anyway.
    TdProcessor().dptrCount = 200;
    // The stored 200 is brought down to the array size by the reader; the record itself is not
    // corrected.
    EXPECT_EQ(TdDataPointersInUse(), kTdMaxDataPointers);
    uint8_t sfr = 0;
    // Index 7 is the last pointer. The lookup answers true and replaces the 0 in sfr with the
    // stored address 0xF1.
    EXPECT_TRUE(TdDataPointerSfr(7, TdDptrByte::kExt, sfr));
    EXPECT_EQ(sfr, 0xF1);
    // A marker value: the two refused lookups, one just past the end and one far past it, must
    // leave it unchanged.
    sfr = 0x5A;
    EXPECT_FALSE(TdDataPointerSfr(8, TdDptrByte::kLow, sfr));
    EXPECT_FALSE(TdDataPointerSfr(200, TdDptrByte::kHigh, sfr));
    EXPECT_EQ(sfr, 0x5A);

    // A count the arrays hold is used as it is, 0 as well.
    TdProcessor().dptrCount = 3;
    EXPECT_EQ(TdDataPointersInUse(), 3u);
    TdProcessor().dptrCount = 0;
    EXPECT_EQ(TdDataPointersInUse(), 0u);
}

TEST_F(OptionsTest, CodeBankRangeLocationsAndMemoryConfig) {
    // Set directly in the record, because the range check reads the record and needs no parsed
    // line.
    TdProcessor().codeBankStart = 0x8000;
    TdProcessor().codeBankEnd = 0xEFFF;
    struct {
        uint32_t address;
        bool in;
    } cases[] = {{0x7FFF, false}, {0x8000, true}, {0xEFFF, true}, {0xF000, false},
                 {0x18000, true}, {0x3EFFF, true}, {0x10000, false}, {0xFFFF8000, true}};
    // Both ends belong to the range, and the low 16 bits decide: 0x18000 is compared as 0x8000 and
    // lies inside, 0x10000 as 0 and lies outside. The bank number above those bits plays no part.
    for (auto& c : cases) EXPECT_EQ(TdIsInCodeBankRange(c.address), c.in) << std::hex << c.address;

    // The zone and address start with values other than those written, so a field that
    // TdFillLocation skipped would be noticed.
    DkLocationRecord record{7, 0xAAAAAAAA, 9};
    DkLocation where(record);
    TdFillLocation(where, 2, 0x83);
    EXPECT_EQ(where.GetZoneId(), 2);
    EXPECT_EQ(where.GetAddress(), 0x83u);

    // The code zone changes with banking, and the width of the program counter with 24-bit code.
    // The mask has as many one bits as the width, so 24 bits give 0xFFFFFF.
    struct {
        const char* line;
        int codeZone, pcWidth;
        uint32_t pcMask;
    } configs[] = {
        {"", 3, 16, 0xFFFF},
        {"--proc_code_model far", 3, 24, 0xFFFFFF},
        {"--proc_code_model banked_ext2 --proc_core extended2", 4, 16, 0xFFFF},
    };
    for (auto& c : configs) {
        SCOPED_TRACE(c.line);
        ResetRecords();
        // Only the exit code is asserted here, but it must hold: a failed parse would leave a
        // half-filled record to build the configuration from.
        ASSERT_EQ(Processor(kBase + c.line).code, -1);
        TduMemoryConfig config = TdMemoryConfigFromOptions();
        EXPECT_EQ(config.codeZone, c.codeZone);
        EXPECT_EQ(config.pcWidthBits, c.pcWidth);
        EXPECT_EQ(config.pcMask, c.pcMask);
        EXPECT_EQ(config.configValue, 1u);
        EXPECT_EQ(config.pcZone, 5);
    }
}

// --- adapter options

TEST_F(OptionsTest, AdapterOptionLinesToSettingsOrFatalTexts) {
    // Every row but one starts with the page size, since leaving it out prints a warning and these
    // rows expect no output without an error.
    const std::string P = "--drv_silabs_page_size 1024 ";
    struct Case {
        std::string line;
        const char* fatal;
        std::function<void(const TdAdapterSettings&)> check;
    } cases[] = {
        {P, nullptr,
         [](auto& a) {
             EXPECT_EQ(a.serialPort, 1);
             EXPECT_EQ(a.baudRate, 0);
             EXPECT_EQ(a.pageSize, 1024);
             EXPECT_EQ(a.twoWire, 0);
             EXPECT_FALSE(a.useUsb || a.powerTarget || a.multipleDevices || a.preserveHexFiles);
             EXPECT_EQ(a.devicesBefore + a.devicesAfter + a.registersBefore + a.registersAfter, 0);
         }},
        {P + "--serial_port 3 --usb_interface", nullptr,
         [](auto& a) {
             EXPECT_EQ(a.serialPort, 3) << "stored even with USB";
             EXPECT_TRUE(a.useUsb);
         }},
        {P + "--baud_rate 57600", nullptr, [](auto& a) { EXPECT_EQ(a.baudRate, 57600u); }},
        {P + "--baud_rate 115200", nullptr, [](auto& a) { EXPECT_EQ(a.baudRate, 115200u) << "never cut"; }},
        {P + "--baud_rate 4294967296", "Option: '--baud_rate N', has illegal argument (N = 4294967296)",
         [](auto& a) { EXPECT_EQ(a.baudRate, 0u) << "more than the library takes: never cut"; }},
        {P + "--serial_port 0x10", "Option: '--serial_port N', has illegal argument (N = 0x10)",
         [](auto& a) { EXPECT_EQ(a.serialPort, 1) << "decimal only"; }},
        {P + "--serial_port 7abc", "Option: '--serial_port N', has illegal argument (N = 7abc)",
         [](auto& a) { EXPECT_EQ(a.serialPort, 1) << "the whole word"; }},
        {P + "--serial_port com", "Option: '--serial_port N', has illegal argument (N = com)", nullptr},
        {P + "--silabs_2wire_interface --power_target --multiple_devices --preserve_hex_files", nullptr,
         [](auto& a) {
             EXPECT_EQ(a.twoWire, 1);
             EXPECT_TRUE(a.powerTarget && a.multipleDevices && a.preserveHexFiles);
         }},
        {P + "--devices_before 2 --devices_after 255 --registers_before 8 --registers_after 65535", nullptr,
         [](auto& a) {
             EXPECT_EQ(a.devicesBefore, 2);
             EXPECT_EQ(a.devicesAfter, 255);
             EXPECT_EQ(a.registersBefore, 8);
             EXPECT_EQ(a.registersAfter, 65535);
         }},
        {P + "--devices_before 2 --devices_after 300", "Option: '--devices_after N', has illegal argument (N = 300)",
         [](auto& a) {
             // Settings are stored one at a time as they are read. The 2 was stored before 300 was
             // refused as too large for a byte, and devicesAfter keeps its default.
             EXPECT_EQ(a.devicesBefore, 2) << "applied before the error";
             EXPECT_EQ(a.devicesAfter, 0);
         }},
        {P + "--serial_port", "Option: '--serial_port' missing argument", nullptr},
        {P + "--serial_port 4 --baud_rate", "Option: '--baud_rate' missing argument",
         [](auto& a) { EXPECT_EQ(a.serialPort, 4) << "applied before the error"; }},
        {"--drv_silabs_page_size", "Option: '--drv_silabs_page_size' missing argument", nullptr},
        {P + "--devices_before", "Option: '--devices_before' missing argument", nullptr},
        {P + "--devices_after", "Option: '--devices_after' missing argument", nullptr},
        {P + "--registers_before", "Option: '--registers_before' missing argument", nullptr},
        {P + "--registers_after", "Option: '--registers_after' missing argument", nullptr},
        {P + "--serial_port=2", nullptr, [](auto& a) { EXPECT_EQ(a.serialPort, 1) << "not split"; }},
        {P + "--usb_interface=1 --bogus 3", nullptr, [](auto& a) { EXPECT_FALSE(a.useUsb); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResetRecords();
        // The adapter parser handles the processor options first, so each line needs the mandatory
        // ones in front to get as far as the adapter options.
        Outcome o = Adapter(kBase + c.line);
        if (c.fatal) {
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.err, FatalShown(c.fatal));
        } else {
            EXPECT_EQ(o.code, -1);
            EXPECT_EQ(o.err, "");
        }
        if (c.check) c.check(TdAdapter());
    }
}

// The two flags live in the driver object, not in the adapter record. The second parse follows
// without a reset, and leaving --suppress_download out turns it off again, unlike --usb_interface,
// which stays on once given.
TEST_F(OptionsTest, AdapterOptionsSetTheDriversDownloadFlags) {
    ASSERT_EQ(Adapter(kBase + "--drv_silabs_page_size 1 --suppress_download --verify_all").code, -1);
    EXPECT_TRUE(driver_.SuppressDownload());
    EXPECT_TRUE(driver_.VerifyAll());
    ASSERT_EQ(Adapter(kBase + "--drv_silabs_page_size 1 --verify_all").code, -1);
    EXPECT_FALSE(driver_.SuppressDownload()) << "absent means false, at every options entry";
    EXPECT_TRUE(driver_.VerifyAll());
}

// --- numbers

// A numeric option: its base, the values it takes and where it lands.
struct NumericOption {
    std::string name;
    int base;
    // Both bounds are accepted values; the tests take max plus 1 as the first value that must be
    // refused.
    uint64_t min, max;
    // Reads the global record at the time of the call, so one entry serves before and after a
    // reset or parse.
    std::function<uint64_t()> field;
    std::string usual;  // its value in a line that reads every numeric option
    bool adapter = false;
};

std::vector<NumericOption> NumericOptions() {
    // The image entry subtracts 1 because the record counts the main image too; its limit of 254
    // extra images thus stores 255. The usual values must form a valid line together: the pointer
    // count is 2, since with 1 the pointer options would not be read.
    std::vector<NumericOption> list = {
        {"--proc_pdata_bank_reg_addr", 16, 0, 0xFF, [] { return TdProcessor().pdataBankReg; }, "0xA0"},
        {"--proc_extended_stack", 16, 0, 0xFFFFFF, [] { return TdRuntimeModel().extStackStart; }, "0x100"},
        {"--proc_nr_virtual_regs", 10, 0, 255, [] { return TdRuntimeModel().virtualRegCount; }, "8"},
        {"--proc_codebank_mask", 16, 0, 0xFF, [] { return TdProcessor().codeBankMask; }, "0x03"},
        {"--proc_codebank_reg", 16, 0, 0xFF, [] { return TdProcessor().codeBankReg; }, "0xB1"},
        {"--proc_codebank_start", 16, 0, 0xFFFF, [] { return TdProcessor().codeBankStart; }, "0x8000"},
        {"--proc_codebank_end", 16, 0, 0xFFFF, [] { return TdProcessor().codeBankEnd; }, "0xFFFF"},
        {"--proc_pdata_bank_ext_reg_addr", 16, 0, 0xFF, [] { return TdProcessor().pdataBankExtReg; }, "0xA1"},
        {"--proc_DPX", 16, 0, 0xFF, [] { return TdProcessor().DPX[0]; }, "0x93"},
        {"--proc_dptr_nr_of", 10, 1, 8, [] { return TdProcessor().dptrCount; }, "2"},
        {"--proc_dptr_DPS", 16, 0, 0xFF, [] { return TdProcessor().dpsAddr; }, "0x86"},
        {"--proc_dptr_mask", 16, 0, 0xFF, [] { return TdProcessor().dptrSelectMask; }, "0x01"},
        {"--nr_of_extra_images", 10, 0, 254, [] { return TdExtraOptions().imageCount - 1u; }, "0"},
        {"--serial_port", 10, 0, 0xFFFF, [] { return TdAdapter().serialPort; }, "1", true},
        {"--baud_rate", 10, 0, 0xFFFFFFFF, [] { return TdAdapter().baudRate; }, "9600", true},
        {"--drv_silabs_page_size", 10, 0, 0xFFFF, [] { return TdAdapter().pageSize; }, "512", true},
        {"--devices_before", 10, 0, 0xFF, [] { return TdAdapter().devicesBefore; }, "0", true},
        {"--devices_after", 10, 0, 0xFF, [] { return TdAdapter().devicesAfter; }, "0", true},
        {"--registers_before", 10, 0, 0xFFFF, [] { return TdAdapter().registersBefore; }, "0", true},
        {"--registers_after", 10, 0, 0xFFFF, [] { return TdAdapter().registersAfter; }, "0", true},
    };
    // Starts at 1 because pointer 0 has no numbered option; its one option, --proc_DPX, is listed
    // above. The index is captured by value, as the lambdas outlive the loop.
    for (size_t n = 1; n < kTdMaxDataPointers; ++n) {
        const std::string i = std::to_string(n);
        list.push_back({"--proc_DPL" + i, 16, 0, 0xFF, [n] { return TdProcessor().DPL[n]; }, "0x10"});
        list.push_back({"--proc_DPH" + i, 16, 0, 0xFF, [n] { return TdProcessor().DPH[n]; }, "0x11"});
        list.push_back({"--proc_DPX" + i, 16, 0, 0xFF, [n] { return TdProcessor().DPX[n]; }, "0x12"});
    }
    return list;
}

// A line that reads every numeric option, with value as the given option's
// word.
Words EveryNumberLine(const std::string& name, const std::string& value) {
    // Each of these words opens a group of options that would otherwise be skipped: banked for the
    // bank options, 24-bit data for the second PDATA register, and XOR for the pointer mask.
    Words words = Split("--proc_driver silabs --proc_code_model banked --proc_data_addr_24 "
                        "--proc_dptr_visibility separate --proc_dptr_switch_method XOR");
    for (const NumericOption& o : NumericOptions()) {
        // Words are added one by one, not joined and split again, so a value that is empty or
        // contains a blank stays a single word.
        words.push_back(o.name);
        words.push_back(o.name == name ? value : o.usual);
    }
    return words;
}

// The processor and adapter parsers use the same wording for an illegal number, so one helper
// serves both. The value is expected exactly as it was typed.
std::string Illegal(const std::string& name, const std::string& value) {
    return "Option: '" + name + " N', has illegal argument (N = " + value + ")";
}

// For a missing argument the two parsers word the error differently, which is what the adapter
// flag selects.
std::string Missing(const NumericOption& o) {
    return o.adapter ? "Option: '" + o.name + "' missing argument" : "Option: '" + o.name + " N', N is missing";
}

// The prefix is written as plain text, so the uppercase setting affects the digits alone: 255 in
// base 16 becomes "0xFF".
std::string NumberText(uint64_t value, int base) {
    std::ostringstream out;
    if (base == 16) out << "0x" << std::uppercase << std::hex;
    out << value;
    return out.str();
}

TEST_F(OptionsTest, EveryNumericOptionTakesItsWholeRangeAndNothingBeyond) {
    for (const NumericOption& o : NumericOptions()) {
        SCOPED_TRACE(o.name);
        ResetRecords();
        // The default after a reset, used as the value a refused word must leave behind.
        const uint64_t before = o.field();
        struct Try {
            std::string word;
            std::optional<uint64_t> value;  // none: refused
        };
        // A byte register is tried with 0x0, 0xFF and 0x100. The sum max + 1 is formed in 64 bits,
        // so for the baud rate it really is 4294967296 and does not wrap to 0.
        std::vector<Try> tries = {
            {NumberText(o.min, o.base), o.min},
            {NumberText(o.max, o.base), o.max},
            {NumberText(o.max + 1, o.base), std::nullopt},
            {o.base == 16 ? "0x" : "0x1", std::nullopt},  // a prefix alone; a prefix in decimal
        };
        // Applies to the pointer count, whose minimum is 1. Where the minimum is 0 the subtraction
        // would wrap to a huge number, not one below the range.
        if (o.min > 0) tries.push_back({NumberText(o.min - 1, o.base), std::nullopt});
        for (const Try& t : tries) {
            SCOPED_TRACE(t.word);
            ResetRecords();
            // The adapter parser is used for processor options as well, since it runs both parsers
            // and the line holds the options of both.
            Outcome out = Adapter(EveryNumberLine(o.name, t.word));
            if (t.value) {
                EXPECT_EQ(out.code, -1) << out.err;
                // The line includes a page size, so an accepted value must not cause the page size
                // warning or any other text.
                EXPECT_EQ(out.err, "");
                // Compared with the value itself and not with the word, so a number cut to a
                // smaller field would show.
                EXPECT_EQ(o.field(), *t.value);
            } else {
                EXPECT_EQ(out.code, 1);
                EXPECT_EQ(out.err, FatalShown(Illegal(o.name, t.word)));
                EXPECT_EQ(o.field(), before) << "refused, never cut to fit";
            }
        }
        // An empty word is no argument.
        {
            ResetRecords();
            // The option name is present but its word is empty, which must give the
            // missing-argument text and not the illegal-number text.
            Outcome out = Adapter(EveryNumberLine(o.name, ""));
            EXPECT_EQ(out.code, 1);
            EXPECT_EQ(out.err, FatalShown(Missing(o)));
            EXPECT_EQ(o.field(), before);
        }
        // A negative number would be read as the next option word; it is
        // the value the user meant, and it is refused as one.
        for (const char* word : {"-1", "-0x10"}) {
            SCOPED_TRACE(word);
            ResetRecords();
            // The word starts with a dash, like an option. The expected text names it as the
            // illegal value, so it must not be taken for a new group that leaves the option before
            // it without an argument.
            Outcome out = Adapter(EveryNumberLine(o.name, word));
            EXPECT_EQ(out.code, 1);
            EXPECT_EQ(out.err, FatalShown(Illegal(o.name, word)));
            EXPECT_EQ(o.field(), before);
        }
    }
}

// Each refused word would give a believable number under looser reading: 4294967297 cut to 16 bits
// is port 1, and "9600baud" read up to its first letter is 9600. The last rows show what remains
// accepted: hexadecimal without a prefix, and leading zeros.
TEST_F(OptionsTest, WordsThatAreNotNumbersOrDoNotFitAreRefused) {
    const struct {
        const char* name;
        std::string word;
        std::optional<uint64_t> value;  // none: refused with the illegal-argument text
    } cases[] = {
        {"--serial_port", "4294967297", std::nullopt},  // cut to 16 bits: port 1
        {"--devices_before", "4294967296", std::nullopt},  // cut to a byte: 0
        {"--proc_codebank_reg", "0x1FF", std::nullopt},  // cut to a byte: 0xFF
        {"--proc_codebank_reg", "0xZZ", std::nullopt},  // read up to the first non-digit: 0
        {"--serial_port", "18446744073709551617", std::nullopt},  // wraps 64 bits
        {"--proc_codebank_end", "0x10000", std::nullopt},
        {"--proc_extended_stack", "0x100000000", std::nullopt},
        {"--baud_rate", "4294967296", std::nullopt},
        {"--proc_nr_virtual_regs", "0x8", std::nullopt},
        {"--serial_port", "COM1", std::nullopt},
        {"--registers_after", " 1", std::nullopt},
        {"--registers_after", "1 ", std::nullopt},
        {"--registers_after", "+1", std::nullopt},
        {"--baud_rate", "9600baud", std::nullopt},
        {"--devices_after", "1.5", std::nullopt},
        {"--proc_DPL3", "0x8G", std::nullopt},
        {"--proc_dptr_DPS", "0x 86", std::nullopt},
        {"--proc_pdata_bank_reg_addr", "%s%n", std::nullopt},  // shown as it is, never a format
        {"--proc_codebank_reg", "b1", 0xB1},  // hexadecimal without the prefix
        {"--proc_codebank_reg", "0X00000000000000000000b1", 0xB1},
        {"--serial_port", "0003", 3},
    };
    // Kept in a variable because the iterator found below points into it; a temporary list would
    // be gone by then.
    const std::vector<NumericOption> options = NumericOptions();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.word + "'");
        auto o = std::find_if(options.begin(), options.end(), [&](const NumericOption& n) { return n.name == c.name; });
        // Stops at a name that is missing from the list before the iterator is dereferenced.
        ASSERT_NE(o, options.end());
        ResetRecords();
        const uint64_t before = o->field();
        Outcome out = Adapter(EveryNumberLine(c.name, c.word));
        if (c.value) {
            EXPECT_EQ(out.code, -1) << out.err;
            EXPECT_EQ(o->field(), *c.value);
        } else {
            EXPECT_EQ(out.code, 1);
            EXPECT_EQ(out.err, FatalShown(Illegal(c.name, c.word)));
            EXPECT_EQ(o->field(), before);
        }
    }
}

TEST_F(OptionsTest, ProcessorErrorComesBeforeAnyAdapterSetting) {
    // Works as a tracer: the line has no --verify_all, so adapter parsing would turn the flag off.
    // That it is still true at the end proves the adapter part never started.
    driver_.SetVerifyAll(true);
    Outcome o = Adapter("--proc_driver bogus --proc_pdata_bank_reg_addr 0 --serial_port 5 --usb_interface");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, FatalShown("Option: '--proc_driver driver', has illegal argument (driver = bogus)"));
    EXPECT_EQ(TdAdapter().serialPort, 1);
    EXPECT_FALSE(TdAdapter().useUsb);
    EXPECT_TRUE(driver_.VerifyAll());
}

TEST_F(OptionsTest, AdapterFlagsAcrossSessions) {
    const std::string P = kBase + "--drv_silabs_page_size 512 ";
    // Switches on every adapter flag once. The second parse names none of them and runs without a
    // reset, so the checks separate settings that stay from those set anew each time.
    ASSERT_EQ(Adapter(P + "--silabs_2wire_interface --usb_interface --power_target --serial_port 4 "
                          "--preserve_hex_files --multiple_devices --devices_before 2")
                  .code,
              -1);
    ASSERT_EQ(Adapter(P).code, -1);
    const TdAdapterSettings& a = TdAdapter();
    // The 2-wire setting is written from presence on each parse, so it falls back to 0, while the
    // other flags are only ever switched on by their option.
    EXPECT_EQ(a.twoWire, 0) << "the 2-wire setting follows every options entry";
    EXPECT_TRUE(a.useUsb);
    EXPECT_TRUE(a.powerTarget);
    EXPECT_TRUE(a.preserveHexFiles);
    EXPECT_TRUE(a.multipleDevices);
    EXPECT_EQ(a.serialPort, 4);
    EXPECT_EQ(a.devicesBefore, 2);
}

TEST_F(OptionsTest, PageSizeWarningWhenTheOptionIsAbsent) {
    Outcome o = Adapter(kBase);
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(o.err, kPageSizeWarning);
    // The default is stored as well as announced, so later readers of the record see 512.
    EXPECT_EQ(TdAdapter().pageSize, 512);

    // In GUI mode it waits with the other start-up warnings.
    IfUsingModeSetGUI();
    // Removes boxes shown earlier, so the empty check below speaks for this parse alone.
    W32TakeMessageBoxes();
    DbuDeferWarnings(true);
    o = Adapter(kBase);
    // Ending deferral does not write the queue by itself; the log is still empty afterwards and is
    // filled by the explicit flush.
    DbuDeferWarnings(false);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(W32TakeMessageBoxes().empty());
    EXPECT_TRUE(kernel().LogLines().empty());
    EXPECT_TRUE(DbuFlushDeferred()) << "a warning was queued";
    ASSERT_EQ(kernel().LogLines().size(), 1u);
    // A flushed warning is logged at level 1 and keeps its line feed, unlike a warning shown at
    // once in GUI mode.
    EXPECT_EQ(kernel().LogLines()[0],
              (vkernel::LogLine{1, "Warning: The option: '--drv_silabs_page_size' was not specified,\nusing default "
                                   "value (512)."}));
    // Back to command-line mode, since the message mode belongs to the process and not to the
    // fixture.
    IfUsingModeSetCLI();
}

// --- the options entry of the driver table

class OptionsEntryTest : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        // Init follows the base reset, so the table's entries have a driver to work on. The base
        // driver_ object plays no part in these tests.
        ASSERT_EQ(T().Init(kernel().Table()), 0);
    }
    void TearDown() override {
        // End deletes the driver before the base class settles the process. Its answer is not
        // checked, because after a failed session it is 10.
        T().End();
        OptionsTest::TearDown();
    }
    static const DkDriverFunctions_1& T() { return *TdDriverTable(); }
    // Parses one line through the table entry. The words and pointers are locals that live until
    // the entry has returned, and err may be null when the printed text does not matter.
    static int16_t SetOptions(const std::string& line, std::string* err = nullptr) {
        Words words = Split(line);
        auto argv = Argv(words);
        testing::internal::CaptureStderr();
        int16_t status = T().SetOptions(static_cast<int>(argv.size()), argv.data());
        // The capture is ended whether or not the caller wants the text; otherwise the next
        // capture could not start.
        std::string text = testing::internal::GetCapturedStderr();
        if (err) *err = text;
        return status;
    }
};

TEST_F(OptionsEntryTest, AppliesTheOptionsAndTheMemoryConfigTheySelect) {
    std::string err;
    EXPECT_EQ(SetOptions("--proc_driver sim --proc_pdata_bank_reg_addr 0 --proc_core extended2 "
                         "--proc_code_model banked_ext2 --usb_interface --verify_all",
                         &err),
              0);
    EXPECT_EQ(err, kPageSizeWarning);
    // The driver belongs to the table and is deleted by End, so this pointer is good only until
    // TearDown.
    TdSilabsEmu* driver = TdGetDriver();
    ASSERT_NE(driver, nullptr);
    // The combination of extended2 and banked_ext2 gives code zone 4, which shows that the entry
    // built the memory configuration after parsing, from the new options.
    EXPECT_EQ(driver->MemoryConfig().codeZone, 4);
    EXPECT_EQ(driver->MemoryConfig().configValue, 1u);
    EXPECT_TRUE(driver->MemoryCheck());
    EXPECT_TRUE(driver->VerifyAll());
    EXPECT_TRUE(TdAdapter().useUsb);
    // The parser alone would set "Simulator" for sim, as the caption test shows, but through this
    // entry the caption ends as "Driver".
    EXPECT_EQ(DbuGetCaption(), "Driver") << "the driver name, not the display name";
    uint64_t value = 0;
    // The entry both stores the value and answers with it, so 1 appears twice here.
    EXPECT_EQ(T().GetConfigValue(&value), 1);
    EXPECT_EQ(value, 1u);
    // The access function that repeats entry 12, on a value wider than its answer.
    TduMemoryConfig wide = driver->MemoryConfig();
    // The value is wider than the answer: the pointer receives all of 0x100000005, while the
    // answer keeps the low part, 5.
    wide.configValue = 0x100000005ull;
    driver->SetMemoryConfig(wide);
    EXPECT_EQ(TduGetConfigValue(&value), 5);
    EXPECT_EQ(value, 0x100000005ull);
    // Without a place to store the value the function answers -1, not the value.
    EXPECT_EQ(TduGetConfigValue(nullptr), -1);
}

TEST_F(OptionsEntryTest, FatalOptionErrorAnswersMinusFourThenBusy) {
    struct Case {
        const char* line;
        const char* fatal;
    } cases[] = {
        {"--proc_driver silabs", "Option: '--proc_pdata_bank_reg_addr N' must be specified."},
        {"--proc_driver silabs --proc_pdata_bank_reg_addr 0 --baud_rate", "Option: '--baud_rate' missing argument"},
        {"--proc_driver silabs --proc_pdata_bank_reg_addr 0 --serial_port 4294967297",
         "Option: '--serial_port N', has illegal argument (N = 4294967297)"},
        {"--proc_driver silabs --proc_pdata_bank_reg_addr 0 --x% --x%", "The option --x% defined more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row leaves a failed session, in which the next SetOptions would answer 10 without
        // parsing. End and a new Init give every row a fresh one; the first row ends the session
        // that SetUp began.
        T().End();
        ASSERT_EQ(T().Init(kernel().Table()), 0);
        std::string err;
        // The parser throws code 1, and the entry's guard turns it into -4. The text has already
        // been printed when the error is thrown.
        EXPECT_EQ(SetOptions(c.line, &err), -4);
        EXPECT_EQ(err, FatalShown(c.fatal));
        // This line alone would be accepted, so the 10 comes from the failed session and not from
        // the options. The helper overwrites err, which is why the empty text below belongs to
        // this call.
        EXPECT_EQ(SetOptions("--proc_driver silabs --proc_pdata_bank_reg_addr 0", &err), 10);
        EXPECT_EQ(err, "") << "a failed session refuses without parsing";
    }
}

}  // namespace
