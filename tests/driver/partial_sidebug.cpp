// An adapter library that has only the firmware-version ordinal.
#include <cstdint>

#include "platform/adapter/sidebug_ordinals.h"

extern "C" {
__attribute__((visibility("default"))) uint32_t PartialFirmwareVersion() { return 0x77; }

__attribute__((visibility("default"))) void* SiDebugGetOrdinal(int ordinal) {
    return ordinal == SIDEBUG_ORD_FIRMWARE_VERSION ? reinterpret_cast<void*>(&PartialFirmwareVersion) : nullptr;
}
}
