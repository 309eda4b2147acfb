// The substitute kernel's debug file: an SDCC program, the Intel HEX image
// (NAME.ihx) with the SDCC debug records (NAME.cdb) beside it, plus an
// optional run-time model file of our own (NAME.rtm) for the attributes and
// linker symbols SDCC does not emit:
//
//   # comment
//   [attributes]
//   __core = plain
//   [symbols]
//   ?DPS = SFR:0x86           an assembler variable in a zone
//   __program_start = CODE:0  an assembler label (CODE zone)
//   _NR_OF_VIRTUAL_REGISTERS = 8   an assembler constant
//
// Symbols, types and the line table come from the .cdb. A malformed debug
// record is skipped and reported; the rest still loads. The image is all or
// nothing: a damaged .ihx (a bad checksum, a record cut short or malformed,
// an unknown record type, no end record) loads no code at all, since a
// program with holes in its code must not run.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vkernel {

struct KType;

struct KMember {
    std::string name;
    int offset = 0;
    const KType* type = nullptr;
};

// A type of the debugged program. Kinds are those of DkTypeKind (1..14).
struct KType {
    int kind = 0;
    std::string name;       // C spelling: "unsigned char", "int *", "struct s"
    std::string qualified;  // with the 8051 memory classes: "char __xdata *"
    int size = 0;           // bytes
    bool isSigned = false;
    int scalarClass = 23;        // see kernel_types.cpp; 23 = not a scalar
    const KType* target = nullptr;  // pointer target, array element, function result
    int count = 0;                  // array elements
    char pointerSpace = 0;          // 'G' generic, 'C' code, 'X' xdata, 'D' data, 'I' idata, 'P' pdata
    int bitOffset = -1, bitWidth = 0;  // bit-fields
    std::string tag;                   // struct and union tags
    std::vector<KMember> members;
};

struct KSymbol {
    int kind = 0;  // DkSymbolKind
    std::string name;
    std::string qualified;
    std::string module;
    std::string function;  // the function of a local, as its qualified name
    char scope = 'G';      // 'G' global, 'F' file static, 'L' local
    std::string level = "0";
    int block = 0;
    const KType* type = nullptr;
    char space = 'Z';  // the debug file's address-space letter
    bool onStack = false;
    int stackOffset = 0;
    std::vector<int> registers;  // r0..r7 numbers, lowest byte first
    int registerBank = 0;
    bool interrupt = false;
    int interruptNumber = 0;
    bool hasLocation = false;
    int zone = 0;
    uint64_t address = 0;
    int bit = -1;  // bit number within the byte at address (sbit, bit)
    bool hasEnd = false;
    uint64_t end = 0;  // last address of a function
    bool generated = false;
    bool hasValue = false;  // assembler constants
    int64_t value = 0;
    int line = 0;
    std::string file;  // of a function's line

    // Bytes the symbol occupies (0 when it has no storage).
    int StorageSize() const;
};

struct KLine {
    std::string file;
    int line = 0;
    std::string level;
    int block = 0;
    uint64_t address = 0;
    bool assembler = false;
};

struct KImageChunk {
    uint32_t address = 0;
    std::vector<uint8_t> data;  // never empty
    int line = 0;               // of its record in the .ihx
};

struct LoadReport {
    std::string cdbPath, hexPath, modelPath;
    int records = 0;                    // debug records taken
    std::vector<std::string> problems;  // "FILE:LINE: what was wrong"
    // Those of the problems that left the program without its code: the
    // first damage of the .ihx, or that it cannot be read.
    std::vector<std::string> imageProblems;
    bool ok() const { return problems.empty(); }
};

class DebugFile {
public:
    DebugFile();
    void Clear();

    // Loads NAME.ihx, NAME.cdb and NAME.rtm from the path of any of them;
    // what is missing or bad is reported, what is good is kept. Replaces
    // what was loaded before.
    LoadReport Load(const std::string& path);
    // The readers behind Load; each adds to what is loaded.
    void ReadCdb(const std::string& text, const std::string& name, LoadReport& report);
    void ReadHex(const std::string& text, const std::string& name, LoadReport& report);
    void ReadModel(const std::string& text, const std::string& name, LoadReport& report);

    bool Loaded() const { return loaded_; }
    const std::string& Path() const { return path_; }

    // --- run-time model attributes (slot 37); a missing one reads as null.
    void SetAttribute(const std::string& name, const std::string& value) { attributes_[name] = value; }
    const std::string* Attribute(const std::string& name) const;

