// Kernel events as the kernel sends them: from a thread of its own.
#pragma once

#include "foundation/ge_thread.h"
#include "kernel_client/dk_events.h"

// Dispatches the event on a new thread and waits for it to end.
inline void DispatchFromAnotherThread(int event) {
    struct Body : GeThread::Start {
        int event = 0;
        void operator()() override { DkDispatchEvent(event); }
    } body;
    body.event = event;
    GeThread thread;
    thread.StartThread(&body);
    thread.Join();
}
