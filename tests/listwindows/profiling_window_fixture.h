// The profiling window's fixture: a profiled session on the simulated
// device with one profiling window opened as the desktop would.
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dbu_function_profiling.h"
#include "listwindows/dbu_profiling_window.h"
#include "platform/ide/corvane_test_controls.h"
#include "tests/common/profiled_session.h"
#include "tests/listwindows/list_window_test_support.h"

// The first cell without its tree drawing.
inline std::string NameOf(const std::string& cell) { return cell.substr(cell.find(' ') + 1); }

// An order of the profilers.
using ProfilerKey = std::function<bool(const DbuProfiler*, const DbuProfiler*)>;
// The order by one of a profiler's figures, descending or not.
template <class Value>
std::function<ProfilerKey(bool)> ByFigure(Value value) {
    return [value](bool descending) -> ProfilerKey {
        return [value, descending](const DbuProfiler* a, const DbuProfiler* b) {
            return descending ? value(b) < value(a) : value(a) < value(b);
        };
    };
}

class ProfilingWindowRun : public ProfiledSession {
protected:
    void SetUp() override {
        ProfiledSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DbuProfilingWindowProvider::ExpandedKeys().clear();
        IfForgetLayoutContents();
        Manager().SetGraph(false);
    }
    void TearDown() override {
        window_.reset();
        DbuProfilingWindowProvider::ExpandedKeys().clear();
        IfForgetLayoutContents();
        Manager().SetGraph(false);
        ProfiledSession::TearDown();
    }
    static DbuProfilingManager& Manager() { return DbuProfilingManager::Instance(); }

    DbuProfilingMfcWindow& Open() {
        window_.reset();
        window_ = std::make_unique<DbuProfilingMfcWindow>();
        window_->Attach(DbuProfilingFactory::Instance().CreateProvider(), "PROFILING2",
                        DbuProfilingFactory::Instance().GetTitle());
        window_->OnInitialUpdate();
        return *window_;
    }
    // Runs the program, takes a fresh snapshot and lets the window update.
    void Run() {
        const vkernel::RunOutcome run = RunToTheEndlessLoop();
        ASSERT_EQ(run.status, 0);
        Manager().Update();
        IfRunIdleChores();
    }
    // The profilers finished as the window's snapshot has them, in
    // registration order; kept until the test ends.
    std::vector<const DbuProfiler*> Snapshot() {
        std::vector<DbuProfiler*> clones;
        DbuSnapshotProfilers(clones);
        std::vector<const DbuProfiler*> out;
        for (DbuProfiler* p : clones) {
            refs_.emplace_back(p);
            out.push_back(p);
        }
        return out;
    }
    std::map<std::string, const DbuProfiler*> Live() {
        std::map<std::string, const DbuProfiler*> byName;
        for (const DbuProfiler* p : Snapshot()) byName[p->Name()] = p;
        return byName;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int row = 0; row < window_->RowCount(); ++row) names.push_back(NameOf(window_->ShownRow(row)[0]));
        return names;
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const IfListModel::Format& column : window_->Columns()) titles.push_back(column.title);
        return titles;
    }
    // The snapshot's names in the order of key (stable: ties keep the
    // registration order).
    std::vector<std::string> Sorted(const ProfilerKey& key) {
        std::vector<const DbuProfiler*> rows = Snapshot();
        std::stable_sort(rows.begin(), rows.end(), key);
        std::vector<std::string> names;
        for (const DbuProfiler* p : rows) names.push_back(p->Name());
        return names;
    }
    int RowOf(const std::string& name) const {
        for (int row = 0; row < window_->RowCount(); ++row)
            if (NameOf(window_->ShownRow(row)[0]) == name) return row;
        return -1;
    }

    std::unique_ptr<DbuProfilingMfcWindow> window_;
    std::vector<std::unique_ptr<DbuProfiler>> refs_;
};
