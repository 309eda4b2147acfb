/*
 * Lets the user set up a search in a trace window and hands the settings to the search. The
 * dialog's fields are loaded from a shared memory, moved to and from the controls by the data
 * exchange, and written back on a confirmed Find, so the next dialog starts from them. Control
 * notifications lead to one routine that enables the fields and the Find button together. The
 * command at the end shows the dialog modally and starts the search only after IDOK.
 */
#include "listwindows/dbu_trace_find_dlg.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "foundation/string_resources.h"

DbuTraceGenericFindDlg::DbuTraceGenericFindDlg(const std::vector<std::string>& columnTitles, CWnd* parent)
    : CDialog(static_cast<UINT>(IDD), parent), titles_(columnTitles) {
    // No control exists yet, so only fields are filled here. The remembered column is a title and
    // has to wait for OnInitDialog, where the combo is filled.
    const DbuTraceFindMemory& memory = DbuTraceFindDialogMemory();
    text_ = memory.text;
    useText_ = memory.useText ? 1 : 0;
    matchCase_ = memory.matchCase ? 1 : 0;
    wholeWord_ = memory.wholeWord ? 1 : 0;
    oneColumn_ = memory.oneColumn ? 1 : 0;
    useRange_ = memory.useRange ? 1 : 0;
    from_ = memory.rangeFrom;
    to_ = memory.rangeTo;
}

// Writes out only on success, so a refused text leaves the caller's value as it was.
bool DbuTraceGenericFindDlg::ParseHex(const std::string& text, uint64_t& out) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    // The prefix is dropped only when something follows it: "0x1F" leaves "1F", while a bare "0x"
    // keeps its x and is refused by the loop.
    if (end - begin > 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X')) begin += 2;
    if (begin == end) return false;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        // The top four bits must be free before the value is shifted by a digit. Sixteen digits
        // fit; a seventeenth is refused unless the first was a zero.
        if (value >> 60) return false;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    out = value;
    return true;
}

bool DbuTraceGenericFindDlg::ParseAddress(const std::string& text, uint32_t& out) {
    uint64_t value = 0;
    // Trace addresses are 32 bits: a wider value would be cut, not searched.
    if (!ParseHex(text, value) || value > 0xFFFFFFFFu) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Gives lower-case digits without a prefix, which ParseHex reads back: 0x40A0 becomes "40a0". At
// most 16 digits and the terminator go into the buffer.
std::string DbuTraceGenericFindDlg::FormatAddress(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

void DbuTraceGenericFindDlg::ExchangeAddress(CDataExchange* dx, int controlId, uint64_t& value) {
    CWnd* field = GetDlgItem(controlId);
    if (!dx->m_bSaveAndValidate) {
        field->SetWindowText(FormatAddress(value));
        return;
    }
    // A range that is not searched keeps what it was.
    if (!useRange_) return;
    uint32_t parsed = 0;
    if (!ParseAddress(field->GetWindowText(), parsed)) {
        AfxMessageBox(LoadStr(kRangeRefused), MB_ICONEXCLAMATION);
        // PrepareEditCtrl names the field that gets the focus back. It must come before Fail,
        // which throws and so leaves both this method and DoDataExchange with the value unchanged.
        dx->PrepareEditCtrl(controlId);
        dx->Fail();
    }
    value = parsed;
}

void DbuTraceGenericFindDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kTextCombo, textCombo_);
    DDX_Control(dx, kColumnCombo, columnCombo_);
    DDX_Check(dx, kTextCheck, useText_);
    DDX_Check(dx, kMatchCase, matchCase_);
    DDX_Check(dx, kWholeWord, wholeWord_);
    DDX_Check(dx, kOneColumn, oneColumn_);
    // Must be exchanged before the two addresses: when saving, ExchangeAddress looks at useRange_
    // to decide whether to read them.
    DDX_Check(dx, kRangeCheck, useRange_);
    DDX_Text(dx, kTextCombo, text_);
    ExchangeAddress(dx, kRangeFrom, from_);
    ExchangeAddress(dx, kRangeTo, to_);
}

BOOL DbuTraceGenericFindDlg::OnInitDialog() {
    // The base call runs the first data exchange, which attaches the two combos; they can't be
    // filled before it.
    CDialog::OnInitDialog();
    const DbuTraceFindMemory& memory = DbuTraceFindDialogMemory();
    columnCombo_.ResetContent();
    // Falls back to the first column when the remembered title is not among this window's. With
    // titles A, B, C and C remembered the result is 2; without titles it is -1, no selection.
    int chosen = titles_.empty() ? -1 : 0;
    for (size_t i = 0; i < titles_.size(); ++i) {
        columnCombo_.AddString(titles_[i]);
        if (chosen == 0 && titles_[i] == memory.columnTitle) chosen = static_cast<int>(i);
    }
    columnCombo_.SetCurSel(chosen);
    for (const std::string& text : memory.history) textCombo_.AddString(text);
    // Needs the check boxes already set by the exchange, and comes before the focus because a
    // disabled field can't take it.
    UpdateControls();
    if (useText_)
        textCombo_.SetFocus();
    else if (useRange_)
        GetDlgItem(kRangeFrom)->SetFocus();
    // FALSE keeps the framework from giving the focus to the first control.
    return FALSE;
}

