#!/usr/bin/env bash
# The bash completion of vantor-cli, as bash-completion loads it: each case sets COMP_WORDS,
# COMP_CWORD, COMP_LINE and COMP_POINT as bash would for a command line typed up to the cursor,
# calls the completion function and checks COMPREPLY. The chip and port lists come from the built
# program.
#   completion.sh VANTOR_CLI
set -u
cli=$(realpath "$1")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "FAIL bash-completion is not installed (bash scripts/deps.sh installs it)"
  exit 1
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1091
source "$root/packaging/completion/vantor-cli.bash"
if [ "$(complete -p vantor-cli 2>/dev/null)" != "complete -F _vantor_cli vantor-cli" ]; then
  fail "the file does not register _vantor_cli for vantor-cli"
fi

# Files the file-name cases see.
cd "$work" || exit 1
mkdir sub
touch main.hex notes.txt demo.vn2 line.vantor

# complete LINE: the line as typed after the program's path, the cursor at its end.
# Words are split as bash splits them: at blanks, and at the characters of COMP_WORDBREAKS
# (':' and '='), which become words of their own.
complete_line() {
  local line="$cli $1" token
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=()
  for token in $line; do
    while [[ $token =~ ^([^:=]*)([:=]+)(.*)$ ]]; do
      [ -n "${BASH_REMATCH[1]}" ] && COMP_WORDS+=("${BASH_REMATCH[1]}")
      COMP_WORDS+=("${BASH_REMATCH[2]}")
      token=${BASH_REMATCH[3]}
    done
    [ -n "$token" ] && COMP_WORDS+=("$token")
  done
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vantor_cli vantor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
}

# expect NAME 'LINE' has|only|none WORD...:
#   has   every WORD is offered;  only  exactly the WORDs are offered (in any order);  none  nothing is.
expect() {
  local name=$1 line=$2 how=$3
  shift 3
  complete_line "$line"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u)
  local want
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort -u)
  local ok=1
  case $how in
    has) [ -z "$(comm -13 <(echo "$got") <(echo "$want"))" ] || ok=0 ;;
    only) [ "$got" = "$want" ] || ok=0 ;;
    none) [ -z "$got" ] || ok=0 ;;
  esac
  if [ $ok = 1 ]; then
    echo "ok   $name"
  else
    fail "$name: 'vantor-cli $line' offers [$(echo $got)], expected $how [$*]"
  fi
}

# The options of the Options section of --help: completion must offer every one of them.
help_options=$("$cli" --help | sed -n '/^Options:/,/^$/p' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[ -n "$help_options" ] || fail "no options found in vantor-cli --help"

# The ports vantor-cli lists (paths in the first column), and sim: for the simulated board.
ports=$("$cli" ports 2>/dev/null | awk -F '\t' '$1 ~ /^\// { print $1 }')

# What the program knows of chip names: the rows for every version, short names once
# `devices --names` exists.
names_supported=0
"$cli" devices --names >/dev/null 2>&1 && names_supported=1

expect "commands and projects" "" has signature erase blank-check program verify read fuses calibration \
  info update-firmware autoprogram image devices ports demo.vn2 line.vantor sub
complete_line ""
if printf '%s\n' "${COMPREPLY[@]}" | grep -qxE 'main.hex|notes.txt'; then
  fail "first word: image and text files offered where a command or a project goes"
else
  echo "ok   first word: no other files"
fi
expect "command prefix" "pro" only program
expect "blank-check" "bl" only blank-check
expect "update-firmware then a file" "update-firmware " has main.hex notes.txt sub
expect "memories after program" "program " only flash eeprom
expect "memories after verify" "verify e" only eeprom
expect "memories after read, options before" "--port sim:ATmega8/8A --device m8 read " only flash eeprom
expect "file or - after read flash" "read flash " has - main.hex notes.txt demo.vn2 sub
expect "file after program eeprom" "program eeprom ma" only main.hex
expect "nothing after a finished read" "signature " none
expect "fuses sub-commands" "fuses " only read program verify write
expect "fuse bytes" "fuses write " only low high ext lock
expect "image sub-commands" "image " only info convert
expect "image info --eeprom" "image info main.hex --" has --eeprom
expect "image convert files" "image convert main.hex " has main.hex notes.txt sub
expect "switches after a project" "demo.vn2 -" has -autoprogram -quietautoprogram
expect "switches after a .vantor project" "line.vantor -q" has -quietautoprogram
expect "devices --names" "devices --na" only --names
expect "ports --probe" "ports --pr" only --probe --project
expect "--lang" "--lang " only en ru
expect "--format" "--format " only hex eep srec elf bin
expect "--format=VALUE" "--format=s" only srec
expect "--baud-code" "--baud-code " only 0 1 2 3 4
expect "--project files" "--project " only demo.vn2 line.vantor sub
expect "--record files" "--record n" only notes.txt
expect "options of --help" "-" has $help_options
expect "long options of --help" "--" has $(echo "$help_options" | grep -- '^--')
# shellcheck disable=SC2086
expect "--port: the listed ports and sim:" "--port " has sim: $ports
expect "--port sim:CHIP (the word after the colon)" "--port sim:ATmega8" has ATmega8/8A ATmega88PB
expect "--device rows" "--device ATmega32" has ATmega32/32A ATmega324P ATmega328PB
complete_line "--device ATmega32"
bad=$(printf '%s\n' "${COMPREPLY[@]}" | grep -v '^ATmega32')
[ -z "$bad" ] && echo "ok   --device: only names with the prefix" || fail "--device ATmega32 offers $bad"
expect "--device without a prefix" "--device AT89" has AT89S51 AT89S52
if [ $names_supported = 1 ]; then
  expect "--device short names" "--device m328" has m328p
  expect "--device chips of a row" "--device ATmega328" has ATmega328P ATmega328
else
  echo "note vantor-cli has no 'devices --names' yet: short names not checked (the table's rows are offered)"
fi

finish "all completion cases passed"
