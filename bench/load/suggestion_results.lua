dofile(os.getenv("LOAD_DIR") .. "/common.lua")

-- The seeded player whose suggestions were decided, so the answer is a real list.
local seeded = os.getenv("LOAD_SEEDED_UID")

function request()
  return wrk.format("GET", "/api/suggest_xpcheck.php?uid=" .. seeded)
end

function response(status, headers, body)
  count_bad(status, body, "[")
end
