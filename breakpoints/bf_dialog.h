// The protocol between the breakpoint dialog and its one page: the page
// edits a descriptor and tells the dialog of new, changed and emptied ones.
#pragma once

class BfUserBreakpointDescr;

enum BfNotifyCode : int { kBfDescrNew = 0, kBfDescrChanged = 1, kBfDescrEmptied = 2 };

class BfDialogServer {
public:
    virtual ~BfDialogServer() = default;
    virtual void NotifyDescr(int code, BfUserBreakpointDescr* descr) = 0;
    virtual BfUserBreakpointDescr* GetDescr() = 0;
};

class BfDialogClient {
public:
    virtual ~BfDialogClient() = default;
    virtual void ForgetDescr() = 0;
    virtual BfUserBreakpointDescr* GetClientDescr() = 0;
    void SetServer(BfDialogServer* server) { server_ = server; }
    BfDialogServer* GetServer() const { return server_; }

protected:
    BfDialogServer* server_ = nullptr;
};
