// The target-independent half of a debugger driver: the session state every
// target needs and the driver-table operations that are the same for every
// target, wrapped in the access lock around the target operations that a
// concrete driver supplies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/tdu_break_request.h"
#include "driver/core/tdu_memory_config.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_location.h"
#include "target_memory/dbu_download_buffer.h"

class TduMemoryMap;
class TduEmulatorApi;

// Named target meta data (driver-table entries 25 to 32).
class TduMetaDataApi {
public:
    virtual ~TduMetaDataApi() = default;
    virtual int GetId(const char* name) = 0;
    virtual int Enable(int id, bool on) = 0;
    virtual int IsEnabled(int id) = 0;
    virtual int Clear(int id) = 0;
    virtual int GetData(int id, const DkLocation& location, uint32_t count, uintptr_t buffer) = 0;
    virtual uint64_t Value5(int id) = 0;
    virtual uint64_t Value6(int id) = 0;
    virtual uint64_t Value7(int id) = 0;
};

// Meta-data ids served by the profiling manager.
enum : int { kTduCodeCoverageId = 100, kTduInstructionProfilingId = 102 };

// Load-time writes to one zone at consecutive addresses, kept in load order
// for the download.
struct TduImageRecord {
    std::vector<uint8_t> data;
    uint32_t start = 0;
    uint32_t next = 0;  // start + length
    int zone = 0;
    int length = 0;
    int pieces = 0;  // writes merged into it
};

class TduDriver : public TduMetaDataApi, public DkNotifySubscriber {
public:
    // The block (may be null) serves the PC and the PC zone until the
    // concrete driver turns block mode off.
    TduDriver(uint8_t* registerBlock, size_t blockSize);
    ~TduDriver() override;

    // --- driver-table operations; each answers a 16-bit status.
    int16_t Prepare();
    int16_t Load(const char* debugFile);
    int16_t Download(const DkLocation* entry);
    int16_t Reset();
    int16_t Step(int* hitCount);
    int16_t Go(int* hitCount);
    int16_t Stop();
    int16_t GetPc(DkLocation& out);
    int16_t SetPc(const DkLocation& location);
    int16_t ReadMemory(const DkLocation& location, uint32_t length, uint8_t* buffer, uint8_t* status);
    int16_t WriteMemory(const DkLocation& location, uint32_t length, const uint8_t* buffer, uint8_t* status);
    // Trims the access at the bytes the memory map flags at either end
    // (their status becomes 1): location, status and length move past them
    // and skipped counts those cut from the front. False when nothing is
    // left (result 0) or the location does not translate (result -1). Only
    // while memory-map checking is on; in the map load phase a flagged end
    // is warned about and nothing is trimmed.
    bool CheckMemoryMap(DkLocation& location, uint8_t*& status, uint32_t& skipped, uint32_t& length,
                        int16_t& result);
    // The generic options, then the driver's own over all arguments.
    // Option errors are fatal (thrown).
    int16_t ParseOptions(int argc, const char* const* argv);
    void CreateMemoryMapIfMissing();
    // Replaces the memory map; the driver owns it.
    void SetMemoryMap(TduMemoryMap* map);
    void SetMemoryCheck(bool on) { memoryCheck_ = on; }
    bool MemoryCheck() const { return memoryCheck_; }

    // --- meta data
    int GetId(const char* name) override;
    int Enable(int id, bool on) override;
    int IsEnabled(int id) override;
    int Clear(int id) override;
    int GetData(int id, const DkLocation& location, uint32_t count, uintptr_t buffer) override;
    uint64_t Value5(int id) override;
    uint64_t Value6(int id) override;
    uint64_t Value7(int id) override;

    // Kernel events; ignored while the access lock is busy.
    void OnNotify(int event) override;

