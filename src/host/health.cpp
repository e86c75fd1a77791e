#include "host/health.h"

#include <exception>

#include "config/CSysCfg.h"
#include "data/CSealConnection.h"
#include "data/SealDatabase.h"
#include "platform/db/connection.h"
#include "platform/error.h"

namespace pindrel::host {

DatabaseHealth CheckHealth() {
  try {
    CSysCfg config;
    if (config.GetParameter() == 0) {
      return {false, "the settings did not load: " + config.LoadFailure()};
    }
    auto connection = OpenSealConnection(config.BaseMode, config.ServerName, config.SealBase);
    if (connection->ErrorNum() != 0) {
      return {false, "the seal database cannot be opened: " + connection->ErrorMsg()};
    }
    // A query that reads the file: on SQLite "SELECT 1" never touches it, nor does a query that
    // needs no row, and a broken file would pass for healthy.
    platform::db::Connection& database = *connection->MyConnection();
    database.Execute(database.FirstRowOnly("SELECT ZPID FROM ZPGL"), {});
    connection->CClose();
    return {true, "ok"};
  } catch (const platform::Error& error) {
    return {false, "the seal database does not answer: " + error.Description()};
  } catch (const std::exception& error) {
    return {false, std::string("the health check failed: ") + error.what()};
  }
}

}  // namespace pindrel::host
