dofile(os.getenv("LOAD_DIR") .. "/common.lua")

local f = assert(io.open(os.getenv("LOAD_PHOTO"), "rb"))
local photo = f:read("*all")
f:close()

function request()
  n = n + 1
  local mission = (n % 50) + 1
  return wrk.format("PUT", "/api/send_report_image.php", {
    ["Content-Type"] = "image/jpeg",
    ["filename"] = uid .. "_mimage_" .. mission .. ".jpg",
    ["mission_id"] = tostring(mission),
    ["user_id"] = uid,
    ["report_text"] = "load%20test",
  }, photo)
end

function response(status, headers, body)
  count_bad(status, body, nil)
end
