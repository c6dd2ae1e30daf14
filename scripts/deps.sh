#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      libexpat1-dev libsqlite3-dev libcurl4-openssl-dev libtbb-dev libsparsehash-dev
      zlib1g-dev libssl-dev sqlite3 python3 nginx openssl libxml2-dev locales "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # The tests start nginx themselves: the package's own service must not
  # start (and hold port 80) where no service manager would stop it.
  policy=/usr/sbin/policy-rc.d; made_policy=""
  if [ ! -d /run/systemd/system ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null; $SUDO chmod +x "$policy"; made_policy=1
  fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
  if [ -n "$made_policy" ]; then $SUDO rm -f "$policy"; fi
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true
  elif [ -s /run/nginx.pid ]; then
    # A policy that let the service start: stop the daemon it left behind.
    $SUDO kill "$(cat /run/nginx.pid)" 2>/dev/null || true
  fi
fi
