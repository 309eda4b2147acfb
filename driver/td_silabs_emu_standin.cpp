#include "td_silabs_emu_standin.h"

#include <cstring>

#include "dbu_messages.h"
#include "target_memory_standin.h"

TdSilabsEmu::TdSilabsEmu() = default;
TdSilabsEmu::~TdSilabsEmu() = default;

void TdSilabsEmu::OnNotify(int) {}

int16_t TdSilabsEmu::ParseOptions(int, const char* const*) { return 0; }
int16_t TdSilabsEmu::ParseSilabsOptions(int, const char* const*) { return 0; }
int16_t TdSilabsEmu::OnStart() { return 0; }
int16_t TdSilabsEmu::OnEnd() { return 0; }

int16_t TdSilabsEmu::Prepare() { return DbuDdfCheckExists() ? 0 : -1; }

int16_t TdSilabsEmu::Load(const char* debugFile) {
    loadFileName_ = debugFile ? debugFile : "";
    // No adapter library is reachable from this build.
    DbuShowFatalError("Failed to initialize connection.\nCheck hardware and cable connections.");
    DbuSetSessionError(true);
    int16_t status = 0;
    DbuTakeSessionError(status, true);
    return status;
}

int16_t TdSilabsEmu::Download(const DkLocation*) { return -1; }

int16_t TdSilabsEmu::Reset() {
    execCount_ = 0;
    return -1;
}

int16_t TdSilabsEmu::Go(int* hitCount) {
    ++execCount_;
    if (hitCount) *hitCount = 0;
    return -1;
}

int16_t TdSilabsEmu::Step(int* hitCount) {
    ++execCount_;
    if (hitCount) *hitCount = 0;
    return -1;
}

int16_t TdSilabsEmu::Stop() { return 0; }
int16_t TdSilabsEmu::GetPc(DkLocation&) { return -1; }
int16_t TdSilabsEmu::SetPc(const DkLocation&) { return -1; }

int16_t TdSilabsEmu::ReadMemory(const DkLocation&, uint32_t length, uint8_t*, uint8_t* status) {
    if (status) std::memset(status, 0xFF, length);
    return -1;
}

int16_t TdSilabsEmu::WriteMemory(const DkLocation&, uint32_t length, const uint8_t*, uint8_t* status) {
    if (status) std::memset(status, 0xFF, length);
    return -1;
}

int16_t TdSilabsEmu::SetBreak(const TduBreakRequest&, uint32_t) { return -1; }
int16_t TdSilabsEmu::ClearBreak(const TduBreakRequest&, uint32_t) { return -1; }

int16_t TdSilabsEmu::ListBreakUsage(std::string& text) {
    text.clear();
    return 0;
}

// Location translation and classification come with contexts; until then a
// location is taken as it is and counts as code.
int16_t TdSilabsEmu::NormalizeLocation(TduBreakRequest&) { return 0; }

int16_t TdSilabsEmu::GetLocationKind(const DkLocation&, int& kind) {
    kind = 2;
    return 0;
}
