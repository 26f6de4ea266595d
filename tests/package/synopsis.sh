#!/usr/bin/env bash
# The usage the programs print and the usage the documents show are the same: the SYNOPSIS of each
# manual page, the guide's command-line synopsis and the README's hold the very words (options,
# placeholders, command words) of the usage lines of the program's --help, no more and no fewer;
# and the guide's table of vantor-cli's options names the options of its --help, no more and no
# fewer. An option added to a program, or dropped from it, without its documents fails here.
#   synopsis.sh VANTOR_CLI TAMKO_SIM [VANTOR]
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
guide="$root/docs/help/vantor.htm"

# Words: options (-x, --name, -name), placeholders and command words; --help and -h are left out
# (every program has them, not every usage line says so).
words() { grep -oE -- '-{0,2}[A-Za-z][A-Za-z0-9-]*' | grep -vxE -- '--help|-h' | sort -u; }

# The usage lines of a help text: the first line and the indented lines right after it, without
# the leading "usage:".
usage_words() { awk 'NR == 1 || (more && /^ /) { print; more = 1; next } { exit }' "$1" | sed -E '1s/^[^ ]+ //' | words; }

# The SYNOPSIS of a manual page, roff's macros and escapes taken out.
synopsis_words() {
  sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$1" | grep -v '^\.SH' | sed -E -e 's/^\.[A-Z]+ ?//' -e 's/\\-/-/g' \
    -e 's/\\f[BIRP]//g' | words
}

# The guide's synopsis: the <pre> right after the heading of the command line.
guide_synopsis_words() {
  sed -n '/<h2 id="cli">/,/<\/pre>/p' "$guide" | sed -e '1d' -e 's/<[^>]*>//g' | words
}

# The README's: the block under "## Command line".
readme_synopsis_words() {
  awk '/^## /{section = ($0 == "## Command line")} section && /^```$/{if (block) exit; block = 1; next} block' \
    "$root/README.md" | words
}

# Options of a help text's Options section: the words that start its entries.
help_option_words() {
  sed -n '/^Options:/,/^$/p' "$1" | grep -oE '^  -{1,2}[a-z][a-z-]*(, -{1,2}[a-z][a-z-]*)?' | tr ',' '\n' |
    tr -d ' ' | grep -vxE -- '--help|-h' | sort -u
}

# The guide's table of options: the options that start each row's first cell.
guide_option_words() {
  sed -n '/<h3 id="cli-options">/,/<\/table>/p' "$guide" | grep -oE '<tr><td><code>[^<]*</code>(, <code>[^<]*</code>)?' |
    sed -e 's/<[^>]*>//g' | tr ',' '\n' | awk '{print $1}' | sed 's/=.*//' | sort -u
}

# same NAME EXPECTED_WORDS_FILE GOT_WORDS_FILE
same() {
  local name=$1 expected=$2 got=$3
  if [ ! -s "$expected" ] || [ ! -s "$got" ]; then
    fail "$name: nothing found ($(wc -l <"$expected") and $(wc -l <"$got") words)"
    return 1
  elif diff -q "$expected" "$got" >/dev/null; then
    echo "ok   $name: $(wc -l <"$got") words alike"
  else
    fail "$name"
    comm -23 "$expected" "$got" | sed 's/^/  missing: /'
    comm -13 "$expected" "$got" | sed 's/^/  not in --help: /'
    return 1
  fi
}

help_of() {  # PROGRAM: its --help in $work/NAME.help
  local name
  name=$(basename "$1")
  "$1" --help >"$work/$name.help" 2>"$work/$name.err" || { fail "$name --help failed"; return 1; }
}

help_of "$1" && {
  usage_words "$work/vantor-cli.help" >"$work/cli.usage"
  synopsis_words "$root/docs/man/vantor-cli.1" >"$work/cli.man"
  guide_synopsis_words >"$work/cli.guide"
  readme_synopsis_words >"$work/cli.readme"
  same "vantor-cli(1) SYNOPSIS" "$work/cli.usage" "$work/cli.man"
  same "the guide's vantor-cli synopsis" "$work/cli.usage" "$work/cli.guide"
  same "the README's vantor-cli synopsis" "$work/cli.usage" "$work/cli.readme"
  help_option_words "$work/vantor-cli.help" >"$work/cli.options"
  guide_option_words >"$work/guide.options"
  same "the guide's table of options" "$work/cli.options" "$work/guide.options"

  # The check itself: a usage line with a word the page lacks, and a page with a word the usage
  # lacks, are both told.
  sed '1s/$/ [--frobnicate]/' "$work/vantor-cli.help" >"$work/extra.help"
  usage_words "$work/extra.help" >"$work/extra.usage"
  if out=$(same self-test "$work/extra.usage" "$work/cli.man") || ! grep -q 'missing: --frobnicate' <<<"$out"; then
    fail "self-test: an option only in --help was not told: $out"
  else
    echo "ok   self-test: an option only in --help is told"
  fi
  grep -vx -- '--csv' "$work/cli.usage" >"$work/fewer.usage"
  if out=$(same self-test "$work/fewer.usage" "$work/cli.man") || ! grep -q 'not in --help: --csv' <<<"$out"; then
    fail "self-test: an option only on the page was not told: $out"
  else
    echo "ok   self-test: an option only on the page is told"
  fi
}
help_of "$2" && {
  usage_words "$work/tamko-sim.help" >"$work/sim.usage"
  synopsis_words "$root/docs/man/tamko-sim.1" >"$work/sim.man"
  same "tamko-sim(1) SYNOPSIS" "$work/sim.usage" "$work/sim.man"
}
if [ $# -ge 3 ]; then
  help_of "$3" && {
    usage_words "$work/vantor.help" >"$work/gui.usage"
    synopsis_words "$root/docs/man/vantor.1" >"$work/gui.man"
    same "vantor(1) SYNOPSIS" "$work/gui.usage" "$work/gui.man"
  }
else
  echo "note the desktop program is not built: vantor(1) not checked"
fi

finish "the documents' usage is the programs'"
