// The fixture base of the tests of the data, immediate, trace start/stop and
// simple code kinds over the scripted driver: their five categories, and
// what those tests ask of the kernel's breakpoints.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "breakpoints/dbu_data_breakpoint.h"
#include "breakpoints/dbu_immediate_breakpoint.h"
#include "breakpoints/dbu_simple_code_breakpoint.h"
#include "breakpoints/dbu_trace_startstop_breakpoint.h"
#include "tests/breakpoints/fake_break_target.h"

class KindCategoriesTest : public FakeTargetTest {
protected:
    void MakeAll(bool multiUnit = false, bool combined = false) {
        data.reset(new Dbu::DataBpCategory(multiUnit, combined));
        immediate.reset(new Dbu::ImmBpCategory());
        start.reset(new Dbu::TraceStartBpCategory());
        stop.reset(new Dbu::TraceStopBpCategory());
        simple.reset(new Dbu::SimpleCodeBpCategory());
    }
    // Every breakpoint goes before its category does.
    void DeleteAll() {
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            bp->PrepareDelete();
            bp->Unregister();
            delete bp;
        }
        data.reset();
        immediate.reset();
        start.reset();
        stop.reset();
        simple.reset();
    }

    template <class T>
    static std::vector<T*> All() {
        std::vector<T*> out;
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
            if (auto* own = dynamic_cast<T*>(bp)) out.push_back(own);
        return out;
    }
    static std::string Text(DkUserBreakpointBase* bp) {
        std::string text;
        bp->GetDescription(text, 0);
        return text;
    }

    std::unique_ptr<Dbu::DataBpCategory> data;
    std::unique_ptr<Dbu::ImmBpCategory> immediate;
    std::unique_ptr<Dbu::TraceStartBpCategory> start;
    std::unique_ptr<Dbu::TraceStopBpCategory> stop;
    std::unique_ptr<Dbu::SimpleCodeBpCategory> simple;
};
