#!/usr/bin/env bash
# The layer check itself, on a small tree: clean it passes; with each stray
# include added on its own it fails and names that layer.
set -u
check=$(dirname "$0")/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

clean_tree() {
    rm -rf "$work/src"
    mkdir -p "$work/src/engine/"{core,display,scene,facade,widget,platform,desktop,fake,driver} \
        "$work/src/game/"{core/rules,missions/rules,hub,services}
    printf '#include "engine/platform/logger.hpp"\n#include <vector>\n' >"$work/src/engine/core/timers.cpp"
    printf '#include "engine/core/timers.hpp"\n#include "engine/display/stage.hpp"\n' >"$work/src/engine/display/stage.cpp"
    printf '#include "engine/display/stage.hpp"\n#include "engine/core/timers.hpp"\n' >"$work/src/engine/scene/scene.cpp"
    printf '#include "engine/scene/scene.hpp"\n#include "engine/display/stage.hpp"\n' >"$work/src/engine/facade/engine.cpp"
    printf '#include "engine/facade/engine.hpp"\n#include "engine/scene/scene.hpp"\n' >"$work/src/engine/widget/button.cpp"
    printf '#include <SDL.h>\n#include <curl/curl.h>\n#include "engine/fake/fake_audio.hpp"\n' \
        >"$work/src/engine/desktop/sdl_audio.cpp"
    printf '#include "engine/facade/engine.hpp"\n' >"$work/src/engine/driver/driver.cpp"
    printf '#include <sqlite3.h>\n#include "engine/platform/clock.hpp"\n' >"$work/src/game/core/rules/database.cpp"
    printf '#include "game/core/rules/database.hpp"\n#include "game/missions/rules/mission_list.hpp"\n' \
        >"$work/src/game/missions/rules/mission_draw.cpp"
    printf '#include "game/core/app.hpp"\n#include "engine/widget/button.hpp"\n' >"$work/src/game/hub/scene_menu.cpp"
    printf '#include "engine/desktop/sdl_host.hpp"\n' >"$work/src/game/main.cpp"
    printf '#include "game/core/platform.hpp"\n#include "game/services/server_checks.hpp"\n#include "game/hub/back_key.hpp"\n#include "game/missions/rules/mission_list.hpp"\n' \
        >"$work/src/game/hub/menu_badge.cpp"
    printf '#include "game/core/platform.hpp"\n#include "game/hub/rules/server_sync.hpp"\n' \
        >"$work/src/game/services/server_checks.cpp"
    printf '#include <thread>\n#include <future>\n' >"$work/src/engine/platform/work_pool.hpp"
}

