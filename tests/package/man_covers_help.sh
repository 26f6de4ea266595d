#!/usr/bin/env bash
# Every option (--name, -x, -name) the programs' --help shows, and every command word of
# vantor-cli's, appears in the program's manual page source (docs/man), so that an option added to
# --help without its page fails here.
#   man_covers_help.sh VANTOR_CLI TAMKO_SIM [VANTOR]
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The page's text with roff's escapes taken out: \- is a dash, \fB..\fR and \c are font changes.
page_text() {
  sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g' -e 's/\\c$//' -e 's/\\(oq\|\\(cq\|\\(lq\|\\(rq//g' "$1"
}

# The options of a help text: words that start with one or two dashes and a letter, not inside
# another word ("built-in" is no option).
help_options() {
  grep -oE '(^|[^A-Za-z0-9_-])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[^-]+//' | sort -u
}

# The command words of vantor-cli's help: in each line of the Commands section, the syntax before
# the description (the first run of two spaces), and in it the leading words of small letters, with
# their alternatives (flash|eeprom), up to the first argument (FILE, [FILE], 0xNN ...).
help_commands() {
  sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z].*\)$/\1/p' | sed -E 's/  .*//' |
    while read -r -a words; do
      for w in "${words[@]}"; do
        [[ $w =~ ^[a-z][a-z0-9-]*(\|[a-z][a-z0-9-]*)*$ ]] || break
        tr '|' '\n' <<<"$w"
      done
    done | sort -u
}

# covers NAME HELP_FILE PAGE [commands]: every option (and command word) of HELP_FILE in PAGE.
# Prints what is missing; returns 1 when something is.
covers() {
  local name=$1 help=$2 page=$3 kind=${4:-} text missing=() word
  text=$(page_text "$page")
  local -a wanted
  mapfile -t wanted < <(help_options <"$help")
  if [ "$kind" = commands ]; then
    mapfile -t -O "${#wanted[@]}" wanted < <(help_commands <"$help")
  fi
  if [ ${#wanted[@]} -eq 0 ]; then
    echo "  $name: nothing found in --help"
    return 1
  fi
  for word in "${wanted[@]}"; do
    grep -qE -- "(^|[^A-Za-z0-9_-])${word}([^A-Za-z0-9_-]|$)" <<<"$text" || missing+=("$word")
  done
  if [ ${#missing[@]} -ne 0 ]; then
    echo "  $name: not in $(basename "$page"): ${missing[*]}"
    return 1
  fi
  echo "  $name: ${#wanted[@]} words of --help, all in $(basename "$page")"
}

check() {  # check PROGRAM PAGE [commands]
  local program=$1 page=$2 kind=${3:-} name
  name=$(basename "$program")
  if ! "$program" --help >"$work/$name.help" 2>"$work/$name.err"; then
    fail "$name --help failed"; sed 's/^/  err: /' "$work/$name.err"; return
  fi
  if covers "$name" "$work/$name.help" "$page" "$kind"; then
    echo "ok   $name"
  else
    fail "$name: its manual page lacks words of --help"
  fi
}

check "$1" "$root/docs/man/vantor-cli.1" commands
check "$2" "$root/docs/man/tamko-sim.1"
if [ $# -ge 3 ]; then
  check "$3" "$root/docs/man/vantor.1"
else
  echo "note the desktop program is not built: vantor(1) not checked"
fi

# The check itself: a help text with an option and a command the page lacks must be refused,
# each on its own, and the words of a real help line must be found.
"$1" --help >"$work/real.help"
{
  sed -n '1,/^Options:/p' "$work/real.help"
  echo "  --frobnicate N   an option no page describes"
  sed -n '/^Options:/,$p' "$work/real.help" | sed 1d
} >"$work/extra-option.help"
sed 's/^Commands:$/Commands:\n  defrobnicate flash|widget FILE   a command no page describes/' "$work/real.help" >"$work/extra-command.help"
printf 'Options:\n  -z   a short option\n\nCommands:\n' >"$work/extra-short.help"
for case in extra-option:--frobnicate extra-command:defrobnicate extra-command:widget extra-short:-z; do
  file=${case%%:*} word=${case#*:}
  if out=$(covers self-test "$work/$file.help" "$root/docs/man/vantor-cli.1" commands); then
    fail "self-test: a help with '$word' passed against vantor-cli.1"
  elif ! grep -qE -- "(^| )${word}( |$)" <<<"${out##*: }"; then
    fail "self-test: '$word' not named as missing: $out"
  else
    echo "ok   self-test: $file refused for $word"
  fi
done

finish "every option and command of --help is in the manual pages"
