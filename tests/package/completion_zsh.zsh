#!/usr/bin/env zsh
# The zsh completion of vantor-cli, in an interactive zsh on a pseudo-terminal (zsh/zpty): each
# case types a command line and a Tab, and the matches the completion adds are caught by a compadd
# that writes them to a file. The chip and port lists come from the built program, first in PATH.
#   completion_zsh.zsh VANTOR_CLI
emulate -L zsh
setopt err_return no_unset
cli=${1:A}
root=${0:A:h:h:h}
work=$(mktemp -d)
trap 'zpty -d shell 2>/dev/null; rm -rf $work' EXIT
export XDG_CONFIG_HOME=$work/config
integer failures=0
fail() { print -r -- "FAIL $1"; (( failures++ )) || true; }
setopt no_err_return

zmodload zsh/zpty || { print "FAIL zsh/zpty is not available"; exit 1 }
mkdir $work/sub $work/bin
touch $work/main.hex $work/notes.txt $work/demo.vn2
ln -s $cli $work/bin/vantor-cli
out=$work/matches

zpty -b shell zsh -f -i
zpty -w shell "PS1=''; PROMPT_EOL_MARK=''; path=($work/bin \$path); cd $work; OUT=$out"
zpty -w shell "fpath=($root/packaging/completion \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() { local -a _m; builtin compadd -O _m "$@"; (( $#_m )) && print -rl -- ${^_m} >> $OUT; builtin compadd "$@"; }'
# Typing ahead of the shell's first prompt may be thrown away: wait until the shell is ready.
zpty -w shell 'print -r -- __ready__ > $OUT'
integer wait
for (( wait = 0; wait < 200; wait++ )); do
  grep -qx __ready__ $out 2>/dev/null && break
  sleep 0.05
done
grep -qx __ready__ $out 2>/dev/null || { print "FAIL the interactive zsh did not start"; exit 1 }

# complete LINE: the matches offered for LINE (the cursor at its end) in $reply.
complete() {
  : >$out
  zpty -w -n shell "vantor-cli $1"$'\t'
  zpty -w -n shell $'\C-e\C-u'
  zpty -w shell 'print -r -- __end__ >> $OUT'
  integer i
  for (( i = 0; i < 200; i++ )); do
    grep -qx __end__ $out 2>/dev/null && break
    sleep 0.05
  done
  reply=(${(f)"$(grep -vx __end__ $out)"})
}

# expect NAME LINE has|only|none WORD...
expect() {
  local name=$1 line=$2 how=$3
  shift 3
  complete "$line"
  local -a got want
  got=(${(ou)reply})
  want=(${(ou)@})
  local -a lacking=(${want:|got})
  local ok=1
  case $how in
    has) (( $#lacking == 0 )) || ok=0 ;;
    only) [[ $got == $want ]] || ok=0 ;;
    none) (( $#got == 0 )) || ok=0 ;;
  esac
  if (( ok )); then
    print -r -- "ok   $name"
  else
    fail "$name: 'vantor-cli $line' offers [$got], expected $how [$want]"
  fi
}

expect "commands and projects" "" has signature erase blank-check program verify read fuses calibration \
  info update-firmware autoprogram image devices ports demo.vn2
expect "command prefix" "prog" only program
expect "memories" "program " only flash eeprom
expect "memories after options" "--port sim:ATmega8/8A read " only flash eeprom
expect "file or - after verify eeprom" "verify eeprom " has - main.hex notes.txt sub
expect "fuses sub-commands" "fuses " only read program verify write
expect "fuse bytes" "fuses write " only low high ext lock
expect "image sub-commands" "image " only info convert
expect "switches after a project" "demo.vn2 " only -autoprogram -quietautoprogram
expect "devices --names" "devices " only --names
expect "ports --probe" "ports " only --probe
expect "--lang" "--lang " only en ru
expect "--format" "--format " only hex eep srec elf bin
expect "--baud-code" "--baud-code " only 0 1 2 3 4
expect "--project files" "--project " has demo.vn2
expect "--port offers sim:" "--port " has sim:
expect "--port sim:CHIP" "--port sim:ATmega8/" only ATmega8/8A
expect "--device rows" "--device ATmega32" has ATmega32/32A ATmega328PB
expect "--device, one match" "--device ATmega328P" has ATmega328PB
expect "options" "--ver" has --verbose --version

if (( failures )); then
  print "$failures failure(s)"
  exit 1
fi
print "all zsh completion cases passed"
