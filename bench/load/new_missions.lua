dofile(os.getenv("LOAD_DIR") .. "/common.lua")

function request()
  return wrk.format("GET", "/api/export.php?sincedate=0&uid=" .. uid)
end

function response(status, headers, body)
  count_bad(status, body, "[")
end
