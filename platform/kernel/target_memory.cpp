// Target memory as the kernel's values read and write it.
#include <algorithm>
#include <vector>

#include "platform/kernel/target_model.h"

namespace vkernel {

void TargetModel::SetMemory(int zone, uint64_t address, const std::vector<uint8_t>& bytes) {
    auto& z = scriptedMemory_[zone];
    for (size_t i = 0; i < bytes.size(); ++i) z[address + i] = bytes[i];
}

// Scripted bytes serve a read only when they cover it completely. With 0x10 to 0x12 scripted, a
// read of four bytes at 0x10 goes to the driver for all four.
int TargetModel::ReadTarget(int zone, uint64_t address, uint32_t length, uint8_t* data) {
    if (length == 0) return 0;
    auto z = scriptedMemory_.find(zone);
    if (z != scriptedMemory_.end()) {
        // Collected apart from the caller's buffer, so a gap halfway leaves data untouched before
        // the driver is asked.
        std::vector<uint8_t> bytes(length);
        bool all = true;
        for (uint32_t i = 0; i < length && all; ++i) {
            auto b = z->second.find(address + i);
            all = b != z->second.end();
            if (all) bytes[i] = b->second;
        }
        if (all) {
            std::copy(bytes.begin(), bytes.end(), data);
            return 0;
        }
    }
    if (!driver_ || !driver_->ReadMemory) return -1;
    DkLocationRecord r{zone, 0, address};
    // Starts as failed: a byte whose status the driver leaves unset makes the read answer -1, even
    // when the call itself answered 0.
    std::vector<uint8_t> status(length, 0xFF);
    int result = driver_->ReadMemory(&r, length, data, status.data());
    if (result != 0) return result;
    for (uint8_t s : status)
        if (s != 0) return -1;
    return 0;
}

int TargetModel::WriteTarget(int zone, uint64_t address, uint32_t length, const uint8_t* data) {
    if (length == 0) return 0;
    auto z = scriptedMemory_.find(zone);
    // Without a driver every write is scripted; with one, only writes onto
    // bytes a test scripted stay in the model.
    bool scripted = !driver_;
    if (!scripted && z != scriptedMemory_.end()) {
        scripted = true;
        // One unscripted byte sends the whole write to the driver, and the scripted bytes in the
        // range keep their old values.
        for (uint32_t i = 0; i < length && scripted; ++i) scripted = z->second.count(address + i) != 0;
    }
    if (scripted) {
        // Creates the zone's map on its first write, which the iterator above could not supply.
        auto& bytes = scriptedMemory_[zone];
        for (uint32_t i = 0; i < length; ++i) bytes[address + i] = data[i];
        return 0;
    }
    // driver_ is not null here: without a driver the write counted as scripted and has already
    // returned.
    if (!driver_->WriteMemory) return -1;
    DkLocationRecord r{zone, 0, address};
    std::vector<uint8_t> status(length, 0xFF);
    int result = driver_->WriteMemory(&r, length, data, status.data());
    if (result != 0) return result;
    for (uint8_t s : status)
        if (s != 0) return -1;
    return 0;
}

}  // namespace vkernel
