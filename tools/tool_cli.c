/* The mordwyn tools' shared command line: see tool_cli.h. */
#include "tool_cli.h"

#include <errno.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "mordwyn/mordwyn.h"

/* Keys of the options the parser adds to every tool's own. */
enum { KEY_HELP = 'h', KEY_VERSION = 0x10000 };

/* Takes a va_list so that both variadic functions below can share it. The line feed is added here,
   so formats should not end in one. */
static void vmessage(const struct tool* tool, const char* format, va_list args) {
  fprintf(stderr, "%s: ", tool->name);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
}

void tool_message(const struct tool* tool, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vmessage(tool, format, args);
  va_end(args);
}

/* Returns the exit status so that a caller can report and leave in a single return statement. */
int tool_usage_error(const struct tool* tool, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vmessage(tool, format, args);
  va_end(args);
  fprintf(stderr, "Try '%s --help' for more information.\n", tool->name);
  return TOOL_EXIT_USAGE;
}

/* One option line of --help: the option and its value, then the help text
 * from column 30, on a line of its own when the option is longer. */
static void print_option(FILE* to, int short_key, const char* name, const char* value, const char* help) {
  char left[96];
  if (short_key)
    snprintf(left, sizeof left, "  -%c, --%s%s%s", short_key, name, value ? " " : "", value ? value : "");
  else
    snprintf(left, sizeof left, "      --%s%s%s", name, value ? " " : "", value ? value : "");
  /* The left part may fill at most 28 columns, which leaves two spaces before the help text. "
     --library PATH" has 20 characters and fits; "      --opcode-encoding standard|roblox" has 39,
     so its help moves to the next line. */
  if (strlen(left) < 29)
    fprintf(to, "%-30s%s\n", left, help);
  else
    fprintf(to, "%s\n%30s%s\n", left, "", help);
}

/* True for printable ASCII except the space: 'h' (104) passes, while 256 and above fail and remain
   long-only. */
static int is_short_key(int key) { return key > ' ' && key < 127; }

static void print_help(const struct tool* tool) {
  size_t i;
  printf("Usage: %s [OPTION]... %s\n%s\n\nOptions:\n", tool->name, tool->operands, tool->summary);
  for (i = 0; i < tool->option_count; ++i) {
    const struct tool_option* o = &tool->options[i];
    print_option(stdout, is_short_key(o->key) ? o->key : 0, o->name, o->value, o->help);
  }
  print_option(stdout, KEY_HELP, "help", NULL, "show this help and exit");
  print_option(stdout, 0, "version", NULL, "show the version and exit");
  if (tool->details != NULL && tool->details[0] != '\0') printf("\n%s\n", tool->details);
  printf("\nExit status:\n%s\n\nExample:\n  %s\n", tool->exit_status, tool->example);
}

/* Builds getopt_long's tables, runs the handler on each option, frees the tables, and only then
   counts the operands. So --help works without operands, and an option error is reported before an
   operand error. */
int tool_parse_command_line(const struct tool* tool, int argc, char** argv, tool_option_handler handle,
                            void* context, int* first_operand) {
  /* getopt_long's table and short-option text, built from the tool's. */
  struct option* longs = (struct option*)calloc(tool->option_count + 3, sizeof *longs);
  /* Up to two characters per option (the key and a colon), then 'h' and the terminator. The long
     table has room for help, version and the all-zero entry that ends it, which calloc supplies. */
  char* shorts = (char*)malloc(2 * tool->option_count + 3);
  char* program = argv[0];
  size_t i, s = 0;
  int status = -1;
  if (longs == NULL || shorts == NULL) {
    free(longs);
    free(shorts);
    tool_message(tool, "out of memory");
    return TOOL_EXIT_FAILURE;
  }
  for (i = 0; i < tool->option_count; ++i) {
    const struct tool_option* o = &tool->options[i];
    longs[i].name = o->name;
    longs[i].has_arg = o->value != NULL ? required_argument : no_argument;
    /* The flag field stays NULL from calloc, which makes getopt_long return this value as the key. */
    longs[i].val = o->key;
    if (is_short_key(o->key)) {
      shorts[s++] = (char)o->key;
      if (o->value != NULL) shorts[s++] = ':';
    }
  }
  /* i equals option_count here, so the built-in options follow the tool's own. Their has_arg is
     still zero, meaning no argument. */
  longs[i].name = "help";
  longs[i++].val = KEY_HELP;
  longs[i].name = "version";
  longs[i].val = KEY_VERSION;
  shorts[s++] = (char)KEY_HELP;
  shorts[s] = '\0';

  /* getopt_long's own messages name argv[0]: the tool's name instead. */
  argv[0] = (char*)tool->name;
  opterr = 1;
  optind = 1;
  while (status < 0) {
    const int key = getopt_long(argc, argv, shorts, longs, NULL);
    if (key == -1) break;
    /* getopt_long has already printed what was wrong, so only the pointer to --help is added. */
    if (key == '?' || key == ':') {
      fprintf(stderr, "Try '%s --help' for more information.\n", tool->name);
      status = TOOL_EXIT_USAGE;
    } else if (key == KEY_HELP) {
      print_help(tool);
      /* Flushing here turns a failed write, such as one to a full disk, into exit status 1. */
      status = fflush(stdout) == 0 ? TOOL_EXIT_OK : TOOL_EXIT_FAILURE;
    } else if (key == KEY_VERSION) {
      printf("%s %d.%d.%d\n", tool->name, MORDWYN_VERSION_MAJOR, MORDWYN_VERSION_MINOR, MORDWYN_VERSION_PATCH);
      status = fflush(stdout) == 0 ? TOOL_EXIT_OK : TOOL_EXIT_FAILURE;
    } else if (handle(context, key, optarg) != 0) {
      status = TOOL_EXIT_USAGE;
    }
  }
  argv[0] = program;
  free(longs);
  free(shorts);
  if (status >= 0) return status;

  {
    /* optind is now the index of the first operand. With a maximum of 2, `tool --exact a b c`
       gives argc 5 and optind 2, hence 3 operands, and the message below names argv[4], "c". */
    const int operands = argc - optind;
    if (operands < tool->min_operands)
      return tool_usage_error(tool, operands == 0 ? "missing %s" : "missing operands: expected %s", tool->operands);
    if (operands > tool->max_operands)
      return tool_usage_error(tool, "unexpected operand '%s': expected %s", argv[optind + tool->max_operands],
                              tool->operands);
  }
  *first_operand = optind;
  return -1;
}

