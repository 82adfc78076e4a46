/*
 * nuv_codes.h - the numbers of the NUV call interface, each named once:
 * statuses, handle and descriptor types, attributes, external data types,
 * type codes, modes, piece codes, credentials, durations and the record
 * numbers that both sides test.
 *
 * The library (which passes these numbers) and the embedded client (which
 * answers them) include this one header, so a number has a single name on
 * both sides.  Attributes are grouped by the handle or descriptor that
 * answers them; where two handle types answer the same number, the number
 * is named once in the group that owns it first.
 */
#ifndef NUV_CODES_H
#define NUV_CODES_H

/* ---- Statuses --------------------------------------------------------- */
#define NUV_SUCCESS            0
#define NUV_SUCCESS_WITH_INFO  1
#define NUV_NEED_DATA          99
#define NUV_NO_DATA            100
#define NUV_ERROR              (-1)
#define NUV_INVALID_HANDLE     (-2)

/* ---- Handle types ------------------------------------------------------ */
#define NUV_HTYPE_ENV          1
#define NUV_HTYPE_ERROR        2
#define NUV_HTYPE_SVCCTX       3
#define NUV_HTYPE_STMT         4
#define NUV_HTYPE_BIND         5
#define NUV_HTYPE_DEFINE       6
#define NUV_HTYPE_DESCRIBE     7
#define NUV_HTYPE_SERVER       8
#define NUV_HTYPE_SESSION      9   /* also the authentication information */
#define NUV_HTYPE_COMPLEXOBJECT 11
#define NUV_HTYPE_SUBSCRIPTION 13
#define NUV_HTYPE_CPOOL        26
#define NUV_HTYPE_SPOOL        27

/* ---- Descriptor types -------------------------------------------------- */
#define NUV_DTYPE_LOB          50
#define NUV_DTYPE_PARAM        53
#define NUV_DTYPE_ROWID        54
#define NUV_DTYPE_COMPLEXOBJECTCOMP 55
#define NUV_DTYPE_FILE         56
#define NUV_DTYPE_AQENQ_OPTIONS 57
#define NUV_DTYPE_AQDEQ_OPTIONS 58
#define NUV_DTYPE_AQMSG_PROPERTIES 59
#define NUV_DTYPE_AQAGENT      60
#define NUV_DTYPE_INTERVAL_YM  62
#define NUV_DTYPE_INTERVAL_DS  63
#define NUV_DTYPE_AQNFY_DESCRIPTOR 64
#define NUV_DTYPE_TIMESTAMP_TZ 69
#define NUV_DTYPE_SRVDN        72
#define NUV_DTYPE_LOB_REGION   81

/* ---- Environment attributes (handle type 1) --------------------------- */
#define NUV_ATTR_OBJECT_MODE          2    /* ub4, non-zero in object mode */
#define NUV_ATTR_HEAP_ALLOC           30   /* ub4 bytes on the heap */
#define NUV_ATTR_CACHE_OPT_SIZE       34   /* ub4, stored */
#define NUV_ATTR_CACHE_MAX_SIZE       35   /* ub4, stored */
#define NUV_ATTR_CACHE_SORTED_FLUSH   64   /* ub4, stored */
#define NUV_ATTR_DIR_HOST             153  /* text, stored */
#define NUV_ATTR_DIR_PORT             154  /* ub2, stored */
#define NUV_ATTR_DIR_LOGIN            155  /* text, memory only, wiped */
#define NUV_ATTR_DIR_PASSWORD         156  /* text, memory only, wiped */
#define NUV_ATTR_DIR_AUTH             158  /* ub2, stored */
#define NUV_ATTR_DIR_CONTEXT          159  /* text, stored */
#define NUV_ATTR_CACHE_DESTROY_FN     252  /* function address */
#define NUV_ATTR_CACHE_DESTROY_FN2    253  /* function address (same role) */
#define NUV_ATTR_CACHE_REFRESH_FN     257  /* function address */
#define NUV_ATTR_NCHARSET_ID          262  /* ub2 national character set */
#define NUV_ATTR_NLS_LANGUAGE         424  /* text; also the auth-info's driver name */
#define NUV_ATTR_NLS_TERRITORY        425  /* text; also the auth-info's connection class */

/* Attributes answered by several handle types. */
#define NUV_ATTR_CHARSET_ID           31   /* ub2 character-set id */
#define NUV_ATTR_CHARSET_FORM         32   /* ub1: 1 implicit, 2 national */
#define NUV_ATTR_IN_USE               211  /* ub1, error and environment handles */

