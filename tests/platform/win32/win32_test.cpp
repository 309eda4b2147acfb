// The substitute's error texts and module calls behave as the Win32 calls of
// the same names.
#include "platform/win32/win32.h"

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Exercises the error-text and module calls from the caller's side, with the running program, the
// library behind those calls and a small probe library as subjects. The error tests provoke a
// failure, read the last error and turn that code into text through SystemText. The module tests
// turn names and addresses into handles, then use FileOf and Loaded to see which file a handle
// stands for and whether it is still loaded. The last error is state that the calls share, so a
// check of it has to come before another call that could replace it.
const DWORD kSystemText = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// FormatMessageA with a buffer of its own; false when it fails.
bool SystemText(DWORD code, std::string& out) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
    // hence the cast of &text; the call stores its own allocation there.
    char* text = nullptr;
    const DWORD n = FormatMessageA(kSystemText, nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (n == 0) return false;
    // The count leaves out the terminating zero. The text is copied before LocalFree releases the
    // buffer, and LocalFree answers null when it succeeds.
    out.assign(text, n);
    EXPECT_EQ(LocalFree(text), nullptr);
    return true;
}

// readlink writes no terminating zero, so the string is built from the returned count; a failure
// gives an empty string.
std::string ProgramFile() {
    std::vector<char> link(4096);
    const ssize_t n = readlink("/proc/self/exe", link.data(), link.size());
    return n > 0 ? std::string(link.data(), static_cast<size_t>(n)) : std::string();
}

// A result equal to the buffer size means the name was cut short, so it counts as a failure just
// as 0 does. A null module asks for the program's own file.
std::string FileOf(HMODULE module) {
    char path[4096];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n == 0 || n == sizeof path ? std::string() : std::string(path, n);
}

// The unchanged-refcount flag matters: a plain query would add a reference and itself keep the
// library loaded, which would spoil the unload checks.
bool Loaded(const char* path) {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &module) != 0;
}

TEST(Win32Errors, ALoaderFailureReadsAsTheLoaderPutItWithTheSystemsLineBreak) {
    ASSERT_EQ(LoadLibraryA("/nonexistent/libnothing.so"), nullptr);
    const DWORD code = GetLastError();
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    std::string text;
    ASSERT_TRUE(SystemText(code, text));
    EXPECT_NE(text.find("/nonexistent/libnothing.so"), std::string::npos) << text;
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The first line break found is the closing one, so none stands earlier in the text.
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2) << "one line";

    // Without the allocate flag the size counts: 8 characters cannot hold a text that includes the
    // 26-character path.
    char small[8];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, small, sizeof small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The extra character is for the terminating zero, which the returned count leaves out. The
    // failure above has replaced the last error, yet the same code still gives the loader's text.
    std::vector<char> room(text.size() + 1);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, room.data(), static_cast<DWORD>(room.size()),
                             nullptr),
              text.size());
    EXPECT_EQ(std::string(room.data()), text);
}

TEST(Win32Errors, OtherCodesHaveTheSystemsTextsAndUnknownOnesNone) {
    std::string text;
    ASSERT_TRUE(SystemText(ERROR_PROC_NOT_FOUND, text));
    EXPECT_EQ(text, "The specified procedure could not be found.\r\n");
    ASSERT_TRUE(SystemText(ERROR_SUCCESS, text));
    EXPECT_EQ(text, "The operation completed successfully.\r\n");

    EXPECT_FALSE(SystemText(0xDEAD, text));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    char* none = nullptr;
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_PROC_NOT_FOUND, 0,
                             reinterpret_cast<LPSTR>(&none), 0, nullptr),
              0u)
        << "only system texts are kept";
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Win32Errors, TheLastErrorBelongsToItsThread) {
    ASSERT_EQ(LoadLibraryA("/nonexistent/libmine.so"), nullptr);
    // Starts as 1 so that ERROR_SUCCESS, which is 0, proves the thread wrote it.
    DWORD otherCode = 1;
    std::string otherText;
    std::thread other([&] {
        otherCode = GetLastError();
        SystemText(ERROR_MOD_NOT_FOUND, otherText);
    });
    // Both captured variables may be read only after the join.
    other.join();
    EXPECT_EQ(otherCode, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(otherText, "The specified module could not be found.\r\n") << "no loader failure on that thread";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    SetLastError(ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Win32Modules, AnAddressNamesItsModuleAndItsFile) {
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    ASSERT_TRUE(GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&GetLastError), &module));
    const std::string file = FileOf(module);
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "libwin32sub.so") << file;
    HMODULE again = LoadLibraryA(file.c_str());
    EXPECT_EQ(again, module) << "the handle is the one LoadLibraryA gives";
    FreeLibrary(again);

    // Static storage puts the anchor inside the program's image; a local on the stack would belong
    // to no module.
    static const int anchor = 0;
    HMODULE program = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&anchor), &program));
    EXPECT_EQ(FileOf(program), ProgramFile());
    HMODULE byName = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(0, nullptr, &byName));
    EXPECT_EQ(FileOf(byName), ProgramFile());
    EXPECT_EQ(FileOf(nullptr), ProgramFile());

    // Starts as a non-null value, so the null check below shows that the failing call cleared it.
    HMODULE none = &none;
    EXPECT_FALSE(GetModuleHandleExA(flags, nullptr, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Win32Modules, AFileNameThatDoesNotFitIsCutShort) {
    HMODULE module = nullptr;
    ASSERT_TRUE(
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&GetLastError), &module));
    const std::string file = FileOf(module);
    // Four bytes hold three characters and the terminating zero, yet the call returns 4, not 3, to
    // mark the cut.
    char path[4];
    EXPECT_EQ(GetModuleFileNameA(module, path, sizeof path), static_cast<DWORD>(sizeof path));
    EXPECT_EQ(std::string(path), file.substr(0, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetModuleFileNameA(module, path, 0), 0u);
}

TEST(Win32Modules, AHandleByAddressHoldsAReferenceUnlessToldNotTo) {
    HMODULE loaded = LoadLibraryA(PROBE_LIBRARY);
    ASSERT_NE(loaded, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(loaded, "ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // The load and this call hold one reference each: the first FreeLibrary takes the count from 2
    // to 1, the second to 0.
    HMODULE held = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(answer), &held));
    EXPECT_EQ(held, loaded);
    EXPECT_EQ(FileOf(held), PROBE_LIBRARY);
    EXPECT_EQ(FreeLibrary(loaded), 1);
    EXPECT_TRUE(Loaded(PROBE_LIBRARY)) << "the handle by address keeps it";
    EXPECT_EQ(FreeLibrary(held), 1);
    EXPECT_FALSE(Loaded(PROBE_LIBRARY));

    // The unload made the old handle and function pointer stale, so both are fetched again.
    loaded = LoadLibraryA(PROBE_LIBRARY);
    ASSERT_NE(loaded, nullptr);
    answer = reinterpret_cast<int (*)()>(GetProcAddress(loaded, "ProbeAnswer"));
    HMODULE borrowed = nullptr;
    ASSERT_TRUE(
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(answer), &borrowed));
    EXPECT_EQ(borrowed, loaded);
    EXPECT_EQ(FreeLibrary(loaded), 1);
    EXPECT_FALSE(Loaded(PROBE_LIBRARY)) << "a borrowed handle holds nothing";
}

}  // namespace
