// lob_options.h - the modes and options of large objects.
#pragma once

namespace kestiv::vesk {

// How a LOB is opened.
enum LobOpenMode {
    LOB_READONLY = 1,
    LOB_READWRITE = 2,
};

// The options a LOB keeps, and their values.
enum LobOptionType {
    LOB_OPT_COMPRESS = 1,
    LOB_OPT_ENCRYPT = 2,
    LOB_OPT_DEDUPLICATE = 4,
};

enum LobOptionValue {
    LOB_COMPRESS_OFF = 0,
    LOB_COMPRESS_ON = 1,
    LOB_ENCRYPT_OFF = 0,
    LOB_ENCRYPT_ON = 1,
    LOB_DEDUPLICATE_OFF = 0,
    LOB_DEDUPLICATE_ON = 1,
};

}  // namespace kestiv::vesk
