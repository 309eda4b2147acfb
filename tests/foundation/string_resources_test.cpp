/*
 * Checks how numbered texts are found and how arguments are put into them. LoadStr and LoadStrW
 * turn an id into text, asking the module's own table first and then the resource chain, where
 * strings registered through AfxRegisterAppString also live; an id found nowhere gives a marker
 * text instead of an error. MsgFormat starts from an id or from a format text, takes its arguments
 * through operator% and hands back narrow text from Str(). Registered strings outlast the call
 * that made them, so the tests that add some clear them again before they end.
 */
#include "foundation/string_resources.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/ide/corvane.h"
#include "platform/mfc/mfc_test_controls.h"
#include "resources/string_table.h"

// The marker stands in for the text, so a caller that displays it shows which id was missing. Each
// function puts its own name in, which tells the narrow lookup from the wide one.
TEST(LoadStr, MissingIdNamesTheIdAndTheCaller) {
    EXPECT_EQ(LoadStr(9), "<9 (failed: LoadStr)>");
    EXPECT_EQ(LoadStrW(9), L"<9 (failed: LoadStrW)>");
}

TEST(LoadStr, OwnTableFirstThenTheResourceChain) {
    EXPECT_EQ(LoadStr(25673), "User error: %1%");
    AfxRegisterAppString(21999, "Host caption");
    // Registers an id that the own table already holds, to prove that the order of the lookup
    // decides and not the time of registration.
    AfxRegisterAppString(25673, "host must not win");
    EXPECT_EQ(LoadStr(21999), "Host caption");
    EXPECT_EQ(LoadStr(25673), "User error: %1%");
    AfxClearAppStrings();
    // Clearing takes away the registered strings only: 21999 falls back to the marker, while 21610
    // below still has its text.
    EXPECT_EQ(LoadStr(21999), "<21999 (failed: LoadStr)>");
    // The framework's own texts stay in the chain.
    EXPECT_EQ(LoadStr(21610), "Version mismatch");
}

// The refused-value text of the list windows is the host's: the module
// carries none of its own, so the chain's wording is what shows.
TEST(LoadStr, RefusedValueTextComesFromTheResourceChain) {
    EXPECT_EQ(ResFindString(25096), nullptr);
    // Before the host registers anything the chain already answers for this id, so the check is
    // only that no marker came back, whatever the wording.
    EXPECT_EQ(LoadStr(25096).find("failed"), std::string::npos) << LoadStr(25096);
    // A registered string goes ahead of the text the chain gave a moment ago.
    AfxRegisterAppString(25096, "Host wording");
    EXPECT_EQ(LoadStr(25096), "Host wording");
    AfxClearAppStrings();
}

// A surplus argument is dropped and a missing one leaves its place empty, so a wrong count costs
// part of the message but never the message itself. An int is taken as an id, a std::string as the
// format.
TEST(MsgFormat, NeverThrowsOnArgumentMismatch) {
    EXPECT_EQ((MsgFormat(25611) % "x").Str(), "Cannot set breakpoint: x");
    EXPECT_EQ((MsgFormat(25611) % "x" % "y").Str(), "Cannot set breakpoint: x");
    EXPECT_EQ(MsgFormat(25611).Str(), "Cannot set breakpoint: ");
    EXPECT_EQ((MsgFormat(std::string("Cannot set breakpoint: %1%")) % std::string("x")).Str(),
              "Cannot set breakpoint: x");
    // The marker itself becomes the format here. It has no directive, so the argument goes
    // nowhere, and the name in it shows that MsgFormat loads its text through the wide lookup.
    EXPECT_EQ((MsgFormat(9) % "ignored").Str(), "<9 (failed: LoadStrW)>");
}