/* ---- Error-handle attributes (handle type 2) -------------------------- */
#define NUV_ATTR_BATCH_ERRORS         73   /* ub4 failed rows (also statements) */
#define NUV_ATTR_ROW_OFFSET           74   /* ub4 row of a row-error record */
#define NUV_ATTR_RECOVERABLE          472  /* ub4 recoverable flag of record 1 */

/* ---- Service-context, server and session attributes ------------------- */
#define NUV_ATTR_SERVER               6    /* service context: server handle */
#define NUV_ATTR_SESSION              7    /* service context: session handle */
#define NUV_ATTR_STMT_CACHE_SIZE      176  /* service context: ub4 */
#define NUV_ATTR_FAILOVER_CALLBACK    43   /* server: {fn, ctx} record */
#define NUV_ATTR_USERNAME             22   /* session and auth-info: text */
#define NUV_ATTR_PASSWORD             23   /* auth-info: text */
#define NUV_ATTR_INITIAL_ROLES        100  /* auth-info: char* array, size = count */
#define NUV_ATTR_EFFECTIVE_USER       416  /* session: text */
#define NUV_ATTR_DRIVER_NAME          NUV_ATTR_NLS_LANGUAGE   /* auth-info, 424 */
#define NUV_ATTR_CONNECTION_CLASS     NUV_ATTR_NLS_TERRITORY  /* auth-info, 425 */
#define NUV_ATTR_PURITY               426  /* auth-info: ub4 */
#define NUV_ATTR_LTXID                462  /* session: bytes and length */

/* ---- Connection-pool attributes (handle type 26) ---------------------- */
#define NUV_ATTR_CPOOL_NOWAIT         178  /* ub1 1: a full pool fails at once */
#define NUV_ATTR_CPOOL_BUSY           179  /* ub4 sessions in use */
#define NUV_ATTR_CPOOL_OPEN           180  /* ub4 connections open */
#define NUV_ATTR_CPOOL_TIMEOUT        181  /* ub4 seconds an idle one is kept */
#define NUV_ATTR_CPOOL_MIN            183  /* ub4 */
#define NUV_ATTR_CPOOL_MAX            184  /* ub4 */
#define NUV_ATTR_CPOOL_INCR           185  /* ub4 */

/* ---- Session-pool attributes (handle type 27) ------------------------- */
#define NUV_ATTR_SPOOL_STMT_CACHE     208  /* ub4 statement cache of new sessions */
#define NUV_ATTR_SPOOL_TIMEOUT        308  /* ub4 seconds; also the longest wait */
#define NUV_ATTR_SPOOL_GETMODE        309  /* ub1 NUV_SPOOL_* busy option */
#define NUV_ATTR_SPOOL_BUSY           310  /* ub4 sessions in use */
#define NUV_ATTR_SPOOL_OPEN           311  /* ub4 sessions open */
#define NUV_ATTR_SPOOL_MIN            312  /* ub4 */
#define NUV_ATTR_SPOOL_MAX            313  /* ub4 */
#define NUV_ATTR_SPOOL_INCR           314  /* ub4 */
#define NUV_ATTR_SPOOL_AUTH           460  /* the auth-info handle itself */

/* ---- Statement attributes (handle type 4) ----------------------------- */
#define NUV_ATTR_ROW_COUNT            9    /* ub4 rows processed */
#define NUV_ATTR_PREFETCH_ROWS        11   /* ub4 */
#define NUV_ATTR_PREFETCH_MEMORY      13   /* ub4 */
#define NUV_ATTR_PARAM_COUNT          18   /* ub4 select-list columns */
#define NUV_ATTR_ROWID                19   /* copied into a row-id descriptor */
#define NUV_ATTR_STMT_TYPE            24   /* ub2, see NUV_STMT_* */
#define NUV_ATTR_STMT_PREPARED        189  /* set without a value */
#define NUV_ATTR_BIND_COUNT           190  /* ub4 distinct placeholders */
#define NUV_ATTR_ROWS_FETCHED         197  /* ub4 rows of the last fetch */
#define NUV_ATTR_UB8_ROW_COUNT        457  /* ub8 rows processed */
#define NUV_ATTR_DML_ROW_COUNTS       469  /* ub8* per-iteration counts */

/* ---- Bind and define attributes (handle types 5, 6) ------------------- */
#define NUV_ATTR_POSITION             191  /* ub4 1-based position */

