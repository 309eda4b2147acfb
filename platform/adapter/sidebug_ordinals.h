/* The debug adapter library's exports by ordinal. The library is imported by
 * ordinal only, so these numbers are its interface: the driver looks them up,
 * the simulated library answers them. */
#ifndef SIDEBUG_ORDINALS_H
#define SIDEBUG_ORDINALS_H

enum SiDebugOrdinal {
    /* Connection */
    SIDEBUG_ORD_CONNECT_SERIAL = 1,
    SIDEBUG_ORD_CONNECT_SERIAL_CHAIN = 16,
    SIDEBUG_ORD_CONNECT_USB = 30,
    SIDEBUG_ORD_CONNECT_USB_CHAIN = 37,
    SIDEBUG_ORD_IS_CONNECTED = 12,
    SIDEBUG_ORD_DISCONNECT_SERIAL = 3,
    SIDEBUG_ORD_DISCONNECT_USB = 31,
    SIDEBUG_ORD_USB_ADAPTER_COUNT = 32,
    SIDEBUG_ORD_USB_ADAPTER_SERIAL = 33,
    SIDEBUG_ORD_FIRMWARE_VERSION = 19,
    SIDEBUG_ORD_LIBRARY_VERSION = 20,

    /* Run control */
    SIDEBUG_ORD_RUN = 5,
    SIDEBUG_ORD_STEP = 23,
    SIDEBUG_ORD_HALT = 13,
    SIDEBUG_ORD_GET_RUN_STATE = 27,
    SIDEBUG_ORD_RESET = 28,
    SIDEBUG_ORD_READ_PC = 24,
    SIDEBUG_ORD_WRITE_PC = 25,
    SIDEBUG_ORD_SET_CODE_BREAKPOINT = 26, /* sets or clears one */

    /* Memory */
    SIDEBUG_ORD_READ_IDATA = 7,
    SIDEBUG_ORD_WRITE_IDATA = 11,
    SIDEBUG_ORD_READ_XDATA = 6,
    SIDEBUG_ORD_WRITE_XDATA = 10,
    SIDEBUG_ORD_READ_SFR = 21,
    SIDEBUG_ORD_WRITE_SFR = 22,
    SIDEBUG_ORD_READ_CODE = 8,
    SIDEBUG_ORD_WRITE_CODE = 9,
    SIDEBUG_ORD_READ_ZONE11 = 48,
    SIDEBUG_ORD_WRITE_ZONE11 = 49,

    /* HEX download */
    SIDEBUG_ORD_DOWNLOAD_HEX = 2,

    /* Not an export: the largest ordinal, for tables indexed by ordinal. */
    SIDEBUG_ORD_HIGHEST = SIDEBUG_ORD_WRITE_ZONE11
};

#endif
