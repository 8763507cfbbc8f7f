#!/usr/bin/env bash
# Installs the Debian packages of a list (one a line, # comments) that are
# not installed yet: with apt-get when root, otherwise it prints the one
# apt-get line needed and fails.
#   scripts/debian-packages.sh LIST             a failure stops the caller
#   scripts/debian-packages.sh --optional LIST  a failure is reported, not fatal
set -euo pipefail

optional=0
if [[ ${1:-} == --optional ]]; then optional=1; shift; fi
list=$1

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < "$list"
((${#missing[@]})) || exit 0

fail() {
  if ((optional)); then
    echo "setup: going on without the optional Debian packages of $list"
    exit 0
  fi
  exit 1
}
if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing Debian packages; run as root:"
  echo "  apt-get install -y ${missing[*]}"
  fail
fi
echo "setup: installing Debian packages: ${missing[*]}"
apt-get update -qq || fail
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" || fail
