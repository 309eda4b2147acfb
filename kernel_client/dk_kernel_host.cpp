/*
 * Wraps kernel table slots and events for a program that hosts the kernel. Slots are looked up at
 * call time in the attached table, so attaching must come first. Kernel answers are narrowed on
 * the way back: status words to 16 bits, buffer counts to the buffer's room, support results to a
 * smaller range of codes.
 */
#include "kernel_client/dk_kernel_host.h"

#include <cstring>

#include "kernel_client/dk_context.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_executor.h"
#include "kernel_client/dk_zones.h"

// Plug-ins are ended before the kernel's own shut-down slot runs. End is read from the table held
// by the plug-in object, so it must be called before the delete.
int16_t DkShutdownKernel() {
    DkStopTargetAndWait(5);
    DkReleaseExecutionContext();
    DkPostEvent(12);
    DkClearZones();
    auto& plugins = DkPluginMap();
    for (auto& entry : plugins) {
        entry.second->GetTable()->End();
        delete entry.second;
    }
    plugins.clear();
    DkKernelSlot<void (*)()>(DkKernelFunctions_1::kShutDownKernel)();
    return 0;
}

void DkHostUnregisterModule() { DkKernelSlot<void (*)(uint32_t)>(8)(DkPluginHandle()); }

int16_t DkHostEndSession() {
    DkPostEvent(20);
    DkPostEvent(11);
    return 0;
}

int16_t DkHostLoadBreakpoints() {
    DkPostEvent(10);
    return 0;
}

int16_t DkHostNotify() {
    DkPostEvent(29);
    return 0;
}

int16_t DkHostRefresh(int argument, bool postViews) {
    int16_t status = DkStatus(DkKernelSlot<int (*)(int)>(46)(argument));
    if (status == 0 && postViews) DkPostEvent(4);
    return status;
}

// A null option becomes 1, 1, 0, 0 and a null out a local, so the kernel gets two usable pointers.
int16_t DkHostOption(int first, const uint8_t* option, int* out) {
    static const uint8_t kDefault[4] = {1, 1, 0, 0};
    int local = 0;
    return DkStatus(DkKernelSlot<int (*)(int, const uint8_t*, int*)>(42)(first, option ? option : kDefault,
                                                                  out ? out : &local));
}

int16_t DkHostOptionEx(int a, int b, int c, uint8_t flag, int* out) {
    // The last byte is flag inverted: flag 0 gives 1, other flags give 0.
    const uint8_t option[4] = {0, 0, 0, static_cast<uint8_t>(flag == 0 ? 1 : 0)};
    int local = 0;
    return DkStatus(DkKernelSlot<int (*)(int, int, int, uint8_t, const uint8_t*, int*)>(306)(a, b, c, flag, option,
                                                                                     out ? out : &local));
}

// With capacity 4 and an answer of 6, four values are copied and 4 is returned; a negative answer
// is passed back with values untouched.
int DkHostReadValues(uint32_t* values, int capacity) {
    std::vector<uint32_t> local(capacity > 0 ? capacity : 0);
    int count = DkKernelSlot<int (*)(uint32_t*, int)>(9)(local.data(), capacity);
    if (count < 0) return count;
    if (count > capacity) count = capacity;
    if (count > 0) std::memcpy(values, local.data(), count * sizeof(uint32_t));
    return count;
}

int DkHostList(std::vector<DkHostListRecord>& records) {
    struct KernelRecord {
        const char* text;
        int integer;
    };
    int count = DkKernelSlot<int (*)()>(44)();
    int added = 0;
    for (int i = 0; i < count; ++i) {
        KernelRecord r{nullptr, 0};
        // A refused index is skipped, so the result can be below the kernel's count.
        if (DkStatus(DkKernelSlot<int (*)(int, KernelRecord*)>(45)(i, &r)) != 0) continue;
        std::string text = r.text ? r.text : "";
        records.push_back({r.integer, text, GePath(text)});
        ++added;
    }
    return added;
}

std::vector<int> DkServiceValues() {
    int local[512];
    int count = DkKernelSlot<int (*)(int*, int)>(297)(local, 512);
    if (count < 0) count = 0;
    if (count > 512) count = 512;
    return std::vector<int>(local, local + count);
}

// Kinds outside 1 to 3 go out as 0. Answers 3 to 8 become 2 to 7, 0 stays 0, and the rest, such as
// 1, 2 or 9, become 1.
int DkLibSupportResult(uint8_t kind) {
    uint8_t k = (kind >= 1 && kind <= 3) ? kind : 0;
    int r = DkKernelSlot<int (*)(uint8_t)>(300)(k);
    if (r == 0) return 0;
    if (r >= 3 && r <= 8) return r - 1;
    return 1;
}

bool DkLibSupportIs(int kind) { return DkKernelSlot<int (*)(int)>(302)(kind) != 0; }
void DkLibSupportSet(int kind, bool flag) { DkKernelSlot<void (*)(int, uint8_t)>(301)(kind, flag ? 1 : 0); }
