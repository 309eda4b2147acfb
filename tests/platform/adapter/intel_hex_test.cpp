/*
 * Feeds the Intel HEX parser complete texts and checks the address and bytes of each chunk, or
 * that the result is not ok.
 */
#include "platform/adapter/intel_hex.h"

#include <gtest/gtest.h>

namespace sim8051 {
namespace {

TEST(IntelHex, ParsesDataAndAddressRecords) {
  const std::string text =
      ":020000040001F9\r\n"
      ":0380000002000378\n"
      "\n"
      ":020000021000EC\n"
      ":01001000559A\n"
      ":0400000300000000F9\n"
      ":00000001FF\n"
      ":garbage after the end is not read\n";
  HexImage img = ParseIntelHex(text);
  ASSERT_TRUE(img.ok()) << img.error;
  ASSERT_EQ(img.chunks.size(), 2u);
  // The type 04 record sets the upper 16 address bits to 1, so offset 0x8000 lands at 0x10000 +
  // 0x8000. The type 03 record further down adds no chunk.
  EXPECT_EQ(img.chunks[0].address, 0x18000u);
  EXPECT_EQ(img.chunks[0].data, (std::vector<uint8_t>{0x02, 0x00, 0x03}));
  EXPECT_EQ(img.chunks[1].address, 0x10010u) << "segment base 0x1000 << 4";
  EXPECT_EQ(img.chunks[1].data, (std::vector<uint8_t>{0x55}));
}

// The miscounted record declares four bytes, carries three and has a matching checksum
// (04+02+1B+DF = 0x100), so only the length check can reject it.
TEST(IntelHex, RejectsBadFiles) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"bad checksum", ":0300000002001BE1\n:00000001FF\n"},
      {"odd length line", ":0300000002001BE\n:00000001FF\n"},
      {"missing end record", ":0300000002001BE0\n"},
      {"empty file", ""},
      {"count does not match", ":0400000002001BDF\n:00000001FF\n"},
      {"no colon", "0300000002001BE0\n:00000001FF\n"},
      {"not hex", ":03000000020G1BE0\n:00000001FF\n"},
      {"unknown record type", ":00000006FA\n:00000001FF\n"},
      {"short record", ":0000\n:00000001FF\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseIntelHex(c.text).ok()) << c.name;
}

TEST(IntelHex, MissingFile) {
  HexImage img = ReadIntelHexFile("/nonexistent/dir/none.hex");
  EXPECT_FALSE(img.ok());
}

}  // namespace
}  // namespace sim8051
