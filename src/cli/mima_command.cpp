// `pindrel mima`: the issuing side's tool. Prints the code CHECKMA would compute for a
// cheque, or (--old) a CheckPD record that the configured routine accepts for a code.
#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "cli/conventions.h"
#include "config/CSysCfg.h"
#include "lookups/CGs.h"
#include "platform/codepage.h"
#include "platform/components.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "service/centre_key.h"
#include "service/payment_cipher.h"

namespace pindrel::cli {
namespace {

// The command-line values stay text until they are used; which of them must be filled depends on
// `old` and is checked in the callback.
struct MimaOptions {
  bool old = false;
  std::string zh, zhdm, zph, zplx;
  std::string login_date, check_no, code;
};

// Collects settings, key, loss-report count and cipher in that order and stops at the first that
// fails, so standard output gets either a code or nothing.
int PrintCode(const MimaOptions& o) {
  CSysCfg config;
  if (config.GetParameter() == 0) {
    // A code computed from a half-loaded settings table could be wrong without showing it.
    PrintError("mima", "the settings could not be loaded (see the message above); no code printed");
    return kExitFailed;
  }
  const std::string key = ReadCentreKeyFile(config);
  if (key.empty()) {
    PrintError("mima", "the centre key file is missing (vrk.dat in [MIMASYSTEM] KEYPATH)");
    return kExitFailed;
  }
  CGs gs;
  // The account code and cheque type are converted strictly to 32 and 16 bits for this lookup,
  // while the cipher below receives the cheque type as it was typed.
  const int32_t times =
      gs.getGsTimes(platform::StrictInt32(o.zhdm), o.zph, platform::StrictInt16(o.zplx));
  // A negative count marks a failed read. Zero is a valid count and goes on to the cipher.
  if (times < 0) {
    PrintError("mima", "cannot read the loss reports (table GS) of the seal database");
    return kExitFailed;
  }
  auto cipher = PaymentCipher::Create();
  if (!cipher) {
    PrintError("mima", "the cipher component created no object");
    return kExitFailed;
  }
  cipher->Feed(o.zh, o.zph, o.zplx, times, key);
  std::cout << cipher->Code() << '\n';
  return 0;
}

int PrintOldRecord(const MimaOptions& o) {
  // CHECKMA hands CheckPD the first 6 bytes of the code, so the record is made for those.
  const std::string code = platform::ToAnsi(o.code).substr(0, 6);
  // The length is counted in ANSI bytes, so a character that takes two bytes counts twice. The
  // exception is no platform::Error, so it passes the callback's handler and is treated as a
  // command-line error.
  if (code.size() < 6) throw CLI::ValidationError("--code needs at least 6 characters");
  const platform::Bytes record =
      platform::CallMakePD(platform::ToAnsi(o.login_date), platform::ToAnsi(o.check_no),
                           platform::Bytes(code.begin(), code.end()));
  // Two digits per byte keep leading zeros: 0x0a prints as 0a, and a 30-byte record gives 60
  // digits.
  for (uint8_t b : record) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}

}  // namespace

void AddMimaCommand(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("mima", "Compute the payment code of a cheque, or an old-code record");
  // The options are bound by reference and the callback runs after this function has returned, so
  // the callback shares ownership of them.
  auto o = std::make_shared<MimaOptions>();
  cmd->footer(
      "Reads seal.ini (the settings table, [MIMASYSTEM] KEYPATH for vrk.dat), CONVERT.INI, the\n"
      "seal database (table GS, for the loss-report count), the cipher component, or with --old\n"
      "the pdcheck component and its key ($PINDREL_PDCHECK_KEY_FILE).\n"
      "Exit codes: 0 the code (or record) was printed; 1 it could not be computed (settings not\n"
      "loaded, key file missing, database or component failure); 2 a wrong command line or\n"
      "environment setting.");
  // None of the options is marked as required, because the two modes need different ones.
  cmd->add_flag("--old", o->old,
                "Print the 30-byte CheckPD record (hex) for --logindate/--checkno/--code");
  cmd->add_option("--zh", o->zh, "Account number");
  cmd->add_option("--zhdm", o->zhdm, "Account code");
  cmd->add_option("--zph", o->zph, "Cheque number");
  cmd->add_option("--zplx", o->zplx, "Cheque type");
  cmd->add_option("--logindate", o->login_date, "LoginDate of the old-code record");
  cmd->add_option("--checkno", o->check_no, "CheckNo of the old-code record");
  cmd->add_option("--code", o->code, "The 6-character old payment code");
  cmd->callback([o] {
    int status = 0;
    try {
      if (o->old) {
        // Testing for empty text also rejects an option that was given with an empty value.
        if (o->login_date.empty() || o->check_no.empty() || o->code.empty()) {
          throw CLI::ValidationError("--old needs --logindate, --checkno and --code");
        }
        status = PrintOldRecord(*o);
      } else {
        if (o->zh.empty() || o->zhdm.empty() || o->zph.empty() || o->zplx.empty()) {
          throw CLI::ValidationError("needs --zh, --zhdm, --zph and --zplx");
        }
        status = PrintCode(*o);
      }
    } catch (const platform::Error& e) {
      PrintError("mima", e.Description());
      status = kExitFailed;
    }
    // A callback returns nothing, so a non-zero exit code leaves as an exception; status 0 simply
    // returns.
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace pindrel::cli
