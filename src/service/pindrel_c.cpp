// The C interface: a thin layer over clsCheckMa that lets no exception cross it.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "pindrel/clsCheckMa.h"
#include "pindrel/pindrel.h"
#include "platform/error.h"

struct pindrel_service {
  pindrel::clsCheckMa service;
};

namespace {

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

extern "C" {

pindrel_service* pindrel_create(char** error) {
  try {
    return new pindrel_service();
  } catch (...) {
    if (error) *error = CopyText(pindrel::platform::CurrentError().description);
    return nullptr;
  }
}

char* pindrel_reply(pindrel_service* service, const char* request) {
  try {
    std::string text = request ? request : "";
    if (service) service->service.Reply(text);
    return CopyText(text);
  } catch (...) {
    return nullptr;  // only a failed allocation reaches here
  }
}

void pindrel_free(char* text) { std::free(text); }

void pindrel_destroy(pindrel_service* service) { delete service; }

}  // extern "C"