// The arguments of 25680 come out in hexadecimal, 255 as 0xFF and 4096 as 0x1000, although plain
// ints are passed.
TEST(MsgFormat, PositionalPrintfDirectiveAndNarrowWideRoundTrip) {
    // The one string of the table with a positional printf directive.
    EXPECT_EQ((MsgFormat(25680) % 255 % 4096).Str(), "Address is outside zone boundaries (0xFF-0x1000)");
    EXPECT_EQ((MsgFormat("%1% and %2%") % std::string("\xc3\xa9t\xc3\xa9") % 3).Str(), "\xc3\xa9t\xc3\xa9 and 3");
}

// Narrow text is widened whatever its exact type; unwidened, its bytes
// would wipe out the whole message.
TEST(MsgFormat, NarrowTextOfEveryTypeIsWidened) {
    // The literal is split because a hex escape swallows every hex digit after it: written in one
    // piece, c and d would become part of \xa9.
    char array[] = "ab\xc3\xa9" "cd";
    const char constArray[] = "ab\xc3\xa9" "cd";
    char* pointer = array;
    const char* constPointer = array;
    const std::string text = array;
    const std::string_view view = text;
    const std::string shown = "<ab\xc3\xa9" "cd> then 5";
    EXPECT_EQ((MsgFormat("<%1%> then %2%") % array % 5).Str(), shown) << "char[N]";
    EXPECT_EQ((MsgFormat("<%1%> then %2%") % constArray % 5).Str(), shown) << "const char[N]";
    EXPECT_EQ((MsgFormat("<%1%> then %2%") % pointer % 5).Str(), shown) << "char*";
    EXPECT_EQ((MsgFormat("<%1%> then %2%") % constPointer % 5).Str(), shown) << "const char*";
    EXPECT_EQ((MsgFormat("<%1%> then %2%") % text % 5).Str(), shown) << "std::string";
    EXPECT_EQ((MsgFormat("<%1%> then %2%") % view % 5).Str(), shown) << "std::string_view";
    // A null pointer counts as empty text, and the arguments after it still reach their places.
    char* none = nullptr;
    EXPECT_EQ((MsgFormat("<%1%> then %2%") % none % 5).Str(), "<> then 5") << "a null char*";
}

