#!/usr/bin/env bash
# Keeps the layers honest (the per-target include trees of the build already
# refuse most stray includes; this also catches the system headers they would
# let through):
#   - the engine includes no game code;
#   - the engine's core (core, display, scene, widget, platform) includes
#     neither the desktop implementations nor the fakes and the driver;
#   - inside the engine each folder includes only itself and the folders
#     below it, lowest first:
#       platform  the interfaces of the platform services and the work pool
#       core      timers (the loop's pieces that know no display object)
#       display   display objects, the stage, tweens, drawing, styled text
#       scene     a scene and the scene manager, on the stage
#       facade    the Engine that owns stage, scenes and services, and what
#                 is built on it whole (the frame loader)
#       widget    buttons, lists, text boxes: they take the whole Engine
#     (so nothing in core draws, and the display knows no scene);
#   - the game includes no desktop code, no fakes and no driver (main.cpp,
#     the desktop entry point, may include the desktop host);
#   - a screen folder (missions, hub, report, ...) includes game code only
#     from itself, game/core, game/services and the rules: screens hand
#     each other nothing sideways; the app-wide services include only
#     game/core and the rules;
#   - a rule includes only the standard library, other rules and the
#     platform interfaces: no scene, no app, no engine display code;
#   - SDL and curl only in engine/desktop and the browser's engine/web,
#     emscripten's headers only in engine/web, sqlite only in the database wrapper
#     (the web service under src/service is a program of its own);
#   - the web service includes no game or engine code, and the durable file
#     writer under src/durable, which both share, includes nothing of either;
#   - no thread is started in the game or the engine outside the work pool
#     (engine/platform/work_pool): no <thread> or <future> elsewhere.
#   - SQL text in the game only in the stores (see sql_homes below).
# Usage: check_layers.sh SRC_DIR   (prints each violation; exit 1 if any)
set -u
src=$1
fail=0
report() {
    if [ -n "$2" ]; then
        echo "$1:"
        echo "$2"
        fail=1
    fi
}
includes() { grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$1" "${@:2}" --include=*.hpp --include=*.cpp --include=*.h 2>/dev/null; }

[ -d "$src/engine" ] && report "the engine includes game code" "$(includes 'game/' "$src/engine")"
for core in core display scene widget platform; do
    [ -d "$src/engine/$core" ] || continue
    report "engine/$core includes the desktop module, the fakes or the driver" \
        "$(includes 'engine/(desktop|web|fake|driver)/' "$src/engine/$core")"
done
if [ -d "$src/game" ]; then
    report "game code includes the desktop module, the fakes or the driver" \
        "$(includes 'engine/(desktop|web|fake|driver)/' "$src/game" | grep -v "^$src/game/main.cpp:")"
    for folder in "$src"/game/*/; do
        name=$(basename "$folder")
        case $name in core) continue ;; services) allowed='core|services' ;; *) allowed="core|services|$name" ;; esac
        [ "$name" = services ] && what="a service includes a screen folder" || what="game/$name includes another screen folder"
        report "$what" "$(includes 'game/' "$folder" |
            grep -vE "#[[:space:]]*include[[:space:]]*[\"<]game/(($allowed)/|[a-z_]+/rules/)" |
            grep -v "^$src/game/[a-z_]*/rules/")"
    done
    for rules in "$src"/game/*/rules; do
        [ -d "$rules" ] || continue
        report "a rule includes a scene, the app or other game code" \
            "$(includes 'game/' "$rules" | grep -vE '#[[:space:]]*include[[:space:]]*["<]game/[a-z_]+/rules/')"
        report "a rule includes engine code beyond the platform interfaces" \
            "$(includes 'engine/' "$rules" | grep -vE '#[[:space:]]*include[[:space:]]*["<]engine/platform/')"
    done
fi
engine_layers=(platform core display scene facade widget)
for ((i = 0; i < ${#engine_layers[@]} - 1; i++)); do
    layer=${engine_layers[$i]}
    [ -d "$src/engine/$layer" ] || continue
    above=$(IFS='|'; echo "${engine_layers[*]:$((i + 1))}")
    report "engine/$layer includes a layer above it ($above)" "$(includes "engine/($above)/" "$src/engine/$layer")"
done
# The durable file writer sits below both the game and the web service.
[ -d "$src/durable" ] && report "durable includes game, engine or service code" \
    "$(includes '(game|engine|service)/' "$src/durable")"
# The web service (src/service) is a program of its own with its own storage.
[ -d "$src/service" ] && report "the service includes game or engine code" \
    "$(includes '(game|engine)/' "$src/service")"
game_and_engine=()
for d in "$src/engine" "$src/game"; do [ -d "$d" ] && game_and_engine+=("$d"); done
if [ ${#game_and_engine[@]} -gt 0 ]; then
    report "SDL or curl outside engine/desktop and engine/web" \
        "$(includes '(SDL|curl/)' "${game_and_engine[@]}" | grep -vE "^$src/engine/(desktop|web)/")"
    report "emscripten outside engine/web" \
        "$(includes 'emscripten' "${game_and_engine[@]}" | grep -v "^$src/engine/web/")"
    report "sqlite outside the database wrapper" \
        "$(includes 'sqlite3' "${game_and_engine[@]}" | grep -vE "^$src/game/core/rules/database\.(cpp|hpp):")"
    report "a thread started outside the work pool (engine/platform/work_pool)" \
        "$(includes '(thread|future)>' "${game_and_engine[@]}" | grep -vE "^$src/engine/platform/work_pool\.(cpp|hpp):")"
fi
# SQL text belongs to the stores: a screen, a service or another rule asks a
# store and gets a typed answer. The stores are every rules/*_store.* file,
# the schema and its migrations (db_setup) and the database wrapper itself.
if [ -d "$src/game" ]; then
    sql_homes="^$src/game/[a-z_]+/rules/([a-z_]+_store|db_setup|database)\.(cpp|hpp):"
    # A string literal (plain or raw) that begins with a statement: the
    # keyword with what must follow it in SQL, so that a label such as
    # "UPDATE REPORT" or a log line such as "update failed" is not taken for
    # it. Upper and lower case as SQL is written.
    lit='(^|[^A-Za-z0-9_])(R"[^(]*\(|")[[:space:]]*'
    sel='(SELECT[[:space:]]+(DISTINCT[[:space:]]+)?[a-z_*(0-9]|select[[:space:]].*[[:space:]]from[[:space:]])'
    ins='((INSERT|REPLACE|insert|replace)[[:space:]]+((OR|or)[[:space:]]+[A-Za-z]+[[:space:]]+)?(INTO|into)([[:space:]]|$|"))'
    upd='(UPDATE[[:space:]]+((OR|or)[[:space:]]+[A-Za-z]+[[:space:]]+)?[a-z_]|update[[:space:]]+[a-z_]+[[:space:]]+set[[:space:]])'
    del='((DELETE[[:space:]]+FROM|delete[[:space:]]+from)([[:space:]]|$|"))'
    ddl='((CREATE|create)[[:space:]]+((TEMP|TEMPORARY|UNIQUE|VIRTUAL|temp|temporary|unique|virtual)[[:space:]]+)?'
    ddl+='|(DROP|ALTER|drop|alter)[[:space:]]+)(TABLE|INDEX|TRIGGER|VIEW|table|index|trigger|view)([[:space:]]|$|")'
    pragma='(PRAGMA|pragma)[[:space:]]+[a-z_]'
    with='(WITH|with)[[:space:]]+((RECURSIVE|recursive)[[:space:]]+)?[a-z_]+[[:space:]]*(\(|(AS|as)[[:space:]]*\()'
    sql_literal="$lit($sel|$ins|$upd|$del|$ddl|$pragma|$with)"
    report "SQL text outside the stores" \
        "$(grep -rnE "$sql_literal" "$src/game" --include=*.hpp --include=*.cpp --include=*.h 2>/dev/null |
            grep -vE "^[^:]+:[0-9]+:[[:space:]]*(//|\*)" | grep -vE "$sql_homes")"
fi
[ $fail -eq 0 ] && echo "1 passed, 0 failed"
exit $fail
