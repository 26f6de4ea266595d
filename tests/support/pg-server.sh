#!/usr/bin/env bash
# A PostgreSQL server of a test's own: a fresh cluster on 127.0.0.1, password login over TCP.
#
#   pg-server.sh start DIR [PORT]   creates a cluster (once; a stopped one is started again on
#                                   its port) and starts it; PORT, or a free one
#   pg-server.sh stop DIR           stops the server and removes its cluster
#   pg-server.sh halt DIR           stops the server, keeping its cluster for another start
#   pg-server.sh url DIR [DB]       prints postgresql://postgres:PASSWORD@127.0.0.1:PORT/DB
#                                   (DB: vantor, which start creates)
#   pg-server.sh createdb DIR DB    creates another database
#   pg-server.sh pause DIR          stops the server's processes (SIGSTOP: the postmaster, then
#                                   every process it started) while their connections stay open
#   pg-server.sh resume DIR         lets them go on (SIGCONT)
#
# DIR keeps only what the commands share (the cluster's place, its port and password). The
# cluster lives in a folder of its own that the server's user owns: initdb and postgres refuse to
# run as root, so as root they run as the "postgres" user the Debian package creates. The server
# programs are taken from /usr/lib/postgresql/*/bin (the newest), or from $PG_BINDIR.
#
# A test that dies (a crash, a timeout) leaves no server behind: the server is stopped and its
# cluster removed once the program that started it ends ($PG_SERVER_OWNER, a process id, else
# the caller of this script).
set -euo pipefail

