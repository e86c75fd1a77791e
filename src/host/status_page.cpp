/*
 * Renders a MetricsSnapshot and the database's health as one self-contained HTML page with inline
 * styles and SVG charts. RenderStatusPage appends the sections in page order to one string, which
 * the chart and cell helpers extend in place. No counter is read here, so all sections show the
 * same snapshot. Text from outside the page's own constants goes through Escape, while ids,
 * colours and chart titles are inserted as they are and must already be valid markup.
 */
#include "host/status_page.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace pindrel::host {
namespace {

// The functions a branch can ask for, in the order the page shows them, with their colours.
struct FunctionStyle {
  ServedFunction function;
  const char* colour;
};
// The order here sets the order of the lines, legend, table rows and latency bars. Six of the
// seven ServedFunction values are listed; requests of the remaining one do not show in these
// parts, though RenderPrometheus writes them.
constexpr FunctionStyle kFunctions[] = {
    {ServedFunction::kCheckMa, "#1f77b4"},     {ServedFunction::kGetKey, "#2ca02c"},
    {ServedFunction::kIsExistZPID, "#ff7f0e"}, {ServedFunction::kUpdateZPGL, "#9467bd"},
    {ServedFunction::kUnknown, "#8c564b"},     {ServedFunction::kIllFormed, "#d62728"},
};

// What each refusal means to an operator, in the bank's language.
constexpr const char* kRefusalNames[kRefusalCount] = {
    "成功",           "支票已挂失",   "密码不正确",     "账号不一致", "中心密钥文件丢失",
    "密码组件未创建", "支票号已登记", "支票号范围缺失", "登记失败",   "数据库故障",
    "请求错误",       "传输串出错",   "方法名错误",
};

// Works in one pass over the input, so the ampersand of an inserted entity is not escaped again.
// The five characters are ASCII, so the bytes of multi-byte UTF-8 text pass through unchanged.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Splits the seconds into days and a clock time: 93784 becomes "1 d 02:03:04". Days are not capped
// or rolled into larger units.
std::string Uptime(std::chrono::seconds uptime) {
  const long long total = uptime.count();
  char text[64];
  std::snprintf(text, sizeof text, "%lld d %02lld:%02lld:%02lld", total / 86400, total / 3600 % 24,
                total / 60 % 60, total % 60);
  return text;
}

std::string UtcTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  // gmtime_r fills the caller's struct; gmtime would share one static result between threads
  // rendering at the same time.
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// The smallest of 1, 2, 5 times a power of ten that is at least `value` (at least 1).
uint64_t NiceCeiling(uint64_t value) {
  // Tries 1, 2, 5, then 10, 20, 50 and so on: 7 gives 10 and 130 gives 200. Zero gives 1, so a
  // chart without requests still has a scale it can divide by.
  uint64_t step = 1;
  while (true) {
    for (uint64_t m : {1, 2, 5}) {
      if (m * step >= value) return m * step;
    }
    step *= 10;
  }
}

// Requests per minute by function over the window: one line per function.
void RequestsChart(std::string& out, const MetricsSnapshot& s) {
  // The margins leave a plot of 580 by 180 units. x runs from 48 for the oldest minute to 628 for
  // the current one. SVG's y axis points down, so a count of 0 lies at 192 and the top of the
  // scale at 12.
  constexpr int kWidth = 640, kHeight = 220, kLeft = 48, kRight = 12, kTop = 12, kBottom = 28;
  constexpr int kPlotW = kWidth - kLeft - kRight, kPlotH = kHeight - kTop - kBottom;
  // The peak is the largest count of a single function in a minute, not the sum over functions,
  // because the lines are drawn separately and not stacked.
  uint64_t peak = 0;
  for (const auto& minute : s.per_minute) {
    for (uint64_t n : minute) peak = std::max(peak, n);
  }
  const uint64_t top = NiceCeiling(peak);
  auto x = [&](size_t i) {
    return kLeft + static_cast<double>(kPlotW) * static_cast<double>(i) /
                       static_cast<double>(kMinuteWindow - 1);
  };
  auto y = [&](uint64_t n) {
    return kTop + kPlotH -
           static_cast<double>(kPlotH) * static_cast<double>(n) / static_cast<double>(top);
  };
  out +=
      "<svg class=\"chart\" role=\"img\" aria-label=\"每分钟请求数 requests per minute\" "
      "width=\"" +
      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
      std::to_string(kWidth) + " " + std::to_string(kHeight) + "\">";
  // The middle tick uses integer division, and its line is placed at the rounded value, so label
  // and position agree: a top of 5 gives a line at 2, not at 2.5.
  for (uint64_t tick : {uint64_t{0}, top / 2, top}) {
    const std::string ty = Fixed(y(tick), 1);
    out += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kPlotW) +
           "\" y1=\"" + ty + "\" y2=\"" + ty + "\" stroke=\"#ddd\"/>";
    out += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + ty +
           "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + std::to_string(tick) +
           "</text>";
  }
  // Index 29 of 60 lies 30 minutes before the last entry. The outer labels are anchored at their
  // start and end so that they grow inwards and are not cut off at the edge.
  const struct {
    size_t index;
    const char* label;
    const char* anchor;
  } ticks[] = {{0, "-60 分钟 min", "start"},
               {kMinuteWindow / 2 - 1, "-30", "middle"},
               {kMinuteWindow - 1, "现在 now", "end"}};
  for (const auto& t : ticks) {
    out += "<text x=\"" + Fixed(x(t.index), 1) + "\" y=\"" + std::to_string(kHeight - 8) +
           "\" text-anchor=\"" + t.anchor + "\">" + t.label + "</text>";
  }
  for (const FunctionStyle& f : kFunctions) {
    const size_t index = static_cast<size_t>(f.function);
    std::string points;
    bool any = false;
    for (size_t i = 0; i < kMinuteWindow; ++i) {
      const uint64_t n = s.per_minute[i][index];
      any = any || n > 0;
      points += Fixed(x(i), 1) + "," + Fixed(y(n), 1) + " ";
    }
    // A function without requests in the window gets no line, which would otherwise run flat along
    // the axis; the legend still names it.
    if (!any) continue;
    out += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" + std::string(f.colour) +
           "\" points=\"" + points + "\"/>";
  }
  out += "</svg>";
}

