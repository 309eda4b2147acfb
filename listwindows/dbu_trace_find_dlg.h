// The "Find in Trace" dialog: a text with its history and options, and an
// address range; it starts from what the last one was left with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listwindows/dbu_trace_find.h"
#include "platform/mfc/mfc.h"

class DbuTraceGenericFindDlg : public CDialog {
public:
    enum : int {
        IDD = 5128,
        kTextCheck = 11593,
        kTextCombo = 11592,
        kMatchCase = 11595,
        kWholeWord = 11596,
        kOneColumn = 11607,
        kColumnCombo = 11599,
        kRangeCheck = 11594,
        kRangeFrom = 11597,
        kRangeTo = 11598,
    };
    // The refusal of a range field that is not a 32-bit hexadecimal number.
    static constexpr int kRangeRefused = 25719;

    explicit DbuTraceGenericFindDlg(const std::vector<std::string>& columnTitles, CWnd* parent = nullptr);

    // After IDOK: what to search for.
    DbuTraceFindOptions Options() const;
    int ColumnResult() const { return columnResult_; }

    // A range field's text as a hexadecimal number ("0x" and blanks
    // around allowed); false for anything else or more than 64 bits.
    static bool ParseHex(const std::string& text, uint64_t& out);
    // The same as a 32-bit address; false for anything wider.
    static bool ParseAddress(const std::string& text, uint32_t& out);
    static std::string FormatAddress(uint64_t value);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateControls();
    void ExchangeAddress(CDataExchange* dx, int controlId, uint64_t& value);

    std::vector<std::string> titles_;
    CComboBox textCombo_;
    CComboBox columnCombo_;
    std::string text_;
    int useText_ = 1, matchCase_ = 0, wholeWord_ = 0, oneColumn_ = 0, useRange_ = 0;
    uint64_t from_ = 0, to_ = 0;
    int columnResult_ = -1;
};

// The Find command of a trace window: nothing while the provider blocks
// finding; else the dialog with the window's column titles and, on Find,
// the search. False when no search ran.
bool DbuRunTraceFindCommand(DbuTraceDataProvider* provider, const std::vector<std::string>& columnTitles,
                            DbuTraceFindRows& rows, DbuFindTrace trace);
