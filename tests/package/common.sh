# What the package checks share; each sources it first:
#   . "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# A scratch folder removed however the check ends, a settings folder of its own (the programs
# run here must not read or write the user's), and the tally of failures.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
ok() { echo "ok   $1"; }

# The check's last word: the number of failures and exit status 1, or `$1`, the line that says
# everything passed.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
}

# The entries of a package listing (`dpkg-deb -c` output in file `$1`) that a package must not
# have: any owner but root, folders and programs in /usr/bin other than rwxr-xr-x, other files
# other than rw-r--r--. One line each; nothing when all is well.
bad_modes() {
  awk '{
    mode = $1; owner = $2; path = $NF
    if (owner != "root/root") { print "owner " owner ": " path; next }
    if (mode ~ /^d/) { if (mode != "drwxr-xr-x") print mode ": " path; next }
    if (path ~ /^\.\/usr\/bin\//) { if (mode != "-rwxr-xr-x") print mode ": " path; next }
    if (mode != "-rw-r--r--") print mode ": " path
  }' "$1"
}