/* ---- LOB locators (types 50, 56) and regions (type 81) --------------- */
#define NUV_ATTR_LOBEMPTY             45   /* locator: ub4 0 makes it an empty LOB */
#define NUV_ATTR_LOBREGION_PRIMARY    442  /* region: copies the primary into a locator */
#define NUV_ATTR_LOBREGION_PRIMOFF    443  /* region: ub8 offset in the primary */
#define NUV_ATTR_LOBREGION_OFFSET     445  /* region: ub8 offset in the LOB */
#define NUV_ATTR_LOBREGION_LENGTH     446  /* region: ub8 length */
#define NUV_ATTR_LOBREGION_MIME       447  /* region: char* zero-terminated */
#define NUV_LOB_READONLY              1    /* open modes */
#define NUV_LOB_READWRITE             2
#define NUV_LOB_OPT_COMPRESS          1    /* option types (bits) */
#define NUV_LOB_OPT_ENCRYPT           2
#define NUV_LOB_OPT_DEDUPLICATE       4

/* ---- Describe handle (type 7) and parameter descriptors (type 53) ----- */
#define NUV_ATTR_DATA_SIZE            1    /* ub2 */
#define NUV_ATTR_DATA_TYPE            2    /* ub2 described type, NUV_DTY_* */
#define NUV_ATTR_NAME                 4    /* text */
#define NUV_ATTR_PRECISION            5    /* sb2 on columns, ub1 on described objects */
#define NUV_ATTR_SCALE                6    /* sb1 */
#define NUV_ATTR_IS_NULL              7    /* ub1 nullable */
#define NUV_ATTR_TYPE_NAME            8    /* text */
#define NUV_ATTR_SCHEMA_NAME          9    /* text */
#define NUV_ATTR_SUB_NAME             10   /* text */
#define NUV_ATTR_POSITION_IN_LIST     11   /* ub2 */
#define NUV_ATTR_CHAR_USED            16   /* ub1 */
#define NUV_ATTR_CHAR_SIZE            17   /* ub2 */
#define NUV_ATTR_NUM_COLS             102  /* ub2 */
#define NUV_ATTR_LIST_COLUMNS         103  /* the column list */
#define NUV_ATTR_COLUMN_PROPERTIES    104  /* ub4 bits */
#define NUV_ATTR_CLUSTERED            105  /* ub1 */
#define NUV_ATTR_PARTITIONED          106  /* ub1 */
#define NUV_ATTR_INDEX_ONLY           107  /* ub1 */
#define NUV_ATTR_REF_TDO              110  /* NUVRef* of the type */
#define NUV_ATTR_LINK                 111  /* text */
#define NUV_ATTR_MIN                  112  /* number */
#define NUV_ATTR_MAX                  113  /* number */
#define NUV_ATTR_INCR                 114  /* number */
#define NUV_ATTR_CACHE                115  /* number */
#define NUV_ATTR_ORDER                116  /* ub1 */
#define NUV_ATTR_HW_MARK              117  /* number */
#define NUV_ATTR_TIMESTAMP            119  /* 7-byte date */
#define NUV_ATTR_LIST_COUNT           121  /* ub2 entries of a list */
#define NUV_ATTR_OBJID                122  /* ub4 */
#define NUV_ATTR_PTYPE                123  /* ub1 kind, see NUV_PTYPE_* */
#define NUV_ATTR_PARAM                124  /* describe handle: top parameter */
#define NUV_ATTR_TABLESPACE           126  /* sb4 */
#define NUV_ATTR_LTYPE                128  /* ub2 list type, see NUV_LTYPE_* */
#define NUV_ATTR_IS_TEMPORARY         130  /* ub1 */
#define NUV_ATTR_IS_TYPED             131  /* ub1 */
#define NUV_ATTR_DURATION             132  /* ub2 */
#define NUV_ATTR_OBJ_NAME             134  /* text */
#define NUV_ATTR_OBJ_SCHEMA           135  /* text */
#define NUV_ATTR_OBJ_ID               136  /* ub4 */
#define NUV_ATTR_TYPECODE             216  /* ub2 type code, NUV_TYPECODE_* */
#define NUV_ATTR_VERSION              218  /* text */
#define NUV_ATTR_COLLECTION_ELEMENT   227  /* the element's parameter */
#define NUV_ATTR_LIST_TYPE_ATTRS      229  /* the attribute list of a type */
#define NUV_ATTR_DESC_PUBLIC          250  /* describe handle: set without a value */
#define NUV_ATTR_LIST_OBJECTS         261  /* schema: tables and views */
#define NUV_ATTR_LIST_SCHEMAS         263  /* database: schemas */
#define NUV_ATTR_MAX_PROC_LEN         264  /* ub4 */
#define NUV_ATTR_MAX_COLUMN_LEN       265  /* ub4 */
#define NUV_ATTR_CURSOR_COMMIT_BEHAVIOR 266 /* ub1 */
#define NUV_ATTR_MAX_CATALOG_NAMELEN  267  /* ub1 */
#define NUV_ATTR_CATALOG_LOCATION     268  /* ub1 */
#define NUV_ATTR_SAVEPOINT_SUPPORT    269  /* ub1 */
#define NUV_ATTR_NOWAIT_SUPPORT       270  /* ub1 */
#define NUV_ATTR_AUTOCOMMIT_DDL       271  /* ub1 */
#define NUV_ATTR_LOCKING_MODE         272  /* ub1 */
#define NUV_ATTR_IS_INVISIBLE         417  /* ub1 */
#define NUV_ATTR_LAST_DDL_TEXT        418  /* text */
#define NUV_ATTR_LAST_DDL_FLAGS       419  /* ub4 */
#define NUV_ATTR_CHAR_LENGTH          285  /* ub4 column length in characters */
/* Type descriptions (kind 6), their attributes (kind 12) and collection
   elements (kind 13). */
