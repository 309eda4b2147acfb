// Command ids of the trace windows (both generations), their tool bars, the
// menus, and the texts they share.
#pragma once

enum : unsigned {
    kDbuCmdShowTrace = 37407,
    kDbuCmdShowFunctionTrace = 37416,
    kDbuCmdShowExtraTrace = 37433,
    kDbuCmdFindInTraceEditor = 37450,
    kDbuCmdTraceWindow = 37428,
    kDbuCmdFunctionTraceWindow = 37429,
    kDbuCmdExtraTraceWindow = 37434,
    kDbuCmdToggleSource = 37408,
    kDbuCmdEditExpressions = 37409,
    kDbuCmdEnableTrace = 37418,
    kDbuCmdBrowse = 37419,
    kDbuCmdFind = 37420,
    kDbuCmdFindEdit = 57636,
    kDbuCmdSave = 37421,
    kDbuCmdSaveFile = 57603,
    kDbuCmdSaveFileAs = 57604,
    kDbuCmdClearTrace = 37430,
    kDbuCmdTraceSettings = 37431,
    kDbuCmdTraceProgress = 37442,
};

// Tool bars: with and without the IDE's "TRACEEXPRESSIONS" window.
enum : int {
    kDbuTraceToolBarExpressions = 5133,
    kDbuTraceToolBar = 5126,
    kDbuFunctionToolBarExpressions = 5134,
    kDbuFunctionToolBar = 5135,
};

// String resources.
enum : int {
    kDbuTraceCaptionText = 25678,  // "Trace", also the location column's title
    kDbuFunctionCaptionText = 25679,
    kDbuFindCaptionText = 25711,
    kDbuUnavailableText = 25663,
    kDbuWorkingText = 25670,
    kDbuUnknownFunctionText = 25671,
};