    // --- symbols; pointers stay valid until the next Clear or Load.
    const std::vector<KSymbol*>& Symbols() const { return order_; }
    KSymbol* AddSymbol(const KSymbol& symbol);
    // An extra linker symbol: a label in CODE, a variable in another zone,
    // or (zone < 0) a constant.
    KSymbol* AddExtraSymbol(const std::string& name, int zone, uint64_t value);
    bool IsSymbol(const void* handle) const;
    const KSymbol* FunctionAt(uint64_t address) const;

    // --- types
    const KType* Builtin(const std::string& name) const;  // "int", "unsigned char", ...
    const KType* PointerTo(const KType* target, char space = 'G');
    const KType* ArrayOf(const KType* element, int count);
    // "unsigned int", "char *", "struct tag"; null when unknown.
    const KType* ParseTypeName(const std::string& text);
    bool IsType(const void* handle) const;

    // --- line table and image. C line records give file, line, scope level
    // and block, never a column; code addresses are CODE-zone addresses
    // (banked code: bank in bits 16 and up).
    const std::vector<KLine>& Lines() const { return lines_; }
    // C line records starting exactly at the address.
    std::vector<const KLine*> LinesAt(uint64_t address) const;
    // The C line whose code starts at the address; of several records
    // there, the one whose code follows (the others have none of their own).
    const KLine* LineStartingAt(uint64_t address) const;
    // The C line whose code holds the address: that of the nearest start at
    // or below it within the same function; null outside every function.
    const KLine* LineAt(uint64_t address) const;
    // The code of a C line record: from its address up to the next record
    // above it, never past the end of its function.
    bool LineRange(const KLine& line, uint64_t& first, uint64_t& last) const;
    // Start addresses of a source line; the file matches by its name as
    // recorded or as the last part of a longer path.
    std::vector<uint64_t> AddressesOf(const std::string& file, int line) const;
    const std::vector<KImageChunk>& Image() const { return image_; }

private:
    const KType* Intern(KType type);
    KType* NewType(KType type);
    const KType* BaseType(std::string_view code, bool isSigned, int size, std::string& problem);
    const KType* ParseChain(std::string_view chain, std::string& problem);
    bool ParseSymbolRecord(std::string_view body, bool function, const std::string& module, KSymbol& out,
                           std::string& problem);
    bool ParseStructRecord(std::string_view body, std::string& problem);
    bool ParseLinkRecord(std::string_view body, std::string& problem);
    KSymbol* Merge(const KSymbol& symbol, bool definition);
    void FinishSymbols();
    KSymbol* FindByKey(char scope, const std::string& owner, const std::string& name, const std::string& level,
                       int block);

    bool loaded_ = false;
    std::string path_;
    std::map<std::string, std::string> attributes_;
    std::deque<KSymbol> symbols_;
    std::vector<KSymbol*> order_;
    // Symbols by name, in record order: merging and link records look a
    // name up instead of walking every symbol.
    std::unordered_map<std::string, std::vector<KSymbol*>> byName_;
    // Locals by function and name: every function may have its "i".
    std::unordered_map<std::string, std::vector<KSymbol*>> byLocal_;
    static std::string LocalKey(const std::string& function, const std::string& name) { return function + '\n' + name; }
    // Handles the kernel's callers hand back, checked without a walk.
    std::unordered_set<const void*> symbolHandles_, typeHandles_;
    std::deque<KType> types_;
    std::map<std::string, const KType*> builtins_;
    std::map<std::string, KType*> structs_;  // by tag
    std::vector<KLine> lines_;
    std::vector<KImageChunk> image_;

    // Address lookups by binary search, built once after the records change.
    void Index() const;
    mutable bool indexed_ = false;
    mutable std::vector<const KSymbol*> functions_;  // by address, earlier records first on ties
    mutable std::vector<uint64_t> reach_;            // highest last address of functions_[0..i]
    mutable std::vector<const KLine*> codeLines_;    // C lines by address, in record order on ties
    mutable std::vector<const KLine*> owners_;       // of each of codeLines_, the line whose code starts there
    // The C lines of one function, by file and line.
    struct FunctionLines {
        const KSymbol* function = nullptr;
        std::vector<std::pair<std::string, int>> lines;
    };
    const KSymbol* FunctionHolding(uint64_t address) const;  // FunctionAt, on the index as it is
    const KLine* GroupOwner(size_t first, size_t last, FunctionLines& lines) const;
    std::string module_;  // the module of the record being read
};

// The program the substitute kernel has loaded; emptied by a kernel reset.
DebugFile& Program();
// Loads a program, writing each problem of its debug records to the
// kernel's log as a warning. A damaged image is the caller's to refuse.
LoadReport LoadProgram(const std::string& path);

}  // namespace vkernel
