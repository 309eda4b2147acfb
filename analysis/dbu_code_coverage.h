// Code coverage: the executed code addresses as disjoint, non-touching
// inclusive ranges, saved to and loaded from a text file of hexadecimal
// pairs ended by "0 0". One thread at a time (the trace reader) uses it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

class DbuCodeCoverageApi {
public:
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual bool IsEnabled() = 0;
    // Adds address .. address + count - 1; nothing when disabled. Answers 0.
    virtual int Add(uint64_t address, unsigned count) = 0;
    // False when disabled.
    virtual bool IsCovered(uint64_t address) = 0;
    // Empties the ranges when enabled. Answers 0.
    virtual int Clear() = 0;
    // Through the framework's file dialog: 0 when written or cancelled, -1
    // when the file cannot be written.
    virtual int16_t Save() = 0;
    // 0 when loaded or cancelled; -1 when the file cannot be opened (the
    // ranges unchanged) or is not a whole, well-formed coverage file (the
    // ranges those before the fault).
    virtual int16_t Load() = 0;

protected:
    // Owners destroy the concrete object.
    ~DbuCodeCoverageApi() = default;
};

class DbuCodeCoverage : public DbuCodeCoverageApi {
public:
    using Ranges = std::map<uint64_t, uint64_t>;  // start -> end, both inclusive
    static constexpr const char* kDefaultFileName = "CodeCoverageSession.dat";

    explicit DbuCodeCoverage(bool enabled) : enabled_(enabled) {}
    virtual ~DbuCodeCoverage() = default;

    void Enable() override { enabled_ = true; }
    void Disable() override { enabled_ = false; }
    bool IsEnabled() override { return enabled_; }
    int Add(uint64_t address, unsigned count) override;
    bool IsCovered(uint64_t address) override;
    int Clear() override;
    int16_t Save() override;
    int16_t Load() override;

    // The file steps of Save and Load, without the dialog.
    int16_t SaveTo(const std::string& path) const;
    int16_t LoadFrom(const std::string& path);
    static bool Write(std::ostream& out, const Ranges& ranges);
    // Adds the ranges up to the "0 0" line to out; false on anything else,
    // a read error included, with the ranges before it added.
    static bool Parse(std::istream& in, Ranges& out);

    const Ranges& GetRanges() const { return ranges_; }

private:
    static void AddOne(Ranges& ranges, uint64_t address);

    Ranges ranges_;
    bool enabled_;
};
