// A trace provider over the simulated device: the device records executed
// PCs into fragments; each read step packs the finished ones into raw
// buffers, which the buffer thread decodes into provider fragments.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "analysis/dbu_trace_data_provider_ex.h"
#include "platform/adapter/device.h"
#include "platform/adapter/pc_trace.h"

class SimTraceBuffer : public DbuAnonymousTraceBuffer {
public:
    uint32_t Size() const override { return uint32_t(bytes.size()); }
    // Header: continues flag, start cycle; then the records.
    std::vector<uint8_t> bytes;
};

class SimTraceProvider : public DbuTraceDataProviderEx {
public:
    static constexpr int kCodeZone = 3;

    // Attaches its recorder to the device.
    explicit SimTraceProvider(sim8051::Device& device, size_t fragmentSize = 4096)
        : device_(device), recorder_(fragmentSize) {
        device_.setTraceSink(&recorder_);
    }
    ~SimTraceProvider() override {
        device_.setTraceSink(nullptr);
        Shutdown();
    }

    void GetWindowOptions(DbuTraceWindowOptions* out) override {
        out->functionTraceStep = 1000;
        out->settingsEditable = false;
    }
    int32_t MaxEntries() override { return maxEntries; }

    bool ReadStep() override {
        for (sim8051::PcTraceRecorder::Fragment& f : recorder_.take()) {
            auto* buffer = new SimTraceBuffer();
            const size_t header = 1 + sizeof(uint64_t);
            buffer->bytes.resize(header + f.records.size() * sizeof(TraceRecord));
            buffer->bytes[0] = f.continuesPrevious ? 1 : 0;
            std::memcpy(&buffer->bytes[1], &f.startCycle, sizeof(uint64_t));
            for (size_t i = 0; i < f.records.size(); ++i) {
                const TraceRecord r = TraceRecord::Make(f.records[i].pc, f.records[i].cycles);
                std::memcpy(&buffer->bytes[header + i * sizeof(TraceRecord)], &r, sizeof r);
            }
            {
                std::lock_guard<std::mutex> g(m_);
                pushed_ += f.records.size();
            }
            PushAnonymousBuffer(buffer);
        }
        return false;  // everything recorded so far is on its way
    }

    void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* raw) override {
        auto* buffer = static_cast<SimTraceBuffer*>(raw);
        auto* f = new DbuTraceDataProviderFragment();
        const size_t header = 1 + sizeof(uint64_t);
        f->continuesPrevious = buffer->bytes[0] != 0;
        std::memcpy(&f->startCycle, &buffer->bytes[1], sizeof(uint64_t));
        f->zone = kCodeZone;
        f->records.resize((buffer->bytes.size() - header) / sizeof(TraceRecord));
        if (!f->records.empty())
            std::memcpy(f->records.data(), &buffer->bytes[header], f->records.size() * sizeof(TraceRecord));
        const size_t n = f->records.size();
        delete buffer;
        AddFragment(f);
        std::lock_guard<std::mutex> g(m_);
        decoded_ += n;
        cv_.notify_all();
    }

    // Reads everything the device has recorded and waits until it is
    // decoded; then the GUI side's ProcessFragments sees all of it.
    void Drain() {
        const uint64_t target = recorder_.recorded();
        RequestRead();
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return decoded_ >= target; });
    }

    sim8051::PcTraceRecorder& Recorder() { return recorder_; }
    int32_t maxEntries = kDefaultMaxEntries;

private:
    sim8051::Device& device_;
    sim8051::PcTraceRecorder recorder_;
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t pushed_ = 0;
    uint64_t decoded_ = 0;
};
