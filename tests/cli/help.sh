#!/usr/bin/env bash
# The user guide that the desktop program's Help command opens, docs/help/vantor.htm: it is there,
# UTF-8 and well-formed, needs neither scripts nor the network, every link in it leads somewhere
# (in the source tree and in an installed copy), and it shows every command and option that
# `vantor-cli --help` lists.
# usage: help.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

page="$root/docs/help/vantor.htm"
pass() { echo "ok   $1"; }

if [ ! -f "$page" ]; then
  fail "no guide at $page"
  exit 1
fi
pass "the guide exists"

# --- encoding, markup ----------------------------------------------------------------------------
if iconv -f UTF-8 -t UTF-8 "$page" >/dev/null 2>&1; then pass "UTF-8 throughout"; else fail "not valid UTF-8"; fi
grep -qi '<meta charset="utf-8"' "$page" && pass "declares UTF-8" || fail "no <meta charset=\"utf-8\">"
grep -qE '<html[^>]* lang="[a-z]' "$page" && pass "names its language" || fail "<html> has no lang"
grep -qE '<title>[^<]+</title>' "$page" && pass "has a title" || fail "no <title>"

# tag_balance FILE: prints each element closed out of order or never closed (void elements and
# <x ... /> excepted); prints nothing for a balanced page.
tag_balance() {
  awk 'BEGIN {
         RS = "<"; n = 0
         split("area base br col embed hr img input link meta source track wbr", v, " ")
         for (k in v) isvoid[v[k]] = 1
       }
       NR > 1 {
         tag = substr($0, 1, index($0, ">") - 1)
         if (tag ~ /^[!?]/ || tag ~ /\/$/) next
         if (!match(tag, /^\/?[A-Za-z][A-Za-z0-9]*/)) next
         name = tolower(substr(tag, RSTART, RLENGTH))
         if (substr(name, 1, 1) != "/") { if (!(name in isvoid)) stack[++n] = name; next }
         name = substr(name, 2)
         if (n == 0 || stack[n] != name) { printf "</%s> where </%s> was due\n", name, (n ? stack[n] : "nothing"); exit }
         n--
       }
       END { if (n > 0) printf "<%s> never closed\n", stack[n] }' "$1"
}

if command -v xmllint >/dev/null 2>&1; then
  # The HTML parser reports unknown elements, bad nesting and stray end tags, but exits 0: judge
  # it by what it prints.
  xmllint --html --noout "$page" >"$work/html.log" 2>&1
  if [ -s "$work/html.log" ]; then fail "xmllint --html complains"; sed 's/^/  /' "$work/html.log"; else
    pass "xmllint --html: no complaint"; fi
  # The page is written well-formed (every element closed, void elements as <br />, no entities
  # but XML's own), and the XML parser holds it to that: it catches what the HTML parser mends
  # without a word, such as a <td> or <li> left open.
  if xmllint --noout "$page" >"$work/xml.log" 2>&1; then pass "well-formed"; else
    fail "not well-formed"; sed 's/^/  /' "$work/xml.log"; fi
else
  echo "note xmllint not found (Debian package libxml2-utils): checking the tag balance only"
  problem=$(tag_balance "$page")
  if [ -n "$problem" ]; then fail "tags: $problem"; else pass "tags balanced"; fi
fi

# --- no scripts, nothing fetched from the network ------------------------------------------------
if grep -qiE '<script|[[:space:]]on[a-z]+="|javascript:' "$page"; then
  fail "script in the page:"; grep -niE '<script|[[:space:]]on[a-z]+="|javascript:' "$page" | sed 's/^/  /'
else pass "no script"; fi
remote='src="([a-z][a-z0-9+.-]*:)?//|<link[^>]*href="([a-z][a-z0-9+.-]*:)?//|@import|url\([^)]*//'
if grep -qiE "$remote" "$page"; then
  fail "fetches from the network:"; grep -niE "$remote" "$page" | sed 's/^/  /'
else pass "nothing fetched from the network"; fi

# --- links ---------------------------------------------------------------------------------------
# check_links PAGE WHERE: every in-page link names an id of the page, every relative link an
# existing file beside it. Links to other sites are not followed.
check_links() {
  local file=$1 where=$2 dir link target bad=0 count=0
  dir=$(dirname "$file")
  while IFS= read -r link; do
    count=$((count + 1))
    case "$link" in
      "") fail "$where: empty link"; bad=1 ;;
      \#*)
        grep -qF "id=\"${link#\#}\"" "$file" || { fail "$where: link $link: no such id"; bad=1; } ;;
      [a-zA-Z]*:*) ;;
      *)
        target=${link%%#*}
        target=${target%%\?*}
        [ -e "$dir/$target" ] || { fail "$where: link $link: no $dir/$target"; bad=1; } ;;
    esac
  done < <(grep -oE '(href|src)="[^"]*"' "$file" | sed -E 's/^(href|src)="//; s/"$//')
  if [ "$count" -eq 0 ]; then fail "$where: found no links at all"; elif [ "$bad" -eq 0 ]; then
    pass "$where: every link leads somewhere"; fi
}
check_links "$page" "source tree"

