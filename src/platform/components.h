// External components: objects created by programmatic name whose members are called by name
// (include/pindrel/component_object.h), and the routines of the libraries "KeyDll" and
// "pdcheck.dll" (component_keydll.h, component_pdcheck.h). Which file provides each name is
// the registry's business (component_registry.h); each file is loaded once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

struct pindrel_class;

namespace pindrel::platform {

class SharedLibrary;

// One object of a component class. Used by one thread at a time; released with its last
// reference, which destroys the object in its library.
class ComponentObject {
  struct Destroyer {
    void (*destroy)(void*);
    void operator()(void* self) const noexcept { destroy(self); }
  };

 public:
  // Takes ownership of `self`, an object made by `cls->create()`.
  ComponentObject(std::shared_ptr<SharedLibrary> library, const pindrel_class* cls, void* self);

  // Calls `member` (letter case ignored) with `args` and returns its result: Empty when it
  // gives none, text as UTF-8, integers as 64-bit. Raises 438 for a member the class lacks,
  // 13 for a byte-string argument, 450 when the member refuses its arguments and 440 with the
  // component's own description when it fails; Source() is the programmatic name.
  Variant Call(std::string_view member, std::vector<Variant> args = {});

  // The programmatic name of the object's class, as the library spells it.
  std::string_view ProgId() const;

 private:
  std::shared_ptr<SharedLibrary> library_;  // keeps the class code loaded while self_ lives
  const pindrel_class* class_;
  std::unique_ptr<void, Destroyer> self_;
};

// A new object of the class registered as `progid` (letter case ignored), or null when the
// class's factory makes no object. An unknown name, a missing or unloadable file, or a library
// without the class export or with another ABI version raise "ActiveX component can't create
// object" (429) with a description naming the progid, the file and the cause.
std::shared_ptr<ComponentObject> CreateObject(std::string_view progid);

// Library errors below: 53 for an unregistered name or a missing file, 48 for a file that does
// not load or has another ABI version, 453 for a missing routine, all naming the file.

// ReverseKey of library "KeyDll" run on a NUL-terminated copy of `ansi_text`: the bytes the
// routine left in the buffer, as many as `ansi_text` has.
std::string CallReverseKey(std::string_view ansi_text);

// CheckPD of library "pdcheck.dll": texts are ANSI and passed NUL-terminated, `record` and
// `code` are passed by address with the lengths given. Raises 5 when a length exceeds its
// buffer, and 440 with the library's text when it reports that it could not check.
int16_t CallCheckPD(std::string_view login_date, std::string_view check_no, const Bytes& record,
                    int32_t record_len, const Bytes& code, int32_t code_len);

// MakePD of library "pdcheck.dll": the 30 record bytes that CheckPD accepts for these ANSI
// texts and this code. Raises 453 when the library has no MakePD, 440 when it fails.
Bytes CallMakePD(std::string_view login_date, std::string_view check_no, const Bytes& code);

}  // namespace pindrel::platform
