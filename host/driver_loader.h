// Loads a driver library the way a host does: dlopen, then DriverApi_4.
#pragma once

#include <string>

#include "kernel_abi/dk_abi.h"

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // False with Error() set when the library or its entry is missing.
    bool Open(const std::string& path);
    const DkDriverFunctions_1* Table() const { return table_; }
    void* Symbol(const char* name) const;
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    const DkDriverFunctions_1* table_ = nullptr;
    std::string error_;
};
