// The module's string table: texts by number.
#pragma once

// Answers the text of a string id, or null when this module has none.
const char* ResFindString(unsigned id);
