// A path value: wide text, read back normalised unless the environment
// variable TEVRA_INTERNAL__NO_PATH_NORMALIZATION is set (looked at once).
// Narrow text is UTF-8; what cannot be converted reads as '?'.
#pragma once

#include <cstdint>
#include <fstream>
#include <ios>
#include <iosfwd>
#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

class GePath {
public:
    GePath();
    GePath(const GePath& other);
    GePath(const std::string& text);
    GePath(const char* text);
    GePath(const std::wstring& text);
    GePath(const wchar_t* text);
    GePath& operator=(GePath other);
    ~GePath();

    void Swap(GePath& other) noexcept { std::swap(text_, other.text_); }

    std::wstring GetWideString() const;
    std::string GetString() const;

    // The last element; "." when the path ends in a separator after a name.
    GePath Leaf() const;
    // Without its last element.
    GePath BranchPath() const;
    // The leaf up to its last '.'.
    GePath Stem() const;
    // The leaf from its last '.' on, dot included; empty without one.
    std::string GetExtension() const;
    std::wstring GetWideExtension() const;
    // Parent / (stem + extension).
    GePath ChangeExtension(const std::string& extension) const;
    GePath ChangeExtension(const std::wstring& extension) const;

    GePath& Append(const GePath& other);
    GePath Appended(const GePath& other) const;
    GePath& operator/=(const GePath& other) { return Append(other); }
    friend GePath operator/(const GePath& a, const GePath& b) { return a.Appended(b); }

    GePath SystemComplete() const;
    bool IsComplete() const;
    bool IsEmpty() const { return text_->empty(); }

    // Element by element.
    bool operator<(const GePath& other) const;
    bool operator==(const GePath& other) const { return !(*this < other) && !(other < *this); }
    bool operator!=(const GePath& other) const { return !(*this == other); }

    // Failures answer false.
    bool Exists() const;
    bool IsDirectory() const;
    // These let the file system's exceptions through.
    uint64_t FileSize() const;
    int64_t LastWriteTime() const;
    bool Remove() const;
    // False when the target exists or this path does not, or on failure.
    bool Rename(const GePath& target) const;

    // Narrow file streams on the path, owned by the caller.
    std::unique_ptr<std::ofstream> OpenOutput(std::ios::openmode mode = std::ios::out) const;
    std::unique_ptr<std::ifstream> OpenInput(std::ios::openmode mode = std::ios::in) const;

    // The elements: begin and end share the path they walk.
    using ElementHandle = std::shared_ptr<boost::filesystem::path::iterator>;
    struct Elements {
        ElementHandle begin, end;
    };
    Elements GetElements() const;
    // The directory's entries; the end handle is the end of any listing.
    using DirectoryHandle = std::shared_ptr<boost::filesystem::directory_iterator>;
    DirectoryHandle DirectoryBegin() const;
    static DirectoryHandle DirectoryEnd();

    // The running program; empty when it cannot be found. The text is not
    // used.
    static GePath Executable(const std::wstring& text);
    static GePath Executable(const std::string& text);

    // The name of an output file derived from an output option: the input's
    // leaf with the extension when output is empty, "-" for "-", inside
    // output when it is a directory, else output (given the extension when
    // it has none).
    static GePath MakeOutputPath(const GePath& output, const GePath& input, const std::wstring& extension);
    static GePath MakeOutputPath(const std::string& output, const std::string& input, const std::string& extension);

    // What the file system sees (normalised as GetWideString is).
    boost::filesystem::path BoostPath() const;

private:
    static GePath FromBoost(const boost::filesystem::path& p);
    std::wstring* text_;
};

std::ostream& operator<<(std::ostream& out, const GePath& path);
