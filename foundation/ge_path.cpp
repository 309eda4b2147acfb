/*
 * Wraps a path kept as wide text and answers questions about it through Boost. The text is stored
 * as given and normalised each time it is read: GetWideString folds it, BoostPath builds on that,
 * and the queries and file operations start from BoostPath. Append joins the stored texts instead.
 * Exists, IsDirectory and Rename turn file system errors into false, while other operations let
 * Boost's exceptions reach the caller.
 */
#include "foundation/ge_path.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <utility>

#include "foundation/ge_string.h"
#include "platform/win32/win32.h"

namespace fs = boost::filesystem;

namespace {
// The variable's presence counts, not its value, and it is read once, so later changes to the
// environment have no effect.
bool NormalisationOn() {
    static const bool on = std::getenv("TEVRA_INTERNAL__NO_PATH_NORMALIZATION") == nullptr;
    return on;
}

// The file system gets UTF-8 text from us: Boost's own conversion would
// follow the process's locale.
fs::path Narrow(const std::wstring& text) { return fs::path(GeToNarrow(text)); }
}  // namespace

// Each object owns its own string, and every constructor allocates one, so the other methods use
// text_ without a null check.
GePath::GePath() : text_(new std::wstring) {}
GePath::GePath(const GePath& other) : text_(new std::wstring(*other.text_)) {}
GePath::GePath(const std::string& text) : text_(new std::wstring(GeToWide(text))) {}
GePath::GePath(const char* text) : text_(new std::wstring(GeToWide(text ? text : ""))) {}
GePath::GePath(const std::wstring& text) : text_(new std::wstring(text)) {}
GePath::GePath(const wchar_t* text) : text_(new std::wstring(text ? text : L"")) {}
GePath::~GePath() { delete text_; }

// The argument is already a copy, so self-assignment works and a failed copy leaves this path
// unchanged. The old text is freed with the argument.
GePath& GePath::operator=(GePath other) {
    Swap(other);
    return *this;
}

GePath GePath::FromBoost(const fs::path& p) { return GePath(p.string()); }

std::wstring GePath::GetWideString() const {
    if (!NormalisationOn()) return *text_;
    // Folding . and .. is purely textual: the disk is not consulted, so symbolic links are not
    // followed.
    return GeToWide(Narrow(*text_).lexically_normal().string());
}

std::string GePath::GetString() const { return GeToNarrow(GetWideString()); }

fs::path GePath::BoostPath() const { return Narrow(GetWideString()); }

GePath GePath::Leaf() const { return FromBoost(BoostPath().filename()); }
GePath GePath::BranchPath() const { return FromBoost(BoostPath().parent_path()); }
// The leaf splits at its last '.' whatever it is: the file system's own
// stem keeps "." and ".." whole, and a path that ends in a separator would
// take the extension "..ext".
namespace {
// The stem, and the extension with its dot (empty without one).
std::pair<std::string, std::string> SplitLeaf(const fs::path& p) {
    const std::string leaf = p.filename().string();
    // Without a dot rfind gives npos, which min turns into the leaf's length; substr would throw
    // on npos itself. "a.tar.gz" splits into "a.tar" and ".gz", and ".profile" into an empty stem
    // and ".profile".
    const std::string::size_type dot = std::min(leaf.rfind('.'), leaf.size());
    return {leaf.substr(0, dot), leaf.substr(dot)};
}
}  // namespace

GePath GePath::Stem() const { return GePath(SplitLeaf(BoostPath()).first); }

std::string GePath::GetExtension() const { return SplitLeaf(BoostPath()).second; }

std::wstring GePath::GetWideExtension() const { return GeToWide(GetExtension()); }

// The extension must bring its own dot: "out.txt" with ".o" gives "out.o", with "o" it gives
// "outo". An empty one strips the old extension.
GePath GePath::ChangeExtension(const std::string& extension) const {
    const fs::path p = BoostPath();
    return FromBoost(p.parent_path() / (SplitLeaf(p).first + extension));
}

GePath GePath::ChangeExtension(const std::wstring& extension) const { return ChangeExtension(GeToNarrow(extension)); }

GePath& GePath::Append(const GePath& other) {
    fs::path p = Narrow(*text_);
    p /= Narrow(*other.text_);
    *text_ = GeToWide(p.string());
    return *this;
}

GePath GePath::Appended(const GePath& other) const {
    GePath result(*this);
    result.Append(other);
    return result;
}

