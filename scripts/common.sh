# Shared by the scripts in this folder: repository root, parallel jobs, small helpers.
# shellcheck shell=bash

TAVRO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel build and test jobs; TAVRO_JOBS overrides (shared machines build with fewer).
TAVRO_JOBS=${TAVRO_JOBS:-$(nproc 2>/dev/null || echo 2)}

log() { printf '\n==> %s\n' "$*"; }

# Configures a build folder with Ninja. Usage: configure <build folder> <cmake arguments...>
configure() {
  local dir=$1
  shift
  cmake -S "$TAVRO_ROOT" -B "$dir" -G Ninja "$@"
}
