/* Compiled and linked against an installed mordwyn: prints the version the
 * library reports and checks that it matches the installed header's use and
 * version numbers. */
#include <mordwyn/mordwyn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  const char* version = mordwyn_version();
  char numbers[64];
  char* error = NULL;
  snprintf(numbers, sizeof numbers, "%d.%d.%d", MORDWYN_VERSION_MAJOR, MORDWYN_VERSION_MINOR, MORDWYN_VERSION_PATCH);
  const unsigned char junk[] = "not a model";
  const int kind = mordwyn_detect_kind(junk, sizeof junk - 1, &error);
  const int ok = version != NULL && strcmp(version, numbers) == 0 && kind == MORDWYN_KIND_ANY && error != NULL &&
                 (argc < 2 || strcmp(version, argv[1]) == 0);
  printf("mordwyn %s\n", version != NULL ? version : "(none)");
  mordwyn_free(error);
  return ok ? 0 : 1;
}