# name | file (under src/) | the line added | what the check must say
cases=(
    "engine includes game|engine/display/stage.cpp|#include \"game/core/app.hpp\"|the engine includes game code"
    "engine core includes desktop|engine/core/timers.cpp|#include \"engine/desktop/sdl_audio.hpp\"|engine/core includes the desktop module"
    "engine core includes a fake|engine/display/stage.cpp|#include \"engine/fake/fake_ads.hpp\"|engine/display includes the desktop module, the fakes"
    "engine core includes the driver|engine/core/timers.cpp|#include \"engine/driver/driver.hpp\"|engine/core includes the desktop module, the fakes or the driver"
    "platform includes desktop|engine/platform/files.cpp|#include \"engine/desktop/headless.hpp\"|engine/platform includes"
    "rule includes a scene|game/missions/rules/mission_draw.cpp|#include \"game/missions/scene_list.hpp\"|a rule includes a scene"
    "rule includes the app|game/core/rules/database.cpp|#include \"game/core/app.hpp\"|a rule includes a scene, the app"
    "rule includes display code|game/core/rules/database.cpp|#include \"engine/display/stage.hpp\"|a rule includes engine code"
    "game includes a fake|game/hub/scene_menu.cpp|#include \"engine/fake/fake_audio.hpp\"|game code includes the desktop module"
    "game includes desktop|game/hub/scene_menu.cpp|#include \"engine/desktop/sdl_graphics.hpp\"|game code includes the desktop module"
    "SDL in the engine core|engine/display/stage.cpp|#include <SDL.h>|SDL or curl outside engine/desktop"
    "SDL in a scene|game/hub/scene_menu.cpp|#include <SDL2/SDL_mixer.h>|SDL or curl outside engine/desktop"
    "curl in a rule|game/core/rules/sync.cpp|#include <curl/curl.h>|SDL or curl outside engine/desktop"
    "curl in the driver|engine/driver/driver.cpp|  #  include <curl/curl.h>|SDL or curl outside engine/desktop"
    "sqlite in a scene|game/hub/scene_menu.cpp|#include <sqlite3.h>|sqlite outside the database wrapper"
    "sqlite in a header of the engine|engine/facade/engine.hpp|#include \"sqlite3.h\"|sqlite outside the database wrapper"
    "platform includes the core|engine/platform/work_pool.cpp|#include \"engine/core/timers.hpp\"|engine/platform includes a layer above it"
    "core includes the display|engine/core/timers.cpp|#include \"engine/display/stage.hpp\"|engine/core includes a layer above it"
    "core includes the facade|engine/core/timers.cpp|#include \"engine/facade/engine.hpp\"|engine/core includes a layer above it"
    "display includes a scene|engine/display/stage.cpp|#include \"engine/scene/scene.hpp\"|engine/display includes a layer above it"
    "display includes the facade|engine/display/emitter.cpp|#include \"engine/facade/engine.hpp\"|engine/display includes a layer above it"
    "scene includes a widget|engine/scene/scene.cpp|#include \"engine/widget/button.hpp\"|engine/scene includes a layer above it"
    "scene includes the facade|engine/scene/scene.hpp|#include \"engine/facade/engine.hpp\"|engine/scene includes a layer above it"
    "facade includes a widget|engine/facade/engine.cpp|  #  include <engine/widget/text_box.hpp>|engine/facade includes a layer above it"
    "a screen folder includes another's|game/hub/scene_menu.cpp|#include \"game/report/review_prompt.hpp\"|game/hub includes another screen folder"
    "a service includes a screen|game/services/server_checks.cpp|#include \"game/hub/scene_menu.hpp\"|a service includes a screen folder"
    "service includes engine code|service/server.cpp|#include \"engine/platform/logger.hpp\"|the service includes game or engine code"
    "service includes game code|service/handlers.cpp|#include \"game/core/rules/database.hpp\"|the service includes game or engine code"
    "durable includes engine code|durable/atomic_file.cpp|#include \"engine/platform/clock.hpp\"|durable includes game, engine or service code"
    "a thread of a scene's own|game/hub/scene_menu.cpp|#include <future>|a thread started outside the work pool"
    "a thread of the desktop code's own|engine/desktop/sdl_audio.cpp|#include <thread>|a thread started outside the work pool"
    "an update in a scene|game/options/scene_store.cpp|    auto st = db->prepare(\"UPDATE missions SET status=? WHERE status=?\");|SQL text outside the stores"
    "a schema query in the core|game/core/full_reset.cpp|        \"SELECT count(*) FROM sqlite_master WHERE type='table'\");|SQL text outside the stores"
    "a statement split over literals in a rule|game/missions/rules/mission_draw.cpp|constexpr auto q = \"INSERT INTO missions \" \"(text) VALUES (?)\";|SQL text outside the stores"
    "a pragma in a rule|game/missions/rules/mission_draw.cpp|db.exec(\"PRAGMA quick_check\");|SQL text outside the stores"
    "lower-case SQL in a scene|game/hub/scene_menu.cpp|db.prepare(\"delete from missions where id = ?\");|SQL text outside the stores"
    "a raw literal in a header|game/hub/menu_rules.hpp|inline constexpr auto q = R\"(  WITH done AS (SELECT 1) SELECT * FROM done)\";|SQL text outside the stores"
    "a drop in a rule|game/core/rules/reset.cpp|  \"DROP TABLE missions;\",|SQL text outside the stores"
)

# The web service is a program of its own: its storage may use sqlite.
service_may_use_sqlite() {
    clean_tree
    mkdir -p "$work/src/service"
    printf '#include <sqlite3.h>\n' >"$work/src/service/sqlite_store.cpp"
    if ! out=$(bash "$check" "$work/src" 2>&1); then
        echo "FAIL the service's own sqlite was refused:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

# The stores keep their SQL; labels and log lines that begin like a
# statement are not SQL.
sql_in_stores_and_labels_pass() {
    clean_tree
    mkdir -p "$work/src/game/report/rules" "$work/src/game/options"
    printf '%s\n' 'constexpr auto q = "UPDATE missions SET report_twitter=? WHERE id=?";' \
        >"$work/src/game/report/rules/report_store.cpp"
    printf '%s\n' 'constexpr auto c = "CREATE TABLE IF NOT EXISTS levels (id INTEGER)";' \
        >"$work/src/game/core/rules/db_setup.cpp"
    printf '%s\n' 'label("UPDATE REPORT"); label("SELECT A LEVEL"); label("DELETE ALL");' \
        'log("update failed: " + e); log("Select the photo"); log("with you as a guide");' \
        '// The old code ran "UPDATE missions SET status" here.' >"$work/src/game/options/scene_store.cpp"
    if ! out=$(bash "$check" "$work/src" 2>&1); then
        echo "FAIL the stores' SQL or a label was refused:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

clean_tree
if ! out=$(bash "$check" "$work/src" 2>&1); then
    echo "FAIL clean tree: the check refused it:"
    echo "$out"
    failures=$((failures + 1))
fi

for c in "${cases[@]}"; do
    IFS='|' read -r name file line want <<<"$c"
    clean_tree
    mkdir -p "$(dirname "$work/src/$file")"
    printf '%s\n' "$line" >>"$work/src/$file"
    if out=$(bash "$check" "$work/src" 2>&1); then
        echo "FAIL $name: the check passed"
        failures=$((failures + 1))
    elif ! grep -qF "$want" <<<"$out"; then
        echo "FAIL $name: the check failed without saying \"$want\":"
        echo "$out"
        failures=$((failures + 1))
    elif ! grep -qF "$file" <<<"$out"; then
        echo "FAIL $name: the check did not name $file:"
        echo "$out"
        failures=$((failures + 1))
    fi
done

service_may_use_sqlite
sql_in_stores_and_labels_pass
echo "$((${#cases[@]} + 3 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
