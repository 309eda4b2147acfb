// What the list-window tests share: reading a saved file back and the save
// dialog both trace window generations show.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_test_controls.h"

// A row's cells as a saved file holds them: separated by tabs.
inline std::string TabJoined(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "\t" : "") + cells[i];
    return line;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One save-as dialog for text files, offering the file name. Wrap in
// ASSERT_NO_FATAL_FAILURE to stop the test when there was none.
inline void ExpectTraceSaveDialog(const std::vector<IfFileDialogRun>& runs, const std::string& fileName) {
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].open);
    EXPECT_EQ(runs[0].defaultExtension, "txt");
    EXPECT_EQ(runs[0].fileName, fileName);
    EXPECT_EQ(runs[0].flags, 34822u);
    EXPECT_EQ(runs[0].filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_EQ(runs[0].title, "Save trace data");
}
