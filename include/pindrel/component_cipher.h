/* The payment-code cipher, programmatic name "Ciphercom.Cipher": a late-bound object
 * (component_object.h, ABI version 1) with three members.
 *
 *   initzhongzhi()       no arguments, no result: starts a computation with no inputs.
 *   addzhongzhi(text)    one TEXT argument, no result: appends it as the next input.
 *   getmima()            no arguments, TEXT result: the code computed from the inputs added
 *                        since initzhongzhi, the same for the same inputs in the same order.
 *
 * The service feeds eight inputs in this order: account number, cheque number, cheque type,
 * loss-report count (decimal), and the four 16-character pieces of the transformed centre
 * key (shorter or empty where the key is shorter). The printed payment code is the rightmost
 * characters of getmima's result, as many as the code on the cheque has.
 *
 * The reference library (ciphercom.so) computes, with LP(x) = the 4-byte big-endian length
 * of the UTF-8 bytes of x followed by those bytes:
 *   key     = LP(input[n-4]) LP(input[n-3]) LP(input[n-2]) LP(input[n-1])
 *             (the last four inputs, the key pieces; all inputs when there are fewer than four)
 *   message = LP(input[0]) LP(input[1]) ... LP(input[n-1])
 *   mac     = HMAC-SHA256(key, message)
 *   code    = decimal, 10 digits with leading zeros, of big-endian mac[0..7] mod 10^10,
 *             followed by the same for mac[8..15]: 20 digits. */
#ifndef PINDREL_COMPONENT_CIPHER_H_
#define PINDREL_COMPONENT_CIPHER_H_

#include "pindrel/component_object.h"

#define PINDREL_CIPHER_PROGID "Ciphercom.Cipher"
#define PINDREL_CIPHER_INIT "initzhongzhi"
#define PINDREL_CIPHER_ADD "addzhongzhi"
#define PINDREL_CIPHER_CODE "getmima"

#endif /* PINDREL_COMPONENT_CIPHER_H_ */
