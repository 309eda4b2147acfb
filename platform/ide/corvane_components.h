// Substitute for the framework's component registry: IDE components found
// by name and reached through reference-counted, COM-style interfaces. The
// one component this driver asks for is the editor's "SrcDriver", which
// knows where the editor shows each source breakpoint now (lines move as
// the user edits). IfSourceBreakpointList is our own such component, for a
// host or a test to register.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ide/corvane.h"

enum IfInterfaceId : int {
    kIfIidUnknown = 0,
    kIfIidSourceBreakpoints = 0x5301,    // IfSourceBreakpoints
    kIfIidSourceBreakpointEnum = 0x5302,  // IfSourceBreakpointEnum
    kIfIidSourceBreakpointItem = 0x5303,  // IfSourceBreakpointItem
};

class IF_API IfUnknown {
public:
    // On success out holds a new reference to the asked interface.
    virtual bool QueryInterface(int iid, void** out) = 0;
    virtual unsigned long AddRef() = 0;
    // Deletes the object with its last reference.
    virtual unsigned long Release() = 0;

protected:
    virtual ~IfUnknown() = default;
};

// The component's source breakpoints.
class IF_API IfSourceBreakpoints : public IfUnknown {
public:
    // A new enumerator over the breakpoints as they are now.
    virtual bool EnumBreakpoints(IfUnknown** out) = 0;
};

class IF_API IfSourceBreakpointEnum : public IfUnknown {
public:
    // The next breakpoint item; false after the last.
    virtual bool Next(IfUnknown** out) = 0;
};

class IF_API IfSourceBreakpointItem : public IfUnknown {
public:
    virtual bool GetBreakpointId(int* id) = 0;
    virtual bool GetPosition(int* line, int* column) = 0;
    virtual bool GetFileName(std::string* file) = 0;
};

class IF_API IfComponentRegistry {
public:
    // A new reference to the component of that name, or null.
    static IfUnknown* Lookup(const std::string& name);
    // The registry keeps its own reference; a component registered under a
    // taken name replaces the one before.
    static void Register(const std::string& name, IfUnknown* component);
    static void Unregister(const std::string& name);
};

namespace ifdetail {
template <class Interface, int Iid>
class ListChild;
class SourceEnum;
}  // namespace ifdetail

// An editor's source breakpoints: kernel breakpoint id, file, line and
// column, in the order set. Thread-safe.
class IF_API IfSourceBreakpointList : public IfSourceBreakpoints {
public:
    // With one reference, the caller's.
    static IfSourceBreakpointList* Create();

    // Adds the breakpoint, or moves it when its id is known.
    void Set(int id, const std::string& file, int line, int column);
    void Remove(int id);
    // Enumerators and items handed out and not yet released.
    int LiveItems() const { return liveItems_; }

    bool QueryInterface(int iid, void** out) override;
    unsigned long AddRef() override { return ++refs_; }
    unsigned long Release() override;
    bool EnumBreakpoints(IfUnknown** out) override;

    struct Entry {
        int id;
        std::string file;
        int line, column;
    };

private:
    template <class Interface, int Iid>
    friend class ifdetail::ListChild;
    friend class ifdetail::SourceEnum;
    IfSourceBreakpointList() = default;
    ~IfSourceBreakpointList() override = default;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::atomic<unsigned long> refs_{1};
    std::atomic<int> liveItems_{0};
};