    // --- operations a concrete driver may replace
    virtual bool ConstructedFlag() const { return constructed_; }
    virtual bool UsesMemoryLock() const { return true; }
    virtual void SetMemoryConfig(const TduMemoryConfig& config) { config_ = config; }
    virtual uint64_t GetConfigValue() const { return config_.configValue; }
    virtual void SetExecCount(uint64_t count) { execCount_ = count; }
    virtual uint64_t GetExecCount() const { return execCount_; }
    virtual void SetSuppressDownload(bool on) { suppressDownload_ = on; }
    virtual void SetVerifyAll(bool on) { verifyAll_ = on; }
    virtual void GetLoadFileName(std::string& out) const { out = loadFileName_; }
    virtual bool Connect() { return true; }
    // Sends what the load collected (the download buffer's writes in
    // address order, else the image records) through WriteMemory, with
    // progress; -1 at the first write that does not go through whole.
    virtual int16_t DownloadImage();
    // Reads back what the load collected (the image records, or the
    // download buffer's writes) and compares; -1 when a byte differs (each
    // difference goes to the debug log), the read's status when a read
    // fails.
    virtual int16_t Verify();
    virtual bool HasEntryLocation() const { return entryKnown_; }
    virtual uint64_t GetEntryAddress() const { return entryAddress_; }
    virtual int GetEntryZone() const { return entryZone_; }
    virtual void OnPcChanged() {}
    virtual void ValueToCodeLocation(uint64_t value, DkLocation& out) const;
    virtual bool CodeLocationToValue(const DkLocation& location, uint64_t& value) const;
    virtual bool IsRunning() { return running_; }
    virtual bool IsLoading() const { return mapLoadPhase_; }
    virtual void BeginRun();
    virtual int EndRun(int n);
    // Replaces the location by its translation in the execution context.
    virtual int16_t NormalizeLocation(DkLocation& location);
    // 0 for the kernel's location classes 3 to 5, 1 for class 6, else 2.
    virtual int16_t GetLocationKind(const DkLocation& location, int& kind);
    virtual bool IsLocationFlagged(const DkLocation& location) = 0;
    virtual void SetPcSampling(bool) {}
    // Every assembler label is accepted as a sampling range start.
    virtual bool SampleToLocation(const void* labelSymbol, const DkLocation& location);
    // Four slots that do nothing here and that no driver fills.
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    virtual void Reserved4() {}
    virtual TduMemoryMap* GetMemoryMap() const { return memoryMap_; }
    virtual void SetMapu(bool on) { mapu_ = on; }
    virtual TduEmulatorApi* GetEmulatorApi() { return nullptr; }
    virtual int16_t ExtensionA(int) { return -1; }
    virtual int16_t ExtensionB(int) { return -1; }
    virtual int16_t OnEnd() { return 0; }
    virtual int16_t OnStart() = 0;
    virtual int16_t SetBreak(const TduBreakRequest& request, uint32_t count) = 0;
    virtual int16_t ClearBreak(const TduBreakRequest& request, uint32_t count) = 0;
    virtual int16_t ListBreakUsage(std::string& text) = 0;
    virtual bool AccessKindCovers(int existing, int asked) const = 0;
    virtual void OnCreateMemoryMap() {}
    // One driver option at argv[index]; advances index past what it used.
    virtual void ParseDriverOption(int left, const char* const* argv, int& index);
    virtual void OnBreakpointsLoaded() {}
    virtual void OnEvent6() {}
    virtual void OnEvent7() {}
    virtual void OnBreakpointsSaved() {}
    virtual void OnTargetRunning() {}
    virtual void OnTargetStopped() {}
    virtual void OnEvent3() {}
    virtual void OnOtherEvent(int) {}
    virtual void OnRunEnd(int) {}
    virtual void OnRunBegin() {}
    virtual int16_t AfterPrepare() { return 0; }
    virtual int16_t AfterLoad() { return 0; }
    virtual int16_t AfterDownload() { return 0; }
    virtual int16_t DoReset() = 0;
    virtual int16_t DoStep(int& hitCount) = 0;
    virtual int16_t DoGo(int& hitCount) = 0;
    virtual int16_t DoStop() = 0;
    virtual int16_t DoGetPc(DkLocation& out) = 0;
    virtual int16_t DoSetExecLocation(const DkLocation& location) = 0;
    virtual int16_t DoWriteMemory(const DkLocation& location, uint32_t length, const uint8_t* buffer,
                                  uint8_t* status) = 0;
    virtual int16_t DoReadMemory(const DkLocation& location, uint32_t length, uint8_t* buffer, uint8_t* status) = 0;
    virtual void LoadBlock(uint8_t*) {}
    virtual void StoreBlock(uint8_t*) {}

    // --- state
    bool SuppressDownload() const { return suppressDownload_; }
    bool VerifyAll() const { return verifyAll_; }
    bool Mapu() const { return mapu_; }
    bool UsesAccessLock() const { return usesLock_; }
    bool BlockMode() const { return blockMode_; }
    bool BlockLoaded() const { return blockLoaded_; }
    bool BlockDirty() const { return blockDirty_; }
    // Turning it off stores a dirty block first.
    void SetBlockMode(bool on);
    bool LoadPhase() const { return loadPhase_; }
    bool MapLoadPhase() const { return mapLoadPhase_; }
    bool ImageMode() const { return imageMode_; }
    const TduMemoryConfig& MemoryConfig() const { return config_; }
    int32_t ExpectedBytes() const { return expectedBytes_; }
    int32_t ImageBytes() const { return imageBytes_; }
    // Progress of the pass under way: the load-time writes outside image
    // mode, the generic download, a verification.
    int32_t BytesProcessed() const { return bytesProcessed_; }
    // What the host's "ShowCC" command is told.
    bool ShowCodeCoverage() const { return showCodeCoverage_; }
    uint32_t BytesWrittenDuringLoad() const { return bytesWrittenDuringLoad_; }
    uint32_t MaxRecordSize() const { return maxRecordSize_; }
    uint32_t HighestBlockAddress() const { return highestBlockAddress_; }
    const std::vector<TduImageRecord>& ImageRecords() const { return imageRecords_; }

