/*
 * Calls code in external libraries through C interfaces and turns their failures into this
 * library's errors. CreateObject finds the library for a programmatic name, checks its class table
 * and wraps a new object in a ComponentObject, whose Call converts arguments to C values, runs the
 * member and converts the result back. The three Call functions instead open a named library,
 * check its ABI version, look up one routine and run it. In both paths the version is compared
 * before the working routines are called, and a shared pointer to the library is held while its
 * code runs.
 */
#include "platform/components.h"

#include <limits>

#include "pindrel/component_keydll.h"
#include "pindrel/component_object.h"
#include "pindrel/component_pdcheck.h"
#include "platform/component_registry.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "platform/shared_library.h"

namespace pindrel::platform {
namespace {

// These names serve both as lookup keys and as the source of the errors raised. The ".dll" ending
// does no harm in the lookup, since NamedLibrary takes it off before it searches.
constexpr const char* kKeyDll = "KeyDll";
constexpr const char* kPdCheck = "pdcheck.dll";

[[noreturn]] void CannotCreate(std::string_view progid, const std::string& why) {
  Raise(errnum::kCannotCreateObject, std::string(progid),
        StandardDescription(errnum::kCannotCreateObject) + " \"" + std::string(progid) +
            "\": " + why);
}

// The table is an array of pointers ended by a null one. A null table counts as an empty one,
// entries without a name are passed over, and the first match wins.
const pindrel_class* FindClass(const pindrel_class* const* classes, std::string_view progid) {
  for (; classes && *classes; ++classes) {
    if ((*classes)->progid && EqualsNoCase((*classes)->progid, progid)) return *classes;
  }
  return nullptr;
}

// Builds the C form of an argument. Text is passed as a pointer and not copied, so the Variant
// behind it must stay alive and unchanged until the component's routine has returned.
pindrel_value ToValue(const Variant& v, const std::string& where) {
  pindrel_value out{PINDREL_VALUE_EMPTY, 0, 0.0, nullptr};
  switch (v.GetKind()) {
    case Variant::Kind::kEmpty:
      break;
    case Variant::Kind::kNull:
      out.kind = PINDREL_VALUE_NULL;
      break;
    case Variant::Kind::kBool:
      out.kind = PINDREL_VALUE_BOOLEAN;
      // True goes out as 1, whatever nonzero number the Variant gives for it.
      out.integer = v.ToDouble() != 0 ? 1 : 0;
      break;
    case Variant::Kind::kInt16:
    case Variant::Kind::kInt32:
    case Variant::Kind::kInt64:
      out.kind = PINDREL_VALUE_INTEGER;
      out.integer = std::stoll(v.ToText());  // exact, unlike a detour through double
      break;
    case Variant::Kind::kDouble:
      out.kind = PINDREL_VALUE_REAL;
      out.real = v.ToDouble();
      break;
    case Variant::Kind::kText:
      out.kind = PINDREL_VALUE_TEXT;
      out.text = v.Text().c_str();
      break;
    case Variant::Kind::kBytes:
      Raise(
          errnum::kTypeMismatch, where,
          StandardDescription(errnum::kTypeMismatch) + ": " + where + " cannot take a byte string");
  }
  return out;
}

// Text is copied into a string of our own, so the result does not depend on how long the component
// keeps its buffer. A null text pointer gives an empty text, and a kind outside the known set
// raises a type mismatch.
Variant FromValue(const pindrel_value& v, std::string_view where) {
  switch (v.kind) {
    case PINDREL_VALUE_EMPTY:
      return Variant();
    case PINDREL_VALUE_NULL:
      return Variant::Null();
    case PINDREL_VALUE_BOOLEAN:
      return Variant(v.integer != 0);
    case PINDREL_VALUE_INTEGER:
      return Variant(v.integer);
    case PINDREL_VALUE_REAL:
      return Variant(v.real);
    case PINDREL_VALUE_TEXT:
      return Variant(std::string(v.text ? v.text : ""));
    default:
      Raise(errnum::kTypeMismatch, std::string(where),
            std::string(where) + " returned a value of unknown kind " + std::to_string(v.kind));
  }
}

// The library registered under `name`, checked to report ABI `version` through `version_symbol`.
std::shared_ptr<SharedLibrary> OpenLibrary(const char* name, const char* version_symbol,
                                           uint32_t version) {
  std::shared_ptr<SharedLibrary> library;
  try {
    library = SharedLibrary::Open(NamedLibrary(name));
  } catch (const Error& e) {
    // The number and cause are kept, so a missing file is still reported as 53, but the source
    // becomes the library name that the caller asked for.
    Raise(e.Number(), name, e.Description() + " (library " + name + ")", e.Cause());
  }
  auto report = reinterpret_cast<uint32_t (*)(void)>(library->Find(version_symbol));
  if (!report) {
    Raise(errnum::kDllEntryNotFound, name,
          StandardDescription(errnum::kDllEntryNotFound) + ": " + library->Path().string() +
              " has no " + version_symbol + ", so it is no " + name + " library");
  }
  // The version is compared before another routine is looked up, because the pointer casts that
  // follow rely on the signatures of exactly this ABI version.
  if (const uint32_t found = report(); found != version) {
    Raise(errnum::kDllLoadError, name,
          StandardDescription(errnum::kDllLoadError) + ": " + library->Path().string() +
              " implements " + name + " ABI version " + std::to_string(found) + ", expected " +
              std::to_string(version));
  }
  return library;
}

// The routine `routine` of `library` as a pointer of type Fn; raises 453 when it is missing.
template <class Fn>
Fn Routine(const SharedLibrary& library, const char* name, const char* routine) {
  void* address = library.Find(routine);
  if (!address) {
    Raise(errnum::kDllEntryNotFound, name,
          StandardDescription(errnum::kDllEntryNotFound) + ": " + library.Path().string() +
              " has no routine " + routine);
  }
  // The cast cannot check the signature: Fn has to match what the library defines. The caller must
  // keep its reference to the library for as long as it uses the pointer.
  return reinterpret_cast<Fn>(address);
}

// The failure a pdcheck library reports for the last call on this thread, "" when none.
std::string PdCheckFailure(const SharedLibrary& library) {
  // This export is optional. A library without it, or one that returns null, reads as having no
  // failure to report. The text belongs to the last call, so ask for it straight after the call in
  // question.
  auto last_error =
      reinterpret_cast<pindrel_pdcheck_last_error_fn>(library.Find("PdCheckLastError"));
  const char* text = last_error ? last_error() : nullptr;
  return text ? text : "";
}

}  // namespace

// `cls` points into the library's own data and `destroy` is the library's code, so both need the
// library loaded. Members are destroyed in reverse order of declaration: self_ goes first, while
// library_ still holds its reference.
ComponentObject::ComponentObject(std::shared_ptr<SharedLibrary> library, const pindrel_class* cls,
                                 void* self)
    : library_(std::move(library)), class_(cls), self_(self, Destroyer{cls->destroy}) {}

std::string_view ComponentObject::ProgId() const { return class_->progid; }

Variant ComponentObject::Call(std::string_view member, std::vector<Variant> args) {
  const std::string where = std::string(ProgId()) + "." + std::string(member);
  const pindrel_member* found = nullptr;
  // The search stops at the first entry that fits. Entries lacking a name or a function are
  // skipped, so a member without a function is reported as one the class lacks.
  for (int32_t i = 0; i < class_->member_count && !found; ++i) {
    const pindrel_member& m = class_->members[i];
    if (m.name && m.call && EqualsNoCase(m.name, member)) found = &m;
  }
  if (!found) {
    Raise(errnum::kMemberNotFound, std::string(ProgId()),
          StandardDescription(errnum::kMemberNotFound) + ": " + where);
  }
  // These values may point into the texts of `args`. As a by-value parameter, `args` outlives the
  // call below. A byte-string argument raises here, before the component has been entered.
  std::vector<pindrel_value> values;
  values.reserve(args.size());
  for (const Variant& arg : args) values.push_back(ToValue(arg, where));

  // Starting as Empty means that a member which succeeds without setting a result returns Empty.
  pindrel_value result{PINDREL_VALUE_EMPTY, 0, 0.0, nullptr};
  const int32_t status =
      found->call(self_.get(), values.data(), static_cast<int32_t>(values.size()), &result);
  if (status != PINDREL_STATUS_OK) {
    const int32_t number = status == PINDREL_STATUS_BAD_ARGUMENTS ? errnum::kWrongArgumentCount
                                                                  : errnum::kAutomationError;
    // The description is fetched from the same object right after the failing call, before another
    // call could replace it. A null or empty one is left out of the message together with its
    // colon.
    const char* why = class_->last_error(self_.get());
    Raise(
        number, std::string(ProgId()),
        StandardDescription(number) + ": " + where + (why && *why ? ": " + std::string(why) : ""));
  }
  return FromValue(result, where);
}

std::shared_ptr<ComponentObject> CreateObject(std::string_view progid) {
  // This stays outside the try block because ProgIdLibrary already raises 429 with its own
  // explanation. Load errors below carry other numbers and are rewritten to 429.
  const auto file = ProgIdLibrary(progid);
  std::shared_ptr<SharedLibrary> library;
  try {
    library = SharedLibrary::Open(file);
  } catch (const Error& e) {
    CannotCreate(progid, e.Description());
  }
  auto classes = reinterpret_cast<pindrel_component_classes_fn>(
      library->Find(PINDREL_COMPONENT_CLASSES_SYMBOL));
  if (!classes) {
    CannotCreate(progid, library->Path().string() + " exports no " +
                             PINDREL_COMPONENT_CLASSES_SYMBOL + ", so it is no component library");
  }
  const pindrel_class* cls = FindClass(classes(), progid);
  if (!cls) CannotCreate(progid, library->Path().string() + " has no class of this name");
  // The progid is the one field read before this test. The function pointers and the member table
  // are looked at only once the version is known to match.
  if (cls->abi_version != PINDREL_OBJECT_ABI_VERSION) {
    CannotCreate(progid, library->Path().string() + " implements object ABI version " +
                             std::to_string(cls->abi_version) + ", expected " +
                             std::to_string(PINDREL_OBJECT_ABI_VERSION));
  }
  // Call and the destructor use these pointers without testing them again, so an incomplete class
  // has to be refused here. A class with no members may leave its member table null.
  if (!cls->create || !cls->destroy || !cls->last_error ||
      (cls->member_count > 0 && !cls->members)) {
    CannotCreate(progid, library->Path().string() + " describes the class incompletely");
  }
  void* self = cls->create();
  if (!self) return nullptr;
  return std::make_shared<ComponentObject>(std::move(library), cls, self);
}

std::string CallReverseKey(std::string_view ansi_text) {
  auto library = OpenLibrary(kKeyDll, "KeyDllAbiVersion", PINDREL_KEYDLL_ABI_VERSION);
  auto reverse = Routine<pindrel_reverse_key_fn>(*library, kKeyDll, "ReverseKey");
  // The routine works in place on this copy. The string's size stays as it was, so a NUL written
  // in the middle is returned as an ordinary byte and does not shorten the result.
  std::string buffer(ansi_text);  // data() is NUL-terminated
  reverse(buffer.data());
  return buffer;
}

int16_t CallCheckPD(std::string_view login_date, std::string_view check_no, const Bytes& record,
                    int32_t record_len, const Bytes& code, int32_t code_len) {
  // The lengths are checked before the library is opened, so a bad one raises 5 even where no
  // pdcheck library is installed. A length may be smaller than its buffer: 30 for a 40-byte record
  // passes.
  if (record_len < 0 || static_cast<size_t>(record_len) > record.size() || code_len < 0 ||
      static_cast<size_t>(code_len) > code.size()) {
    Raise(errnum::kInvalidArgument, kPdCheck,
          "CheckPD: a length exceeds its buffer (record " + std::to_string(record_len) + " of " +
              std::to_string(record.size()) + ", code " + std::to_string(code_len) + " of " +
              std::to_string(code.size()) + ")");
  }
  auto library = OpenLibrary(kPdCheck, "PdCheckAbiVersion", PINDREL_PDCHECK_ABI_VERSION);
  auto check = Routine<pindrel_check_pd_fn>(*library, kPdCheck, "CheckPD");
  // A string_view need not end in NUL, so the texts are copied to get pointers that do.
  const std::string date(login_date), cheque(check_no);
  const int16_t accepted =
      check(date.c_str(), cheque.c_str(), record.data(), record_len, code.data(), code_len);
  // Zero can mean that the code was refused or that the check could not be made. Only a failure
  // text tells them apart: with one it becomes an error, without one the 0 is returned as the
  // answer.
  if (accepted == 0) {
    if (std::string why = PdCheckFailure(*library); !why.empty()) {
      Raise(errnum::kAutomationError, kPdCheck,
            "CheckPD of " + library->Path().string() + ": " + why);
    }
  }
  return accepted;
}

Bytes CallMakePD(std::string_view login_date, std::string_view check_no, const Bytes& code) {
  // The size is passed on as a 32-bit integer, so a larger one must be stopped before the cast
  // changes its value.
  if (code.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    RaiseStandard(errnum::kOverflow, kPdCheck);
  }
  auto library = OpenLibrary(kPdCheck, "PdCheckAbiVersion", PINDREL_PDCHECK_ABI_VERSION);
  // Looked up directly and not through Routine, so that the error can explain that such a library
  // may still check codes.
  auto make = reinterpret_cast<pindrel_make_pd_fn>(library->Find("MakePD"));
  if (!make) {
    Raise(errnum::kDllEntryNotFound, kPdCheck,
          StandardDescription(errnum::kDllEntryNotFound) + ": " + library->Path().string() +
              " has no routine MakePD; this pdcheck library can check old-format codes but "
              "cannot issue them");
  }
  const std::string date(login_date), cheque(check_no);
  Bytes record(PINDREL_PDCHECK_RECORD_SIZE);
  const int32_t written =
      make(date.c_str(), cheque.c_str(), code.data(), static_cast<int32_t>(code.size()),
           record.data(), static_cast<int32_t>(record.size()));
  // A count other than the full record size is a failure, and a partly written record is never
  // returned. The library's own text is preferred, with the byte count as the fallback.
  if (written != PINDREL_PDCHECK_RECORD_SIZE) {
    std::string why = PdCheckFailure(*library);
    Raise(errnum::kAutomationError, kPdCheck,
          "MakePD of " + library->Path().string() + ": " +
              (why.empty() ? "wrote " + std::to_string(written) + " bytes instead of 30" : why));
  }
  return record;
}

}  // namespace pindrel::platform
