#!/usr/bin/env bash
# A throw-away PostgreSQL server in a folder of its own, for the service's tests
# and load runs: nothing outside DIR is touched except, when run as root, an
# unprivileged system user to own the server (PostgreSQL refuses to run as root).
#
#   pg_temp.sh start DIR PORT [-c name=value ...]   initdb on first use, start, wait until it accepts
#   pg_temp.sh stop DIR [fast|immediate]            stop it (immediate = as if the machine lost power)
#   pg_temp.sh url DIR                              the connection address of the database "plumora"
#
# The server listens on 127.0.0.1 only, its socket lives in DIR, and it trusts
# local connections: it is a test server, never a deployment.
set -euo pipefail

die() { echo "pg_temp: $*" >&2; exit 1; }

bindir() {
  local d
  if command -v pg_config >/dev/null && [ -x "$(pg_config --bindir)/initdb" ]; then
    pg_config --bindir
    return
  fi
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && { echo "$d"; return; }
  done
  die "no PostgreSQL server found (install the Debian package 'postgresql')"
}

# The user the server runs as: ourselves, or under root the package's own
# 'postgres' user, or a dedicated one made on first use.
server_user() {
  if [ "$(id -u)" -ne 0 ]; then id -un; return; fi
  if id postgres >/dev/null 2>&1; then echo postgres; return; fi
  if ! id plumora-pg >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin plumora-pg 2>/dev/null ||
      id plumora-pg >/dev/null 2>&1 || die "cannot create the user plumora-pg"
  fi
  echo plumora-pg
}

as_user() {
  local user=$1; shift
  if [ "$(id -un)" = "$user" ]; then (cd "$DIR" && "$@"); else (cd / && runuser -u "$user" -- "$@"); fi
}

[ $# -ge 2 ] || die "usage: pg_temp.sh start DIR PORT [-c name=value ...] | stop DIR [mode] | url DIR"
cmd=$1
DIR=$(realpath -m "$2")
BIN=$(bindir)

case "$cmd" in
start)
  [ $# -ge 3 ] || die "start needs DIR and PORT"
  port=$3
  shift 3
  [[ "$port" =~ ^[0-9]+$ ]] || die "bad port: $port"
  user=$(server_user)
  mkdir -p "$DIR"
  chmod 700 "$DIR"
  [ "$(id -u)" -eq 0 ] && chown "$user" "$DIR"
  as_user "$user" test -w "$DIR" 2>/dev/null ||
    die "the user $user cannot reach $DIR (every folder above it must be open to it)"
  fresh=0
  if [ ! -f "$DIR/data/PG_VERSION" ]; then
    as_user "$user" "$BIN/initdb" -D "$DIR/data" -U plumora -A trust -E UTF8 --no-locale --no-sync \
      >"$DIR/initdb.log" 2>&1 || { cat "$DIR/initdb.log" >&2; die "initdb failed in $DIR"; }
    fresh=1
  fi
  echo "$port" >"$DIR/port"
  [ "$(id -u)" -eq 0 ] && chown "$user" "$DIR/port"
  opts="-c port=$port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$DIR -c max_connections=300"
  while [ $# -gt 0 ]; do
    [ "$1" = "-c" ] && [ $# -ge 2 ] || die "extra settings are given as -c name=value"
    opts+=" -c $2"
    shift 2
  done
  if ! as_user "$user" "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 -o "$opts" start >/dev/null; then
    tail -n 30 "$DIR/server.log" >&2 || true
    die "the server in $DIR did not start on port $port"
  fi
  if [ "$fresh" = 1 ]; then
    as_user "$user" "$BIN/createdb" -h 127.0.0.1 -p "$port" -U plumora plumora ||
      die "cannot create the database plumora"
  fi
  ;;
stop)
  mode=${3:-fast}
  [[ "$mode" =~ ^(fast|immediate|smart)$ ]] || die "bad stop mode: $mode"
  [ -f "$DIR/data/postmaster.pid" ] || exit 0
  user=$(server_user)
  as_user "$user" "$BIN/pg_ctl" -D "$DIR/data" -m "$mode" -w -t 60 stop >/dev/null
  ;;
url)
  echo "postgresql://plumora@127.0.0.1:$(cat "$DIR/port")/plumora"
  ;;
*)
  die "unknown command: $cmd"
  ;;
esac
