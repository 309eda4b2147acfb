// The "Enter Location" dialog behind every breakpoint page's "Edit&..."
// button (an expression, an absolute address in a zone, or a source
// position, checked before it is returned), and the "Task specific" dialog
// behind "&Task...".
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/mfc.h"

class DbuUlePicker : public CDialog {
public:
    enum : int {
        IDD = 5120,
        kExpressionRadio = 11533,
        kAbsoluteRadio = 11535,
        kSourceRadio = 11537,
        kExpressionLabel = 11538,
        kExpressionEdit = 11539,
        kAddressLabel = 11540,
        kAddressEdit = 11541,
        kZoneLabel = 11542,
        kZoneList = 11543,
        kFileLabel = 11544,
        kBrowseButton = 11546,
        kRowLabel = 11547,
        kRowEdit = 11548,
        kColumnLabel = 11549,
        kColumnEdit = 11550,
        kFileEdit = 11551,
    };
    enum Form : int { kExpressionForm = 0, kAbsoluteForm = 1, kSourceForm = 2 };

    explicit DbuUlePicker(const std::string& initialText, CWnd* parent = nullptr);

    // After OK: the trimmed expression, or the kernel's text of the location.
    const std::string& GetResultText() const { return result_; }
    int GetForm() const { return form_; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    void ShowForm(int form);
    void Browse();
    // Validation of the saving exchange; false after the message is shown.
    bool Validate(CDataExchange* dx);
    [[noreturn]] void Refuse(CDataExchange* dx, int textId, int control);

    std::string initial_;
    std::string result_;
    CComboBox zones_;
    int row_ = 1;
    int column_ = 1;
    std::string file_;
    std::string expression_;
    std::string address_;
    int form_ = -1;
};

// Whole text only: decimal, "0x" hexadecimal or leading-0 octal, from 0 to
// 0xFFFFFFFF, no sign; blanks around it are allowed.
bool DbuParseAddressText(const std::string& text, uint32_t& out);

// Runs the picker over the text; on OK the text becomes its result.
bool DbuPickLocation(std::string& text);

class CDbuTaskSpecificDlg : public CDialog {
public:
    enum : int { kTaskList = 11524, kTaskCheck = 11525 };
    CDbuTaskSpecificDlg();

    int m_taskSpecific = 0;
    int m_taskId = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    CComboBox tasks_;
};
