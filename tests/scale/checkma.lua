-- wrk script: every connection POSTs the CHECKMA request in the file $CHECKMA_REQUEST, whose
-- code is right. Each answer is counted as accepted (200 with VALUE 1), refused (another HTTP
-- status: the balancer's 502/504) or wrong (200 with anything else); done() prints the sums
-- over all threads on one line, with wrk's socket errors.
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml; charset=utf-8"
local file = assert(io.open(os.getenv("CHECKMA_REQUEST"), "rb"))
wrk.body = file:read("*a")
file:close()

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  accepted, refused, wrong = 0, 0, 0
end

function response(status, headers, body)
  if status ~= 200 then
    refused = refused + 1
  elseif body:find("<VALUE>1</VALUE>", 1, true) then
    accepted = accepted + 1
  else
    wrong = wrong + 1
  end
end

function done(summary, latency, requests)
  local a, r, w = 0, 0, 0
  for _, thread in ipairs(threads) do
    a = a + thread:get("accepted")
    r = r + thread:get("refused")
    w = w + thread:get("wrong")
  end
  local e = summary.errors
  io.write(string.format("answers: accepted=%d refused=%d wrong=%d socket_errors=%d rps=%.0f\n",
    a, r, w, e.connect + e.read + e.write + e.timeout, summary.requests / (summary.duration / 1e6)))
end
