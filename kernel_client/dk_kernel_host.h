// Operations of a program that hosts the kernel itself. The driver never
// calls them; a kernel-hosting front end would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ge_path.h"
#include "kernel_client/dk_kernel.h"

int16_t DkShutdownKernel();

void DkHostUnregisterModule();                 // slot 8
int16_t DkHostEndSession();                    // events 20, then 11
int16_t DkHostLoadBreakpoints();               // event 10
int16_t DkHostNotify();                        // event 29
int16_t DkHostRefresh(int argument, bool postViews);  // slot 46, then event 4
int16_t DkHostOption(int first, const uint8_t* option, int* out);  // slot 42
int16_t DkHostOptionEx(int a, int b, int c, uint8_t flag, int* out);  // slot 306
int DkHostReadValues(uint32_t* values, int capacity);  // slot 9

struct DkHostListRecord {
    int integer;
    std::string text;
    GePath path;  // the text read as a path
};
int DkHostList(std::vector<DkHostListRecord>& records);  // slots 44, 45

std::vector<int> DkServiceValues();  // slot 297

int DkLibSupportResult(uint8_t kind);          // slot 300
bool DkLibSupportIs(int kind);                 // slot 302
void DkLibSupportSet(int kind, bool flag);     // slot 301

// Slots 3, 4, 5, 41, 43 and 48 take the caller's arguments unchanged.
template <class R, class... A>
R DkHostForward(int slot, A... args) {
    return DkKernelSlot<R (*)(A...)>(slot)(args...);
}