    // Register block access (the PC zone while block mode is on). Bytes
    // outside the block are not served: -1.
    int16_t ReadBlock(uint64_t address, uint32_t length, uint8_t* buffer, uint8_t* status);
    int16_t WriteBlock(uint64_t address, uint32_t length, const uint8_t* buffer, uint8_t* status);

protected:
    void SetUsesAccessLock(bool on) { usesLock_ = on; }
    void SetImageMode(bool on) { imageMode_ = on; }
    // Load-time writes go to a download buffer that the download drains.
    void SetDownloadBufferMode(bool on) { downloadBufferMode_ = on; }
    const DbuDownloadBuffer* DownloadBuffer() const { return downloadBuffer_.get(); }
    void SetMaxRecordSize(uint32_t size) { maxRecordSize_ = size; }
    void SetGoWithoutLock(bool on) { goWithoutLock_ = on; }
    // Also tells the IDE whether a reset is possible while the target runs.
    void SetResetWithoutLock(bool on);
    // The verification of a download runs after AfterDownload, for a target
    // that can be read back only then.
    void SetVerifyAfterDownloadStep(bool on) { verifyAfterDownloadStep_ = on; }
    void SetShowCodeCoverage(bool on) { showCodeCoverage_ = on; }

private:
    // What the load collected, in the order the download sends it.
    struct Piece {
        DkLocation at;
        uint32_t length;
        const uint8_t* data;
    };
    std::vector<Piece> CollectedPieces();
    // Moves the progress bar (GUI mode) to the bytes processed of total.
    void ShowProgress(int32_t total) const;
    // Verifies with the failure ending the download quietly.
    void VerifyDownload();

    // BeginRun and EndRun (0) around a step or a go, also when it throws.
    class RunBracket {
    public:
        explicit RunBracket(TduDriver& driver) : driver_(driver) { driver_.BeginRun(); }
        ~RunBracket() { driver_.EndRun(0); }
        RunBracket(const RunBracket&) = delete;
        RunBracket& operator=(const RunBracket&) = delete;

    private:
        TduDriver& driver_;
    };

    void LoadBlockOnce();
    // Cuts a load-time write into image records; false when out of memory.
    bool AddToImage(const DkLocation& location, uint32_t length, const uint8_t* buffer);
    // A write outside image mode in the load phase with verify all: reads
    // the bytes back and logs every difference.
    void VerifyWrite(const DkLocation& location, uint32_t length, const uint8_t* buffer);
    // The fatal error of a load-time write the target refused at the byte.
    [[noreturn]] void LoadWriteRefused(uint64_t address, uint8_t status);

    bool constructed_ = true;
    std::atomic<bool> running_{false};  // Stop ends a run from another thread
    std::string loadFileName_;
    int32_t expectedBytes_ = 0;
    int32_t imageBytes_ = 0;
    int32_t bytesProcessed_ = 0;
    bool mapu_ = false;
    bool memoryCheck_ = false;
    TduMemoryMap* memoryMap_ = nullptr;
    bool suppressDownload_ = false;
    bool verifyAll_ = false;
    bool imageMode_ = false;
    bool downloadBufferMode_ = false;
    bool verifyAfterDownloadStep_ = false;
    bool showCodeCoverage_ = false;
    std::unique_ptr<DbuDownloadBuffer> downloadBuffer_;
    bool loadPhase_ = false;
    bool mapLoadPhase_ = false;
    uint32_t bytesWrittenDuringLoad_ = 0;
    uint32_t maxRecordSize_ = 512;
    std::vector<TduImageRecord> imageRecords_;
    uint8_t* block_;
    size_t blockSize_;
    bool blockMode_ = true;
    bool blockLoaded_ = false;
    bool blockDirty_ = false;
    uint32_t highestBlockAddress_ = 0x10000000;
    bool usesLock_ = false;
    bool goWithoutLock_ = false;
    bool resetWithoutLock_ = false;
    int entryZone_ = 0;
    uint64_t entryAddress_ = 0;
    bool entryKnown_ = false;
    TduMemoryConfig config_;
    std::atomic<uint64_t> execCount_{0};
};
