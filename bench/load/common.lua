-- Shared by the load scripts: each wrk thread gets its own player id and
-- counts answers that are not the expected form, so a run that "holds" the
-- load but loses requests shows it.
local counter = 0
local threads = {}

function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
  table.insert(threads, thread)
end

function init(args)
  tid = tid or 0
  n = 0
  bad = 0
  good = 0
  uid = string.format("%08x%024x", 0x10ad0000 + tid, tid)
end

function count_bad(status, body, prefix)
  if status ~= 200 or (prefix ~= nil and string.sub(body, 1, #prefix) ~= prefix) then
    bad = bad + 1
  else
    good = good + 1
  end
end

function done(summary, latency, requests)
  local total_bad, total_good = 0, 0
  for _, t in ipairs(threads) do
    total_bad = total_bad + (t:get("bad") or 0)
    total_good = total_good + (t:get("good") or 0)
  end
  io.write(string.format("BAD_ANSWERS %d\nGOOD_ANSWERS %d\n", total_bad, total_good))
  io.write(string.format("P50_US %d\nP99_US %d\n", latency:percentile(50), latency:percentile(99)))
end
