#!/usr/bin/env bash
# Installs, from Debian 12's packages, everything the build, the program and the tests need.
# Safe to run again: packages already present are left alone and apt is not asked twice.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libcrypt-dev
  libcurl4-openssl-dev libboost-dev
  apache2 apache2-utils libapache2-mod-php
  python3 python3-pyftpdlib python3-aiosmtpd curl openssl
  chromium chromium-driver
  xvfb xauth icewm
  libssl-dev libaprutil1-dev libapr1-dev libssh-dev libpq-dev
  nginx-light vsftpd openssh-server openssh-client python3-openssl
  postgresql libaprutil1-dbd-pgsql libnss3-tools php-cli
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
