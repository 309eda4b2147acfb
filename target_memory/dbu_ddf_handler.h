// The device description reader: the ".ddf" file named by "-p" and its I/O
// register include file, read into a store of (section, key) values. One
// handler lives for the whole life of the library; each Load replaces what
// the previous one read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// One "Memory" + n line: name, address space, start, end, access and the
// optional extra numbers.
struct DbuDdfMemoryLine {
    std::string name;
    std::string space;
    uint32_t start = 0;
    uint32_t end = 0;
    int access = 0;      // 0 "RW", 1 "R", 2 "W"
    int formatKind = 0;  // 0 none, 1 two numbers, 2 four numbers and a width
    uint32_t numbers[4] = {0, 0, 0, 0};
    int widthCode = 3;  // 0 for 8, 1 for 16, 2 for 32 bits; 3 when not given
};

// One line of the include file's "SfrReset" section.
struct DbuDdfSfrReset {
    std::string name;  // empty when the lines carry no names
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t decimal = 0;
};

class DbuDdfHandler {
public:
    // Lines this long or longer are outside the format and skipped whole.
    static constexpr size_t kMaxLineLength = 32766;

    static DbuDdfHandler& Instance();

    DbuDdfHandler() = default;
    virtual ~DbuDdfHandler() = default;
    DbuDdfHandler(const DbuDdfHandler&) = delete;
    DbuDdfHandler& operator=(const DbuDdfHandler&) = delete;

    // Always 0; a missing file is remembered (and warned about with report).
    virtual int Load(const std::string& path, bool report);
    virtual bool IsLoaded() const { return loaded_; }
    virtual bool Exists() const { return exists_; }
    virtual std::string GetPath() const { return path_; }
    virtual bool HasSfrInclude() const { return includeOk_; }
    virtual std::string GetSfrIncludePath() const { return includePath_; }
    // Exact lookup; value is written only when found.
    virtual bool GetValue(const std::string& section, const std::string& key, std::string* value) const;
    virtual bool GetSfrReset(uint16_t index, DbuDdfSfrReset* out) const;
    virtual bool GetInterrupt(uint16_t n, std::string* value) const;
    // False for a missing or malformed line (warned about with report).
    virtual bool GetMemory(int n, DbuDdfMemoryLine* out, bool report) const;

    // Warns about a missing description and answers false.
    bool CheckExists() const;

    void SetInterruptSection(const std::string& name) { interruptSection_ = name; }
    void SetMemorySection(const std::string& name) { memorySection_ = name; }

private:
    void ReadValues(std::istream& in);
    void ReadSfrReset(std::istream& in);

    std::map<std::pair<std::string, std::string>, std::string> values_;
    std::string path_;
    bool loaded_ = false;
    bool exists_ = true;
    std::string includePath_;
    bool includeOk_ = false;
    std::string interruptSection_ = "InterruptList";
    std::string memorySection_ = "Memory";
    std::map<uint16_t, DbuDdfSfrReset> resets_;
};

// The handler's operations as plain functions on the one handler.
int16_t DbuDdfLoad(const std::string& path, bool report);
bool DbuDdfIsLoaded();
bool DbuDdfExists();
std::string DbuDdfGetPath();
bool DbuDdfHasSfrInclude();
std::string DbuDdfGetSfrIncludePath();
bool DbuDdfGetSfrReset(uint16_t index, DbuDdfSfrReset* out);
void DbuDdfSetInterruptSection(const std::string& name);
bool DbuDdfGetInterrupt(uint16_t n, std::string* value);
void DbuDdfSetMemorySection(const std::string& name);
bool DbuDdfGetMemory(int n, DbuDdfMemoryLine* out, bool report);
bool DbuDdfGetValue(const std::string& section, const std::string& key, std::string* value);
bool DbuDdfCheckExists();

// A number token as descriptions write it: the whole token in the base,
// hexadecimal with an optional "0x". False when it is not one or exceeds
// limit.
bool DbuDdfParseNumber(const std::string& token, int base, uint64_t limit, uint64_t& out);