int tool_take_opcode_encoding(const struct tool* tool, int key, const char* value, int* roblox) {
  if (key == TOOL_KEY_ROBLOX) {
    *roblox = 1;
  } else if (key != TOOL_KEY_OPCODE_ENCODING) {
    /* Leaves *roblox alone, so a tool can try this function first and then its own keys. */
    return -1;
  } else if (strcmp(value, "roblox") == 0 || strcmp(value, "standard") == 0) {
    *roblox = value[0] == 'r';
  } else {
    return tool_usage_error(tool, "--opcode-encoding is standard or roblox, not '%s'", value);
  }
  return 0;
}

int tool_is_standard_stream(const char* path) { return strcmp(path, "-") == 0; }

int tool_read_input(const struct tool* tool, const char* path, unsigned char** data, size_t* length) {
  const int from_stdin = tool_is_standard_stream(path);
  const char* shown = from_stdin ? "standard input" : path;
  FILE* f = from_stdin ? stdin : fopen(path, "rb");
  struct stat st;
  unsigned char* buffer = NULL;
  size_t used = 0, capacity = 0;
  int code = 0;
  *data = NULL;
  *length = 0;
  if (f == NULL) {
    tool_message(tool, "%s: %s", shown, strerror(errno));
    return TOOL_EXIT_FAILURE;
  }
  /* A regular file, or a pipe (standard input, a shell's <(...)); a folder
   * or device is refused before it is read. */
  if (fstat(fileno(f), &st) == 0 && !from_stdin && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    tool_message(tool, "%s: %s", shown, S_ISDIR(st.st_mode) ? strerror(EISDIR) : "Not a regular file");
    fclose(f);
    return TOOL_EXIT_FAILURE;
  }
  /* Reads until fread returns nothing, since a pipe's length is not known beforehand. For 100000
     bytes the buffer starts at 65536, doubles to 131072, takes the remaining 34464, and the next
     read returns 0. */
  for (;;) {
    size_t got;
    if (used == capacity) {
      const size_t grown = capacity == 0 ? 65536 : capacity * 2;
      /* The comparison catches a doubling that wraps round to 0. The extra byte is not counted in
         capacity. */
      unsigned char* larger = grown > capacity ? (unsigned char*)realloc(buffer, grown + 1) : NULL;
      /* realloc leaves the old block valid when it fails; keeping `buffer` unchanged lets the code
         below free it. */
      if (larger == NULL) {
        code = ENOMEM;
        break;
      }
      buffer = larger;
      capacity = grown;
    }
    got = fread(buffer + used, 1, capacity - used, f);
    used += got;
    /* At least one byte of room was requested, so zero means end of input or an error, and ferror
       tells which. */
    if (got == 0) {
      if (ferror(f)) code = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (!from_stdin) fclose(f);
  /* The error number was saved in `code` because fclose and free may change errno. A partial read
     is discarded whole, leaving *data NULL and *length 0. */
  if (code != 0) {
    free(buffer);
    tool_message(tool, "%s: %s", shown, strerror(code));
    return TOOL_EXIT_FAILURE;
  }
  *data = buffer;
  *length = used;
  return 0;
}

int tool_write_all(const struct tool* tool, FILE* to, const char* what, const void* data, size_t length) {
  /* The flush brings errors in buffered data to light here, while the destination can still be
     named. It also runs when there are no bytes to write. */
  if ((length > 0 && fwrite(data, 1, length, to) != length) || fflush(to) != 0) {
    tool_message(tool, "write %s: %s", what, strerror(errno));
    return TOOL_EXIT_FAILURE;
  }
  return 0;
}
