// A feature manager that records every switch of its feature.
#pragma once

#include <string>
#include <vector>

#include "analysis/dbu_feature.h"

class FakeFeature : public DbuFeatureManager {
public:
    explicit FakeFeature(const std::string& key = "FAKE") : DbuFeatureManager(key, key) {}
    bool Enable(bool on) override {
        calls.push_back(on);
        return on;
    }
    std::vector<bool> calls;
};
