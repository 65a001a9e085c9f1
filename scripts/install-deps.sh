#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the system packages the build and tests need, only those still missing.
set -euo pipefail

# `file` is what CPack's Debian generator runs to find the libraries a package needs; lintian
# checks the packages as Debian would.
# Xvfb and openbox: the window's layout is tested on a real X server with a window manager.
# Sphinx and MyST build the user guide (make docs); Dask (python3-distributed) runs a grid
# from Python on a cluster of worker processes in the tests.
packages=(cmake make g++ clang libclang-rt-14-dev qt6-base-dev libgtest-dev libbenchmark-dev
  pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-matplotlib python3-distributed mypy
  slurmctld slurmd slurm-client munge
  libgif-dev libpng-dev zlib1g-dev nlohmann-json3-dev
  dpkg-dev file binutils help2man desktop-file-utils appstream lintian python3-venv python3-setuptools python3-wheel python3-pip
  lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 chromium
  xvfb openbox python3-sphinx python3-myst-parser jupyter-nbconvert python3-ipykernel)
# The page's tests drive Chromium from Node.js; a machine without Node.js gets Debian's.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
