/* A host written in C: creates an instance through the C interface, has it answer, reads
 * the outcome and the counters, frees the answers and destroys the instance. Built as C and
 * linked to libpindrel.so only. Usage: c_interface_test COMPONENT_DIR */
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pindrel/pindrel.h"

/* CHECK only adds to this count and goes on, so one run reports every failed check it reaches;
   main turns the count into the exit code. */
static int failures = 0;

/* The do/while wrapper makes the macro a single statement, so it can stand before a semicolon in
   an if without braces. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

/* The temporary folder that all helpers build their paths on. main fills it through mkdtemp before
   it calls any of them. */
static char root[256];

/* Replaces the file if it exists; its folder must already be there. fclose is part of the
   condition because buffered text may fail to reach the disk only at that point. Trouble here ends
   the program with 2, which keeps it apart from a failed check. */
static void WriteFile(const char* relative, const char* text) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", root, relative);
  FILE* file = fopen(path, "wb");
  if (!file || fputs(text, file) < 0 || fclose(file) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
}

/* Leaves the full path in the caller's buffer, so that UseFolder can pass it on to the
   environment. */
static void MakeFolder(const char* relative, char* path, size_t size) {
  snprintf(path, size, "%s/%s", root, relative);
  mkdir(path, 0700);
}

static void UseFolder(const char* variable, const char* relative) {
  char path[512];
  MakeFolder(relative, path, sizeof path);
  setenv(variable, path, 1);
}

static void RemoveFile(const char* relative) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", root, relative);
  unlink(path);
}

/* Callback for nftw, which stops the walk as soon as this returns something other than 0. */
static int RemoveEntry(const char* path, const struct stat* info, int flag, struct FTW* walk) {
  (void)info;
  (void)flag;
  (void)walk;
  return remove(path);
}

/* Writes the whole of seal.ini anew. `extra` is put right after KEYPATH, so it has to open its own
   section unless its keys belong to MIMASYSTEM. */
static void WriteSettings(const char* extra) {
  char ini[1024];
  snprintf(ini, sizeof ini, "[MIMASYSTEM]\r\nKEYPATH=%s/keys\r\n%s", root, extra);
  WriteFile("module/seal.ini", ini);
}

/* A call message for `function` with empty result fields. */
static void CallMessage(char* out, size_t size, const char* function) {
  snprintf(out, size,
           "<?xml version=\"1.0\" encoding=\"GB2312\"?><REQUEST><FILELIST/><CALLFUNC>"
           "<COM NAME=\"branch\" FUNCTION=\"%s\"><PARAMLIST/></COM><RETURN><VALUE/><ERROR>"
           "<MESSAGE/></ERROR></RETURN></CALLFUNC></REQUEST>",
           function);
}

