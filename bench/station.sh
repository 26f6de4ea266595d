#!/usr/bin/env bash
# Several boards at once, at the wire's pace: ONE vantor-cli runs a project on N simulated boards
#   vantor-cli --port P1 ... --port PN bench.vn2 -quietautoprogram --baud-code 1 --quiet
# for N = 1, 2, 4, 8. Every board is its own tamko-sim process (--pace: each byte takes 10 bits
# at the baud rate in force, both ways) with an ATmega328P (32 KiB of Flash) fresh in its socket,
# and the project programs and verifies all 32 KiB of it: an image without a single 0xFF byte, so
# no page is skipped, no EEPROM, no erase (a fresh simulated chip is already blank, and the erase
# would only add a fixed wait that is the same for every N). Baud code 1 is 115200 baud.
#
# Measured for each N, over several runs (the medians count): the wall time of vantor-cli and its
# own CPU time (user + system of that process alone, from /usr/bin/time; the simulators are other
# processes and are not counted). Printed per N: wall seconds, wall(N)/wall(1), CPU seconds and
# CPU/wall, and the times vantor-cli went to sleep (voluntary context switches) for each board.
# Aims: wall(8)/wall(1) <= 1.15 and CPU/wall <= 0.05 at N = 8. The boards wait on the wire, not on
# the processor, so more boards should take hardly longer than one. The CPU time is almost all the
# kernel's, for going to sleep and waking up, and what one wake-up costs depends on what else the
# machine does; the count of sleeps depends on it much less, and shows whether a change saved any.
#
# Exits non-zero when any run of vantor-cli fails (its output is shown). A missed aim is printed,
# not an error. Every simulator and the temporary directory are removed on the way out.
#
# usage: bench/station.sh
# environment: BUILD_DIR  build directory (default build; configured and built here like the
#                         other benchmarks unless NO_BUILD=1, then its binaries are used as they are)
#              RUNS       runs for each N (default 3)      BOARDS  the N to run (default "1 2 4 8")
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${BUILD_DIR:-$here/build}")"
runs="${RUNS:-3}"
read -r -a counts <<<"${BOARDS:-1 2 4 8}"
device=ATmega328P
device_no=46  # ATmega328/328P in the catalogue
flash_bytes=32768

