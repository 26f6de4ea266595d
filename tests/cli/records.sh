#!/usr/bin/env bash
# vantor-cli records, end to end: the questions it refuses, an empty SQLite database and an empty
# PostgreSQL database (a server of the test's own) answered as a table and as CSV, a server that
# is gone named without its password.
# usage: records.sh VANTOR_CLI TAMKO_SIM
source "$(dirname "$0")/lib.sh"
unset VANTOR_RECORD
pg="$root/tests/support/pg-server.sh"
db="sqlite:$work/line.db"
csv_head="time,station,port,board,signature,chip,project,serial,result,step,seconds"
summary_head="station,port,board,result,count"
table_head="Time  Station  Port  Board  Signature  Chip  Project  Serial number  Result  Step  Seconds"

one_line() {  # one_line NAME: stdout is its header alone
  [ "$(wc -l <"$work/out")" -eq 1 ] && echo "ok   $1" || { fail "$1: more than the header"; sed 's/^/  out: /' "$work/out"; }
}

# --- what is refused before any database is opened ----------------------------------------------
check no-database 2 "" -- "$cli" records
expect_err no-database-says "records needs a database"
check no-database-russian 2 "" -- "$cli" --lang ru records
expect_err no-database-russian-says "команде records нужна база данных"
check words-after-records 2 "" -- "$cli" --record "$db" records everything
expect_err words-after-records-says "records takes only options"
check record-file-is-no-database 2 "" -- "$cli" --record "$work/records.csv" records
expect_err record-file-is-no-database-says "not the record file $work/records.csv"
check since-not-a-time 2 "" -- "$cli" --record "$db" records --since yesterday
expect_err since-not-a-time-says "--since takes a date or a date and time"
check serial-not-a-number 2 "" -- "$cli" --record "$db" records --serial 12a
expect_err serial-not-a-number-says "--serial takes a number"
check serial-without-value 2 "" -- "$cli" --record "$db" records --serial
# A question never creates a database.
check missing-database 1 "" -- "$cli" --record "$db" records
expect_err missing-database-says "$db: no such database file"
[ ! -e "$work/line.db" ] && echo "ok   no database made by a question" || fail "a question made $work/line.db"

# --- an empty SQLite database: the header alone ---------------------------------------------------
: >"$work/line.db"  # an empty file is an empty database: the first question makes the tables
check sqlite-csv 0 "$csv_head" -- "$cli" --record "$db" records --csv
one_line sqlite-csv-header-alone
check sqlite-summary-csv 0 "$summary_head" -- "$cli" --record "$db" records --summary --csv
one_line sqlite-summary-header-alone
check sqlite-table 0 "$table_head" -- "$cli" --record "$db" records
check sqlite-filters 0 "$csv_head" -- "$cli" --record "$db" records --csv --since 2024-05-01 --serial 0x1F --failed
one_line sqlite-filters-header-alone
check sqlite-russian-table 0 "Время  Станция  Порт  Плата  Сигнатура  Микросхема  Проект  Серийный номер  Итог  Шаг  Секунды" \
  -- "$cli" --lang ru --record "$db" records
check sqlite-from-environment 0 "$csv_head" -- env VANTOR_RECORD="$db" "$cli" records --csv
check record-wins-over-environment 1 "" -- env VANTOR_RECORD="$db" "$cli" --record "sqlite:$work/other.db" records
expect_err record-wins-over-environment-says "sqlite:$work/other.db: no such database file"
echo "time,port" >"$work/text.db"
check not-a-database 1 "" -- "$cli" --record "sqlite:$work/text.db" records
expect_err not-a-database-says "sqlite:$work/text.db: file is not a database"

# --- PostgreSQL: a server of the test's own -------------------------------------------------------
if bash "$pg" start "$work/pg" >"$work/pg.out" 2>&1; then
  echo "ok   PostgreSQL test server started"
  url=$(bash "$pg" url "$work/pg")
  password=$(cat "$work/pg/password")
  check pg-csv 0 "$csv_head" -- "$cli" --record "$url" records --csv
  one_line pg-csv-header-alone
  check pg-summary 0 "Station  Port  Board  Result  Chips" -- "$cli" --record "$url" records --summary
  check pg-from-environment 0 "$summary_head" -- env VANTOR_RECORD="$url" "$cli" records --summary --csv
  shown=${url/$password/***}
  check pg-wrong-password 1 "" -- "$cli" --record "${url/$password/wrong-$password}" records
  expect_err pg-wrong-password-says "password authentication failed"
  expect_err pg-wrong-password-hidden "$shown: "
  grep -qF -- "$password" "$work/err" && fail "the password was shown" || echo "ok   the wrong password is not shown"
  bash "$pg" halt "$work/pg" >/dev/null 2>&1
  check pg-stopped 1 "" -- "$cli" --record "$url" records
  expect_err pg-stopped-names-the-server "vantor-cli: $shown: "
  expect_err pg-stopped-says-why "Connection refused"
  grep -qF -- "$password" "$work/err" && fail "the password was shown" || echo "ok   the password is not shown"
  bash "$pg" stop "$work/pg" >/dev/null 2>&1
else
  fail "the PostgreSQL test server did not start (scripts/deps.sh installs it)"; sed 's/^/  /' "$work/pg.out"
fi

echo
if [ "$failures" -eq 0 ]; then echo "all records checks passed"; else echo "$failures records checks failed"; fi
[ "$failures" -eq 0 ]
