#!/usr/bin/env bash
# The README's package recipe as a user runs it: in a fresh copy of the sources and under umask 077
# (a user who keeps their files private), its configure, build and cpack lines exactly as they
# stand (only `bash scripts/deps.sh` and the `sudo apt install` are left out: the machine has what
# the first brings, and nothing is installed here). The package must be the file the README names,
# `lintian --pedantic` must find nothing in it, every folder in it must be 0755 and every file
# 0644 (programs 0755), and the guide the desktop program looks for must be where the package puts
# it, not under the folder the recipe ran in.
#   recipe.sh SOURCE_DIR
set -u
root=$(realpath "$1")
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

for tool in git tar cmake cpack ninja lintian dpkg-deb dpkg-shlibdeps strings; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is not installed (bash scripts/deps.sh installs it)"; exit 1; }
done

# ---- the recipe: the sh block under "## Install the package", continued lines joined -----------
recipe=$(awk '/^## /{section = ($0 == "## Install the package")} section && /^```sh$/{block = 1; next}
              block && /^```$/{exit} block' "$root/README.md" | sed -e ':a' -e '/\\$/N; s/\\\n *//; ta')
if [ -z "$recipe" ]; then
  echo "FAIL the README has no sh block under '## Install the package'"; exit 1
fi
sed 's/^/  recipe: /' <<<"$recipe"
deb_name=$(sed -n 's|^sudo apt install \./\(vantor_[^ /]*\.deb\)$|\1|p' <<<"$recipe")
version=$(sed -nE 's/^project\(Vantor VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
if [ "$deb_name" = "vantor_${version}_${arch}.deb" ]; then
  ok "the recipe installs $deb_name, this version's package"
else
  fail "the recipe installs '$deb_name', but this version's package is vantor_${version}_${arch}.deb"
fi

# ---- a fresh copy of the sources: the files git knows, as they are in the work tree ---------------
src="$work/vantor"
mkdir -p "$src"
if ! (cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 ls -d 2>/dev/null |
      tar -cf - -T -) | tar -xf - -C "$src"; then
  echo "FAIL cannot copy the sources"; exit 1
fi

# ---- the recipe's lines, under umask 077 ------------------------------------------------------------
(
  umask 077
  cd "$src" || exit 1
  while IFS= read -r line; do
    case "$line" in
      "bash scripts/deps.sh"* | "sudo "*) echo "(left out: $line)"; continue ;;
    esac
    echo "+ $line"
    eval "$line" || { echo "the line failed: $line"; exit 1; }
  done <<<"$recipe"
) >"$work/recipe.log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  fail "the recipe failed"; tail -n 40 "$work/recipe.log" | sed 's/^/  /'; exit 1
fi
ok "the recipe ran through under umask 077"
deb="$src/build/$deb_name"
[ -f "$deb" ] || { fail "no $deb_name where the recipe's apt install looks for it"; ls -l "$src/build"; exit 1; }

# ---- lintian --pedantic: not one tag ------------------------------------------------------------
lintian_args=(--pedantic)
[ "$(id -u)" -eq 0 ] && lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" >"$work/lintian.log" 2>&1
status=$?
sed 's/^/  lintian: /' "$work/lintian.log"
if grep -qE '^[EWIPXCON]: ' "$work/lintian.log" || [ $status -ne 0 ]; then
  fail "lintian --pedantic is not clean (exit $status)"
else
  ok "lintian --pedantic: clean"
fi

# ---- modes and owners under umask 077 -------------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"
bad_modes=$(bad_modes "$work/contents")
folders=$(grep -c '^d' "$work/contents")
if [ -z "$bad_modes" ] && [ "$folders" -gt 5 ]; then
  ok "$folders folders 0755, files 0644, programs 0755, all root's"
else
  fail "modes: $bad_modes"
fi

# ---- nothing under the folder the recipe ran in; the guide where the program looks -------------------
if grep -qF "${work#/}" "$work/contents"; then
  fail "the package holds paths under the build folder:"; grep -F "${work#/}" "$work/contents" | sed 's/^/  /'
else
  ok "no path of the build folder in the package"
fi
grep -qE ' \./usr/share/doc/vantor/help/vantor\.htm$' "$work/contents" && ok "the guide is /usr/share/doc/vantor/help/vantor.htm" ||
  fail "no /usr/share/doc/vantor/help/vantor.htm in the package"
if [ -x "$src/build/vantor" ]; then
  dest="$work/root"
  dpkg -x "$deb" "$dest"
  guide=$(strings -a "$dest/usr/bin/vantor" | grep -E '^(/[^ ]*/)?share/doc/vantor/help/vantor\.htm$' | grep -v "^$src" |
          sort -u | tr '\n' ' ')
  if [ "$guide" = "/usr/share/doc/vantor/help/vantor.htm share/doc/vantor/help/vantor.htm " ]; then
    ok "vantor looks for its guide at PREFIX/share/doc/vantor/help/vantor.htm and /usr/share/doc/vantor/help/vantor.htm"
  else
    fail "vantor looks for its guide at: $guide"
  fi
fi

finish "the README's recipe makes a clean package"
