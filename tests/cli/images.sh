#!/usr/bin/env bash
# Image files are read for what they hold, whatever their name and through pipes: an avr-gcc ELF
# without an extension, S-records named .mot or arriving through /dev/stdin or <(...), Intel HEX
# in a .bin file. Binary only when the content is none of these; --format forces one.
# usage: images.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"

pass() { echo "ok   $1"; }
show() { sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; }
fixtures="$root/tests/fixtures"

# The file at $2 under the name $1 in $work, for the cases below.
cp "$fixtures/mega8.elf" "$work/main"
cp "$fixtures/mega8.srec" "$work/main.mot"
cp "$fixtures/mega8.hex" "$work/main.bin"
cp "$fixtures/mega8.bin" "$work/raw"
cp "$fixtures/mega8.hex" "$work/text.hex"

# What `image info` says of the program in every form: the bytes avr-objcopy made of it.
reference=$("$cli" image info "$fixtures/mega8.bin" | grep '^Flash length')
binary_text=$("$cli" image info "$fixtures/mega8.hex" --format bin 2>/dev/null | grep '^Flash length')

# --- image info: the format read and the image it gave ---------------------------------------------
# NAME | HOW THE FILE COMES (a path; 'stdin:FILE' through /dev/stdin from a pipe; 'subst:FILE'
# through <(cat FILE)) | --format | the format line | the Flash line ('ref': the program's)
info_cases=(
  "elf-without-extension|$work/main||Format: ELF|ref"
  "srec-named-mot|$work/main.mot||Format: S-records|ref"
  "hex-named-bin|$work/main.bin||Format: Intel HEX|ref"
  "srec-through-dev-stdin|stdin:$fixtures/mega8.srec||Format: S-records|ref"
  "elf-through-dev-stdin|stdin:$fixtures/mega8.elf||Format: ELF|ref"
  "srec-through-process-substitution|subst:$fixtures/mega8.srec||Format: S-records|ref"
  "hex-through-process-substitution|subst:$fixtures/mega8.hex||Format: Intel HEX|ref"
  "binary-by-content|$work/raw||Format: binary|ref"
  "binary-through-a-pipe|stdin:$fixtures/mega8.bin||Format: binary|ref"
  "format-bin-forces-binary|$work/text.hex|bin|Format: binary|$binary_text"
  "format-srec-forces-srec|$work/main.mot|srec|Format: S-records|ref"
)
for entry in "${info_cases[@]}"; do
  IFS='|' read -r name how format format_line flash_line <<<"$entry"
  [ "$flash_line" = ref ] && flash_line=$reference
  fmt=(); [ -n "$format" ] && fmt=(--format "$format")
  case $how in
    stdin:*) cat "${how#stdin:}" | "$cli" "${fmt[@]}" image info /dev/stdin >"$work/out" 2>"$work/err" ;;
    subst:*) "$cli" "${fmt[@]}" image info <(cat "${how#subst:}") >"$work/out" 2>"$work/err" </dev/null ;;
    *) "$cli" "${fmt[@]}" image info "$how" >"$work/out" 2>"$work/err" </dev/null ;;
  esac
  status=$?
  if [ "$status" -eq 0 ] && [ -n "$flash_line" ] && grep -qxF -- "$format_line" "$work/out" &&
     grep -qxF -- "$flash_line" "$work/out"; then
    pass "image info $name"
  else
    fail "image info $name: exit $status, expected '$format_line' and '$flash_line'"; show
  fi
done

# --- a file that is not what --format or its name says is refused ------------------------------------
# NAME | FILE | --format | what stderr says
refused_cases=(
  "srec-forced-as-hex|$work/main.mot|hex|not an Intel HEX file"
  "hex-forced-as-elf|$work/text.hex|elf|not an ELF file"
  "binary-named-s19|$work/raw.s19||not an S-record file"
)
cp "$fixtures/mega8.bin" "$work/raw.s19"
for entry in "${refused_cases[@]}"; do
  IFS='|' read -r name file format says <<<"$entry"
  fmt=(); [ -n "$format" ] && fmt=(--format "$format")
  check "refused $name" 1 "" -- "$cli" "${fmt[@]}" image info "$file"
  expect_err "refused $name says why" "$says"
done
check "read --format elf is a usage problem" 2 "" -- "$cli" --port sim:ATmega8/8A --format elf read flash "$work/out.elf"
expect_err "read --format elf says why" "an ELF file is read, never written"

