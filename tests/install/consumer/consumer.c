/* A host on the C interface: answers the request on standard input on standard output. */
#include <pindrel/pindrel.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char request[65536];
  size_t size = fread(request, 1, sizeof request - 1, stdin);
  request[size] = '\0';
  char* error = NULL;
  pindrel_service* service = pindrel_create(&error);
  if (!service) {
    fprintf(stderr, "consumer: %s\n", error ? error : "no service");
    pindrel_free(error);
    return 1;
  }
  char* answer = pindrel_reply(service, request);
  if (answer) fputs(answer, stdout);
  pindrel_free(answer);
  pindrel_destroy(service);
  return answer ? 0 : 1;
}
