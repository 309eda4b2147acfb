// Command ids of the trace windows (both generations), their tool bars and
// the menus.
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