/* Answers `request` on `service` and checks the outcome; returns the answer (to free). */
static char* Expect(pindrel_service* service, const char* request, int32_t function,
                    int32_t answered, int32_t value, int32_t refusal) {
  /* The reply has to come first, because the outcome read below describes the latest reply of this
     service. */
  char* answer = pindrel_reply(service, request);
  pindrel_reply_outcome outcome;
  CHECK(answer != NULL);
  CHECK(pindrel_outcome(service, &outcome) == 0);
  CHECK(outcome.function == function);
  CHECK(outcome.answered == answered);
  CHECK(outcome.value == value);
  CHECK(outcome.refusal == refusal);
  /* CHECK prints only the text of its condition, so the two labels are added here to make a wrong
     refusal readable. */
  if (outcome.refusal != refusal) {
    fprintf(stderr, "  refusal %s, expected %s\n", pindrel_refusal_label(outcome.refusal),
            pindrel_refusal_label(refusal));
  }
  return answer;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s COMPONENT_DIR\n", argv[0]);
    return 2;
  }
  /* mkdtemp overwrites the six X characters in place, so root names the real folder from the next
     line on. */
  snprintf(root, sizeof root, "%s/pindrel-c-XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  if (!mkdtemp(root)) return 2;
  /* The environment, folders, key file and settings are all prepared before pindrel_create, which
     loads the settings while it makes the instance. */
  setenv("PINDREL_COMPONENT_DIR", argv[1], 1);
  UseFolder("PINDREL_WINDIR", "win");
  UseFolder("PINDREL_MODULE_DIR", "module");
  UseFolder("PINDREL_DRIVES", "drives");
  UseFolder("PINDREL_DATADIR", "data");
  char keys[512];
  MakeFolder("keys", keys, sizeof keys);
  /* The line end is not part of the key: the answer below must hold CENTRE-KEY directly before the
     closing tag. */
  WriteFile("keys/vrk.dat", "CENTRE-KEY\r\n");
  WriteSettings("");

  char* error = NULL;
  pindrel_service* service = pindrel_create(&error);
  CHECK(service != NULL);
  CHECK(error == NULL);
  if (!service) return 1;

  pindrel_reply_outcome outcome;
  /* An outcome can be read before any reply; it then names no function but already tells whether
     the settings were loaded. */
  CHECK(pindrel_outcome(service, &outcome) == 0);
  CHECK(outcome.function == PINDREL_FUNCTION_NONE);
  CHECK(outcome.settings_loaded == 1);
  CHECK(strcmp(pindrel_settings_failure(service), "") == 0);

  char request[1024];
  CallMessage(request, sizeof request, "GETKEY");
  char* answer = Expect(service, request, PINDREL_FUNCTION_GETKEY, 1, 1, PINDREL_REFUSAL_NONE);
  CHECK(answer && strstr(answer, "<MESSAGE>CENTRE-KEY</MESSAGE>") != NULL);
  pindrel_free(answer);

  /* An unknown function still counts as answered: the host gets a complete message with value 0
     and an error text. */
  CallMessage(request, sizeof request, "CHECK");
  answer =
      Expect(service, request, PINDREL_FUNCTION_UNKNOWN, 1, 0, PINDREL_REFUSAL_UNKNOWN_FUNCTION);
  CHECK(answer && strstr(answer, "远程调用方法名错误!") != NULL);
  pindrel_free(answer);

  /* A request that is not well-formed XML is answered too, with a function code of its own, since
     no name could be read from it. */
  answer = Expect(service, "<REQUEST", PINDREL_FUNCTION_ILL_FORMED, 1, 0,
                  PINDREL_REFUSAL_ILL_FORMED_REQUEST);
  CHECK(answer && strstr(answer, "载入网点传输串出错!") != NULL);
  pindrel_free(answer);

  /* The key file disappears while the instance lives. The next GETKEY must notice, so the key
     answered earlier may not be kept for later calls. */
  RemoveFile("keys/vrk.dat");
  CallMessage(request, sizeof request, "GETKEY");
  pindrel_free(
      Expect(service, request, PINDREL_FUNCTION_GETKEY, 1, 0, PINDREL_REFUSAL_KEY_MISSING));
  pindrel_destroy(service);

  /* A broken settings file: the instance is still made, says so, and answers. */
  WriteFile("keys/vrk.dat", "CENTRE-KEY\r\n");
  /* 40000 is more than WDHLEN can hold, and the load fails with the text "Overflow" that is
     checked below. */
  WriteSettings("[BANKPARAM]\r\nWDHLEN=40000\r\n");
  pindrel_counters before, after;
  /* The counters are read without a service, so the first instance may have moved them already;
     only the difference across the next call is checked. */
  pindrel_read_counters(&before);
  /* A caller that does not want the error text may pass NULL. */
  service = pindrel_create(NULL);
  CHECK(service != NULL);
  if (!service) return 1;
  pindrel_read_counters(&after);
  CHECK(after.settings_load_failures == before.settings_load_failures + 1);
  CHECK(pindrel_outcome(service, &outcome) == 0);
  CHECK(outcome.settings_loaded == 0);
  CHECK(strcmp(pindrel_settings_failure(service), "Overflow") == 0);
  /* The failed load does not stop the service: GETKEY still finds the key and gives value 1. */
  CallMessage(request, sizeof request, "GETKEY");
  pindrel_free(Expect(service, request, PINDREL_FUNCTION_GETKEY, 1, 1, PINDREL_REFUSAL_NONE));
  pindrel_destroy(service);

  /* NULL arguments are refused without a crash; labels are stable. */
  CHECK(pindrel_outcome(NULL, &outcome) == -1);
  CHECK(strcmp(pindrel_settings_failure(NULL), "") == 0);
  /* Nothing can be compared after these three calls; returning from them is the whole test. */
  pindrel_read_counters(NULL);
  pindrel_destroy(NULL);
  pindrel_free(NULL);
  /* Without a service the request comes back unchanged, as an answer that is released with
     pindrel_free like any other. */
  answer = pindrel_reply(NULL, "<x/>");
  CHECK(answer && strcmp(answer, "<x/>") == 0);
  pindrel_free(answer);
  CHECK(strcmp(pindrel_function_label(PINDREL_FUNCTION_CHECKMA), "CHECKMA") == 0);
  CHECK(strcmp(pindrel_function_label(PINDREL_FUNCTION_UPDATEZPGL), "UpdateZPGL") == 0);
  CHECK(strcmp(pindrel_refusal_label(PINDREL_REFUSAL_CHEQUE_LOST), "cheque_lost") == 0);
  /* A number outside the known refusals still gives a text, so callers can print the label without
     a test for NULL. */
  CHECK(strcmp(pindrel_refusal_label(99), "invalid") == 0);

  /* FTW_DEPTH visits the content before its folder, which remove needs because it deletes only
     empty folders. FTW_PHYS keeps the walk from following symbolic links out of the tree. */
  if (nftw(root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
    fprintf(stderr, "could not remove %s\n", root);
  }
  /* Exit code 1 means failed checks, and 2 means wrong usage or a failed preparation. */
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
