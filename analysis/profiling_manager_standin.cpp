/*
 * Keeps the one profiling manager that all callers share, built on first use.
 */
#include "profiling_manager_standin.h"

DbuProfilingManager& DbuProfilingManager::Instance() {
    static DbuProfilingManager manager;
    return manager;
}
