/*
 * Turns the command line into the adapter settings and two driver switches. The processor options
 * are parsed first, then the same words are read again into a list that is asked for one option
 * after another. All results land in the single g_adapter object that TdAdapter() hands out by
 * reference, so values not mentioned on a later command line carry over.
 */
#include "driver/target/td_adapter_options.h"

#include <limits>
#include <string>

#include "driver/core/dbu_messages.h"
#include "driver/core/td_options.h"
#include "driver/core/td_processor_options.h"
#include "driver/target/tdu_driver.h"

namespace {
TdAdapterSettings g_adapter;

// Decimal, whatever the setting can hold; fatal when missing or not such a
// number.
template <class Field>
void SetNumber(const TdOptionList& options, const char* name, Field& field) {
    // An absent option leaves the field as it is, be that the default or an earlier session's
    // value.
    if (!options.Contains(name)) return;
    std::string value = options.GetNumericValue(name);
    if (value.empty()) DbuFatalErrorF("Option: '%s' missing argument", name);
    // The upper bound comes from the field's type, so the cast cannot cut an accepted number: 255
    // is the highest for devicesBefore, 65535 for serialPort.
    field = static_cast<Field>(TdOptionNumber(name, value, {10, 0, std::numeric_limits<Field>::max()}));
}
}  // namespace

TdAdapterSettings& TdAdapter() { return g_adapter; }

void TdParseAdapterOptions(TduDriver& driver, int argc, const char* const* argv) {
    TdParseProcessorOptions(argc, argv);
    TdOptionList options;
    options.Parse(argc, argv, 0);
    TdAdapterSettings& a = g_adapter;

    driver.SetSuppressDownload(options.Contains("--suppress_download"));
    driver.SetVerifyAll(options.Contains("--verify_all"));
    SetNumber(options, "--serial_port", a.serialPort);
    SetNumber(options, "--baud_rate", a.baudRate);
    if (options.Contains("--drv_silabs_page_size"))
        SetNumber(options, "--drv_silabs_page_size", a.pageSize);
    else
        DbuWarningF("The option: '--drv_silabs_page_size' was not specified,\nusing default value (512).");
    // Assigned in both cases, unlike the flags below, so leaving the option out switches the
    // two-wire interface off again.
    a.twoWire = options.Contains("--silabs_2wire_interface") ? 1 : 0;
    if (options.Contains("--usb_interface")) a.useUsb = true;
    if (options.Contains("--power_target")) a.powerTarget = true;
    if (options.Contains("--multiple_devices")) a.multipleDevices = true;
    SetNumber(options, "--devices_before", a.devicesBefore);
    SetNumber(options, "--devices_after", a.devicesAfter);
    SetNumber(options, "--registers_before", a.registersBefore);
    SetNumber(options, "--registers_after", a.registersAfter);
    if (options.Contains("--preserve_hex_files")) a.preserveHexFiles = true;
}
