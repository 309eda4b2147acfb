// Objects through which a kernel-hosting program extends the kernel. None is
// set up by the driver itself.
#pragma once

#include <cstdint>
#include <string>

class DkLibSupport {
public:
    DkLibSupport();
    virtual ~DkLibSupport();
    virtual int Action(uint8_t kind, bool flag) = 0;
    virtual bool Query(uint8_t kind) = 0;
    static DkLibSupport* Instance();
};

class DkServiceProvider {
public:
    DkServiceProvider();
    virtual ~DkServiceProvider();
    virtual int Value() = 0;
};

class DkAliasResolver {
public:
    DkAliasResolver();
    virtual ~DkAliasResolver();
    virtual bool Resolve(const std::string& text, std::string& result) = 0;
};

class DkPathExpander {
public:
    DkPathExpander();
    virtual ~DkPathExpander();
    virtual bool Expand(const std::string& text, std::string& result) = 0;
    virtual bool Expand(const std::string& text, const std::string& extra, std::string& result) = 0;
};

// Callback-table entries 40 to 42.
int DkCollectServiceValues(int* out, int capacity);
int DkLibSupportCall(int kind, int flag);
uint8_t DkLibSupportQuery(int kind);
