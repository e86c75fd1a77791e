// The backend fixture with a seal.ini beside the module that points the settings of every
// configuration object at the test's database.
#pragma once

#include <string>
#include <vector>

#include "data/seal_backend.h"

namespace pindrel::testing {

class LookupsDbTest : public SealDbTest {
 protected:
  void SetUp() override;

  // Rewrites seal.ini: [DATABASESET] and [SQLSERVER] for the test's database (or for the
  // database named `database`, when given), followed by `lines`.
  void WriteSealIni(const std::vector<std::string>& lines = {}, const std::string& database = {});
};

}  // namespace pindrel::testing