# The installed copy: its relative links must reach files that are installed too. The build
# folder is the one vantor-cli was built in.
build=$(dirname "$cli")
if [ -f "$build/cmake_install.cmake" ] && command -v cmake >/dev/null 2>&1; then
  if cmake --install "$build" --component doc --prefix "$work/installed" >"$work/install.log" 2>&1; then
    installed=$(find "$work/installed" -path '*/doc/*/help/vantor.htm')
    if [ -n "$installed" ] && [ "$(printf '%s\n' "$installed" | wc -l)" -eq 1 ]; then
      pass "installed as ${installed#"$work/installed/"}"
      check_links "$installed" "installed copy"
    else
      fail "cmake --install put no guide at <docdir>/help/vantor.htm"; (cd "$work/installed" && find . -type f | sed 's/^/  /')
    fi
  else
    fail "cmake --install --component doc"; sed 's/^/  /' "$work/install.log"
  fi
else
  echo "skip the installed copy: no CMake build folder with an install script beside $cli"
fi

# --- every command and option of vantor-cli --help -----------------------------------------------
# What the page shows as code: the text of its <code> and <pre> elements, one element or pre
# line per line, with the markup's escapes undone.
awk 'BEGIN { RS = "<"; depth = 0 }
     NR > 1 {
       i = index($0, ">"); tag = substr($0, 1, i - 1); text = substr($0, i + 1)
       if (tag ~ /^(code|pre)([ \t\n]|$)/) depth++
       else if (tag ~ /^\/(code|pre)$/) { depth--; if (depth == 0) printf "\n" }
       if (depth > 0) printf "%s", text
     }' "$page" | sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e 's/&amp;/\&/g' >"$work/code.txt"

if ! "$cli" --help >"$work/help.txt" 2>&1; then fail "vantor-cli --help failed"; fi

# expand WORD...: the commands a line of words stands for, a word "a|b" standing for each of a
# and b ("program flash|eeprom" is "program flash" and "program eeprom").
expand() {
  local prefixes=("") out p alt word
  local -a alts
  for word in "$@"; do
    out=()
    IFS='|' read -ra alts <<<"$word"
    for p in "${prefixes[@]}"; do
      for alt in "${alts[@]}"; do out+=("${p:+$p }$alt"); done
    done
    prefixes=("${out[@]}")
  done
  printf '%s\n' "${prefixes[@]}"
}

# A command is the leading lower-case words of a line of the "Commands:" block, up to its
# arguments (FILE, [FILE], 0xNN, --eeprom ...) or the gap before its description. The start forms
# of a production run are the "-word" alternatives of the usage lines.
: >"$work/commands"
while IFS= read -r line; do
  line=$(printf '%s\n' "$line" | sed -E 's/^ +//; s/  .*//')
  words=()
  for token in $line; do
    [[ $token =~ ^[a-z][a-z-]*(\|[a-z][a-z-]*)*$ ]] || break
    words+=("$token")
  done
  [ ${#words[@]} -gt 0 ] && expand "${words[@]}" >>"$work/commands"
done < <(awk '/^Commands:/ { on = 1; next } on && /^[^ ]/ { on = 0 } on && NF' "$work/help.txt")
sed -n '1,/^$/p' "$work/help.txt" | grep -oE '(^|[[:space:]])-[a-z]+(\|-[a-z]+)+' | tr '|' '\n' |
  sed 's/^[[:space:]]*//' >>"$work/commands"

if [ ! -s "$work/commands" ]; then fail "found no commands in vantor-cli --help"; fi
while IFS= read -r command; do
  # Shown in a command line: "vantor-cli", its options, then the command.
  if grep -qE "(^|[^a-z-])vantor-cli( [^ ]+)* ${command}( |$)" "$work/code.txt"; then
    pass "shows 'vantor-cli ... $command'"
  else
    fail "no command line with '$command' in the guide"
  fi
done <"$work/commands"

options=$(awk '/^Options:/ { on = 1; next } on && /^[^ ]/ { on = 0 } on' "$work/help.txt" |
  grep -oE '^ +--[a-z-]+(, --[a-z-]+)*' | grep -oE -- '--[a-z-]+')
if [ -z "$options" ]; then fail "found no options in vantor-cli --help"; fi
for option in $options; do
  if grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" "$work/code.txt"; then pass "shows $option"; else
    fail "option $option is not in the guide"; fi
done

echo
if [ "$failures" -eq 0 ]; then echo "all guide checks passed"; else echo "$failures guide checks failed"; fi
[ "$failures" -eq 0 ]
