#!/usr/bin/env bash
# Runs the end-to-end checks (tavro-e2e) against the Windows module under wine, and compares its renders
# with the Linux module's renders of the same phrase.
#
#   1. the Linux module and runner (build/) write the reference renders,
#   2. the Windows module and runner are cross-built: the 32-bit product (build-win32/) when this
#      machine runs 32-bit programs (wine32), else a 64-bit build of the same sources (build-win64/,
#      run by wine64): kernels built without 32-bit emulation cannot start wine32 at all,
#   3. a wine prefix of our own inside that build folder is made (bounded in time), the runner runs
#      under wine (bounded), then the view kit's window check (tavro-kit-window) on an Xvfb display,
#      whose pictures go to <build folder>/artifacts; the wine server of the prefix is shut down.
# Prints the programs' lines and closes with the sum "N passed, N failed". Exits non-zero on a failure.
#
# Usage: bash scripts/test-wine.sh
# Environment: TAVRO_JOBS, TAVRO_SKIP_INSTALL=1, TAVRO_WIN_ARCH=i686|x86_64 (default: i686 when it runs),
#   TAVRO_WINE_TIMEOUT (seconds for the checks, 300)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TAVRO_ROOT"

checks_timeout=${TAVRO_WINE_TIMEOUT:-300}
boot_timeout=240
midi=$TAVRO_ROOT/tests/data/demo.mid
patch="$TAVRO_ROOT/data/patches/Tavro/Rompler/Rompler Keys and Flute.tvp"
# Four Wave slots, three Ladder filters in voice groups, every effect.
heavy=$TAVRO_ROOT/tests/data/perf/worst_case.tvp

fail() {
  echo "test-wine: $*" >&2
  echo "0 passed, 1 failed"
  exit 1
}

if [[ ${TAVRO_SKIP_INSTALL:-0} != 1 ]]; then
  bash scripts/install-deps.sh || fail "could not install the dependencies"
fi

# ---- which wine: the 32-bit loader when this kernel runs 32-bit programs ----
arch=${TAVRO_WIN_ARCH:-}
if [[ -z $arch ]]; then
  if [[ -x /usr/lib/wine/wine ]] && timeout 20 /usr/lib/wine/wine --version >/dev/null 2>&1; then
    arch=i686
  else
    arch=x86_64
    echo "test-wine: this machine runs no 32-bit programs (wine32 cannot start): testing the 64-bit build"
  fi
fi
case $arch in
  i686) out=build-win32 loader=/usr/lib/wine/wine winearch=win32 ;;
  x86_64) out=build-win64 loader=/usr/lib/wine/wine64 winearch=win64 ;;
  *) fail "TAVRO_WIN_ARCH must be i686 or x86_64" ;;
esac
[[ -x $loader ]] || loader=$(command -v wine) || fail "wine is not installed"

# ---- 1. the Linux module's renders ----
log "Linux module and runner (build)"
if [[ ! -f build/build.ninja ]]; then
  configure build -DCMAKE_BUILD_TYPE=Release || fail "cannot configure build"
fi
cmake --build build -j "$TAVRO_JOBS" --target kutrem_tavro tavro-e2e || fail "cannot build the Linux runner"
reference=$TAVRO_ROOT/$out/e2e-reference
rm -rf "$reference"
build/tavro-e2e --module build/kutrem_tavro.so --work build/e2e-reference-work --midi "$midi" --patch "$patch" \
  --heavy-patch "$heavy" --write-reference "$reference" || fail "the Linux module's checks failed; no reference renders"

# ---- 2. the Windows module and runner ----
log "Windows module and runner ($out)"
TAVRO_SKIP_INSTALL=1 TAVRO_WIN_ARCH=$arch bash scripts/build-win32.sh || fail "cross build failed"
[[ -f $out/tavro-e2e.exe ]] || fail "no $out/tavro-e2e.exe"

# ---- 3. wine ----
export WINEPREFIX=$TAVRO_ROOT/$out/wine-prefix
export WINEARCH=$winearch
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no desktop integration.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY
shutdown_wine() { WINEPREFIX=$WINEPREFIX timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap shutdown_wine EXIT

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  log "making the wine prefix ($WINEPREFIX)"
  rm -rf "$WINEPREFIX"
  started=$SECONDS
  timeout "$boot_timeout" "$loader" wineboot --init >"$out/wineboot.log" 2>&1
  boot=$?
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  if [[ $boot -ne 0 || ! -f $WINEPREFIX/system.reg ]]; then
    tail -n 20 "$out/wineboot.log" >&2
    rm -rf "$WINEPREFIX"
    fail "wineboot failed or took over ${boot_timeout}s (exit $boot)"
  fi
  echo "wine prefix ready in $((SECONDS - started))s"
fi

log "end-to-end checks under wine ($arch)"
# Windows paths of our folders through wine's Z: drive.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
timeout --kill-after=10 "$checks_timeout" "$loader" "$out/tavro-e2e.exe" \
  --module "$(winpath "$TAVRO_ROOT/$out/kutrem_tavro.dll")" --work "$(winpath "$TAVRO_ROOT/$out/e2e-work")" \
  --midi "$(winpath "$midi")" --patch "$(winpath "$patch")" --heavy-patch "$(winpath "$heavy")" \
  --reference "$(winpath "$reference")" 2>&1 |
  tr -d '\r' | tee "$out/e2e.log"
rc=${PIPESTATUS[0]}
result=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out/e2e.log" | tail -n 1)
if [[ -z $result ]]; then
  [[ $rc -eq 124 ]] && fail "the checks took over ${checks_timeout}s"
  fail "the runner ended without its closing line (exit $rc)"
fi

# The view kit's Windows back-end in a window on a virtual X display; the pictures go to artifacts/.
kit_rc=0
kit_result="0 passed, 0 failed"
if command -v Xvfb >/dev/null 2>&1 && [[ -f $out/tavro-kit-window.exe ]]; then
  log "view kit in a window under wine (Xvfb)"
  artifacts=$TAVRO_ROOT/$out/artifacts
  mkdir -p "$artifacts"
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -s $display_file ]] && break; sleep 0.1; done
  if [[ -s $display_file ]]; then
    DISPLAY=:$(head -n 1 "$display_file") timeout --kill-after=10 120 "$loader" "$out/tavro-kit-window.exe" \
      "$(winpath "$artifacts")" "$(winpath "$TAVRO_ROOT/$out/kutrem_tavro.dll")" 2>&1 | tr -d '\r' |
      tee "$out/kit-window.log"
    kit_rc=${PIPESTATUS[0]}
    kit_result=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out/kit-window.log" | tail -n 1)
    [[ -n $kit_result ]] || kit_result="0 passed, 1 failed"
  else
    echo "test-wine: Xvfb did not start: the kit window check is left out"
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -f "$display_file"
fi

passed=$(( $(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$result") + $(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$kit_result") ))
failed=$(( $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$result") + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$kit_result") ))
echo "wine: $arch module and view kit"
echo "$passed passed, $failed failed"
[[ $rc -eq 0 && $kit_rc -eq 0 && $failed -eq 0 ]]
