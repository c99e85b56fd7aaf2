/* The command line the mordwyn tools share: options parsed with getopt_long
 * from one table per tool, --help and --version, the exit statuses, messages
 * on standard error, and reading an input named by a path or "-". */
#ifndef MORDWYN_TOOL_CLI_H
#define MORDWYN_TOOL_CLI_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exit statuses. */
enum {
  TOOL_EXIT_OK = 0,      /* the call succeeded (and, where scripts are decompiled, every one did) */
  TOOL_EXIT_FAILURE = 1, /* the call failed, or a script did */
  TOOL_EXIT_USAGE = 2    /* the command line was wrong */
};

/* One option: --name, or --name VALUE when `value` names the value. Keys
 * from 256 up are long-only; a printable character is also -KEY. */
struct tool_option {
  const char* name;
  int key;
  const char* value;
  const char* help;
};

/* Keys of the options every tool that reads bytecode takes. */
enum { TOOL_KEY_ROBLOX = 256, TOOL_KEY_OPCODE_ENCODING, TOOL_KEY_FIRST_OWN };
#define TOOL_OPTION_ROBLOX {"roblox", TOOL_KEY_ROBLOX, NULL, "the bytecode uses Roblox's opcode encoding"}
#define TOOL_OPTION_OPCODE_ENCODING \
  {"opcode-encoding", TOOL_KEY_OPCODE_ENCODING, "standard|roblox", "the bytecode's opcode encoding (default standard)"}

struct tool {
  const char* name;     /* in messages, usage and --version */
  const char* operands; /* the usage line's operands, e.g. "INPUT OUTPUT" */
  int min_operands, max_operands;
  const char* summary;  /* what the tool does, after the usage line */
  const struct tool_option* options;
  size_t option_count;
  const char* details;  /* after the options: operands, '-', defaults */
  const char* exit_status;
  const char* example;
};

/* Handles one parsed option; returns 0, or TOOL_EXIT_USAGE after saying why
 * the value is wrong (tool_usage_error). */
typedef int (*tool_option_handler)(void* context, int key, const char* value);

/* Parses the command line. Returns -1 when the tool goes on, its operands
 * from argv[*first_operand] to argv[argc - 1]; otherwise the exit status to
 * end with: TOOL_EXIT_OK after --help or --version, TOOL_EXIT_USAGE after an
 * unknown option, a missing value, a wrong number of operands or a value
 * the handler refused (each said on standard error). */
int tool_parse_command_line(const struct tool* tool, int argc, char** argv, tool_option_handler handle,
                            void* context, int* first_operand);

/* "NAME: MESSAGE" on standard error. */
void tool_message(const struct tool* tool, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* tool_message, a pointer to --help, and TOOL_EXIT_USAGE. */
int tool_usage_error(const struct tool* tool, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Takes --roblox and --opcode-encoding into *roblox (1 for Roblox's
 * encoding, 0 for the standard one). Returns -1 when `key` is another
 * option, 0 when it was taken, TOOL_EXIT_USAGE after refusing a value. */
int tool_take_opcode_encoding(const struct tool* tool, int key, const char* value, int* roblox);

/* Whether a path operand names standard input or output. */
int tool_is_standard_stream(const char* path);

/* The whole input into a malloc'd buffer (one byte more than *length, so it
 * is never NULL): standard input for "-", else the file at `path`, which
 * may also be a pipe. A directory, a device or an unreadable file is said
 * in one line; returns 0 on success, TOOL_EXIT_FAILURE after the message. */
int tool_read_input(const struct tool* tool, const char* path, unsigned char** data, size_t* length);

/* Writes all bytes to `to` and flushes it; returns 0, or TOOL_EXIT_FAILURE
 * after saying why, naming the destination `what`. */
int tool_write_all(const struct tool* tool, FILE* to, const char* what, const void* data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
