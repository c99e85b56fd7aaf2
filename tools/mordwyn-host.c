/* mordwyn-host: loads the mordwyn library at run time, as a host program
 * does, and rebuilds one binary model or place file from a path to another.
 *
 *   mordwyn-host [--decompile|--no-decompile] [--roblox] [--types NAME]
 *                [--exact] [--library PATH] INPUT OUTPUT
 *
 * Prints the detected file kind and the statistics JSON, or the error, and
 * exits non-zero on failure. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "mordwyn/mordwyn.h"

#ifndef MORDWYN_DEFAULT_LIBRARY
#define MORDWYN_DEFAULT_LIBRARY "libmordwyn.so"
#endif

typedef const char* (*version_fn)(void);
typedef void (*free_fn)(void*);
typedef int (*detect_kind_fn)(const unsigned char*, size_t, char**);
typedef int (*file_fn)(const char*, const char*, int, int, const char*, int, char**, char**);

static void usage(FILE* to) {
  fprintf(to,
          "usage: mordwyn-host [--decompile|--no-decompile] [--roblox] [--types NAME] [--exact]\n"
          "                    [--library PATH] INPUT OUTPUT\n"
          "  --decompile      decompile script bytecode into Luau source (default)\n"
          "  --no-decompile   keep each script's bytecode as its source\n"
          "  --roblox         the bytecode uses Roblox's opcode encoding\n"
          "  --types NAME     type system for annotations: none or roblox (default roblox)\n"
          "  --exact          lay the source out on the line numbers in the bytecode\n"
          "  --library PATH   the mordwyn library to load (default %s)\n",
          MORDWYN_DEFAULT_LIBRARY);
}

static void* load_library(const char* path) {
#if defined(_WIN32)
  return (void*)LoadLibraryA(path);
#else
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
  const char* e = dlerror();
  return e != NULL ? e : "unknown error";
#endif
}

/* The whole of a regular file in a malloc'd buffer; NULL on failure, with
 * errno set or `*not_regular` set to 1. A device, FIFO or directory is
 * refused before anything is read, and no more than the file's size is read. */
static unsigned char* read_file(const char* path, size_t* length, int* not_regular) {
  struct stat st;
  FILE* f;
  unsigned char* data;
  size_t size, used;
  if (stat(path, &st) != 0) return NULL;
  if (!S_ISREG(st.st_mode)) {
    *not_regular = 1;
    return NULL;
  }
  if (st.st_size < 0 || (unsigned long long)st.st_size > (unsigned long long)(SIZE_MAX - 1)) {
    errno = EFBIG;
    return NULL;
  }
  size = (size_t)st.st_size;
  f = fopen(path, "rb");
  if (f == NULL) return NULL;
  data = (unsigned char*)malloc(size + 1);
  if (data == NULL) {
    fclose(f);
    errno = ENOMEM;
    return NULL;
  }
  used = fread(data, 1, size + 1, f);
  if (ferror(f) || used > size) {
    /* A read error, or a file that grew while being read. */
    free(data);
    fclose(f);
    errno = EIO;
    return NULL;
  }
  fclose(f);
  *length = used;
  return data;
}

int main(int argc, char** argv) {
  int decompile = 1, roblox = 0, exact = 0;
  const char* types = "";
  const char* library_path = MORDWYN_DEFAULT_LIBRARY;
  const char* paths[2];
  int path_count = 0;
  int i;

  for (i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "--decompile") == 0) {
      decompile = 1;
    } else if (strcmp(a, "--no-decompile") == 0) {
      decompile = 0;
    } else if (strcmp(a, "--roblox") == 0) {
      roblox = 1;
    } else if (strcmp(a, "--exact") == 0) {
      exact = 1;
    } else if (strcmp(a, "--types") == 0 || strcmp(a, "--library") == 0) {
      if (i + 1 >= argc) {
        fprintf(stderr, "mordwyn-host: %s needs a value\n", a);
        usage(stderr);
        return 2;
      }
      if (a[2] == 't') types = argv[++i];
      else library_path = argv[++i];
    } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      usage(stdout);
      return 0;
    } else if (a[0] == '-' && a[1] == '-' && a[2] != '\0') {
      fprintf(stderr, "mordwyn-host: unknown option %s\n", a);
      usage(stderr);
      return 2;
    } else if (path_count < 2) {
      paths[path_count++] = a;
    } else {
      fprintf(stderr, "mordwyn-host: too many arguments\n");
      usage(stderr);
      return 2;
    }
  }
  if (path_count != 2) {
    usage(stderr);
    return 2;
  }

  void* library = load_library(library_path);
  if (library == NULL) {
    fprintf(stderr, "mordwyn-host: cannot load %s: %s\n", library_path, load_error());
    return 1;
  }
  version_fn version = (version_fn)find_symbol(library, "mordwyn_version");
  free_fn release = (free_fn)find_symbol(library, "mordwyn_free");
  detect_kind_fn detect_kind = (detect_kind_fn)find_symbol(library, "mordwyn_detect_kind");
  file_fn rebuild_file = (file_fn)find_symbol(library, "mordwyn_file");
  if (version == NULL || release == NULL || detect_kind == NULL || rebuild_file == NULL) {
    fprintf(stderr, "mordwyn-host: %s lacks the mordwyn exports\n", library_path);
    return 1;
  }
  printf("mordwyn %s\n", version());

  size_t length = 0;
  int not_regular = 0;
  unsigned char* data = read_file(paths[0], &length, &not_regular);
  if (data == NULL) {
    if (not_regular)
      fprintf(stderr, "%s: Not a regular file\n", paths[0]);
    else
      perror(paths[0]);
    return 1;
  }
  char* error = NULL;
  int kind = detect_kind(data, length, &error);
  free(data);
  if (kind == MORDWYN_KIND_ANY) {
    fprintf(stderr, "mordwyn-host: %s: %s\n", paths[0], error != NULL ? error : "not recognised");
    release(error);
    return 1;
  }
  printf("kind: %s\n", kind == MORDWYN_KIND_RBXL ? "rbxl (place)" : "rbxm (model)");

  char* stats = NULL;
  int status = rebuild_file(paths[0], paths[1], decompile, roblox, types, exact, &stats, &error);
  if (status != MORDWYN_STATUS_OK) {
    fprintf(stderr, "mordwyn-host: rebuild failed (status %d): %s\n", status, error != NULL ? error : "");
    release(error);
    return 1;
  }
  printf("statistics: %s\n", stats != NULL ? stats : "");
  release(stats);
  return 0;
}
