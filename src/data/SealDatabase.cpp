/*
 * Opens the seal database: the two names become one connection string, and the connection is
 * returned whether or not the open succeeded.
 */
#include "data/SealDatabase.h"

#include "data/CSealConnection.h"
#include "platform/db/connection_string.h"

namespace pindrel {

std::string SealConnectionString(const std::string& server, const std::string& database) {
  return "Server=" + platform::db::ConnectionStringValue(server) +
         ";Database=" + platform::db::ConnectionStringValue(database);
}

std::shared_ptr<CSealConnection> OpenSealConnection(const std::string& base_mode,
                                                    const std::string& server,
                                                    const std::string& database) {
  auto connection = std::make_shared<CSealConnection>();
  // COpen is not passed the mode, so the mode is set on the connection first.
  connection->ProviderName(base_mode);
  connection->COpen(SealConnectionString(server, database), "", "", db::option::kUnspecified);
  return connection;
}

}  // namespace pindrel
