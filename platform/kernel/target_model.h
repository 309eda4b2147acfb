// The substitute kernel's view of the target: the 8051 zone list, how it
// compares, translates and shows locations, and the contexts it hands out.
// Tests script it; the slot groups slots_zones.cpp, slots_locations.cpp and
// slots_contexts.cpp serve it to the module.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "kernel_abi/dk_abi_user.h"

namespace vkernel {

struct ZoneInfo {
    int id;
    std::string name;
    uint64_t low;   // lowest address (the record's u64 at offset 8)
    uint64_t high;  // highest address (the record's u64 at offset 16)
    int listed;     // offered by the location picker
    uint16_t bitsPerUnit;
};

// Zone ids as the 8051 driver numbers them.
enum : int {
    kZoneIdata = 0,
    kZoneXdata = 1,
    kZoneSfr = 2,
    kZoneCode = 3,
    kZoneBankedCode = 4,
    kZonePc = 5,
    kZoneDptr = 6,
    kZoneAux = 11,
};

inline bool IsCodeZone(int zone) { return zone == kZoneCode || zone == kZoneBankedCode; }

// One call of a context memory operation (slots 180 to 187).
struct MemoryCall {
    int rank;
    DkHandle memory;
    DkLocationRecord location;
    uint32_t w[4];
    DkHandle context;
};

struct DescribeCall {
    DkLocationRecord location;
    DkHandle context;
    DkDescribeOptionsRecord options;
    int size;
};

class TargetModel {
public:
    TargetModel();
    void Reset();

    // --- zones (slots 59, 60, 73)
    static std::vector<ZoneInfo> Default8051Zones();
    void SetZones(std::vector<ZoneInfo> zones) { zones_ = std::move(zones); }
    const std::vector<ZoneInfo>& Zones() const { return zones_; }
    const ZoneInfo* FindZone(int id) const;
    // The zone's name; "ZONE" and the id for a zone not in the list.
    std::string ZoneName(int id) const;
    // Called before slot 59 answers (a test can change the list mid-load).
    void SetZoneCountHook(std::function<void(int calls)> hook) { countHook_ = std::move(hook); }
    int ZoneCountCalls() const { return zoneCountCalls_; }
    uint16_t ZoneCount();  // slot 59

    // --- locations (slots 67 to 72, 195, 200)
    bool IsValid(const DkLocationRecord& r) const;
    std::string Text(const DkLocationRecord& r) const;
    // Banked code: a PC in zone 4 whose offset lies in [start, end] is
    // translated into zone 3 with the bank (low two bits of the SFR at
    // bankRegister) in bits 16 and up, as code breakpoints are kept.
    // Banking also widens CODE to the banked addresses (below 0x40000).
    void SetCodeBanking(uint16_t start, uint16_t end, uint8_t bankRegister);
    // Bank used when no driver is attached to read the bank register.
    void SetBank(int bank) { bank_ = bank; }
    bool Translate(DkHandle context, const DkLocationRecord& in, DkLocationRecord& out);
    int TranslateCalls() const { return translateCalls_; }

    void SetDescription(int status, std::string text, std::optional<DkLocationRecord> base) {
        describeStatus_ = status;
        describeText_ = std::move(text);
        describeBase_ = base;
    }
    int Describe(const DkLocationRecord& r, DkHandle context, const DkDescribeOptionsRecord& o, char* buffer, int size,
                 DkLocationRecord& base);
    const std::vector<DescribeCall>& DescribeCalls() const { return describeCalls_; }

    // Answer of slot 200; unscripted: status 0, kind 0, the location as A.
    void SetClassification(int status, int kind, DkLocationRecord a, DkLocationRecord b) {
        classification_ = Classification{status, kind, a, b};
    }
    int Classify(DkHandle context, const DkLocationRecord& r, DkLocationClassRecord& out);

    // --- the debugged driver, through which contexts read the PC and the
    // bank register.
    void SetDriver(const DkDriverFunctions_1* driver) { driver_ = driver; }
    // A scripted PC wins over the driver's.
    void SetPc(DkLocationRecord pc) { pc_ = pc; }
    void ClearPc() { pc_.reset(); }
    // Callers' locations, innermost first: frame d (d >= 1) of a context.
    void SetFrames(std::vector<DkLocationRecord> frames) { frames_ = std::move(frames); }

    // --- target memory as values and expressions read and write it
    // (target_memory.cpp): scripted bytes, else the driver's memory entries
    // (9, 10). Reads answer 0 only when every byte was served.
    void SetMemory(int zone, uint64_t address, const std::vector<uint8_t>& bytes);
    int ReadTarget(int zone, uint64_t address, uint32_t length, uint8_t* data);
    int WriteTarget(int zone, uint64_t address, uint32_t length, const uint8_t* data);

