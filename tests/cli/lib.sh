# Shared by the command-line checks: sourced with VANTOR_CLI and TAMKO_SIM as $1 and $2.
# Sets cli, sim, root, work (a fresh folder, removed at exit with every simulator started here)
# and failures; defines check, expect_err and start_sim.
set -u
cli=$(realpath "$1")
sim=$(realpath "$2")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
export XDG_CONFIG_HOME="$work/config"
sims=()
sim_runs=0
trap 'for p in "${sims[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL $1"; failures=$((failures + 1)); }

check() {  # check NAME EXPECTED_STATUS EXPECTED_STDOUT_LINE -- COMMAND...  (stdout/stderr in $work/out, $work/err)
  local name=$1 want=$2 line=$3
  shift 4
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  if [ "$got" -ne "$want" ]; then
    fail "$name: exit $got, expected $want"; sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; return
  fi
  if [ -n "$line" ] && ! grep -qxF -- "$line" "$work/out"; then
    fail "$name: no line '$line' on stdout"; sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; return
  fi
  echo "ok   $name"
}

expect_err() {  # expect_err NAME TEXT: the last command's stderr holds TEXT
  if grep -qF -- "$2" "$work/err"; then echo "ok   $1"; else
    fail "$1: stderr lacks '$2'"; sed 's/^/  err: /' "$work/err"; fi
}

start_sim() {  # start_sim ARGS...: runs tamko-sim on a pty of its own, sets $pty
  sim_runs=$((sim_runs + 1))
  local out="$work/sim-$sim_runs.out"
  "$sim" "$@" >"$out" 2>"$work/sim-$sim_runs.err" &
  sims+=($!)
  for _ in $(seq 1 100); do
    pty=$(head -n 1 "$out" 2>/dev/null)
    [ -n "$pty" ] && return 0
    sleep 0.05
  done
  fail "tamko-sim did not print its pty"; return 1
}
