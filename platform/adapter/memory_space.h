// The simulated chip's memory spaces, numbered alike by the device and by the
// adapter library's control API.
#pragma once

namespace sim8051 {

enum class Space { Idata, Xdata, Sfr, Code, Zone11 };
constexpr int kSpaceCount = 5;

}  // namespace sim8051
