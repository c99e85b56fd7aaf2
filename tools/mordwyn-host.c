/* mordwyn-host: loads the mordwyn library at run time, as a host program
 * does, and rebuilds one binary model or place file into another; the
 * statistics JSON goes to standard output. `mordwyn-host --help` lists its
 * options. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "mordwyn/mordwyn.h"
#include "tool_cli.h"

#ifndef MORDWYN_DEFAULT_LIBRARY
/* A build may define its own value. It has to be a string literal, because the --library help text
   joins it to its neighbours by literal concatenation. */
#define MORDWYN_DEFAULT_LIBRARY "libmordwyn.so"
#endif

/* These pointer types must match the library's exports by hand: find_symbol returns a void*, so
   the casts below hide a wrong parameter from the compiler. The memory the library hands back goes
   through this function, not free(). */
typedef void (*free_fn)(void*);
typedef int (*file_fn)(const char*, const char*, int, int, const char*, int, char**, char**);
typedef int (*bytes_fn)(const unsigned char*, size_t, int, int, const char*, int, unsigned char**, size_t*, char**,
                        char**);

/* The values continue after the two shared keys, 256 and 257, so they run from 258 to 263. Being
   above 256 they have no short form, and they stay clear of the parser's own keys. */
enum { KEY_DECOMPILE = TOOL_KEY_FIRST_OWN, KEY_NO_DECOMPILE, KEY_TYPES, KEY_EXACT, KEY_LIBRARY, KEY_STATS };

/* A non-NULL third field makes the parser demand a value for the option. The order here is the
   order of the --help listing. */
static const struct tool_option options[] = {
    {"decompile", KEY_DECOMPILE, NULL, "decompile script bytecode into Luau source (default)"},
    {"no-decompile", KEY_NO_DECOMPILE, NULL, "keep each script's bytecode as its source"},
    TOOL_OPTION_ROBLOX,
    TOOL_OPTION_OPCODE_ENCODING,
    {"types", KEY_TYPES, "NAME", "type system for annotations: none or roblox (default roblox)"},
    {"exact", KEY_EXACT, NULL, "lay the source out on the line numbers in the bytecode"},
    {"stats", KEY_STATS, "FILE", "write the statistics JSON to FILE instead of standard output"},
    {"library", KEY_LIBRARY, "PATH", "the mordwyn library to load (default " MORDWYN_DEFAULT_LIBRARY ")"},
};

/* Initialised by position, so the entries must follow the field order of struct tool. The two 2s
   are the least and the greatest number of operands, which lets main index both without a check. */
static const struct tool host = {
    "mordwyn-host",
    "INPUT OUTPUT",
    2,
    2,
    "Rebuilds the binary Roblox model or place file INPUT into OUTPUT through the mordwyn\n"
    "library, loaded at run time: each script's bytecode is decompiled into its Source.",
    options,
    sizeof options / sizeof options[0],
    "INPUT may be '-' for standard input and OUTPUT '-' for standard output; the statistics\n"
    "then go to standard error, unless --stats names a file. When neither is '-', the library\n"
    "writes OUTPUT itself: its folders are made as needed, an existing file is replaced only\n"
    "by a complete one, and symbolic links are written through. Messages go to standard error.",
    "  0  the file was rebuilt and every script decompiled (with --no-decompile: it was rebuilt)\n"
    "  1  the file could not be rebuilt, or a script could not be decompiled\n"
    "  2  the command line was wrong",
    "mordwyn-host --types none place.rbxl place-decompiled.rbxl",
};

/* Filled with defaults by main and then changed by handle. The strings point into argv or at
   literals, so nothing here is freed. */
struct settings {
  int decompile, roblox, exact;
  const char* types;
  const char* library;
  const char* stats;
};

