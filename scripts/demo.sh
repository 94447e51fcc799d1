#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs what is missing, builds the plug-in module and the
# test host, renders the demo phrase tests/data/demo.mid through the module to a WAV file, then once
# more played by the Rompler patch on the shipped samples (<output>_rompler.wav), and prints where they went.
#
# Usage: bash scripts/demo.sh [output.wav]      (default: out/demo.wav)
# Environment: TAVRO_JOBS (parallel jobs), TAVRO_RATE (sample rate, 44100), TAVRO_BLOCK (block size, 512)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TAVRO_ROOT"

output=${1:-out/demo.wav}
rate=${TAVRO_RATE:-44100}
block=${TAVRO_BLOCK:-512}
build=build

log "dependencies"
bash scripts/install-deps.sh

log "build ($build, Release)"
configure "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$TAVRO_JOBS" --target kutrem_tavro tavro-render tavro-editor-shot

module=$(find "$build" -maxdepth 1 -name 'kutrem_tavro.so' | head -n 1)
render=$(find "$build" -type f -name 'tavro-render' -perm -u+x | head -n 1)
if [[ -z "$module" || -z "$render" ]]; then
  echo "demo: build did not produce the module and tavro-render" >&2
  exit 1
fi

log "render tests/data/demo.mid at $rate Hz, blocks of $block frames"
mkdir -p "$(dirname "$output")"
"$render" --module "$module" --rate "$rate" --block "$block" tests/data/demo.mid "$output"

rompler_output="${output%.wav}_rompler.wav"
log "render it again with the Rompler patch on the shipped samples"
"$render" --module "$module" --rate "$rate" --block "$block" \
  --program "data/patches/Tavro/Rompler/Rompler Keys and Flute.tvp" tests/data/demo.mid "$rompler_output"

editor_shot="${output%.wav}_editor.png"
log "a picture of the editor window (drawn off screen)"
"$build/tests/host/tavro-editor-shot" "$(cd "$(dirname "$editor_shot")" && pwd)/$(basename "$editor_shot")"

echo
echo "demo: wrote $(cd "$(dirname "$output")" && pwd)/$(basename "$output")"
echo "demo: wrote $(cd "$(dirname "$rompler_output")" && pwd)/$(basename "$rompler_output")"
echo "demo: wrote $(cd "$(dirname "$editor_shot")" && pwd)/$(basename "$editor_shot")"
