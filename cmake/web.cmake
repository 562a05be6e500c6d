# The browser build's libraries: the same ones as the desktop's, built for
# WebAssembly from Debian's source packages by scripts/web_deps.sh into a
# cache folder (its path is PLUMORA_WEB_DEPS; made here when not given).
if(NOT PLUMORA_WEB_DEPS)
  message(STATUS "Building (or finding) the WebAssembly libraries: scripts/web_deps.sh")
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/web_deps.sh
                  OUTPUT_VARIABLE deps OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/web_deps.sh failed (${rc})")
  endif()
  set(PLUMORA_WEB_DEPS ${deps} CACHE PATH "Prefix of the WebAssembly libraries" FORCE)
endif()
set(D ${PLUMORA_WEB_DEPS})
if(NOT EXISTS ${D}/.complete)
  message(FATAL_ERROR "no finished WebAssembly libraries in ${D}")
endif()

# Named by path: a bare -lSDL2 would make emcc reach for its own ports,
# which download.
function(plumora_web_lib name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(archives)
  foreach(a ${ARGN})
    list(APPEND archives ${D}/lib/${a})
  endforeach()
  target_link_libraries(${name} INTERFACE ${archives})
  target_include_directories(${name} INTERFACE ${D}/include ${D}/include/SDL2)
endfunction()
plumora_web_lib(PkgConfig::SDL2 libSDL2_ttf.a libfreetype.a libz.a libSDL2_image.a libSDL2_mixer.a libSDL2.a)
plumora_web_lib(PkgConfig::PHOTO libjpeg.a libexif.a)
plumora_web_lib(SQLite::SQLite3 libsqlite3.a)
plumora_web_lib(fmt::fmt libfmt.a)
plumora_web_lib(nlohmann_json::nlohmann_json)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