#define NUV_ATTR_IS_INVOKER_RIGHTS    133  /* ub1 */
#define NUV_ATTR_COLLECTION_TYPECODE  217  /* ub2: NUV_TYPECODE_VARRAY or _TABLE, 0 for objects */
#define NUV_ATTR_IS_INCOMPLETE_TYPE   219  /* ub1 */
#define NUV_ATTR_IS_SYSTEM_TYPE       220  /* ub1 */
#define NUV_ATTR_IS_PREDEFINED_TYPE   221  /* ub1 */
#define NUV_ATTR_IS_TRANSIENT_TYPE    222  /* ub1 */
#define NUV_ATTR_IS_SYSGEN_TYPE       223  /* ub1 */
#define NUV_ATTR_HAS_NESTED_TABLE     224  /* ub1 */
#define NUV_ATTR_HAS_LOB              225  /* ub1 */
#define NUV_ATTR_HAS_FILE             226  /* ub1 */
#define NUV_ATTR_NUM_TYPE_ATTRS       228  /* ub2 */
#define NUV_ATTR_NUM_TYPE_METHODS     230  /* ub2 */
#define NUV_ATTR_LIST_TYPE_METHODS    231  /* the method list of a type */
#define NUV_ATTR_MAP_METHOD           232  /* parameter of the map method, or null */
#define NUV_ATTR_ORDER_METHOD         233  /* parameter of the order method, or null */
#define NUV_ATTR_NUM_ELEMS            234  /* ub4 bound of a varray, 0 for nested tables */
#define NUV_ATTR_IS_SUBTYPE           258  /* ub1 */
#define NUV_ATTR_SUPERTYPE_SCHEMA     259  /* text */
#define NUV_ATTR_SUPERTYPE_NAME       260  /* text */
#define NUV_ATTR_IS_FINAL_TYPE        279  /* ub1 */
#define NUV_ATTR_IS_INSTANTIABLE_TYPE 280  /* ub1 */
#define NUV_ATTR_COL_PROPERTIES       286  /* ub2 */
/* On a column (kind 9) two numbers of the table kinds mean flags. */
#define NUV_ATTR_COL_GENERATED        102  /* ub1 */
#define NUV_ATTR_COL_INVISIBLE        103  /* ub1 */

/* Kinds of described objects (attribute 123). */
#define NUV_PTYPE_UNKNOWN      0
#define NUV_PTYPE_TABLE        1
#define NUV_PTYPE_VIEW         2
#define NUV_PTYPE_TYPE         6
#define NUV_PTYPE_COL          9
#define NUV_PTYPE_TYPE_ATTR    12
#define NUV_PTYPE_COLL         13
#define NUV_PTYPE_SCHEMA       17
#define NUV_PTYPE_DATABASE     18

/* List types (attribute 128). */
#define NUV_LTYPE_COLUMNS      2
#define NUV_LTYPE_TYPE_ATTRS   6    /* positions 1..n */
#define NUV_LTYPE_TYPE_METHODS 7    /* positions 1..n */
#define NUV_LTYPE_SCH_OBJ      10
#define NUV_LTYPE_DB_SCH       11

/* What NUVDescribeAny is given (its objtype argument). */
#define NUV_OTYPE_NAME         1
#define NUV_OTYPE_REF          2
#define NUV_OTYPE_PTR          3

