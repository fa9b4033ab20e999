#!/usr/bin/env bash
# Installs everything Tarnwick needs to build, test and run on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  ca-certificates g++ make cmake ninja-build git python3 pkg-config \
  libpcap-dev qt6-base-dev fonts-liberation2 libcanberra-dev libhyperscan-dev \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev \
  rsyslog iproute2 tcpdump nmap \
  xvfb xauth openbox trayer xdotool x11-utils imagemagick libcap2-bin desktop-file-utils >/dev/null
