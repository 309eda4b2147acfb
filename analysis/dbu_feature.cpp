/*
 * Keeps two process-wide tables, one of managers by feature key and one of client rows by feature
 * and client name, and switches a feature by counting its active rows. An activation looks up the
 * manager by key, and the manager then finds the row, flips its flag and calls Enable when its
 * count leaves or reaches zero. Rows are stored apart from managers, so either may be registered
 * first.
 */
#include "analysis/dbu_feature.h"

#include <map>

namespace {
struct Row {
    DbuFeatureClientBack* owner;
    std::string label;
    bool active;
};

// Built on first call, so objects constructed during static initialization can already register.
// The map does not own the managers.
std::map<std::string, DbuFeatureManager*>& Managers() {
    static std::map<std::string, DbuFeatureManager*> managers;
    return managers;
}

std::map<std::string, std::map<std::string, Row>>& Rows() {
    static std::map<std::string, std::map<std::string, Row>> rows;
    return rows;
}

// Uses find rather than operator[], so a lookup never creates a row. The pointer holds until that
// row is erased.
Row* FindRow(const std::string& feature, const std::string& client) {
    auto f = Rows().find(feature);
    if (f == Rows().end()) return nullptr;
    auto c = f->second.find(client);
    return c == f->second.end() ? nullptr : &c->second;
}
}  // namespace

void DbuRegisterFeatureRow(const std::string& feature, const std::string& client, DbuFeatureClientBack* owner,
                           const std::string& label) {
    Rows()[feature][client] = Row{owner, label, false};
}

void DbuEraseFeatureRow(const std::string& feature, const std::string& client) {
    // A client that goes while active lets go of the feature first.
    const Row* row = FindRow(feature, client);
    // Must precede the erase: the manager finds the row by name, and without it the count would
    // stay up.
    if (row && row->active) ActivateFeatureClient(feature, client, false);
    auto f = Rows().find(feature);
    if (f == Rows().end()) return;
    f->second.erase(client);
    if (f->second.empty()) Rows().erase(f);
}

bool DbuFeatureRowExists(const std::string& feature, const std::string& client) {
    return FindRow(feature, client) != nullptr;
}

DbuFeatureManager::DbuFeatureManager(const std::string& key, const std::string& displayName)
    : name_(key), displayName_(displayName) {
    Managers()[key] = this;
}

DbuFeatureManager::~DbuFeatureManager() {
    // Only its own entry: a manager that replaced it stays registered.
    auto it = Managers().find(name_);
    if (it != Managers().end() && it->second == this) Managers().erase(it);
}

bool DbuFeatureManager::SetClientActive(const std::string& client, bool on) {
    Row* row = FindRow(name_, client);
    if (!row) return false;
    if (on && !row->active) {
        row->active = true;
        // Clients A and B going on, then off, give counts 1, 2, 1, 0: Enable runs at the first and
        // last step only. A repeated request changes nothing.
        if (++count_ == 1) Enable(true);
    } else if (!on && row->active) {
        row->active = false;
        if (--count_ == 0) Enable(false);
    }
    // Switching one of two active clients off still answers true.
    return count_ > 0;
}

int DbuFeatureManager::AppendStatus(std::vector<DbuFeatureStatusRow>& rows) {
    auto f = Rows().find(name_);
    if (f != Rows().end()) {
        // A copy: an owner may change the rows while it answers.
        const std::map<std::string, Row> clients = f->second;
        for (const auto& entry : clients)
            if (entry.second.owner) entry.second.owner->AppendStatus(rows);
    }
    // Includes rows the caller had already put in the vector.
    return static_cast<int>(rows.size());
}

DbuFeatureClient::DbuFeatureClient(const std::string& feature, const std::string& client, const std::string& label)
    : feature_(feature), client_(client), label_(label) {
    DbuRegisterFeatureRow(feature_, client_, this, label_);
}

DbuFeatureClient::~DbuFeatureClient() {
    // A default-constructed client wrote no row, so it has none to erase.
    if (!feature_.empty()) DbuEraseFeatureRow(feature_, client_);
}

bool DbuFeatureClient::Activate(bool on) { return ActivateFeatureClient(feature_, client_, on); }

bool DbuFeatureClient::IsActive() const {
    // A row can keep its active flag after its manager is gone; the client then reports inactive.
    if (!FindFeatureManager(feature_)) return false;
    const Row* row = FindRow(feature_, client_);
    return row && row->active;
}

int DbuFeatureClient::AppendStatus(std::vector<DbuFeatureStatusRow>& rows) {
    rows.push_back({this, label_, IsActive()});
    return static_cast<int>(rows.size());
}

DbuFeatureManager* FindFeatureManager(const std::string& feature) {
    auto it = Managers().find(feature);
    return it == Managers().end() ? nullptr : it->second;
}

bool ActivateFeatureClient(const std::string& feature, const std::string& client, bool on) {
    DbuFeatureManager* manager = FindFeatureManager(feature);
    return manager ? manager->SetClientActive(client, on) : false;
}
