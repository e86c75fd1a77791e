// A second component library for the loader tests: a "Ciphercom.Cipher" that echoes its
// inputs, a class whose factory makes nothing, a KeyDll that upper-cases and a pdcheck without
// MakePD. Built twice: as alt_component.so, and with PINDREL_TEST_ABI_VERSION 2 as a library
// of a future ABI version.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "pindrel/component_keydll.h"
#include "pindrel/component_object.h"
#include "pindrel/component_pdcheck.h"

#ifndef PINDREL_TEST_ABI_VERSION
#define PINDREL_TEST_ABI_VERSION 1
#endif

namespace {

struct Echo {
  std::vector<std::string> inputs;
  std::string result;
  std::string error;
};

Echo& Self(void* self) { return *static_cast<Echo*>(self); }

int32_t Init(void* self, const pindrel_value*, int32_t, pindrel_value*) {
  Self(self).inputs.clear();
  return PINDREL_STATUS_OK;
}

int32_t Add(void* self, const pindrel_value* args, int32_t argc, pindrel_value*) {
  if (argc != 1 || args[0].kind != PINDREL_VALUE_TEXT) return PINDREL_STATUS_BAD_ARGUMENTS;
  Self(self).inputs.emplace_back(args[0].text);
  return PINDREL_STATUS_OK;
}

// The inputs joined with "|".
int32_t Code(void* self, const pindrel_value*, int32_t, pindrel_value* result) {
  Echo& echo = Self(self);
  echo.result.clear();
  for (const std::string& input : echo.inputs)
    echo.result += (echo.result.empty() ? "" : "|") + input;
  result->kind = PINDREL_VALUE_TEXT;
  result->text = echo.result.c_str();
  return PINDREL_STATUS_OK;
}

// Returns its one argument unchanged.
int32_t Same(void* self, const pindrel_value* args, int32_t argc, pindrel_value* result) {
  Echo& echo = Self(self);
  if (argc != 1) {
    echo.error = "Same takes one argument";
    return PINDREL_STATUS_BAD_ARGUMENTS;
  }
  *result = args[0];
  if (args[0].kind == PINDREL_VALUE_TEXT) {
    echo.result = args[0].text;
    result->text = echo.result.c_str();
  }
  return PINDREL_STATUS_OK;
}

int32_t Fail(void* self, const pindrel_value*, int32_t, pindrel_value*) {
  Self(self).error = "failed on purpose";
  return PINDREL_STATUS_FAILED;
}

#ifdef PINDREL_TEST_NULL_CIPHER
void* CreateCipher() { return nullptr; }  // a cipher whose factory makes no object
#else
void* CreateCipher() { return std::make_unique<Echo>().release(); }
#endif
void* CreateNothing() { return nullptr; }
void Destroy(void* self) { const std::unique_ptr<Echo> owner(static_cast<Echo*>(self)); }
const char* LastError(const void* self) { return static_cast<const Echo*>(self)->error.c_str(); }

constexpr pindrel_member kMembers[] = {
    {"initzhongzhi", Init}, {"addzhongzhi", Add}, {"getmima", Code}, {"Same", Same}, {"Fail", Fail},
};
constexpr pindrel_class kEcho = {
    PINDREL_TEST_ABI_VERSION, "Ciphercom.Cipher", kMembers, 5, CreateCipher, Destroy, LastError};
constexpr pindrel_class kNothing = {
    PINDREL_TEST_ABI_VERSION, "Null.Factory", kMembers, 5, CreateNothing, Destroy, LastError};
constexpr const pindrel_class* kClasses[] = {&kEcho, &kNothing, nullptr};

}  // namespace

const pindrel_class* const* pindrel_component_classes(void) { return kClasses; }

uint32_t KeyDllAbiVersion(void) { return PINDREL_TEST_ABI_VERSION; }

void ReverseKey(char* ansi_text) {
  for (; *ansi_text; ++ansi_text) {
    *ansi_text = static_cast<char>(std::toupper(static_cast<unsigned char>(*ansi_text)));
  }
}

uint32_t PdCheckAbiVersion(void) { return PINDREL_TEST_ABI_VERSION; }

// Accepts a code that the record starts with.
int16_t CheckPD(const char*, const char*, const uint8_t* record, int32_t record_len,
                const uint8_t* code, int32_t code_len) {
  if (code_len > record_len) return 0;
  for (int32_t i = 0; i < code_len; ++i) {
    if (record[i] != code[i]) return 0;
  }
  return 1;
}
