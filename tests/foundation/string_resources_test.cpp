#include "string_resources.h"

#include <gtest/gtest.h>

#include "mfc.h"

TEST(LoadStr, MissingIdNamesTheIdAndTheCaller) {
    EXPECT_EQ(LoadStr(9), "<9 (failed: LoadStr)>");
    EXPECT_EQ(LoadStrW(9), L"<9 (failed: LoadStrW)>");
}

TEST(LoadStr, OwnTableFirstThenTheResourceChain) {
    EXPECT_EQ(LoadStr(25673), "User error: %1%");
    AfxRegisterAppString(21999, "Host caption");
    AfxRegisterAppString(25673, "host must not win");
    EXPECT_EQ(LoadStr(21999), "Host caption");
    EXPECT_EQ(LoadStr(25673), "User error: %1%");
    AfxClearAppStrings();
    EXPECT_EQ(LoadStr(21999), "<21999 (failed: LoadStr)>");
    // The framework's own texts stay in the chain.
    EXPECT_EQ(LoadStr(21610), "Version mismatch");
}

TEST(MsgFormat, NeverThrowsOnArgumentMismatch) {
    EXPECT_EQ((MsgFormat("Cannot set breakpoint: %1%") % "x").Str(), "Cannot set breakpoint: x");
    EXPECT_EQ((MsgFormat("Cannot set breakpoint: %1%") % "x" % "y").Str(), "Cannot set breakpoint: x");
    EXPECT_EQ(MsgFormat("Cannot set breakpoint: %1%").Str(), "Cannot set breakpoint: ");
    EXPECT_EQ((MsgFormat(9) % "ignored").Str(), "<9 (failed: LoadStrW)>");
}

TEST(MsgFormat, PositionalPrintfDirectiveAndNarrowWideRoundTrip) {
    EXPECT_EQ((MsgFormat("Address is outside zone boundaries (0x%1$X-0x%2$X)") % 255 % 4096).Str(),
              "Address is outside zone boundaries (0xFF-0x1000)");
    EXPECT_EQ((MsgFormat("%1% and %2%") % std::string("\xc3\xa9t\xc3\xa9") % 3).Str(), "\xc3\xa9t\xc3\xa9 and 3");
}

TEST(MsgFormat, IllFormedDirectiveIsShownNotThrown) {
    EXPECT_NO_THROW((MsgFormat("100%% sure, %1") % 1).Str());
    EXPECT_NO_THROW((MsgFormat("%") % 1).Str());
}
