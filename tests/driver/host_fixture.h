// Host-side fixture: the driver library is loaded with dlopen and reached
// only through DriverApi_4 and its table, as a host reaches it.
#pragma once

#include <gtest/gtest.h>

#include "host/driver_loader.h"
#include "platform/kernel/substitute_kernel.h"

inline DriverLibrary& LoadedDriver() {
    static DriverLibrary* library = [] {
        auto* lib = new DriverLibrary;
        if (!lib->Open(VIREO_DRIVER_PATH)) ADD_FAILURE() << lib->Error();
        return lib;
    }();
    return *library;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel().Reset();
        table_ = LoadedDriver().Table();
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override {
        if (table_) table_->End();
        EXPECT_TRUE(kernel().MissingSlotCalls().empty()) << "an unimplemented kernel slot was called";
    }
    static vkernel::SubstituteKernel& kernel() { return vkernel::SubstituteKernel::Instance(); }
    const DkDriverFunctions_1& T() const { return *table_; }
    void InitOk() { ASSERT_EQ(T().Init(kernel().Table()), 0); }

    const DkDriverFunctions_1* table_ = nullptr;
};