/* ---- External data types (bind, define and described types) ----------- */
#define NUV_DTY_CHR            1    /* characters with a length */
#define NUV_DTY_NUM            2    /* number bytes without the length byte */
#define NUV_DTY_INT            3    /* sb4 */
#define NUV_DTY_FLT            4    /* float (4 bytes) or double (8 bytes) */
#define NUV_DTY_STR            5    /* zero-terminated characters */
#define NUV_DTY_VNU            6    /* 22-byte number with its length byte */
#define NUV_DTY_LNG            8    /* long characters */
#define NUV_DTY_VCS            9    /* characters with a 2-byte length */
#define NUV_DTY_RID            11   /* row id as text */
#define NUV_DTY_DAT            12   /* 7-byte date */
#define NUV_DTY_BFLOAT         21   /* native float */
#define NUV_DTY_BDOUBLE        22   /* native double */
#define NUV_DTY_BIN            23   /* raw bytes */
#define NUV_DTY_LBI            24   /* long raw bytes */
#define NUV_DTY_UIN            68   /* ub4 */
#define NUV_DTY_LVB            95   /* raw with a 4-byte length */
#define NUV_DTY_AFC            96   /* fixed-length characters */
#define NUV_DTY_IBFLOAT        100  /* sortable float bytes */
#define NUV_DTY_IBDOUBLE       101  /* sortable double bytes */
#define NUV_DTY_RDD            104  /* row-id descriptor */
#define NUV_DTY_NTY            108  /* object type (described) */
#define NUV_DTY_ANYDATA        109  /* any-data slot of an object or collection */
#define NUV_DTY_REF            110  /* reference */
#define NUV_DTY_REF_ALT        111  /* described reference, defined as 110 */
#define NUV_DTY_CLOB           112  /* character large object (described) */
#define NUV_DTY_BLOB           113  /* binary large object (described) */
#define NUV_DTY_BFILE          114  /* external file (described) */
#define NUV_DTY_RSET           116  /* child cursor slot */
#define NUV_DTY_CURSOR_VAR     102  /* cursor variable, defined as 116 */
#define NUV_DTY_CURSOR         117  /* described cursor, defined as 116 */
#define NUV_DTY_NTY_ALT        121  /* described object type, defined as 109 */
#define NUV_DTY_NCO            122  /* named collection (described) */
#define NUV_DTY_NCO_ALT        123  /* described collection, defined as 109 */
#define NUV_DTY_ODT            156  /* NUVDate */
#define NUV_DTY_TIME           178  /* described time */
#define NUV_DTY_TIME_TZ        179  /* described time with time zone */
#define NUV_DTY_TIMESTAMP      180  /* described timestamp */
#define NUV_DTY_TIMESTAMP_TZ   181  /* described timestamp with time zone */
#define NUV_DTY_INTERVAL_YM    182  /* described year-to-month interval */
#define NUV_DTY_INTERVAL_DS    183  /* described day-to-second interval */
#define NUV_DTY_TIME_DESC      185  /* time descriptor */
#define NUV_DTY_TIME_TZ_DESC   186  /* time-with-zone descriptor */
#define NUV_DTY_TIMESTAMP_DESC 187  /* timestamp descriptor, no zone */
#define NUV_DTY_TIMESTAMP_TZ_DESC 188 /* timestamp descriptor */
#define NUV_DTY_INTERVAL_YM_DESC  189 /* year-to-month interval descriptor */
#define NUV_DTY_INTERVAL_DS_DESC  190 /* day-to-second interval descriptor */
#define NUV_DTY_CLOB_LOC       195  /* character large-object locator */
#define NUV_DTY_BLOB_LOC       196  /* binary large-object locator */
#define NUV_DTY_BFILE_LOC      197  /* external-file locator */
#define NUV_DTY_UROWID         208  /* binary row id */
#define NUV_DTY_TIMESTAMP_LTZ  231  /* described timestamp with local time zone */
#define NUV_DTY_TIMESTAMP_LTZ_DESC 232 /* timestamp-with-local-zone descriptor */

/* ---- Type codes of any-data values and type descriptors --------------- */
/* The numbers coincide with the external types of the same kind. */
#define NUV_TYPECODE_NUMBER    NUV_DTY_NUM
#define NUV_TYPECODE_VARCHAR   NUV_DTY_VCS
#define NUV_TYPECODE_DATE      NUV_DTY_DAT
#define NUV_TYPECODE_RAW       NUV_DTY_LVB
#define NUV_TYPECODE_BFLOAT    NUV_DTY_IBFLOAT
#define NUV_TYPECODE_BDOUBLE   NUV_DTY_IBDOUBLE
#define NUV_TYPECODE_OBJECT    NUV_DTY_NTY
#define NUV_TYPECODE_REF       NUV_DTY_REF
#define NUV_TYPECODE_CLOB      NUV_DTY_CLOB
#define NUV_TYPECODE_BLOB      NUV_DTY_BLOB
#define NUV_TYPECODE_BFILE     NUV_DTY_BFILE
#define NUV_TYPECODE_NAMEDCOLLECTION NUV_DTY_NCO
#define NUV_TYPECODE_TIMESTAMP_TZ NUV_DTY_TIMESTAMP_TZ_DESC
#define NUV_TYPECODE_INTERVAL_YM  NUV_DTY_INTERVAL_YM_DESC
#define NUV_TYPECODE_INTERVAL_DS  NUV_DTY_INTERVAL_DS_DESC
/* Collection kinds (attribute 217 of a collection type). */
#define NUV_TYPECODE_VARRAY    247
#define NUV_TYPECODE_TABLE     248
/* The type code of the built-in type SYS.ANYDATA. */
#define NUV_TYPECODE_ANYDATA   58

