/*
 * nuv_types.h - fixed-width types, fixed sizes and the opaque handle,
 * descriptor and value types of the NUV call interface; its numbers are
 * named in nuv_codes.h.
 *
 * Shared by the library (which calls the interface only through its own
 * lazily bound stubs) and by the embedded client (which implements it).
 * Every width here is part of the contract between the two: integers keep
 * their stated widths, while pointer-sized slots use the native pointer
 * width of the platform.
 */
#ifndef NUV_TYPES_H
#define NUV_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "nuv_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Fixed-width integers ------------------------------------------- */
typedef uint8_t  ub1;
typedef int8_t   sb1;
typedef uint16_t ub2;
typedef int16_t  sb2;
typedef uint32_t ub4;
typedef int32_t  sb4;
typedef uint64_t ub8;
typedef int64_t  sb8;
typedef sb4      sword;
/* Text bytes: narrow text in the environment's character set, or UTF-16
 * units stored as bytes in a UTF-16 environment. */
typedef unsigned char ntext;
/* Boolean out-values of the interface are always 32-bit, exactly 0 or 1. */
typedef ub4 nuvbool;

/* ---- Fixed sizes ------------------------------------------------------- */
#define NUV_NUMBER_SIZE        22   /* length byte + up to 21 value bytes */
#define NUV_DATE_SIZE          8    /* NUVDate */
#define NUV_DATE_BYTES         7    /* external 7-byte date form */
#define NUV_ERROR_MAXMSG_SIZE  3072 /* error text buffer of the library */
#define NUV_LNXFMT_SIZE        64   /* parsed number format (lnxpfl) */
#define NUV_LNXFMT_USABLE      0x80u /* bit of the first ub4: format usable */
#define NUV_LX_CTX_SIZE        1024 /* block initialised by lxinitc */
#define NUV_LX_LANG_SIZE       540  /* language handle (plain record) */
#define NUV_LX_LANG_FLAGS_OFFSET 28 /* ub4 flag word in the language handle */
#define NUV_LX_LANG_USE_SULEN  0x04000000u
#define NUV_LDI_DATETIME_SIZE  20   /* LdiDateTime record */
#define NUV_LDI_INTERVAL_SIZE  24   /* interval record */
#define NUV_LDI_PARSED_FMT_SIZE 80  /* parsed timestamp output format */
#define NUV_ROWID_MAX_BYTES    23

/* ---- Opaque handle, descriptor and value types ------------------------ */
typedef struct NUVEnv            NUVEnv;
typedef struct NUVError          NUVError;
typedef struct NUVSvcCtx         NUVSvcCtx;
typedef struct NUVStmt           NUVStmt;
typedef struct NUVBind           NUVBind;
typedef struct NUVDefine         NUVDefine;
typedef struct NUVDescribe       NUVDescribe;
typedef struct NUVServer         NUVServer;
typedef struct NUVSession        NUVSession;
typedef struct NUVComplexObject  NUVComplexObject;
typedef struct NUVSubscription   NUVSubscription;
typedef struct NUVCPool          NUVCPool;
typedef struct NUVSPool          NUVSPool;

typedef struct NUVLobLocator     NUVLobLocator;
typedef struct NUVParam          NUVParam;
typedef struct NUVRowid          NUVRowid;
typedef struct NUVComplexObjectComp NUVComplexObjectComp;
typedef struct NUVAQEnqOptions   NUVAQEnqOptions;
typedef struct NUVAQDeqOptions   NUVAQDeqOptions;
typedef struct NUVAQMsgProperties NUVAQMsgProperties;
typedef struct NUVAQAgent        NUVAQAgent;
typedef struct NUVAQNotify       NUVAQNotify;
typedef struct NUVInterval       NUVInterval;
typedef struct NUVDateTime       NUVDateTime;
typedef struct NUVServerDNs      NUVServerDNs;
typedef struct NUVLobRegion      NUVLobRegion;

typedef struct NUVType           NUVType;
typedef struct NUVRef            NUVRef;
typedef struct NUVString         NUVString;
typedef struct NUVRaw            NUVRaw;
typedef struct NUVAnyData        NUVAnyData;
typedef struct NUVThreadMutex    NUVThreadMutex;

/* The 22-byte number: byte 0 is the count of value bytes that follow. */
typedef struct NUVNumber { ub1 bytes[NUV_NUMBER_SIZE]; } NUVNumber;

/* The 8-byte date. */
typedef struct NUVDate {
    sb2 year;
    ub1 month;
    ub1 day;
    ub1 hour;
    ub1 minute;
    ub1 second;
    ub1 pad;
} NUVDate;

/* X/Open XA transaction id and resource-manager switch (LP64 layout). */
#define NUV_XIDDATASIZE 128
typedef struct NUVXid {
    long formatID;
    long gtrid_length;
    long bqual_length;
    char data[NUV_XIDDATASIZE];
} NUVXid;

#define NUV_XA_RMNAMESZ 32
typedef struct NUVXaSwitch {
    char name[NUV_XA_RMNAMESZ];
    long flags;
    long version;
    int (*xa_open_entry)(char*, int, long);
    int (*xa_close_entry)(char*, int, long);
    int (*xa_start_entry)(NUVXid*, int, long);
    int (*xa_end_entry)(NUVXid*, int, long);
    int (*xa_rollback_entry)(NUVXid*, int, long);
    int (*xa_prepare_entry)(NUVXid*, int, long);
    int (*xa_commit_entry)(NUVXid*, int, long);
    int (*xa_recover_entry)(NUVXid*, long, int, long);
    int (*xa_forget_entry)(NUVXid*, int, long);
    int (*xa_complete_entry)(int*, int*, int, long);
} NUVXaSwitch;

/* Memory callbacks of NUVEnvCreate. */
typedef void* (*NUVMallocFn)(void* ctx, size_t size);
typedef void* (*NUVReallocFn)(void* ctx, void* mem, size_t size);
typedef void  (*NUVFreeFn)(void* ctx, void* mem);

#ifdef __cplusplus
}
#endif

#endif /* NUV_TYPES_H */
