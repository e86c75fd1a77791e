// The operators' status page, GET /: one server-rendered HTML page with inline SVG charts and
// no script, which reloads itself every kStatusPageRefreshSeconds. It shows requests per
// minute by function over the last hour, refusals by reason, latency percentiles per
// function, HTTP statuses, the database's health and the pool, the version and the uptime.
// Every count shown is also in a table cell with a stable id ("requests-CHECKMA-1",
// "requests-CHECKMA-total", "refusals-cheque_lost", "status-200"), for people and for tests.
#pragma once

#include <string>

#include "host/metrics.h"

namespace pindrel::host {

inline constexpr int kStatusPageRefreshSeconds = 5;

std::string RenderStatusPage(const MetricsSnapshot& snapshot, const DatabaseHealth& database);

}  // namespace pindrel::host
