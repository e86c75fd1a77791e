/* Late-bound object ABI, version 1: objects created by programmatic name whose members are
 * called by name, the Linux form of an automation component.
 *
 * A component library exports pindrel_component_classes(), a NULL-terminated array of class
 * descriptions. To create an object, the host picks the class whose progid equals the
 * requested name ignoring ASCII letter case, refuses it unless abi_version equals
 * PINDREL_OBJECT_ABI_VERSION, and calls create(). To call a member, the host picks the entry
 * of members[] whose name equals the requested one ignoring ASCII letter case.
 *
 * Rules at the boundary:
 *  - Nothing but a status crosses it: no C++ exception, longjmp or abort leaves a library.
 *  - Texts are NUL-terminated UTF-8.
 *  - Argument texts belong to the host and live only for the duration of the call.
 *  - A result text belongs to the object; it stays valid until the next member call on the
 *    same object or its destruction, and the host copies it before either.
 *  - One object is used by one thread at a time; distinct objects may be used concurrently,
 *    and create() may be called from any thread.
 *  - The class descriptions are static: they live as long as the library is loaded. */
#ifndef PINDREL_COMPONENT_OBJECT_H_
#define PINDREL_COMPONENT_OBJECT_H_

#include <stdint.h>

#include "pindrel/component_export.h"

#define PINDREL_OBJECT_ABI_VERSION 1u

/* The name of the one export the host looks up. */
#define PINDREL_COMPONENT_CLASSES_SYMBOL "pindrel_component_classes"

/* Kinds of pindrel_value, and the field each one uses. */
enum {
  PINDREL_VALUE_EMPTY = 0,   /* no value (a result that is not used) */
  PINDREL_VALUE_NULL = 1,    /* the null value */
  PINDREL_VALUE_BOOLEAN = 2, /* integer: 0 false, anything else true */
  PINDREL_VALUE_INTEGER = 3, /* integer */
  PINDREL_VALUE_REAL = 4,    /* real */
  PINDREL_VALUE_TEXT = 5     /* text: NUL-terminated UTF-8, never NULL */
};

typedef struct pindrel_value {
  int32_t kind; /* one of PINDREL_VALUE_* */
  int64_t integer;
  double real;
  const char* text;
} pindrel_value;

/* Statuses of a member call. */
enum {
  PINDREL_STATUS_OK = 0,
  PINDREL_STATUS_BAD_ARGUMENTS = 1, /* wrong number or kind of arguments */
  PINDREL_STATUS_FAILED = 2         /* the member failed; last_error() says why */
};

/* One member. On entry *result is EMPTY; the member sets it when it returns a value. */
typedef int32_t (*pindrel_member_fn)(void* self, const pindrel_value* args, int32_t argc,
                                     pindrel_value* result);

typedef struct pindrel_member {
  const char* name;
  pindrel_member_fn call;
} pindrel_member;

typedef struct pindrel_class {
  uint32_t abi_version; /* PINDREL_OBJECT_ABI_VERSION the library was built against */
  const char* progid;   /* programmatic name, e.g. "Ciphercom.Cipher" */
  const pindrel_member* members;
  int32_t member_count;
  /* A new object, or NULL when none can be made. */
  void* (*create)(void);
  /* Releases an object made by create(); NULL is ignored. */
  void (*destroy)(void* self);
  /* UTF-8 description of why the last call on `self` did not return OK, "" when it did;
   * owned by the object like a result text. */
  const char* (*last_error)(const void* self);
} pindrel_class;

/* The classes the library provides, ending with NULL. Must not fail. */
PINDREL_COMPONENT_API const pindrel_class* const* pindrel_component_classes(void);
typedef const pindrel_class* const* (*pindrel_component_classes_fn)(void);

#endif /* PINDREL_COMPONENT_OBJECT_H_ */