    // --- contexts (slots 159 to 187, 308)
    static DkHandle CurrentHandle();
    static DkHandle BaseHandle();
    static DkHandle ExecutionHandle();
    DkHandle NewRemapped(uint32_t plugin, void* remapper);
    DkHandle NewFrame(DkHandle of);
    DkHandle NewById(int id);
    void Release(DkHandle context);
    bool IsLive(DkHandle context) const;
    int GetLocation(DkHandle context, DkLocationRecord& out);
    int SetLocation(DkHandle context, const DkLocationRecord& r);
    DkHandle MemoryOf(DkHandle context) const;
    int Memory(int rank, DkHandle memory, const DkLocationRecord& r, const uint32_t w[4], DkHandle context);
    void SetMemoryStatus(int status) { memoryStatus_ = status; }
    int SetView(DkHandle context);
    int HandBack(DkHandle context);

    // --- what the loaded program says about the code a context stands at
    // (slots 165 and 171); the other slots of that group are plain look-ups
    // in slots_contexts.cpp.
    // 1 with the C lines whose code starts at the context's PC, 2 with the
    // one whose code holds it, 0 (no array) without either. Each line is a
    // range from its start to itself; SDCC records no columns.
    int SourceRanges(DkHandle context, int& count, DkCodeRangeSourceRecord*& array);
    void FreeSourceRanges(DkCodeRangeSourceRecord* array);
    // The locals of the context's function with their values as read now
    // (an empty value when one cannot be read); null outside every function.
    DkNamedValuesRecord* NamedValues(DkHandle context);
    void FreeNamedValues(DkNamedValuesRecord* record);

    // Observations.
    // Arrays of slot 165 and records of slot 171 not freed yet; frees of
    // anything else.
    int OutstandingFrameRecords() const { return static_cast<int>(sourceRanges_.size() + namedValues_.size()); }
    int BadFrameFrees() const { return badFrameFrees_; }
    const std::vector<DkHandle>& Releases() const { return releases_; }
    int BadReleases() const { return badReleases_; }  // borrowed, unknown or twice
    int LiveOwnedContexts() const;
    const std::vector<MemoryCall>& MemoryCalls() const { return memoryCalls_; }
    DkHandle ViewContext() const { return view_; }
    const std::vector<DkHandle>& HandedBack() const { return handedBack_; }

private:
    struct Banking {
        uint16_t start, end;
        uint8_t bankRegister;
    };
    struct Classification {
        int status, kind;
        DkLocationRecord a, b;
    };
    enum class Kind { kCurrent, kBase, kExecution, kFrame, kRemapped, kById };
    struct Context {
        Kind kind;
        int depth;
        void* remapper;
        uint32_t plugin;
        bool released;
    };
    struct NamedValueSet {
        DkNamedValuesRecord record{};
        std::vector<std::string> names;
        std::vector<const char*> texts;
        std::vector<DkHandle> values;
    };
    const Context* Find(DkHandle context) const;
    int ReadPc(DkLocationRecord& out);
    bool ReadBank(int& bank);

    std::vector<ZoneInfo> zones_;
    std::function<void(int)> countHook_;
    int zoneCountCalls_ = 0;
    std::optional<Banking> banking_;
    int bank_ = 0;
    int translateCalls_ = 0;
    int describeStatus_ = 0;
    std::string describeText_;
    std::optional<DkLocationRecord> describeBase_;
    std::vector<DescribeCall> describeCalls_;
    std::optional<Classification> classification_;
    const DkDriverFunctions_1* driver_ = nullptr;
    std::optional<DkLocationRecord> pc_;
    std::vector<DkLocationRecord> frames_;
    std::map<uintptr_t, Context> contexts_;
    uintptr_t nextHandle_ = 0;
    int memoryStatus_ = 0;
    std::vector<DkHandle> releases_;
    int badReleases_ = 0;
    std::vector<MemoryCall> memoryCalls_;
    DkHandle view_ = nullptr;
    std::vector<DkHandle> handedBack_;
    std::map<int, std::map<uint64_t, uint8_t>> scriptedMemory_;
    std::map<uintptr_t, std::unique_ptr<std::vector<DkCodeRangeSourceRecord>>> sourceRanges_;
    std::map<uintptr_t, std::unique_ptr<NamedValueSet>> namedValues_;
    int badFrameFrees_ = 0;
};

}  // namespace vkernel
