// config.h - export macro and version of the kesvesk library.
#pragma once

#if defined(KESVESK_BUILDING_LIBRARY)
#define KESVESK_API __attribute__((visibility("default")))
#else
#define KESVESK_API
#endif

#define KESVESK_VERSION_MAJOR 21
#define KESVESK_VERSION_MINOR 0
