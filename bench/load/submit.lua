dofile(os.getenv("LOAD_DIR") .. "/common.lua")

function request()
  n = n + 1
  return wrk.format("GET", string.format("/api/suggest.php?text=Load%%20test%%20%d%%20%d&uid=%s&extra=load/bench", tid, n, uid))
end

function response(status, headers, body)
  count_bad(status, body, "MSID:")
end