[[ -x /usr/bin/time ]] || { echo "station: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
if [[ "${NO_BUILD:-0}" != 1 ]]; then
  [[ -f "$build/build.ninja" ]] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --parallel "$(nproc)" --target vantor-cli tamko-sim >/dev/null
fi
cli="$build/vantor-cli"
sim="$build/tamko-sim"
for exe in "$cli" "$sim"; do
  [[ -x "$exe" ]] || { echo "station: no $exe (build it, or set BUILD_DIR)" >&2; exit 1; }
done

work="$(mktemp -d)"
sims=()  # the simulators running now
stop_simulators() {
  ((${#sims[@]} > 0)) || return 0
  kill -TERM "${sims[@]}" 2>/dev/null || true
  { wait "${sims[@]}"; } 2>/dev/null || true
  sims=()
}
trap 'stop_simulators; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Settings of the person running this stay untouched; the project's log.txt goes here too.
export XDG_CONFIG_HOME="$work/config"
cd "$work"

# The Flash image: random bytes with every 0xFF made 0xFE.
head -c "$flash_bytes" /dev/urandom | tr '\377' '\376' >"$work/image.bin"
cat >"$work/bench.vn2" <<EOF
[Files]
Flash=image.bin
Eeprom=[Unspecified]

[Settings]
CheckSign=0
Polling=0
NoSynchronization=0
ResetStrobeLength=20
SPIPeriod=0

[AutoProgram]
AutoErase=0
AutoEmptyCheck=0
AutoFlashReload=0
AutoFlashProgram=1
AutoFlashVerify=1
AutoEepromReload=0
AutoEepromProgram=0
AutoEepromVerify=0
AutoIncrementFlash=0
AutoIncrement=0
ProgramFuse=0

[Device]
DeviceNo=$device_no
EOF

# Starts n simulated boards and sets `ports` to their --port arguments.
start_simulators() {
  local n=$1 i path tries
  ports=()
  for ((i = 0; i < n; ++i)); do
    "$sim" --pace --device "$device" >"$work/sim$i.out" 2>"$work/sim$i.err" &
    sims+=($!)
  done
  for ((i = 0; i < n; ++i)); do
    path=""
    for ((tries = 0; tries < 100; ++tries)); do
      # The file may not be there yet: the simulator's shell creates it after the fork.
      path="$(head -n 1 "$work/sim$i.out" 2>/dev/null || true)"
      [[ "$path" == /* ]] && break
      sleep 0.05
    done
    if [[ "$path" != /* ]]; then
      echo "station: simulator $i did not start" >&2
      cat "$work/sim$i.err" >&2
      exit 1
    fi
    ports+=(--port "$path")
  done
}

# One run on n boards; sets run_wall and run_cpu (seconds) and run_waits (the times vantor-cli
# went to sleep of its own accord: voluntary context switches). Not for a subshell: the simulators
# it starts must be known to the trap of this shell.
run_once() {
  local n=$1 status=0 user sys
  start_simulators "$n"
  rm -f "$work/log.txt"
  /usr/bin/time -f '%e %U %S %w' -o "$work/time" \
    "$cli" "${ports[@]}" "$work/bench.vn2" -quietautoprogram --baud-code 1 --quiet >"$work/cli.out" 2>&1 || status=$?
  stop_simulators
  if ((status != 0)); then
    echo "station: vantor-cli failed on $n board(s) with exit status $status:" >&2
    cat "$work/cli.out" >&2
    exit 1
  fi
  # The last line: should the program be killed, time writes a line about that before it.
  read -r run_wall user sys run_waits < <(tail -n 1 "$work/time")
  run_cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

echo "station: $(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "one vantor-cli programs and verifies $flash_bytes bytes of Flash ($device) on N boards at 115200 baud, paced;"
echo "medians of $runs runs (wall seconds of vantor-cli, CPU = its user + system seconds)"
run_once 1  # warm-up, not counted
printf '%3s  %8s  %13s  %8s  %8s  %11s   %s\n' N wall wall/wall1 CPU CPU/wall waits/board "runs (wall/CPU)"
wall1=""
declare -A wall_of cpu_of
for n in "${counts[@]}"; do
  walls=() cpus=() waits=() each=""
  for ((r = 0; r < runs; ++r)); do
    run_once "$n"
    walls+=("$run_wall")
    cpus+=("$run_cpu")
    waits+=("$run_waits")
    each+=" $run_wall/$run_cpu"
  done
  wall="$(median "${walls[@]}")"
  cpu="$(median "${cpus[@]}")"
  wait_count="$(median "${waits[@]}")"
  [[ -n "$wall1" ]] || { [[ "$n" == 1 ]] && wall1="$wall"; }
  wall_of[$n]="$wall"
  cpu_of[$n]="$cpu"
  awk -v n="$n" -v w="$wall" -v w1="${wall1:-0}" -v c="$cpu" -v z="$wait_count" -v each="$each" 'BEGIN {
    if (w1 > 0) ratio = sprintf("%.3f", w / w1); else ratio = "-";
    printf "%3d  %8.2f  %13s  %8.2f  %8.4f  %11d  %s\n", n, w, ratio, c, (w > 0 ? c / w : 0), z / n, each;
  }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -n "$wall1" && -n "${wall_of[8]:-}" ]]; then
  awk -v w1="$wall1" -v w8="${wall_of[8]}" -v c8="${cpu_of[8]}" 'BEGIN {
    r = w8 / w1; u = c8 / w8;
    printf "aim wall(8)/wall(1) <= 1.15: %.3f %s\n", r, r <= 1.15 ? "met" : "NOT met";
    printf "aim CPU/wall at N = 8 <= 0.05: %.4f %s\n", u, u <= 0.05 ? "met" : "NOT met";
  }'
fi