// Horizontal bars with a label on the left and the value on the right.
struct Bar {
  std::string label;
  // Sets the bar's length alone; the printed number comes from `text`, so the two can use
  // different formatting.
  double value;
  std::string text;  // the value as shown
  std::string colour;
  std::string id;  // of the value's text element
};
// Scales the bars against the largest value in the list, so lengths compare within one chart and
// not between charts. Labels and value texts are escaped here; `aria`, colours and ids are not.
void BarChart(std::string& out, const char* aria, const std::vector<Bar>& bars) {
  constexpr int kWidth = 640, kRow = 22, kLabelW = 220, kValueW = 80;
  // The height grows with the rows: 12 bars take 12 * 22 + 8 = 272 units.
  const int height = static_cast<int>(bars.size()) * kRow + 8;
  double peak = 0;
  for (const Bar& b : bars) peak = std::max(peak, b.value);
  out += std::string("<svg class=\"chart\" role=\"img\" aria-label=\"") + aria + "\" width=\"" +
         std::to_string(kWidth) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(kWidth) + " " + std::to_string(height) + "\">";
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    const int top = 4 + static_cast<int>(i) * kRow;
    // The longest bar gets 640 - 220 - 80 = 340 units, which leaves room for its number on the
    // right. With a peak of 8, a value of 2 gets 85. When all values are 0 the width is set to 0
    // directly, avoiding 0 / 0.
    const double width = peak > 0 ? (kWidth - kLabelW - kValueW) * (b.value / peak) : 0;
    out += "<text x=\"" + std::to_string(kLabelW - 8) + "\" y=\"" + std::to_string(top + 15) +
           "\" text-anchor=\"end\">" + Escape(b.label) + "</text>";
    out += "<rect x=\"" + std::to_string(kLabelW) + "\" y=\"" + std::to_string(top + 3) +
           "\" height=\"" + std::to_string(kRow - 6) + "\" width=\"" + Fixed(width, 1) +
           "\" fill=\"" + b.colour + "\"/>";
    out += "<text id=\"" + b.id + "\" x=\"" + Fixed(kLabelW + width + 6, 1) + "\" y=\"" +
           std::to_string(top + 15) + "\">" + Escape(b.text) + "</text>";
  }
  out += "</svg>";
}

