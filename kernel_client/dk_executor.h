// Receiver of the kernel's run-control calls: a run it started stopped, an
// executor event, or one of this module's internal breakpoints was hit.
#pragma once

class DkExecutor {
public:
    virtual ~DkExecutor() = default;
    // Results: 0 go on, 1 stop; 2 to 7 are passed on to the kernel.
    virtual int OnStop() { return 1; }
    virtual int OnExecutorEvent() { return 1; }
    virtual int OnBreakpointHit() { return 1; }
};

// The kernel's run code for an executor's answer.
inline int DkToKernelRunCode(int answer) {
    if (answer == 0) return 0;
    if (answer >= 2 && answer <= 7) return answer + 1;
    return 1;
}
