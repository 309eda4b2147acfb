/*
 * Holds two process-wide hooks that the upper layers install and the target side fetches; the
 * installed objects are not owned here.
 */
#include "driver/target/tdu_upper_layers.h"

#include <atomic>

namespace {
// No records: every halt goes on, as with an empty breakpoint store.
class NoRecords : public TduBreakRecords {
public:
    void ResetHitState() override {}
    void ProcessStop(const TduBreakRequest&) override {}
    int StopVerdict() override { return 0; }
    int HitSystemBreakCount() override { return 0; }
    void LoadStored() override {}
    void SaveStored() override {}
};

std::atomic<TduBreakRecords*> g_records{nullptr};
std::atomic<TduMetaDataProvider> g_metaData{nullptr};
}  // namespace

void TduInstallBreakRecords(TduBreakRecords* records) { g_records = records; }

TduBreakRecords& TduGetBreakRecords() {
    static NoRecords none;
    // Read once into a local, so the null test and the dereference use the same pointer even if
    // another thread installs a different one in between.
    TduBreakRecords* records = g_records;
    return records ? *records : none;
}

void TduInstallMetaDataSource(TduMetaDataProvider provider) { g_metaData = provider; }

TduMetaDataSource* TduGetMetaDataSource() {
    const TduMetaDataProvider provider = g_metaData;
    return provider ? &provider() : nullptr;
}
