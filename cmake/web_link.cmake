# Linking the page's program: plumora.js and plumora.wasm. The resources
# are not linked in: web/package.sh cuts the resource root into the parts the
# page's loader writes into /resources, the first frame's before the game
# starts and the rest while its loading screen shows. The frame comes from
# the browser's frame callback, so no blocking loop and no Asyncify.
set(WEB_DIR ${SRC}/engine/web)
set_target_properties(plumora PROPERTIES SUFFIX ".js")
target_link_options(plumora PRIVATE
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=64MB
  -sFETCH=1
  -sEXIT_RUNTIME=0
  # The page's policy allows no eval: none in the generated script either.
  -sDYNAMIC_EXECUTION=0
  -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=ccall,FS,UTF8ToString
  # SDL's sound needs these from emscripten's library (named in a file:
  # the build's shell would read a "$" as its own).
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/cmake/web_library_funcs.json
  -lidbfs.js
  --pre-js ${WEB_DIR}/plumora_pre.js
  --js-library ${WEB_DIR}/plumora_library.js)
set_property(TARGET plumora APPEND PROPERTY LINK_DEPENDS
  ${WEB_DIR}/plumora_pre.js ${WEB_DIR}/plumora_library.js)
# The resources are packaged with the program: they are built with it.
add_dependencies(plumora assets)
option(PLUMORA_WEB_CHECKS "Link the page's program with emscripten's run-time checks and function names" OFF)
if(PLUMORA_WEB_CHECKS)
  target_link_options(plumora PRIVATE -sASSERTIONS=2 --profiling-funcs)
endif()
