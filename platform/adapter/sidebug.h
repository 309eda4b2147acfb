/* The debug adapter library's operations, one C function per ordinal
 * (SiDebugOrdN is the export of ordinal N, see sidebug_ordinals.h).
 * Every argument is a 32-bit value, pointers excepted; "text" arguments are
 * NUL-terminated. Memory transfers answer 0 on success. */
#ifndef SIDEBUG_H
#define SIDEBUG_H

#include <stdint.h>

#include "platform/adapter/sidebug_ordinals.h"

#if defined(__GNUC__)
#define SIDEBUG_EXPORT __attribute__((visibility("default")))
#else
#define SIDEBUG_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error answers; every failure is one of these (0 is success). */
enum {
    SIDEBUG_ERR_ARGUMENT = -1,      /* null buffer, bad length, address past the space */
    SIDEBUG_ERR_NOT_CONNECTED = -2, /* target call without a connection */
    SIDEBUG_ERR_NO_ADAPTER = -3,    /* no such adapter, port without one, ambiguous "" */
    SIDEBUG_ERR_CHAIN = -4,         /* device-chain arguments do not match the chain */
    SIDEBUG_ERR_RUNNING = -5,       /* operation needs a halted target */
    SIDEBUG_ERR_BREAKPOINT = -6,    /* no free hardware breakpoint / not armed */
    SIDEBUG_ERR_FILE = -7,          /* HEX file missing or unreadable */
    SIDEBUG_ERR_HEX = -8,           /* bad HEX record or record past the flash */
    SIDEBUG_ERR_STATE = -9          /* already connected / not connected that way */
};

/* Connection */
SIDEBUG_EXPORT int32_t SiDebugOrd1(uint32_t serialPort, uint32_t one, uint32_t twoWire, uint32_t baudRate);
SIDEBUG_EXPORT int32_t SiDebugOrd16(uint32_t serialPort, uint32_t one, uint32_t devicesBefore, uint32_t devicesAfter,
                                    uint32_t registersBefore, uint32_t registersAfter);
SIDEBUG_EXPORT int32_t SiDebugOrd30(const char* adapterSerial, uint32_t twoWire, uint32_t powerTarget, uint32_t zero);
SIDEBUG_EXPORT int32_t SiDebugOrd37(const char* adapterSerial, uint32_t powerTarget, uint32_t one,
                                    uint32_t devicesBefore, uint32_t devicesAfter, uint32_t registersBefore,
                                    uint32_t registersAfter);
SIDEBUG_EXPORT int32_t SiDebugOrd12(void);                              /* non-zero: connected */
SIDEBUG_EXPORT int32_t SiDebugOrd3(uint32_t serialPort);                /* disconnect serial */
SIDEBUG_EXPORT int32_t SiDebugOrd31(void);                              /* disconnect USB */
SIDEBUG_EXPORT int32_t SiDebugOrd32(int32_t* count);                    /* USB adapter count */
SIDEBUG_EXPORT int32_t SiDebugOrd33(uint32_t index, char** serialText); /* into *serialText, max 127 + NUL */
SIDEBUG_EXPORT uint32_t SiDebugOrd19(void);                             /* firmware version */
SIDEBUG_EXPORT const char* SiDebugOrd20(void);                          /* library version text */

/* Run control */
SIDEBUG_EXPORT int32_t SiDebugOrd5(void);            /* run: 0 = running */
SIDEBUG_EXPORT int32_t SiDebugOrd23(void);           /* single step: 0 = started */
SIDEBUG_EXPORT int32_t SiDebugOrd13(void);           /* halt: non-zero = halted */
SIDEBUG_EXPORT int32_t SiDebugOrd27(int32_t* state); /* state: 0 running, 1 halted */
SIDEBUG_EXPORT int32_t SiDebugOrd28(void);           /* reset */
SIDEBUG_EXPORT int32_t SiDebugOrd24(uint16_t* pc);
SIDEBUG_EXPORT int32_t SiDebugOrd25(uint32_t pc);
SIDEBUG_EXPORT int32_t SiDebugOrd26(uint32_t set, uint32_t linearCodeAddress);

/* Memory */
SIDEBUG_EXPORT int32_t SiDebugOrd7(uint8_t* buffer, uint32_t address, uint32_t length); /* IDATA */
SIDEBUG_EXPORT int32_t SiDebugOrd11(const uint8_t* buffer, uint32_t address, uint32_t length);
SIDEBUG_EXPORT int32_t SiDebugOrd6(uint8_t* buffer, uint32_t address, uint32_t length); /* XDATA */
SIDEBUG_EXPORT int32_t SiDebugOrd10(const uint8_t* buffer, uint32_t address, uint32_t length);
SIDEBUG_EXPORT int32_t SiDebugOrd21(uint8_t* buffer, uint32_t address, uint32_t length); /* SFR */
SIDEBUG_EXPORT int32_t SiDebugOrd22(const uint8_t* buffer, uint32_t address, uint32_t length);
SIDEBUG_EXPORT int32_t SiDebugOrd8(uint8_t* buffer, uint32_t linearCodeAddress, uint32_t length);
SIDEBUG_EXPORT int32_t SiDebugOrd9(const uint8_t* buffer, uint32_t address, uint32_t length, uint32_t one);
SIDEBUG_EXPORT int32_t SiDebugOrd48(uint8_t* buffer, uint32_t address, uint32_t length); /* zone 11 */
SIDEBUG_EXPORT int32_t SiDebugOrd49(const uint8_t* buffer, uint32_t address, uint32_t length, uint32_t zero);

/* HEX download; codeBank -1 (all ones) for linear addresses */
SIDEBUG_EXPORT int32_t SiDebugOrd2(const char* hexPath, uint32_t zero1, uint32_t commandLine, uint32_t zero2,
                                   uint32_t codeBank, uint32_t zero3, uint32_t one);

/* The function of an ordinal, or null for one the library does not have. */
SIDEBUG_EXPORT void* SiDebugGetOrdinal(int ordinal);

/* Function types, for callers that resolve ordinals at run time. */
typedef int32_t (*SiDebugOrd1Fn)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t (*SiDebugOrd16Fn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t (*SiDebugOrd30Fn)(const char*, uint32_t, uint32_t, uint32_t);
typedef int32_t (*SiDebugOrd37Fn)(const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t (*SiDebugVoidFn)(void);       /* run, is connected, halt, step, reset, disconnect USB */
typedef int32_t (*SiDebugU32Fn)(uint32_t);    /* disconnect serial, write PC */
typedef int32_t (*SiDebugIntOutFn)(int32_t*); /* run state, USB adapter count */
typedef int32_t (*SiDebugOrd33Fn)(uint32_t, char**);
typedef uint32_t (*SiDebugOrd19Fn)(void);
typedef const char* (*SiDebugOrd20Fn)(void);
typedef int32_t (*SiDebugOrd24Fn)(uint16_t*);
typedef int32_t (*SiDebugOrd26Fn)(uint32_t, uint32_t);
typedef int32_t (*SiDebugReadFn)(uint8_t*, uint32_t, uint32_t);        /* XDATA, IDATA, CODE, SFR, zone 11 reads */
typedef int32_t (*SiDebugWriteFn)(const uint8_t*, uint32_t, uint32_t); /* XDATA, IDATA, SFR writes */
typedef int32_t (*SiDebugWrite4Fn)(const uint8_t*, uint32_t, uint32_t, uint32_t); /* CODE, zone 11 writes */
typedef int32_t (*SiDebugOrd2Fn)(const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

#ifdef __cplusplus
}
#endif

#endif