// The id goes in unescaped, so callers build it from fixed words, labels and numbers. It names the
// count, so the cell can be found without relying on its position.
void Cell(std::string& out, const std::string& id, uint64_t value) {
  out += "<td class=\"n\" id=\"" + id + "\">" + std::to_string(value) + "</td>";
}

}  // namespace

std::string RenderStatusPage(const MetricsSnapshot& s, const DatabaseHealth& database) {
  std::string out;
  out.reserve(32 * 1024);
  out +=
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"" +
      std::to_string(kStatusPageRefreshSeconds) +
      "\"><title>Pindrel 服务状态</title><style>"
      "body{font-family:'WenQuanYi Micro Hei',sans-serif;margin:24px;color:#222;"
      "background:#fff}"
      "h1{font-size:22px;margin:0 0 8px}h2{font-size:16px;margin:24px 0 8px}"
      "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 8px;"
      "font-size:13px}th{background:#f3f3f3}td.n{text-align:right}"
      ".chart text{font-size:12px;fill:#333}.ok{color:#1a7f37}.bad{color:#c62828}"
      ".legend span{display:inline-block;margin-right:14px;font-size:13px}"
      ".legend i{display:inline-block;width:12px;height:12px;margin-right:4px;"
      "vertical-align:-1px}"
      "</style></head><body>\n";

  out += "<h1>Pindrel 服务状态 service status</h1><p>版本 version <b id=\"version\">" +
         Escape(s.version) + "</b> · 运行时间 uptime <b id=\"uptime\">" + Uptime(s.uptime) +
         "</b> · 启动于 started " + UtcTime(s.start_time) + " · 每 " +
         std::to_string(kStatusPageRefreshSeconds) + " 秒刷新 refreshes every " +
         std::to_string(kStatusPageRefreshSeconds) + " s</p>\n";

  // The reason is shown only on failure and is escaped, since it is free text and could hold
  // markup characters.
  out += "<h2>数据库 database</h2><p id=\"database\" class=\"" +
         std::string(database.ok ? "ok" : "bad") + "\">" +
         (database.ok ? "正常 ok" : "故障 failing: " + Escape(database.reason)) + "</p>";
  const ProcessCounters& p = s.process;
  out +=
      "<table><tr><th>连接池空闲 idle sessions</th><th>使用中 in use</th>"
      "<th>已放弃 abandoned</th><th>数据库故障 database failures</th>"
      "<th>连接失败 connection failures</th><th>参数载入失败 settings load failures</th>"
      "</tr><tr>";
  Cell(out, "pool-idle", p.pool_idle_sessions);
  // Uses the same calculation as the metrics page, so "in use" means the same on both.
  Cell(out, "pool-in-use", SessionsInUse(p));
  Cell(out, "pool-abandoned", p.abandoned_sessions);
  Cell(out, "database-failures", p.database_failures);
  Cell(out, "connection-failures", p.connection_failures);
  Cell(out, "settings-load-failures", p.settings_load_failures);
  out += "</tr></table>\n";

  out += "<h2>每分钟请求数（最近一小时） requests per minute, last hour</h2>";
  RequestsChart(out, s);
  out += "<div class=\"legend\">";
  for (const FunctionStyle& f : kFunctions) {
    out += "<span><i style=\"background:" + std::string(f.colour) + "\"></i>" +
           FunctionLabel(f.function) + "</span>";
  }
  out += "</div>\n";

  out += "<h2>请求 requests by function and result</h2><table><tr><th>function</th>";
  // The header cells and the row cells below both follow the order of kResultValueLabels; a change
  // to one loop alone would put counts under the wrong heading.
  for (const char* v : kResultValueLabels) out += std::string("<th>结果 ") + v + "</th>";
  out += "<th>无应答 unanswered</th><th>合计 total</th></tr>";
  for (const FunctionStyle& f : kFunctions) {
    const auto& counts = s.functions[static_cast<size_t>(f.function)];
    const std::string name = FunctionLabel(f.function);
    out += "<tr><td>" + name + "</td>";
    for (size_t v = 0; v < kResultValueCount; ++v) {
      Cell(out, "requests-" + name + "-" + kResultValueLabels[v], counts.answered[v]);
    }
    Cell(out, "requests-" + name + "-none", counts.unanswered);
    // The total includes the unanswered requests, so it equals the sum of the other count cells in
    // the row.
    Cell(out, "requests-" + name + "-total", counts.Requests());
    out += "</tr>";
  }
  out += "</table>\n";

  out += "<h2>拒绝原因 refusals by reason</h2>";
  std::vector<Bar> refusals;
  // Skips value 0, which is success. Reasons with a count of 0 keep their row, so the chart has
  // the same rows on each refresh, unlike the metrics page, which omits them.
  for (size_t r = 1; r < kRefusalCount; ++r) {
    const std::string label = RefusalLabel(static_cast<Refusal>(r));
    refusals.push_back({std::string(kRefusalNames[r]) + " " + label,
                        static_cast<double>(s.refusals[r]), std::to_string(s.refusals[r]),
                        "#c62828", "refusals-" + label});
  }
  BarChart(out, "拒绝原因 refusals by reason", refusals);

  out += "<h2>响应时间 latency percentiles (ms)</h2>";
  std::vector<Bar> latencies;
  for (const FunctionStyle& f : kFunctions) {
    // Without requests LatencyQuantile returns 0, which would read as a measured 0.00 ms, so such
    // functions are left out.
    if (s.functions[static_cast<size_t>(f.function)].Requests() == 0) continue;
    const std::string name = FunctionLabel(f.function);
    // Naming std::pair in the first element fixes the list's type, and the plain braces after it
    // convert to that type.
    for (const auto& [q, label] : {std::pair{0.5, "p50"}, {0.9, "p90"}, {0.99, "p99"}}) {
      // The quantile comes in seconds: 0.00075 becomes "0.75 ms". It is an estimate within a
      // bucket, and values past the last bound show as 2500.00 ms.
      const double ms = s.LatencyQuantile(f.function, q) * 1000;
      latencies.push_back({name + " " + label, ms, Fixed(ms, 2) + " ms", f.colour,
                           "latency-" + name + "-" + label});
    }
  }
  if (latencies.empty()) {
    out += "<p>尚无请求 no requests yet</p>";
  } else {
    BarChart(out, "响应时间 latency percentiles", latencies);
  }

  out +=
      "\n<h2>HTTP 状态 responses by status</h2><table><tr><th>status</th>"
      "<th>次数 count</th></tr>";
  // Starts at 0 because that slot counts requests whose client left before the answer. Statuses
  // that did not occur are skipped, which keeps 600 possible rows down to those in use.
  for (size_t code = 0; code < kStatusCount; ++code) {
    if (s.statuses[code] == 0) continue;
    out += "<tr><td>" + std::to_string(code) + "</td>";
    Cell(out, "status-" + std::to_string(code), s.statuses[code]);
    out += "</tr>";
  }
  out += "</table>\n</body></html>\n";
  return out;
}

}  // namespace pindrel::host
