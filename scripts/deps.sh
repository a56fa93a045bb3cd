#!/usr/bin/env bash
# Installs the Debian packages the project builds with, when run as root
# and something is missing.  Otherwise says what to install.  --tests adds
# what only the tests use.
set -euo pipefail
packages=(cmake g++ pkg-config liberfa-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-xarray python3-distributed
  python3-pytest clang clang-format clang-tidy libgeographiclib-dev libnetcdf-dev libhdf5-dev libdeflate-dev libplplot-dev
  libkainjow-mustache-dev gfortran libgdal-dev proj-data)
# The test command also renders the report in a headless browser.
[ "${1:-}" = --tests ] && packages+=(chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