# --- on the chip: what is programmed is the program, whatever form it came in ------------------------
# The chip is erased, programmed from the file as it comes, and verified against the HEX file.
if start_sim --device ATmega8/8A; then
  p=(--port "$pty" --device m8)
  # NAME | HOW (as above; '-': standard input from FILE) | --format
  program_cases=(
    "elf-without-extension|$work/main|"
    "srec-named-mot|$work/main.mot|"
    "hex-named-bin|$work/main.bin|"
    "srec-through-dev-stdin|stdin:$fixtures/mega8.srec|"
    "elf-through-process-substitution|subst:$fixtures/mega8.elf|"
    "elf-on-standard-input|-:$fixtures/mega8.elf|"
    "srec-on-standard-input-forced|-:$fixtures/mega8.srec|srec"
  )
  for entry in "${program_cases[@]}"; do
    IFS='|' read -r name how format <<<"$entry"
    fmt=(); [ -n "$format" ] && fmt=(--format "$format")
    "$cli" "${p[@]}" erase >/dev/null 2>&1
    case $how in
      stdin:*) cat "${how#stdin:}" | "$cli" "${p[@]}" "${fmt[@]}" program flash /dev/stdin >"$work/out" 2>"$work/err" ;;
      subst:*) "$cli" "${p[@]}" "${fmt[@]}" program flash <(cat "${how#subst:}") >"$work/out" 2>"$work/err" </dev/null ;;
      -:*) "$cli" "${p[@]}" "${fmt[@]}" program flash - <"${how#-:}" >"$work/out" 2>"$work/err" ;;
      *) "$cli" "${p[@]}" "${fmt[@]}" program flash "$how" >"$work/out" 2>"$work/err" </dev/null ;;
    esac
    status=$?
    if [ "$status" -eq 0 ] && grep -qxF "Flash program: Done (158 bytes programmed)" "$work/out"; then
      pass "program flash $name"; else fail "program flash $name: exit $status"; show; fi
    check "verify after $name" 0 "Flash verify: OK (158 bytes verified)" -- "$cli" "${p[@]}" verify flash "$fixtures/mega8.hex"
  done
  # read FILE --format: written in that format whatever the name says.
  check "read --format srec into a file without extension" 0 "Flash read: OK" -- \
    "$cli" "${p[@]}" --format srec read flash "$work/readback"
  if [ "$(head -c 2 "$work/readback")" = "S0" ] && "$cli" image info "$work/readback" >"$work/out" 2>&1 &&
     grep -qxF "Format: S-records" "$work/out"; then pass "read --format srec wrote S-records"; else
    fail "read --format srec"; head -n 2 "$work/readback"; show; fi
fi

# --- with --lang ru a broken or missing file, and a chip that is not the one chosen, are said in Russian ---
printf ':02000000FFFF00\n' >"$work/bad.hex"
printf 'S1130000FFFF\n' >"$work/bad.srec"
printf 'hello' >"$work/text-not-hex.hex"
head -c 20 "$fixtures/mega8.elf" >"$work/cut.elf"
# NAME | ARGUMENTS after --lang ru | a line of stderr, whole | English that must not be there
russian_cases=(
  "hex-without-end|image info $work/bad.hex|vantor-cli: error: Ошибка в HEX-файле, строка 1: файл заканчивается после этой строки без записи конца файла|line 1"
  "srec-wrong-length|image info $work/bad.srec|vantor-cli: error: Ошибка в файле S-записей, строка 1: длина записи не совпадает с её счётчиком|S-record file"
  "elf-cut-short|image info $work/cut.elf|$work/cut.elf: заголовок ELF обрезан или повреждён|cut short"
  "named-hex-holds-text|image convert $work/text-not-hex.hex $work/out.bin|$work/text-not-hex.hex: это не файл Intel HEX (он не начинается с ':')|not an Intel HEX"
  "missing-file|image info $work/missing.hex|vantor-cli: error: Невозможно прочитать файл '$work/missing.hex'|Cannot read"
  "program-bad-file|--port sim:ATmega8/8A program flash $work/bad.hex|vantor-cli: error: Невозможно загрузить файл|Cannot load"
  "wrong-chip|--port sim:ATmega8/8A --device ATmega16 program flash $fixtures/mega8.hex|vantor-cli: error: Микросхема в панели отвечает как ATmega8/8A (1E 93 07), а не как ATmega16/16A: ничего не записано.|nothing was written"
)
for entry in "${russian_cases[@]}"; do
  IFS='|' read -r name args line english <<<"$entry"
  read -r -a argv <<<"$args"
  "$cli" --lang ru "${argv[@]}" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  if [ "$status" -ne 0 ] && grep -qxF -- "$line" "$work/err" && ! grep -qF -- "$english" "$work/err"; then
    pass "russian $name"; else fail "russian $name: exit $status, expected the line '$line' and no '$english'"; show; fi
done
# The same file in English: the line as it always was.
check english-hex-without-end 1 "" -- "$cli" image info "$work/bad.hex"
expect_err english-hex-without-end-line \
  "vantor-cli: error: Error in HEX file, line 1: the file ends after this line without an end record"

echo "images.sh: sim runs $sim_runs"
[ "$failures" -eq 0 ]