// A text cut inside a character keeps the bytes of the cut character, as
// an invalid text keeps each of its bytes.
TEST(MsgFormat, ATextCutInsideACharacterKeepsItsLastBytes) {
    // Bytes that form no whole character become one wide character each, with the same value. In
    // the second row C3 A9 decodes to E9, while E2 82, the start of a three-byte character, stays
    // as two units. The fourth row is the well-formed counterpart.
    struct Case {
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {
        {"ab\xc3", L"ab\xc3"},
        {"\xc3\xa9\xe2\x82", L"\xe9\xe2\x82"},
        {"\xf0\x9f\x98", L"\xf0\x9f\x98"},
        {"\xc3\xa9", L"\xe9"},
        {"ab\xff" "cd", L"ab\xff" L"cd"},
    };
    for (const Case& c : cases) EXPECT_EQ(IfM2U(c.narrow), c.wide) << c.narrow;
    // Such text does not come back byte for byte: the lone C3 was widened to U+00C3, which is C3
    // 83 when narrowed to UTF-8.
    EXPECT_EQ((MsgFormat("<%1%>") % "ab\xc3").Str(), "<ab\xc3\x83>");
}

TEST(MsgFormat, IllFormedDirectiveIsShownNotThrown) {
    // Only the broken directive is kept literally; the rest of the format still works. In the
    // first row %% shrinks to % and the argument finds no place, in the third %1% is filled before
    // the lone % is copied.
    struct Case {
        const char* format;
        const char* shown;
    } cases[] = {
        {"100%% sure, %1", "100% sure, %1"},  // an unended directive stays as written
        {"%", "%"},
        {"%1% and %", "1 and %"},
    };
    for (const Case& c : cases) {
        // Declared outside the macro so that the result survives for the comparison. Should the
        // formatting throw, it stays empty and the remaining rows still run.
        std::string shown;
        EXPECT_NO_THROW(shown = (MsgFormat(c.format) % 1).Str()) << c.format;
        EXPECT_EQ(shown, c.shown) << c.format;
    }
}

// Texts the driver, the breakpoints and the analysis quote with their
// numbers; the last ones are tips with their short label after a newline.
TEST(StringTable, HoldsTheQuotedTextsByNumber) {
    // Texts are compared exactly, with their newlines and the closing || that ends an MFC file
    // filter. Different ids may share one text, as 25636 and 25733 do, so a text does not identify
    // its number.
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {25611, "Cannot set breakpoint: %1%"},
        {25612, "Invalid Breakpoint"},
        {25613, "Auto (%1%)"},
        {25616, "Data"},
        {25618, "Immediate"},
        {25621, "Invalid Expression"},
        {25622, "The address is not valid in that zone"},
        {25623, "The file does not exist"},
        {25624, "Row and column must be > 0"},
        {25625, "Select File"},
        {25626, "C/C++ Source Files|*.c;*.cpp;*.cp|All Files (*.*)|*.*||"},
        {25634, "Edit Breakpoint"},
        {25635, "New Breakpoint"},
        {25636, "Enable"},
        {25637, "Disable"},
        {25638, "Breakpoints"},
        {25663, "<Unavailable while running>"},
        {25665, "Searching Trace Data"},
        {25666, "No trace items found."},
        {25667, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"},
        {25668, "Save trace data"},
        {25670, "Working... (%1% remaining)"},
        {25671, "<unknown>"},
        {25678, "Trace"},
        {25679, "Function Trace"},
        {25705, "Simple Code"},
        {25706,
         "The __setCodeBreak macro contains a condition and/or an action\nand that is not allowed for Simple Code "
         "breakpoints.\nThese things will be ignored."},
        {25707, "Retrieving code coverage information"},
        {25708, "Text Files (*.dat)|*.dat|All Files (*.*)|*.*||"},
        {25709, "Save Code Coverage Session Data"},
        {25710, "Restore Code Coverage Session Data"},
        {25711, "Find in Trace"},
        {25712, "Trace Start"},
        {25713, "Trace Stop"},
        {25715, "Text Files (*.log)|*.log|All Files (*.*)|*.*||"},
        {25731, "Save Profiling Log"},
        {25732, "<No function>"},
        {25733, "Enable"},
        {25736, "Clear"},
        {25738, "Source: Breakpoints"},
        {25740, "Source: Sampling"},
        {25784, "Function Profiler"},
        {25817, "Timeline Window Call Stack Graph"},
        {25818, "<unknown>"},
        {25831, "Source: Trace (flat)"},
        {25832, "Source: Trace (calls)"},
        {25877, "PC Samples"},
        {25878, "PC Samples (%)"},
        {25881, "Find in Trace"},
        {25883, "<Idle>"},
        {37377, "Show the breakpoint's source location"},
        {37378, "Open the dialog for editing the selected breakpoint"},
        {37379, "Delete the selected breakpoint(s)"},
        {37380, "Enable all breakpoints"},
        {37381, "Disable all breakpoints"},
        {37382, "(empty)"},
        {37383, "Enable/Disable the selected breakpoint(s)"},
        {37406, "Open the Breakpoints window"},
        {37407, "Show the Trace Window"},
        {37416, "Show the Function Trace window"},
        {37424, "Find in Trace"},
        {11634, "Enable/disable\nEnable/Disable"},
        {11635, "Show progress\nProgress"},
        {11637, "Clear window and restart measurement\nClear"},
        {11638, "Save profiling log\nSave"},
        {11639, "Show relative time as a graph or number\nGraph"},
        {11653, "Toggle between full profiling and timeline selection profiling\nTime-interval mode"},
        {11654, "Selection profiling time interval\nSelection profiling time interval"},
    };
    // Going through LoadStr means a row passes whichever source holds the text, the own table or
    // the chain.
    for (const Case& c : cases) EXPECT_EQ(LoadStr(c.id), c.text) << c.id;
}
