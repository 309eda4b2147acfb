/*
 * Adds to the code breakpoint page what a data breakpoint needs: its own control ids, its action
 * text and the access mode. LoadOwn turns the descriptor's access into accessRadio_, ExchangeOwn
 * moves that to and from the buttons, and SaveOwn writes it to the working descriptor. The casts
 * down from UleBreakpointDescr are unchecked, so the page must be given data breakpoint
 * descriptors.
 */
#include "breakpoints/dbu_data_bp_page.h"

namespace Dbu {

IMPLEMENT_DYNCREATE(DataBreakpointPage)

CodeBreakpointPage::ControlIds DataBreakpointPage::DataIds() {
    ControlIds ids;
    ids.location = kDataLocationEdit;
    ids.sizeGroup = kDataSizeGroup;
    ids.sizeValue = kDataSizeValueEdit;
    ids.action = kDataActionEdit;
    return ids;
}

DataBreakpointPage::DataBreakpointPage()
    : CodeBreakpointPageFor("IDD_BPU_DATA_BP", DataIds(), "DBU_PAGE_DATA_BREAKPOINT", "IDI_DATA_BP") {}

std::string DataBreakpointPage::ActionText(const UleBreakpointDescr& descr) const {
    return static_cast<const DataBreakpointDescr&>(descr).GetAction().GetText();
}

void DataBreakpointPage::SetActionText(UleBreakpointDescr& descr, const std::string& text) const {
    static_cast<DataBreakpointDescr&>(descr).SetAction(DbuBpActionValue(text));
}

bool DataBreakpointPage::SizesAllowed() const {
    const DataBpCategory* category = DataBpCategory::Current();
    // Without a current category sizes are not allowed.
    return category && category->MultiUnit();
}

void DataBreakpointPage::LoadOwn(const UleBreakpointDescr* edited) {
    // Set first, so a new breakpoint starts with read and write, and an earlier choice does not
    // linger.
    accessRadio_ = kRadioReadWrite;
    if (!edited) return;
    switch (static_cast<const DataBreakpointDescr*>(edited)->GetAccess()) {
        case kDbuAccessRead:
            accessRadio_ = kRadioRead;
            break;
        case kDbuAccessWrite:
            accessRadio_ = kRadioWrite;
            break;
        default:
            break;
    }
}

// DDX_Radio takes the first button of the group and exchanges a zero-based index, so the radio
// values must follow the order of the buttons.
void DataBreakpointPage::ExchangeOwn(CDataExchange* dx) { DDX_Radio(dx, kAccessReadWriteRadio, accessRadio_); }

void DataBreakpointPage::SaveOwn(UleBreakpointDescr& working) {
    auto& data = static_cast<DataBreakpointDescr&>(working);
    // A value that is neither read nor write is saved as read and write.
    data.SetAccess(accessRadio_ == kRadioRead    ? kDbuAccessRead
                   : accessRadio_ == kRadioWrite ? kDbuAccessWrite
                                                 : kDbuAccessReadWrite);
}

BOOL DataBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    // The three access buttons only mark the page as changed; the choice itself is fetched by the
    // data exchange. Other commands go on to the code page.
    if (HIWORD(wParam) == BN_CLICKED &&
        (id == kAccessReadWriteRadio || id == kAccessReadRadio || id == kAccessWriteRadio)) {
        MarkChanged();
        return TRUE;
    }
    return CodeBreakpointPage::OnCommand(wParam, lParam);
}

}  // namespace Dbu