// Reads the controls and not the fields, which lag behind the user's input until UpdateData runs.
void DbuTraceGenericFindDlg::UpdateControls() {
    const bool text = IsDlgButtonChecked(kTextCheck) != 0;
    const bool oneColumn = IsDlgButtonChecked(kOneColumn) != 0;
    const bool range = IsDlgButtonChecked(kRangeCheck) != 0;
    GetDlgItem(kTextCombo)->EnableWindow(text);
    GetDlgItem(kMatchCase)->EnableWindow(text);
    GetDlgItem(kWholeWord)->EnableWindow(text);
    GetDlgItem(kOneColumn)->EnableWindow(text);
    GetDlgItem(kColumnCombo)->EnableWindow(text && oneColumn);
    GetDlgItem(kRangeFrom)->EnableWindow(range);
    GetDlgItem(kRangeTo)->EnableWindow(range);
    // A bound too wide still lets Find say why it is refused.
    uint64_t from = 0, to = 0;
    const bool rangeReady = range && ParseHex(GetDlgItem(kRangeFrom)->GetWindowText(), from) &&
                            ParseHex(GetDlgItem(kRangeTo)->GetWindowText(), to) && to >= from;
    const bool textReady = text && !GetDlgItem(kTextCombo)->GetWindowText().empty();
    // One complete criterion is enough: a text, or a range such as 100 to 1ff. A range of 200 to
    // 1ff does not count as complete.
    GetDlgItem(IDOK)->EnableWindow(textReady || rangeReady);
}

BOOL DbuTraceGenericFindDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
        case kTextCheck:
        case kOneColumn:
        case kRangeCheck:
            if (code != BN_CLICKED) break;
            UpdateControls();
            return TRUE;
        case kTextCombo:
            // At this notification the edit part still shows the old text. The chosen line is
            // copied in first so that UpdateControls judges the new one.
            if (code == CBN_SELCHANGE && textCombo_.GetCurSel() >= 0)
                textCombo_.SetWindowText(textCombo_.GetLBText(textCombo_.GetCurSel()));
            if (code != CBN_EDITCHANGE && code != CBN_SELCHANGE) break;
            UpdateControls();
            return TRUE;
        case kRangeFrom:
        case kRangeTo:
            if (code != EN_CHANGE) break;
            UpdateControls();
            return TRUE;
        default:
            break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void DbuTraceGenericFindDlg::OnOK() {
    // Enter on a disabled Find does nothing, as a click on it would.
    if (!GetDlgItem(IDOK)->IsWindowEnabled()) return;
    // Fails when ExchangeAddress refuses a bound; the dialog then stays open and the memory is
    // untouched.
    if (!UpdateData(TRUE)) return;
    columnResult_ = columnCombo_.GetCurSel();
    DbuTraceFindMemory& memory = DbuTraceFindDialogMemory();
    memory.text = text_;
    memory.matchCase = matchCase_ != 0;
    memory.useText = useText_ != 0;
    memory.wholeWord = wholeWord_ != 0;
    memory.oneColumn = oneColumn_ != 0;
    memory.useRange = useRange_ != 0;
    memory.rangeFrom = from_;
    memory.rangeTo = to_;
    // The title is kept, not the index, as another window may have other columns. It is read
    // before the index is reset below, so the choice is remembered even with the one-column option
    // off.
    memory.columnTitle = columnResult_ >= 0 ? columnCombo_.GetLBText(columnResult_) : std::string();
    if (!oneColumn_) columnResult_ = -1;
    memory.Remember(text_);
    EndDialog(IDOK);
}

// Works from the fields alone, so it can be called after the window is gone. With the range in use
// the casts lose nothing, since ParseAddress let only 32-bit values in.
DbuTraceFindOptions DbuTraceGenericFindDlg::Options() const {
    DbuTraceFindOptions options;
    options.useRange = useRange_ != 0;
    options.rangeFrom = static_cast<uint32_t>(from_);
    options.rangeTo = static_cast<uint32_t>(to_);
    options.useText = useText_ != 0;
    options.column = columnResult_;
    options.matchCase = matchCase_ != 0;
    options.wholeWord = wholeWord_ != 0;
    options.text = text_;
    return options;
}

bool DbuRunTraceFindCommand(DbuTraceDataProvider* provider, const std::vector<std::string>& columnTitles,
                            DbuTraceFindRows& rows, DbuFindTrace trace) {
    if (!provider || provider->BlocksFind()) return false;
    DbuTraceGenericFindDlg dialog(columnTitles);
    if (dialog.DoModal() != IDOK) return false;
    DbuFindInTrace(rows, dialog.Options(), trace);
    return true;
}
