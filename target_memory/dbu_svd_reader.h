// The register-description reader: a CMSIS-SVD file (device, peripherals,
// registers, fields) read into a model with derivedFrom and dim arrays
// resolved, answered as a flat list of registers and fields with their full
// names, addresses, sizes, reset values and masks, and a list of interrupts.
// The file is the device description reader's include path.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/xml/pelmark.h"

class DbuSvdDevice;
class DbuSvdPeripheral;
class DbuSvdRegister;

struct DbuSvdInterrupt {
    std::string name;
    uint32_t value = 0;
};

// A text that copies share: array elements and the registers a derived
// peripheral inherits keep their template's texts, not copies of them, so
// that a file's model grows with the file and not with the square of it.
// Never null; read as a std::string.
class DbuSvdText {
public:
    DbuSvdText() : text_(Empty()) {}
    DbuSvdText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    bool empty() const { return text_->empty(); }
    size_t size() const { return text_->size(); }

private:
    static const std::shared_ptr<const std::string>& Empty();
    std::shared_ptr<const std::string> text_;
};

class DbuSvdField {
public:
    std::string derivedFrom;
    DbuSvdField* base = nullptr;
    std::string name;
    bool maskGiven = false;
    uint32_t mask = 0xFFFFFFFF;
};

// A register's fields; every copy of the register shares them, so a field
// does not name its register (the flat list pairs them).
using DbuSvdFields = std::list<DbuSvdField>;

class DbuSvdRegister {
public:
    DbuSvdText derivedFrom;
    DbuSvdRegister* base = nullptr;
    DbuSvdPeripheral* peripheral = nullptr;
    bool dimGiven = false;
    uint32_t dim = 0;
    uint32_t dimIncrement = 0;
    DbuSvdText dimIndex;
    DbuSvdText name;
    DbuSvdText displayName;
    uint32_t addressOffset = 0;
    bool sizeGiven = false;
    uint32_t size = 0;
    bool resetValueGiven = false;
    uint32_t resetValue = 0;
    std::shared_ptr<DbuSvdFields> fields = std::make_shared<DbuSvdFields>();
};

class DbuSvdPeripheral {
public:
    enum Flags : uint32_t {
        kSizeGiven = 1,
        kResetValueGiven = 2,
        kPrependToNameGiven = 4,
        kAppendToNameGiven = 8,
    };
    uint32_t flags = 0;
    std::string derivedFrom;
    DbuSvdPeripheral* base = nullptr;
    DbuSvdDevice* device = nullptr;
    std::string name;
    std::string prependToName;
    std::string appendToName;
    uint32_t baseAddress = 0;
    uint32_t size = 0;
    uint32_t resetValue = 0;
    bool hasDuplicateRegisterNames = false;
    std::list<DbuSvdInterrupt> interrupts;
    std::list<DbuSvdRegister> registers;
};

class DbuSvdDevice {
public:
    std::string name;
    bool sizeGiven = false;
    uint32_t size = 0;
    // Never 0: a file without it (or with 0) means bytes.
    uint32_t addressUnitBits = 8;
    bool resetValueGiven = false;
    uint32_t resetValue = 0;
    std::list<DbuSvdPeripheral> peripherals;
};

// One register or field of the flat list.
struct DbuSvdItem {
    std::string peripheralName;
    std::string fullName;
    std::string displayName;
    uint32_t address = 0;
    uint32_t size = 0;  // in address units
    bool resetValueGiven = false;
    uint32_t resetValue = 0;
    bool maskGiven = false;
    uint32_t mask = 0xFFFFFFFF;
};

class DbuSvdReader {
public:
    // An array of more elements than a 64 KB address space has bytes is
    // left out; so is a dimIndex range that cannot be read or runs
    // backwards.
    static constexpr uint32_t kMaxDimElements = 0x10000;
    // A file whose registers and fields (with array elements and inherited
    // copies) pass this many is refused rather than grown without bound.
    // Arrays are counted before they are expanded.
    static constexpr uint32_t kMaxItems = 0x40000;
    // Nor may the names the reader makes (each array element's name and
    // display name with the index in place of "%s", and the new names of
    // registers renamed for a duplicate) pass this many bytes: a long
    // template name times a long list would.
    static constexpr uint64_t kMaxArrayNameBytes = uint64_t{64} << 20;

    static DbuSvdReader& Instance();

    DbuSvdReader();
    ~DbuSvdReader();
    DbuSvdReader(const DbuSvdReader&) = delete;
    DbuSvdReader& operator=(const DbuSvdReader&) = delete;

    void SetFileName(const std::string& name);
    bool IsEnabled() const;
    std::string GetLoadedFile() const;
    // The device description's include path names neither a ".ddf" nor a
    // ".sfr" file.
    bool IsSvdFile() const;

    // Reads the include path of the device description reader unless it is
    // the file loaded last. False, with an empty model and a warning in the
    // debug log naming the file and why, when the file cannot be read, is
    // not well-formed XML (the parser's line and column) or describes
    // registers that cannot be resolved (derivedFrom cycles, too many items
    // or array names); a root other than "device" loads an empty model.
    bool Load();

    uint32_t GetItemCount(bool withFields) const;
    // Registers first, then (when asked) fields; false at or beyond the count.
    bool GetItem(uint32_t index, DbuSvdItem& item, bool withFields) const;
    uint32_t GetInterruptCount() const;
    // "<name> 0x<value>", the value in two or more upper-case hex digits;
    // empty at or beyond the count.
    std::string GetInterruptText(uint32_t index) const;

    const DbuSvdDevice& Device() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The number in the text of node's child element: "#" and binary digits,
// "0x" (any case) and hex digits, or decimal digits, after blanks and tabs
// are trimmed. Digits are read up to the first that does not belong; a value
// beyond 32 bits reads as 0xFFFFFFFF. False when the element is missing or
// its text is empty.
bool DbuSvdReadNumber(const PxXmlNode& node, const std::string& element, uint32_t& out);
