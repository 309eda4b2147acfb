// Target features: a costly facility (full trace, PC sampling, instruction
// counting) named by a key and switched by one feature manager, on while at
// least one of its clients is active. Components share a feature without
// knowing each other; rows of a client may exist before the feature's
// manager does. The registries are process-wide and used from the host's
// thread.
#pragma once

#include <string>
#include <vector>

class DbuFeatureClientBack;

struct DbuFeatureStatusRow {
    DbuFeatureClientBack* owner;
    std::string text;
    bool active;
};

class DbuFeatureClientBack {
public:
    virtual ~DbuFeatureClientBack() = default;
    // Appends status rows; answers the new number of rows.
    virtual int AppendStatus(std::vector<DbuFeatureStatusRow>& rows) = 0;
};

class DbuFeatureManager : public virtual DbuFeatureClientBack {
public:
    // Registers itself under the key, replacing an earlier manager.
    DbuFeatureManager(const std::string& key, const std::string& displayName);
    // Removes the registry entry of its key.
    ~DbuFeatureManager() override;
    DbuFeatureManager(const DbuFeatureManager&) = delete;
    DbuFeatureManager& operator=(const DbuFeatureManager&) = delete;

    virtual bool IsActive() const { return count_ > 0; }
    virtual void GetDisplayName(std::string& out) const { out = displayName_; }
    // Switches the facility; called when the first client becomes active
    // and when the last one becomes inactive.
    virtual bool Enable(bool on) = 0;
    void GetName(std::string& out) const { out = name_; }
    int ActiveClients() const { return count_; }

    // Marks a client row of this feature active or inactive; false when no
    // such row exists, else whether the feature is on.
    bool SetClientActive(const std::string& client, bool on);
    int AppendStatus(std::vector<DbuFeatureStatusRow>& rows) override;

private:
    int count_ = 0;
    std::string name_;
    std::string displayName_;
};

class DbuFeatureClient : public virtual DbuFeatureClientBack {
public:
    DbuFeatureClient() = default;
    // Writes its row, inactive, under the feature and client names.
    DbuFeatureClient(const std::string& feature, const std::string& client, const std::string& label);
    // Erases its row.
    ~DbuFeatureClient() override;
    DbuFeatureClient(const DbuFeatureClient&) = delete;
    DbuFeatureClient& operator=(const DbuFeatureClient&) = delete;

    // False (and nothing changes) without a manager of the feature.
    bool Activate(bool on);
    bool IsActive() const;
    int AppendStatus(std::vector<DbuFeatureStatusRow>& rows) override;

private:
    std::string feature_;
    std::string client_;
    std::string label_;
};

DbuFeatureManager* FindFeatureManager(const std::string& feature);
// Activate for a row that has no client object.
bool ActivateFeatureClient(const std::string& feature, const std::string& client, bool on);

// Client rows without a client object (a manager may own rows of its own).
void DbuRegisterFeatureRow(const std::string& feature, const std::string& client, DbuFeatureClientBack* owner,
                           const std::string& label);
void DbuEraseFeatureRow(const std::string& feature, const std::string& client);
bool DbuFeatureRowExists(const std::string& feature, const std::string& client);
