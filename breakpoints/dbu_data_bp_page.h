// The property page of the Data category: the Code page with its own
// control ids, the sizes of the category's multi-unit option and one more
// control, the access radio (read/write, read, write).
#pragma once

#include <string>

#include "breakpoints/dbu_code_bp_page.h"
#include "breakpoints/dbu_data_breakpoint.h"

namespace Dbu {

class DataBreakpointPage : public CodeBreakpointPageFor<DataBreakpointDescr> {
    DECLARE_DYNCREATE(DataBreakpointPage)
public:
    enum : int {
        kDataLocationEdit = 11521,
        kAccessReadWriteRadio = 11531,
        kAccessReadRadio = 11526,
        kAccessWriteRadio = 11527,
        kDataSizeGroup = 11555,
        kDataSizeValueEdit = 11536,
        kDataActionEdit = 11534,
    };
    // The radio's index: 0 read/write, 1 read, 2 write.
    enum AccessRadio : int { kRadioReadWrite = 0, kRadioRead = 1, kRadioWrite = 2 };

    DataBreakpointPage();

protected:
    std::string ActionText(const UleBreakpointDescr& descr) const override;
    void SetActionText(UleBreakpointDescr& descr, const std::string& text) const override;
    // The Data category's multi-unit option.
    bool SizesAllowed() const override;

    // A new breakpoint starts as read/write, whatever its descriptor says.
    void LoadOwn(const UleBreakpointDescr* edited) override;
    void ExchangeOwn(CDataExchange* dx) override;
    void SaveOwn(UleBreakpointDescr& working) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    static ControlIds DataIds();

    int accessRadio_ = kRadioReadWrite;
};

}  // namespace Dbu
