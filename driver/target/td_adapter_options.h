// How the Silicon Labs driver reaches its debug adapter and how it
// downloads. The settings live for the life of the library; the flags are
// only ever set, so a flag given in one session stays set in later ones.
#pragma once

#include <cstdint>

class TduDriver;

struct TdAdapterSettings {
    uint16_t serialPort = 1;
    // The library takes it as 32 bits; 16 would cut common rates (115200).
    uint32_t baudRate = 0;
    uint16_t pageSize = 512;
    uint16_t twoWire = 0;  // 1 when given, 0 when not, at every options entry
    bool useUsb = false;
    bool powerTarget = false;
    bool multipleDevices = false;
    uint8_t devicesBefore = 0;
    uint8_t devicesAfter = 0;
    uint16_t registersBefore = 0;
    uint16_t registersAfter = 0;
    bool preserveHexFiles = false;
};

TdAdapterSettings& TdAdapter();

// The processor options first, then the adapter options of the same words;
// "--suppress_download" and "--verify_all" go to the driver. Numbers are
// decimal and must fit their setting. Errors are fatal (thrown); settings
// applied before the error keep their new values.
void TdParseAdapterOptions(TduDriver& driver, int argc, const char* const* argv);
