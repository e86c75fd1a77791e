// Opening the seal database the way every operation of the service does.
#pragma once

#include <memory>
#include <string>

namespace pindrel {

class CSealConnection;

// "Server=<server>;Database=<database>", each value braced when it holds ";" or the like: the
// connection string the service opens the seal database with.
std::string SealConnectionString(const std::string& server, const std::string& database);

// A new connection in database mode `base_mode`, opened with SealConnectionString, the slot-0
// login and open option -1.
// A failed open is recorded in the connection's ErrorNum/ErrorMsg, not raised: it shows up
// at the first recordset that uses the connection.
std::shared_ptr<CSealConnection> OpenSealConnection(const std::string& base_mode,
                                                    const std::string& server,
                                                    const std::string& database);

}  // namespace pindrel
