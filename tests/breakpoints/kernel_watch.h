// What breakpoint tests read back from the substitute kernel: the log lines
// and the posted events since the last look, and breakpoints by kernel id.
#pragma once

#include <algorithm>
#include <vector>

#include "kernel_client/dk_userbp.h"
#include "platform/kernel/kernel_userbp.h"
#include "platform/kernel/substitute_kernel.h"

class KernelWatch {
public:
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static vkernel::UserBreakpoints& Registry() { return vkernel::UserBreakpoints::Instance(); }

    std::vector<vkernel::LogLine> TakeLog() { return Fresh(k().LogLines(), seenLog_); }
    std::vector<int> TakeEvents() { return Fresh(k().PostedEvents(), seenEvents_); }

    static DkUserBreakpointBase* ById(int id) {
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
            if (bp->GetId() == id) return bp;
        return nullptr;
    }

private:
    // The entries after the last look; a kernel reset starts the list anew.
    template <class T>
    static std::vector<T> Fresh(const std::vector<T>& all, size_t& seen) {
        std::vector<T> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }

    size_t seenLog_ = 0;
    size_t seenEvents_ = 0;
};
