/* The key transform, library "KeyDll", ABI version 1.
 *
 * A KeyDll library exports two C routines:
 *   KeyDllAbiVersion()  returns PINDREL_KEYDLL_ABI_VERSION; the host refuses a library
 *                       without it or with another value.
 *   ReverseKey(text)    rewrites the NUL-terminated text in place, in the machine's ANSI
 *                       code page (GBK by default), to a text of the same byte length.
 *                       It must not write past the terminating NUL; NULL is ignored.
 *
 * The reference library (keydll.so) reverses the order of the characters, keeping each
 * double-byte GBK character (lead byte 0x81-0xFE, trail byte 0x40-0xFE except 0x7F) and each
 * four-byte GB18030 character whole; any other byte is one character. */
#ifndef PINDREL_COMPONENT_KEYDLL_H_
#define PINDREL_COMPONENT_KEYDLL_H_

#include <stdint.h>

#include "pindrel/component_export.h"

#define PINDREL_KEYDLL_ABI_VERSION 1u

PINDREL_COMPONENT_API uint32_t KeyDllAbiVersion(void);
PINDREL_COMPONENT_API void ReverseKey(char* ansi_text);

typedef uint32_t (*pindrel_keydll_abi_version_fn)(void);
typedef void (*pindrel_reverse_key_fn)(char* ansi_text);

#endif /* PINDREL_COMPONENT_KEYDLL_H_ */
