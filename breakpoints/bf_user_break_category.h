// The base of every breakpoint category of this module, the base of the
// editable copies of breakpoints that the dialogs work on, and the location
// texts shown for breakpoints.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_client/dk_ule.h"
#include "kernel_client/dk_userbp.h"

struct CRuntimeClass;
class IfPerIStream;
class IfPerOStream;
class BfUserBreakpointDescr;

class BfUserBreakCategoryProvider : public DkUserBreakCategoryProvider {
public:
    // The page class may be null while the category has no page.
    BfUserBreakCategoryProvider(const CRuntimeClass* pageClass, bool sizesAllowed, const std::string& displayName);
    ~BfUserBreakCategoryProvider() override;

    std::string GetDescription() const override { return displayName_; }
    // Runs the breakpoint dialog over a descriptor of the breakpoint (null:
    // a new one); true when it closed.
    bool EditBreakpoint(DkUserBreakpointBase* breakpoint) override;

    virtual const CRuntimeClass* GetPageClass() const { return pageClass_; }
    // A new descriptor owned by the caller; null when the breakpoint is not
    // of this category's kind.
    virtual BfUserBreakpointDescr* CreateDescr(DkUserBreakpointBase* breakpoint) = 0;
    // The category's own record of a breakpoint, after its name.
    virtual bool SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) = 0;
    virtual bool LoadBreakpoint(IfPerIStream& in) = 0;

    // Whether one breakpoint may cover more than one byte.
    bool SizesAllowed() const { return sizesAllowed_; }

private:
    const CRuntimeClass* pageClass_;
    bool sizesAllowed_;
    std::string displayName_;
};

// An editable copy of one breakpoint, or of one to be created.
class BfUserBreakpointDescr {
public:
    // A new breakpoint: modified and enabled.
    BfUserBreakpointDescr();
    // An existing breakpoint: unmodified, with its enabled state.
    explicit BfUserBreakpointDescr(bool enabled);
    virtual ~BfUserBreakpointDescr() = default;

    virtual bool GetEnable() const { return enabled_; }
    virtual void SetEnable(bool on) { enabled_ = on; }
    virtual bool Validate() = 0;
    virtual std::string GetText() const = 0;
    virtual bool Apply() = 0;
    virtual void OnDeleteRequested() {}
    virtual DkUle GetUle() const = 0;

    bool IsModified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }
    bool IsDeleteRequested() const { return deleteRequested_; }
    void RequestDelete() {
        deleteRequested_ = true;
        OnDeleteRequested();
    }
    bool IsNew() const { return new_; }

private:
    bool modified_;
    bool enabled_;
    bool deleteRequested_ = false;
    bool new_;
};

// A text parses as a location when the kernel gives it a handle.
DkUle DbuParseCodeLocation(const std::string& text);
// "file.c:LINE.COL" for a source location, else the location's own text.
std::string DbuUleLocationText(const DkUle& ule);
// The short text of a location typed as text; the text itself when it
// does not parse.
std::string DbuLocationTextFromString(const std::string& text);
std::string DbuLocationTextFromCString(const char* text);
// A source location moved to another position; size (automatic or not)
// and function scope kept.
DkUle DbuMovedSourceLocation(const DkUle& ule, const DkSourcePosition& to);
// Whether the program loaded has the file of a source location, whatever
// its line: false for another program's file and for other locations.
bool DbuProgramHasSourceFile(const DkUle& ule);

// The stored form of a location: a source file made relative to
// "$PROJ_DIR$" or "$TOOLKIT_DIR$", and back when it is read (the known
// variables expanded, any other "$...$" left as part of the name). Line,
// column, size and function scope are kept; other locations pass unchanged.
DkUle DbuStoredLocation(const DkUle& ule);
DkUle DbuLocationFromStored(const std::string& text);
// The framework's variables in a file name expanded and any other "$...$"
// left as it stands: a file's own name may hold dollar signs, and browsing
// and saving put "$PROJ_DIR$" in front of it.
std::string DbuExpandKnownArgVars(const std::string& text);