die() { echo "pg-server.sh: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: pg-server.sh start DIR [PORT] | stop DIR | url DIR [DB] | createdb DIR DB"
command=$1
dir=$2

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
  die "the PostgreSQL server programs (initdb, pg_ctl) are not installed under /usr/lib/postgresql/*/bin: install the postgresql package (scripts/deps.sh does)"
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || die "running as root, and there is no \"postgres\" user to run the server as (the postgresql package creates it)"
  command -v runuser >/dev/null || die "running as root, and runuser is missing (util-linux)"
  as_server=(runuser -u postgres --)
fi

cluster() { cat "$dir/cluster" 2>/dev/null || die "$dir holds no server (start it first)"; }

# A port nobody listens on, chosen at random in the dynamic range.
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((49152 + RANDOM % 16000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
  die "no free port found"
}

start() {
  local wanted=${1:-}
  mkdir -p "$dir"
  if [ ! -f "$dir/cluster" ]; then
    local home
    # Under /tmp, whatever TMPDIR says: the server's user must reach it.
    home=$(mktemp -d /tmp/vantor-pg-XXXXXX)
    chmod 0755 "$home"
    [ ${#as_server[@]} -eq 0 ] || chown postgres: "$home"
    echo "$home" >"$dir/cluster"
    local password
    password="pw-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
    echo "$password" >"$dir/password"
    echo "$password" >"$home/pwfile"
    [ ${#as_server[@]} -eq 0 ] || chown postgres: "$home/pwfile"
    "${as_server[@]}" "$bindir/initdb" -D "$home/data" -U postgres --pwfile="$home/pwfile" \
      --auth-local=trust --auth-host=scram-sha-256 --no-locale -E UTF8 --no-sync >"$home/initdb.log" 2>&1 ||
      { cat "$home/initdb.log" >&2; die "initdb failed"; }
    rm -f "$home/pwfile"
    local owner=${PG_SERVER_OWNER:-$PPID}
    # The watch: ends with the cluster, or stops the server and removes the cluster when the
    # owner is gone. Nothing of it holds the caller's output open.
    setsid bash -c '
      while kill -0 "$0" 2>/dev/null && [ -d "$1" ]; do sleep 1; done
      if [ -d "$1" ]; then
        # A server its test left paused would not stop: it goes on first.
        pid=$(head -n 1 "$1/data/postmaster.pid" 2>/dev/null || true)
        if [ -n "$pid" ]; then
          kill -CONT "$pid" 2>/dev/null || true
          for s in /proc/[0-9]*/stat; do
            read -r l 2>/dev/null <"$s" || continue
            read -r _ parent _ <<<"${l##*) }"
            [ "$parent" != "$pid" ] || kill -CONT "${s:6:-5}" 2>/dev/null || true
          done
        fi
        "${@:3}" "$2/pg_ctl" -D "$1/data" -m immediate -w -t 60 stop
        rm -rf "$1"
      fi' "$owner" "$home" "$bindir" "${as_server[@]}" </dev/null >/dev/null 2>&1 &
  fi
  local home
  home=$(cluster)
  # No fsync: a test's data need not survive a power cut, and the tests run faster without it.
  local port options tries=1
  if [ -f "$dir/port" ]; then
    port=$(cat "$dir/port")
  elif [ -n "$wanted" ]; then
    port=$wanted
  else
    port=$(free_port)
    tries=5  # another program may take the port first: try another
  fi
  for try in $(seq 1 "$tries"); do
    options="-c listen_addresses=127.0.0.1 -p $port -k $home -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    if "${as_server[@]}" "$bindir/pg_ctl" -D "$home/data" -l "$home/server.log" -o "$options" -w -t 60 start >/dev/null 2>&1; then
      break
    fi
    if [ "$try" -eq "$tries" ]; then
      cat "$home/server.log" >&2 2>/dev/null || true
      die "the server did not start on port $port"
    fi
    port=$(free_port)
  done
  echo "$port" >"$dir/port"
  if [ ! -f "$dir/created" ]; then
    "${as_server[@]}" "$bindir/createdb" -h "$home" -p "$port" -U postgres vantor 2>&1 ||
      die "createdb vantor failed"
    touch "$dir/created"
  fi
}

# The postmaster's process id, from the file it keeps in its data folder; nothing when it runs not.
postmaster() {
  head -n 1 "$1/data/postmaster.pid" 2>/dev/null || true
}

# Sends signal $1 to every process whose parent is $2 (read from /proc: no procps needed).
signal_children() {
  local stat line parent
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    line=${line##*) }  # past the command's name, which may hold spaces
    read -r _ parent _ <<<"$line"
    [ "$parent" != "$2" ] || kill "-$1" "${stat:6:-5}" 2>/dev/null || true
  done
}

# The postmaster first, so that it starts no process meanwhile, then every process it started.
pause() {
  local pid
  pid=$(postmaster "$(cluster)")
  [ -n "$pid" ] || die "the server does not run"
  kill -STOP "$pid"
  signal_children STOP "$pid"
}

resume() {
  local pid
  pid=$(postmaster "$(cluster)")
  [ -n "$pid" ] || return 0
  signal_children CONT "$pid"
  kill -CONT "$pid" 2>/dev/null || true
}

stop() {
  [ -f "$dir/cluster" ] || return 0
  local home
  home=$(cluster)
  resume
  if [ -d "$home/data" ]; then
    "${as_server[@]}" "$bindir/pg_ctl" -D "$home/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$home"
  rm -f "$dir/cluster" "$dir/port" "$dir/password" "$dir/created"
}

# Stops the server, keeping its cluster: `start DIR` starts it again on the same port.
halt() {
  local home
  home=$(cluster)
  resume
  "${as_server[@]}" "$bindir/pg_ctl" -D "$home/data" -m fast -w -t 60 stop >/dev/null 2>&1 || die "pg_ctl stop failed"
}

url() {
  local db=${1:-vantor}
  [ -f "$dir/port" ] || die "$dir holds no server (start it first)"
  echo "postgresql://postgres:$(cat "$dir/password")@127.0.0.1:$(cat "$dir/port")/$db"
}

createdb() {
  local home
  home=$(cluster)
  "${as_server[@]}" "$bindir/createdb" -h "$home" -p "$(cat "$dir/port")" -U postgres "$1" || die "createdb $1 failed"
}

case $command in
  start) start "${3:-}" ;;
  stop) stop ;;
  halt) halt ;;
  url) url "${3:-}" ;;
  createdb) [ $# -ge 3 ] || die "createdb needs a name"; createdb "$3" ;;
  pause) pause ;;
  resume) resume ;;
  *) die "unknown command $command" ;;
esac
