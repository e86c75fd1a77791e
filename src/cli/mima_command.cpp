// `pindrel mima`: the issuing side's tool. Prints the code CHECKMA would compute for a
// cheque, or (--old) a CheckPD record that the configured routine accepts for a code.
#include <cstdio>
#include <iostream>

#include "cli/commands.h"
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

struct MimaOptions {
  bool old = false;
  std::string zh, zhdm, zph, zplx;
  std::string login_date, check_no, code;
};

int PrintCode(const MimaOptions& o) {
  CSysCfg config;
  config.GetParameter();
  const std::string key = ReadCentreKeyFile(config);
  if (key.empty()) {
    std::cerr << "pindrel mima: the centre key file is missing (vrk.dat in [MIMASYSTEM] KEYPATH)\n";
    return 2;
  }
  CGs gs;
  const int32_t times =
      gs.getGsTimes(platform::StrictInt32(o.zhdm), o.zph, platform::StrictInt16(o.zplx));
  if (times < 0) {
    std::cerr << "pindrel mima: cannot read the loss reports (table GS) of the seal database\n";
    return 2;
  }
  auto cipher = PaymentCipher::Create();
  if (!cipher) {
    std::cerr << "pindrel mima: the cipher component created no object\n";
    return 2;
  }
  cipher->Feed(o.zh, o.zph, o.zplx, times, key);
  std::cout << cipher->Code() << '\n';
  return 0;
}

int PrintOldRecord(const MimaOptions& o) {
  // CHECKMA hands CheckPD the first 6 bytes of the code, so the record is made for those.
  const std::string code = platform::ToAnsi(o.code).substr(0, 6);
  if (code.size() < 6) throw CLI::ValidationError("--code needs at least 6 characters");
  const platform::Bytes record =
      platform::CallMakePD(platform::ToAnsi(o.login_date), platform::ToAnsi(o.check_no),
                           platform::Bytes(code.begin(), code.end()));
  for (uint8_t b : record) std::printf("%02x", b);
  std::printf("\n");
  return 0;
}

}  // namespace

void AddMimaCommand(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("mima", "Compute the payment code of a cheque, or an old-code record");
  auto o = std::make_shared<MimaOptions>();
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
      std::cerr << "pindrel mima: " << e.Description() << '\n';
      status = 2;
    }
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace pindrel::cli
