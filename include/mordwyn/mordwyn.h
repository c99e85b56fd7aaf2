/* mordwyn: rebuilds Roblox binary place and model files with their script
 * bytecode decompiled into Luau source. C interface.
 *
 * Every output pointer an export takes is cleared first. Buffers and texts
 * handed out (out_data, out_stats, out_error) belong to the caller, who
 * releases each with mordwyn_free. The version text belongs to the library.
 * All functions may be called from several threads at once. */
#ifndef MORDWYN_MORDWYN_H
#define MORDWYN_MORDWYN_H

#include <stddef.h>

#include "mordwyn/version.h" /* MORDWYN_VERSION_MAJOR, _MINOR, _PATCH */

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

/* Results of mordwyn_bytes, mordwyn_rbxm, mordwyn_rbxl and mordwyn_file. */
enum {
  MORDWYN_STATUS_OK = 0,                 /* outputs set */
  MORDWYN_STATUS_BAD_INPUT = 1,          /* null pointer, empty input or path, length out of range */
  MORDWYN_STATUS_RECONSTRUCT_FAILED = 2, /* the file could not be rebuilt; see out_error */
  MORDWYN_STATUS_INTERNAL_ERROR = 3      /* internal fault, or no memory for the output */
};

/* Results of mordwyn_detect_kind. */
enum {
  MORDWYN_KIND_ANY = 0,  /* nothing detected; see out_error */
  MORDWYN_KIND_RBXM = 1, /* binary model file */
  MORDWYN_KIND_RBXL = 2  /* binary place file */
};

/* The library's version text ("0.3.10"); the same pointer on every call,
 * owned by the library, never released. */
MORDWYN_API const char* mordwyn_version(void);

/* Releases a buffer or text the library handed out; NULL is ignored. */
MORDWYN_API void mordwyn_free(void* buffer);

/* The process-wide cache of decompiled scripts keeps at most
 * MORDWYN_CACHE_MAX_ENTRIES results and at most MORDWYN_CACHE_MAX_BYTES
 * bytes of them (each result's text and key together); the least recently
 * used results leave first, and a result larger than the byte bound is not
 * kept. The script name is kept only as a digest. */
#define MORDWYN_CACHE_MAX_ENTRIES 4096
#define MORDWYN_CACHE_MAX_BYTES ((size_t)256 << 20)

/* Empties the process-wide cache of decompiled scripts. */
MORDWYN_API void mordwyn_clear_cache(void);

/* Which kind of binary file `data` holds: MORDWYN_KIND_RBXM, MORDWYN_KIND_RBXL,
 * or MORDWYN_KIND_ANY with a message in *out_error (out_error may be NULL). */
MORDWYN_API int mordwyn_detect_kind(const unsigned char* data, size_t data_len, char** out_error);

/* Rebuilds a model or place file from memory. `decompile` non-zero decompiles
 * script bytecode into source (else the bytecode itself becomes the source);
 * `roblox_opcodes` non-zero: the bytecode uses Roblox's opcode encoding;
 * `smart_types`: "none" or "roblox" (NULL or "" means "roblox"), examined only
 * when decompiling; `exact_bytecode` non-zero: lay the source out on the
 * recorded line numbers. On success *out_data / *out_data_len hold the
 * rebuilt file and *out_stats (when out_stats is not NULL) the statistics
 * JSON; on failure *out_error (when not NULL) holds the message. */
MORDWYN_API int mordwyn_bytes(const unsigned char* data, size_t data_len, int decompile, int roblox_opcodes,
                              const char* smart_types, int exact_bytecode, unsigned char** out_data,
                              size_t* out_data_len, char** out_stats, char** out_error);

/* As mordwyn_bytes; the input must be a model file. */
MORDWYN_API int mordwyn_rbxm(const unsigned char* data, size_t data_len, int decompile, int roblox_opcodes,
                             const char* smart_types, int exact_bytecode, unsigned char** out_data,
                             size_t* out_data_len, char** out_stats, char** out_error);

/* As mordwyn_bytes; the input must be a place file. */
MORDWYN_API int mordwyn_rbxl(const unsigned char* data, size_t data_len, int decompile, int roblox_opcodes,
                             const char* smart_types, int exact_bytecode, unsigned char** out_data,
                             size_t* out_data_len, char** out_stats, char** out_error);

/* Reads the regular file at `input_path` (UTF-8), rebuilds it and writes the
 * result to `output_path`, creating its parent directories; an existing
 * output is replaced only by a complete file, which keeps its permission
 * bits. Symbolic links at `output_path` stay and are written through: the
 * file they end in is replaced the same way (or made, for a dangling link),
 * and a FIFO or device is written into. Nothing is written when the rebuild
 * fails. Options and outputs as mordwyn_bytes. */
MORDWYN_API int mordwyn_file(const char* input_path, const char* output_path, int decompile, int roblox_opcodes,
                             const char* smart_types, int exact_bytecode, char** out_stats, char** out_error);

#ifdef __cplusplus
}
#endif

#endif