GePath GePath::SystemComplete() const { return FromBoost(fs::system_complete(BoostPath())); }

// Complete: nothing about it depends on a current directory or drive.
bool GePath::IsComplete() const { return BoostPath().is_absolute(); }

// Orders by the normalised forms, so two spellings of one path rank as equal while normalisation
// is on.
bool GePath::operator<(const GePath& other) const { return BoostPath().compare(other.BoostPath()) < 0; }

bool GePath::Exists() const {
    try {
        return fs::exists(BoostPath());
    } catch (const std::exception&) {
        return false;
    }
}

bool GePath::IsDirectory() const {
    boost::system::error_code ec;
    // Exists goes first and turns exceptions into false; the error code does the same for the
    // second query.
    return Exists() && fs::is_directory(BoostPath(), ec);
}

// A missing file throws here and in LastWriteTime, so callers check first or catch. Remove returns
// false for one.
uint64_t GePath::FileSize() const { return static_cast<uint64_t>(fs::file_size(BoostPath())); }
int64_t GePath::LastWriteTime() const { return static_cast<int64_t>(fs::last_write_time(BoostPath())); }
bool GePath::Remove() const { return fs::remove(BoostPath()); }

bool GePath::Rename(const GePath& target) const {
    try {
        // An existing target is refused up front, because fs::rename may replace it.
        if (target.Exists() || !Exists()) return false;
        fs::rename(BoostPath(), target.BoostPath());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<std::ofstream> GePath::OpenOutput(std::ios::openmode mode) const {
    // A failed open does not give null: the stream comes back with its fail bit set, so test the
    // stream, not the pointer. OpenInput behaves alike.
    return std::make_unique<std::ofstream>(BoostPath().string(), mode | std::ios::out);
}

std::unique_ptr<std::ifstream> GePath::OpenInput(std::ios::openmode mode) const {
    return std::make_unique<std::ifstream>(BoostPath().string(), mode | std::ios::in);
}

GePath::Elements GePath::GetElements() const {
    // Path iterators point into their path: both handles keep it alive.
    struct Walk {
        fs::path path;
        fs::path::iterator begin, end;
    };
    auto walk = std::make_shared<Walk>();
    walk->path = BoostPath();
    // Taken only once the path has its final value and place, since assigning or moving it
    // afterwards would invalidate them.
    walk->begin = walk->path.begin();
    walk->end = walk->path.end();
    return Elements{ElementHandle(walk, &walk->begin), ElementHandle(walk, &walk->end)};
}

// Throws if the directory cannot be opened.
GePath::DirectoryHandle GePath::DirectoryBegin() const { return std::make_shared<fs::directory_iterator>(BoostPath()); }

// A default-constructed iterator is the end of every directory walk, so no path is needed.
GePath::DirectoryHandle GePath::DirectoryEnd() { return std::make_shared<fs::directory_iterator>(); }

GePath GePath::Executable(const std::string& text) { return Executable(GeToWide(text)); }

// The argument is ignored: the name comes from the running process's own module, and failure gives
// an empty path.
GePath GePath::Executable(const std::wstring&) {
    const DWORD kSize = 2000;
    char name[kSize] = {};
    const DWORD length = GetModuleFileNameA(nullptr, name, kSize);
    // A full buffer may hold a name cut short.
    if (length == 0 || length >= kSize) return GePath();
    return GePath(std::string(name, length));
}

// Picks the output name by case. With input "src/main.c" and ".o", an empty output gives "main.o",
// an existing directory "build" gives main.o inside it, "out" gives "out.o", and "out.bin" stays.
GePath GePath::MakeOutputPath(const GePath& output, const GePath& input, const std::wstring& extension) {
    const GePath result = input.Leaf().ChangeExtension(extension);
    if (output.IsEmpty()) return result;
    // Must precede the extension test, which would turn "-" into "-.o".
    if (output == GePath("-")) return GePath("-");
    // Tested before the extension, so an existing directory named "out" receives the file instead
    // of becoming "out.o".
    if (output.IsDirectory()) return output / result;
    if (output.GetExtension().empty()) return output.ChangeExtension(extension);
    return output;
}

GePath GePath::MakeOutputPath(const std::string& output, const std::string& input, const std::string& extension) {
    return MakeOutputPath(GePath(output), GePath(input), GeToWide(extension));
}

std::ostream& operator<<(std::ostream& out, const GePath& path) { return out << path.GetString(); }
