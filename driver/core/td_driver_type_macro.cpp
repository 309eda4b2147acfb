/*
 * Compares a script's argument with three spellings of the driver type name, all derived from one
 * constant.
 */
#include "driver/core/td_driver_type_macro.h"

#include <cctype>
#include <string>

#include "driver/core/td_processor_options.h"
#include "kernel_client/dk_value.h"

int16_t TdDriverTypeMacro(int argc, DkValue* args, DkValue* result) {
    if (argc < 1 || !args || !result) return -1;
    const std::string text = DkValueToString(args[0]);
    const std::string lower = kTdDriverTypeName;
    std::string upper = lower, capital = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    capital[0] = upper[0];
    const bool match = text == lower || text == upper || text == capital;
    // The answer travels in result; the return value only tells whether the call was valid.
    result->SetInteger(match ? 1 : 0, 0);
    return 0;
}
