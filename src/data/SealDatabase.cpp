#include "data/SealDatabase.h"

#include "data/CSealConnection.h"

namespace pindrel {

std::shared_ptr<CSealConnection> OpenSealConnection(const std::string& base_mode,
                                                    const std::string& server,
                                                    const std::string& database) {
  auto connection = std::make_shared<CSealConnection>();
  connection->ProviderName(base_mode);
  connection->COpen("Server=" + server + ";Database=" + database, "", "", db::option::kUnspecified);
  return connection;
}

}  // namespace pindrel