static int handle(void* context, int key, const char* value) {
  struct settings* s = (struct settings*)context;
  const int encoding = tool_take_opcode_encoding(&host, key, value, &s->roblox);
  if (encoding >= 0) return encoding;
  switch (key) {
    case KEY_DECOMPILE: s->decompile = 1; break;
    case KEY_NO_DECOMPILE: s->decompile = 0; break;
    case KEY_TYPES: s->types = value; break;
    case KEY_EXACT: s->exact = 1; break;
    case KEY_LIBRARY: s->library = value; break;
    case KEY_STATS: s->stats = value; break;
    default: return TOOL_EXIT_USAGE;
  }
  return 0;
}

/* The handle travels as void* so that main needs no platform types. It is never closed, because
   the function pointers and strings taken from the library are in use until main returns. */
static void* load_library(const char* path) {
#if defined(_WIN32)
  return (void*)LoadLibraryA(path);
#else
  /* RTLD_NOW resolves the library's undefined functions at once, so a missing one is reported here
     and does not end the program during the rebuild. RTLD_LOCAL keeps its symbols from serving
     libraries loaded later. */
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

static void* find_symbol(void* library, const char* name) {
#if defined(_WIN32)
  return (void*)GetProcAddress((HMODULE)library, name);
#else
  return dlsym(library, name);
#endif
}

static const char* load_error(void) {
#if defined(_WIN32)
  return "LoadLibrary failed";
#else
  /* dlerror clears its message when it is called, so the result is kept; a second call could
     return NULL. */
  const char* e = dlerror();
  return e != NULL ? e : "unknown error";
#endif
}

/* The statistics, with a line feed, to --stats FILE or `fallback`. */
static int write_stats(const struct settings* s, FILE* fallback, const char* stats) {
  FILE* to = fallback;
  const char* what = fallback == stdout ? "standard output" : "standard error";
  int status;
  /* Three cases: a named file, "-" for standard output whatever the fallback is, and no --stats at
     all, which keeps the fallback. */
  if (s->stats != NULL && !tool_is_standard_stream(s->stats)) {
    to = fopen(s->stats, "w");
    what = s->stats;
    if (to == NULL) {
      tool_message(&host, "%s: %s", s->stats, strerror(errno));
      return TOOL_EXIT_FAILURE;
    }
  } else if (s->stats != NULL) {
    to = stdout;
    what = "standard output";
  }
  status = tool_write_all(&host, to, what, stats, strlen(stats));
  if (status == 0) status = tool_write_all(&host, to, what, "\n", 1);
  /* fclose comes before the test of status, so the file is closed even after a failed write, yet a
     second message is printed only if the writes had succeeded. The standard streams stay open. */
  if (to != stdout && to != stderr && fclose(to) != 0 && status == 0) {
    tool_message(&host, "write %s: %s", what, strerror(errno));
    status = TOOL_EXIT_FAILURE;
  }
  return status;
}

/* A rebuild from or to a standard stream: the bytes pass through memory.
 * Returns 0 with the library's status in *rebuilt_status, or
 * TOOL_EXIT_FAILURE after saying why the bytes could not be read or written. */
static int rebuild_streams(const struct settings* s, void* library, free_fn release, const char* input,
                           const char* output, int* rebuilt_status, char** stats, char** error) {
  /* Looked up here and not in main, so a rebuild between two named files does not need this
     export. */
  bytes_fn rebuild_bytes = (bytes_fn)find_symbol(library, "mordwyn_bytes");
  unsigned char* data = NULL;
  unsigned char* rebuilt = NULL;
  size_t length = 0, rebuilt_length = 0;
  int status;
  FILE* to;
  if (rebuild_bytes == NULL) {
    tool_message(&host, "%s lacks the mordwyn exports", s->library);
    return TOOL_EXIT_FAILURE;
  }
  if (tool_read_input(&host, input, &data, &length) != 0) return TOOL_EXIT_FAILURE;
  *rebuilt_status = rebuild_bytes(data, length, s->decompile, s->roblox, s->types, s->exact, &rebuilt,
                                  &rebuilt_length, stats, error);
  /* The input came from tool_read_input's malloc and goes to free; the rebuilt bytes came from the
     library and go to its own release function. The two must not be swapped. */
  free(data);
  /* A failure inside the library still returns 0: main sees it in *rebuilt_status and prints the
     library's error text. */
  if (*rebuilt_status != MORDWYN_STATUS_OK) return 0;
  /* Opening with "wb" empties an existing file, so it waits until the rebuild has succeeded; a
     failed one leaves the old OUTPUT as it was. */
  to = tool_is_standard_stream(output) ? stdout : fopen(output, "wb");
  if (to == NULL) {
    tool_message(&host, "%s: %s", output, strerror(errno));
    release(rebuilt);
    return TOOL_EXIT_FAILURE;
  }
  status = tool_write_all(&host, to, to == stdout ? "standard output" : output, rebuilt, rebuilt_length);
  release(rebuilt);
  if (to != stdout && fclose(to) != 0 && status == 0) {
    tool_message(&host, "write %s: %s", output, strerror(errno));
    status = TOOL_EXIT_FAILURE;
  }
  return status;
}

int main(int argc, char** argv) {
  struct settings s = {1, 0, 0, "", MORDWYN_DEFAULT_LIBRARY, NULL};
  const char *input, *output;
  char* stats = NULL;
  char* error = NULL;
  void* library;
  free_fn release;
  file_fn rebuild_file;
  int first = 0, status, failed_scripts;

  status = tool_parse_command_line(&host, argc, argv, handle, &s, &first);
  /* A negative status means go on; anything else is already the exit status, for instance 0 after
     --help. */
  if (status >= 0) return status;
  input = argv[first];
  output = argv[first + 1];

  library = load_library(s.library);
  if (library == NULL) {
    tool_message(&host, "cannot load %s: %s", s.library, load_error());
    return TOOL_EXIT_FAILURE;
  }
  release = (free_fn)find_symbol(library, "mordwyn_free");
  rebuild_file = (file_fn)find_symbol(library, "mordwyn_file");
  if (release == NULL || rebuild_file == NULL) {
    tool_message(&host, "%s lacks the mordwyn exports", s.library);
    return TOOL_EXIT_FAILURE;
  }

  if (tool_is_standard_stream(input) || tool_is_standard_stream(output)) {
    /* The return value covers reading and writing only, and its message has been printed already.
       The library's own status arrives in `status` and is checked below, together with that of the
       path-to-path call. */
    if (rebuild_streams(&s, library, release, input, output, &status, &stats, &error) != 0) {
      release(stats);
      return TOOL_EXIT_FAILURE;
    }
  } else {
    status = rebuild_file(input, output, s.decompile, s.roblox, s.types, s.exact, &stats, &error);
  }
  if (status != MORDWYN_STATUS_OK) {
    tool_message(&host, "%s", error != NULL ? error : "the rebuild failed");
    release(error);
    release(stats);
    return TOOL_EXIT_FAILURE;
  }
  /* An empty failure list is written "[]"; keys never occur inside the
   * escaped texts of the reasons. */
  failed_scripts = stats != NULL && strstr(stats, "\"decompileFailures\":[]") == NULL;
  /* When OUTPUT is "-", standard output carries the rebuilt file, so by default the statistics
     must not be mixed into it. */
  status = write_stats(&s, tool_is_standard_stream(output) ? stderr : stdout, stats != NULL ? stats : "");
  release(stats);
  if (status != 0) return status;
  /* Checked last: the output and the statistics are complete by now, and only the exit status
     tells the caller that some scripts failed. */
  if (failed_scripts) {
    tool_message(&host, "some scripts could not be decompiled: their bytecode stays their Source "
                        "(decompileFailures says why)");
    return TOOL_EXIT_FAILURE;
  }
  return TOOL_EXIT_OK;
}