/* ---- Statement types (attribute 24) ----------------------------------- */
#define NUV_STMT_SELECT        1
#define NUV_STMT_UPDATE        2
#define NUV_STMT_DELETE        3
#define NUV_STMT_INSERT        4
#define NUV_STMT_CREATE        5
#define NUV_STMT_DROP          6
#define NUV_STMT_ALTER         7
#define NUV_STMT_BLOCK         8
#define NUV_STMT_OTHER         9

/* ---- Modes ------------------------------------------------------------ */
/* NUVEnvCreate. */
#define NUV_ENV_THREADED       0x1
#define NUV_ENV_OBJECT         0x2
/* NUVStmtPrepare: the one syntax. */
#define NUV_SYNTAX_NATIVE      1
/* NUVStmtPrepare2 and NUVStmtRelease. */
#define NUV_PREP2_CACHE_SEARCHONLY 0x10
#define NUV_STRLS_CACHE_DELETE     0x10
/* NUVStmtExecute. */
#define NUV_EXEC_COMMIT_ON_SUCCESS 0x20
#define NUV_EXEC_BATCH_ERRORS      0x80
#define NUV_EXEC_RETURN_ROW_COUNT_ARRAY 0x100000
/* NUVStmtFetch orientation. */
#define NUV_FETCH_NEXT         2
/* NUVBindByPos and NUVDefineByPos: data at execution (0 is plain). */
#define NUV_DATA_AT_EXEC       2
/* NUVSessionGet. */
#define NUV_SESSGET_SPOOL          0x1
#define NUV_SESSGET_CREDPROXY      0x8
#define NUV_SESSGET_NOCRED         0x10
#define NUV_SESSGET_SPOOL_MATCHANY 0x20
#define NUV_SESSGET_CPOOL          0x200
/* NUVSessionRelease: the highest valid mode. */
#define NUV_SESSRLS_MAX_MODE   2
/* NUVSessionRelease modes. */
#define NUV_SESSRLS_CPOOL_END  0   /* a connection pool's session ends */
#define NUV_SESSRLS_DROP       1   /* the session ends (leaves its pool) */
#define NUV_SESSRLS_RETAG      2   /* back into the session pool with a tag */
/* Pool creation and resizing. */
#define NUV_CPOOL_REINITIALIZE 0x111  /* NUVConnectionPoolCreate: new sizes */
#define NUV_SPOOL_REINITIALIZE 1      /* NUVSessionPoolCreate with no name */
#define NUV_SPOOL_WAIT         0      /* busy options (attribute 309) */
#define NUV_SPOOL_NOWAIT       1
#define NUV_SPOOL_FORCEGET     2
#define NUV_SPOOL_DESTROY_FORCE 1     /* NUVSessionPoolDestroy */
#define NUV_PURITY_NEW         1

/* ---- XA: return codes and flags of the xak entry points --------------- */
#define NUV_XA_OK              0
#define NUV_XA_RDONLY          3     /* the branch wrote nothing; it is over */
#define NUV_XA_RBROLLBACK      100   /* rolled back, no more specific reason */
#define NUV_XA_RBINTEGRITY     102   /* rolled back: a constraint failed */
#define NUV_XAER_RMERR         (-3)  /* the resource manager failed */
#define NUV_XAER_NOTA          (-4)  /* no such branch */
#define NUV_XAER_INVAL         (-5)  /* invalid arguments */
#define NUV_XAER_PROTO         (-6)  /* called out of sequence */
#define NUV_XAER_RMFAIL        (-7)  /* the resource manager is not open */
#define NUV_XAER_DUPID         (-8)  /* the branch already exists */
#define NUV_XAER_OUTSIDE       (-9)  /* the session has work outside the branch */
#define NUV_TMNOFLAGS          0x00000000L
#define NUV_TMJOIN             0x00200000L
#define NUV_TMENDRSCAN         0x00800000L
#define NUV_TMSTARTRSCAN       0x01000000L
#define NUV_TMSUSPEND          0x02000000L
#define NUV_TMSUCCESS          0x04000000L
#define NUV_TMRESUME           0x08000000L
#define NUV_TMFAIL             0x20000000L
#define NUV_TMONEPHASE         0x40000000L

