/* mordwyn: rebuilds Roblox binary place and model files with their script
 * bytecode decompiled into Luau source. C interface. */
#ifndef MORDWYN_MORDWYN_H
#define MORDWYN_MORDWYN_H

#if defined(_WIN32)
#  if defined(MORDWYN_BUILDING_LIBRARY)
#    define MORDWYN_API __declspec(dllexport)
#  else
#    define MORDWYN_API __declspec(dllimport)
#  endif
#else
#  define MORDWYN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version string; owned by the library, never released. */
MORDWYN_API const char* mordwyn_version(void);

#ifdef __cplusplus
}
#endif

#endif
