#!/usr/bin/env bash
# The Debian package as a user gets it: cpack makes it from the build tree into a scratch folder,
# lintian judges it (any error fails), and it is unpacked (dpkg -x) into a scratch root where the
# installed programs run, the desktop entry and the AppStream data are validated and every manual
# page is formatted with groff's warnings on.
#   package.sh BUILD_DIR VERSION
set -u
build=$(realpath "$1")
version=$2
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# What the checks need comes with scripts/deps.sh: a missing tool is a failure, never a skip.
for tool in cpack lintian dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli man groff readelf strings gzip od; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is not installed (bash scripts/deps.sh installs it)"; exit 1; }
done

# ---- the package ----------------------------------------------------------------------------------
if ! (cd "$build" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1; then
  fail "cpack failed"; sed 's/^/  cpack: /' "$work/cpack.log"; exit 1
fi
arch=$(dpkg --print-architecture)
deb="$work/deb/vantor_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  fail "no $(basename "$deb")"; ls -l "$work/deb"; exit 1
fi
ok "cpack made $(basename "$deb")"

# ---- the control fields -----------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
for expected in Package=vantor Version="$version" Section=electronics Architecture="$arch"; do
  name=${expected%%=*} want=${expected#*=}
  got=$(field "$name")
  [ "$got" = "$want" ] && ok "$name: $got" || fail "$name is '$got', expected '$want'"
done
depends=$(field Depends)
# dpkg-shlibdeps names the libraries the programs link with; libpq5, loaded only to connect to a
# PostgreSQL server, is named by the build.
for lib in libc6 libelf1 libpq5; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" && ok "Depends names $lib" || fail "Depends lacks $lib: '$depends'"
done
if [ -x "$build/vantor" ]; then
  grep -q "libqt6widgets6" <<<"$depends" && ok "Depends names Qt 6 Widgets" || fail "Depends lacks libqt6widgets6: '$depends'"
fi
grep -qE '<[^@>]+@[^>]+>' <<<"$(field Maintainer)" && ok "Maintainer has an address" || fail "Maintainer: '$(field Maintainer)'"

# ---- lintian ------------------------------------------------------------------------------------------
lintian_args=(--display-info --fail-on error)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" >"$work/lintian.log" 2>&1
status=$?
sed 's/^/  lintian: /' "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
elif [ $status -ne 0 ]; then
  fail "lintian did not run through (exit $status)"
else
  ok "lintian: no errors"
fi

# ---- the files and their modes ------------------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"
expected_files=(
  ./usr/bin/vantor-cli ./usr/bin/tamko-sim
  ./usr/share/man/man1/vantor-cli.1.gz ./usr/share/man/man1/tamko-sim.1.gz ./usr/share/man/man5/vantor-project.5.gz
  ./usr/share/bash-completion/completions/vantor-cli ./usr/share/zsh/vendor-completions/_vantor-cli
  ./usr/share/doc/vantor/copyright ./usr/share/doc/vantor/changelog.gz
)
if [ -x "$build/vantor" ]; then
  expected_files+=(
    ./usr/bin/vantor ./usr/share/man/man1/vantor.1.gz
    ./usr/share/applications/org.vantor.Vantor.desktop ./usr/share/metainfo/org.vantor.Vantor.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/org.vantor.Vantor.svg ./usr/share/mime/packages/org.vantor.Vantor.xml
  )
fi
for f in "${expected_files[@]}"; do
  grep -qE " ${f//./\\.}$" "$work/contents" && ok "holds $f" || fail "lacks $f"
done
# Modes and owners: directories and programs rwxr-xr-x, every other file rw-r--r--, all root's.
bad_modes=$(bad_modes "$work/contents")
[ -z "$bad_modes" ] && ok "modes 0755/0644, owner root" || fail "modes: $bad_modes"

# ---- unpacked -------------------------------------------------------------------------------------
dest="$work/root"
dpkg -x "$deb" "$dest" || { fail "dpkg -x failed"; exit 1; }

# Programs stripped of symbols and debug information.
for program in "$dest"/usr/bin/*; do
  if readelf -S "$program" | grep -qE '\.(symtab|debug_info)'; then
    fail "$(basename "$program") is not stripped"
  else
    ok "$(basename "$program") stripped"
  fi
done

# The installed command line runs.
cli="$dest/usr/bin/vantor-cli"
got=$("$cli" --version 2>"$work/err")
status=$?
if [ $status -eq 0 ] && [ "$got" = "vantor-cli $version" ]; then
  ok "vantor-cli --version: $got"
else
  fail "vantor-cli --version printed '$got' (exit $status), expected 'vantor-cli $version'"
  sed 's/^/  err: /' "$work/err"
fi
if "$cli" --help >"$work/help" 2>"$work/err" && head -n 1 "$work/help" | grep -q '^usage: vantor-cli'; then
  ok "vantor-cli --help"
else
  fail "vantor-cli --help"; sed 's/^/  out: /' "$work/help"; sed 's/^/  err: /' "$work/err"
fi
if "$dest/usr/bin/tamko-sim" --help 2>&1 | head -n 1 | grep -q '^usage: tamko-sim'; then
  ok "tamko-sim --help"
else
  fail "tamko-sim --help"
fi
# The installed programs together: the installed simulator serves a board that the installed
# command line reads.
"$dest/usr/bin/tamko-sim" --device ATmega8/8A >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
pty=
for _ in $(seq 1 100); do
  pty=$(head -n 1 "$work/sim.out" 2>/dev/null)
  [ -n "$pty" ] && break
  sleep 0.05
done
if [ -n "$pty" ] && "$cli" --port "$pty" --device ATmega8/8A signature >"$work/out" 2>"$work/err" </dev/null &&
   grep -q '1E 93 07' "$work/out"; then
  ok "installed vantor-cli reads the installed tamko-sim's chip"
else
  fail "installed vantor-cli and tamko-sim: no signature"
  sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err" "$work/sim.err"
fi
kill "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null

# The desktop entry, its icon, the AppStream data and the MIME type.
if [ -x "$build/vantor" ]; then
  desktop="$dest/usr/share/applications/org.vantor.Vantor.desktop"
  metainfo="$dest/usr/share/metainfo/org.vantor.Vantor.metainfo.xml"
  if desktop-file-validate "$desktop" >"$work/dfv" 2>&1 && [ ! -s "$work/dfv" ]; then
    ok "desktop-file-validate"
  else
    fail "desktop-file-validate"; sed 's/^/  /' "$work/dfv"
  fi
  if appstreamcli validate --no-net "$metainfo" >"$work/asv" 2>&1; then
    ok "appstreamcli validate --no-net"
  else
    fail "appstreamcli validate --no-net"
  fi
  sed 's/^/  appstream: /' "$work/asv"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$dest/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] && ok "the entry's icon $icon is installed" ||
    fail "icon $icon not under hicolor/scalable/apps"
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$dest/usr/bin/$exec_program" ] && ok "the entry starts /usr/bin/$exec_program" || fail "Exec=$exec_program is not installed"
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  [ -f "$dest/usr/share/applications/$launchable" ] && ok "the metainfo launches $launchable" ||
    fail "the metainfo's launchable '$launchable' is not installed"
  mime=$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$desktop")
  grep -q "type=\"$mime\"" "$dest/usr/share/mime/packages/org.vantor.Vantor.xml" && ok "MIME type $mime defined" ||
    fail "MIME type $mime of the entry is not defined"
  # The guide the Help menu opens: the program looks beside itself (PREFIX/share/doc/...), so the
  # path relative to the prefix compiled into it must lead to the packaged page from usr/bin/..
  guide=$(strings -a "$dest/usr/bin/vantor" | grep -E '^share/doc/[^/]+/help/vantor\.htm$' | head -n 1)
  if [ -n "$guide" ] && [ -f "$dest/usr/$guide" ]; then
    ok "the Help menu's guide /usr/$guide is in the package"
  else
    fail "vantor looks for its guide at PREFIX/'${guide:-?}', which the package does not hold"
  fi
fi

# ---- manual pages: compressed -9n, formatted without a warning ------------------------------------
pages=("$dest"/usr/share/man/man*/*)
[ ${#pages[@]} -ge 3 ] || fail "only ${#pages[@]} manual pages"
for page in "${pages[@]}"; do
  name=$(basename "$page")
  # gzip -9n: no file name (flags 00), no time stamp (bytes 4..7 zero), best compression (02).
  header=$(od -An -tx1 -N9 "$page" | tr -d ' \n')
  if [ "$header" = 1f8b08000000000002 ]; then ok "$name: gzip -9n"; else fail "$name: gzip header $header (not gzip -9n)"; fi
  MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err"
  if [ -s "$work/man.err" ]; then
    fail "man --warnings -l $name"; sed 's/^/  /' "$work/man.err"
  elif [ "$(wc -l <"$work/man.out")" -lt 20 ]; then
    fail "$name formats to $(wc -l <"$work/man.out") lines"
  else
    ok "man --warnings -l $name"
  fi
done
# The changelog names this version first.
top=$(gzip -dc "$dest/usr/share/doc/vantor/changelog.gz" | head -n 1)
[[ $top == "vantor ($version) "* ]] && ok "changelog: $top" || fail "changelog starts '$top', not version $version"

finish "the package is good"