/* ---- Pieces and directions of piecewise data -------------------------- */
#define NUV_ONE_PIECE          0
#define NUV_FIRST_PIECE        1
#define NUV_NEXT_PIECE         2
#define NUV_LAST_PIECE         3
#define NUV_PARAM_IN           1
#define NUV_PARAM_OUT          2

/* ---- Character sets ----------------------------------------------------- */
/* Character-set ids of the embedded client. */
#define NUV_CSID_ASCII         1
#define NUV_CSID_ISO8859_1     2
#define NUV_CSID_UTF8          3
#define NUV_CSID_UTF16         1000
/* Forms (attribute 32). */
#define NUV_CSFRM_IMPLICIT     1
#define NUV_CSFRM_NCHAR        2

/* ---- Language routines ------------------------------------------------ */
#define NUV_LX_NAME_CHARSET    79   /* lxhname2id: the name is a character set */
#define NUV_LX_ITEM_NLS_PARAMS 22   /* lxhcnv: the text holds NLS settings */

/* ---- Core date and interval routines (Ldi*) --------------------------- */
#define NUV_LDI_KIND_YM        7    /* interval kind: years and months */
#define NUV_LDI_KIND_DS        10   /* interval kind: days to fractions of seconds */
#define NUV_LDI_PREC_MAX       9    /* most digits of a leading field or a fraction */

/* ---- Objects ---------------------------------------------------------- */
#define NUV_DURATION_SESSION   10
#define NUV_PIN_ANY            3
#define NUV_PIN_RECENT         4
#define NUV_PIN_LATEST         5
#define NUV_LOCK_NONE          1
#define NUV_LOCK_X             2
#define NUV_LOCK_X_NOWAIT      3
/* NUVObjectNew: a value instance (1) or a persistent one (0). */
#define NUV_OBJECT_PERSISTENT  0
#define NUV_OBJECT_VALUE       1
/* Complex-object prefetch: depth of the handle (52), type and depth of a
   component (50, 51). */
#define NUV_ATTR_COMPLEXOBJECT_LEVEL      52
#define NUV_ATTR_COMPLEXOBJECTCOMP_TYPE   50
#define NUV_ATTR_COMPLEXOBJECTCOMP_LEVEL  51
/* Private any-data flags of NUVPAnyDataSetFlag. */
#define NUV_ANYDATA_FLAG_REWIND   2
#define NUV_ANYDATA_FLAG_COMPLETE 16
#define NUV_OBJECTFREE_VALUE   0   /* strings, raws, loaded instances */
#define NUV_OBJECTFREE_FORCE   1   /* references */
#define NUV_OBJECTFREE_NOCALLBACK 4 /* from inside the destroy callback */

/* ---- Record numbers that both sides test ------------------------------ */
#define NUV_ERR_NO_DATA_FOUND          1403
#define NUV_ERR_NULL_VALUE             1405
#define NUV_ERR_TRUNCATED              1406
#define NUV_ERR_INTEGER_OVERFLOW       1455
#define NUV_ERR_CONVERSION_NOT_SUPPORTED 1460
#define NUV_ERR_BAD_YEAR               1841
#define NUV_ERR_BAD_MONTH              1843
#define NUV_ERR_BAD_DAY                1847
#define NUV_ERR_BAD_HOUR               1850
#define NUV_ERR_BAD_MINUTE             1851
#define NUV_ERR_BAD_SECOND             1852
#define NUV_ERR_BAD_TIME_ZONE          1857
#define NUV_ERR_INTERVAL_OUT_OF_RANGE  1878
#define NUV_ERR_NAME_TOO_LONG          3137
#define NUV_ERR_FEATURE_NOT_SUPPORTED  3148
#define NUV_ERR_CONNECT_STRING_TOO_LONG 12163
#define NUV_ERR_UNKNOWN_CHARSET_NAME   12715
#define NUV_ERR_NOT_OBJECT_MODE        21301
#define NUV_ERR_NUMBER_OVERFLOW        22053
#define NUV_ERR_NUMBER_UNDERFLOW       22054
#define NUV_ERR_INTEGER_SIZE           22057
#define NUV_ERR_NUMBER_ARGUMENT        22060
#define NUV_ERR_NUMBER_FORMAT          22061
#define NUV_ERR_NUMBER_TEXT            22062
#define NUV_ERR_INVALID_NLS_PARAMETER  22064
#define NUV_ERR_NUMBER_DOES_NOT_FIT    22065
#define NUV_ERR_INVALID_POOL_TYPE      24300
#define NUV_ERR_ROW_INDEX_OUT_OF_RANGE 24334
#define NUV_ERR_NOT_PREPARED           24337
#define NUV_ERR_ARRAY_ERRORS           40009
#define NUV_ERR_FORMAT_INVALID         40026
#define NUV_ERR_INVALID_ARGUMENT       40027
#define NUV_ERR_LOB_READ_ONLY          40041
#define NUV_ERR_LOB_NOT_INITIALISED    40042

