#!/usr/bin/env bash
# Voice cost beside a peer synthesizer: installs Debian's ZynAddSubFX VST 2 module (package
# zynaddsubfx-vst, /usr/lib/vst/ZynAddSubFX.so) when it is missing, builds the benchmarks (Release) and
# runs BM_VoiceCost (bench/peer_bench.cpp): the stored default program, the built-in default program and
# the worst-case patch, each module loaded through its exported entry in one process and played in turns.
# Not part of CI: the peer is a measuring stick, never a test dependency.
#
# Usage: bash scripts/bench-peer.sh [extra benchmark arguments...]
# Environment: TAVRO_JOBS (parallel jobs); TAVRO_PEER_MODULE (another peer module instead);
#   TAVRO_BASE_MODULE (a second build of kutrem_tavro.so, e.g. of an earlier commit, measured in the same
#   rounds: before and after side by side)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TAVRO_ROOT"

SUDO=()
[[ $(id -u) -ne 0 ]] && SUDO=(sudo)

if [[ -z ${TAVRO_PEER_MODULE:-} && ! -f /usr/lib/vst/ZynAddSubFX.so ]]; then
  log "installing the peer (zynaddsubfx-vst)"
  "${SUDO[@]}" apt-get update -qq
  if ! DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq zynaddsubfx-vst; then
    echo "bench-peer: zynaddsubfx-vst does not install; only this module's figures follow" >&2
  fi
fi

log "build (build, Release, benchmarks)"
configure build -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_BENCH=ON
cmake --build build -j "$TAVRO_JOBS" --target tavro_bench kutrem_tavro

log "voice cost"
build/tavro_bench --benchmark_filter='BM_VoiceCost' "$@"