/* ---- Queuing and notifications ---------------------------------------
 * Attributes of the enqueue (57) and dequeue (58) options, message
 * properties (59), agents (60), subscriptions (13), server-name lists (72)
 * and notification descriptors (64), and the values of the queuing
 * enumerations. */
/* enqueue options (57) and dequeue options (58) */
#define NUV_ATTR_VISIBILITY          47
#define NUV_ATTR_RELATIVE_MSGID      48
#define NUV_ATTR_SEQUENCE_DEVIATION  49
#define NUV_ATTR_CONSUMER_NAME       50
#define NUV_ATTR_DEQ_MODE            51
#define NUV_ATTR_NAVIGATION          52
#define NUV_ATTR_WAIT                53
#define NUV_ATTR_DEQ_MSGID           54
#define NUV_ATTR_TRANSFORMATION      196
/* message properties (59) */
#define NUV_ATTR_PRIORITY            55
#define NUV_ATTR_DELAY               56
#define NUV_ATTR_EXPIRATION          57
#define NUV_ATTR_CORRELATION         58
#define NUV_ATTR_ATTEMPTS            59
#define NUV_ATTR_RECIPIENT_LIST      60
#define NUV_ATTR_EXCEPTION_QUEUE     61
#define NUV_ATTR_ENQ_TIME            62
#define NUV_ATTR_MSG_STATE           63
#define NUV_ATTR_SENDER_ID           68
#define NUV_ATTR_ORIGINAL_MSGID      69
/* agents (60) */
#define NUV_ATTR_AGENT_NAME          64
#define NUV_ATTR_AGENT_ADDRESS       65
#define NUV_ATTR_AGENT_PROTOCOL      66
/* subscriptions (13) */
#define NUV_ATTR_SUBSCR_NAME         94
#define NUV_ATTR_SUBSCR_CALLBACK     95
#define NUV_ATTR_SUBSCR_CTX          96
#define NUV_ATTR_SUBSCR_PAYLOAD      97
#define NUV_ATTR_SUBSCR_NAMESPACE    98
#define NUV_ATTR_SUBSCR_RECPT        148
#define NUV_ATTR_SUBSCR_RECPTPROTO   149
#define NUV_ATTR_SUBSCR_RECPTPRES    195
#define NUV_ATTR_SERVER_DNS          160
/* server-name lists (72) */
#define NUV_ATTR_DN_COUNT            161
#define NUV_ATTR_SERVER_DN           162
/* notification descriptors (64): 50 consumer name, and */
#define NUV_ATTR_QUEUE_NAME          70
#define NUV_ATTR_NFY_MSGID           71
#define NUV_ATTR_MSG_PROP            72

/* enumerations */
#define NUV_ENQ_ON_COMMIT            1
#define NUV_ENQ_IMMEDIATE            2
#define NUV_ENQ_BEFORE               1
#define NUV_ENQ_TOP                  2
#define NUV_DEQ_BROWSE               1
#define NUV_DEQ_LOCKED               2
#define NUV_DEQ_REMOVE               3
#define NUV_DEQ_REMOVE_NODATA        4
#define NUV_DEQ_FIRST_MSG            1
#define NUV_DEQ_NEXT_TRANSACTION     2
#define NUV_DEQ_NEXT_MSG             3
#define NUV_DEQ_NO_WAIT              0
#define NUV_DEQ_WAIT_FOREVER         0xFFFFFFFFu
#define NUV_MSG_READY                0
#define NUV_MSG_WAITING              1
#define NUV_MSG_PROCESSED            2
#define NUV_MSG_EXPIRED              3
#define NUV_SUBSCR_NAMESPACE_ANONYMOUS 1
#define NUV_SUBSCR_NAMESPACE_AQ      2
#define NUV_SUBSCR_PROTO_CBK         0
#define NUV_SUBSCR_PRES_DEFAULT      0
/* registration mode of subscriptions made from an environment */
#define NUV_SUBSCR_MODE_ENVIRONMENT  0x2000
/* the value the notification function returns */
#define NUV_SUBSCR_NOTIFY_RESULT     0xFFFFA178u

/* Indicator values. */
#define NUV_IND_NULL           (-1)
#define NUV_IND_TOO_LONG       (-2)

#endif /* NUV_CODES_H */
