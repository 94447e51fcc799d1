#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: installs what is missing, then
#   1. Release build (gcc) and its tests,
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build (clang, coverage-instrumented for libFuzzer)
#      and its tests,
#   3. every libFuzzer target for a bounded time over its seed corpus,
#   4. the 32-bit Windows cross build of the module, whose export table must show `main` only,
#   5. the end-to-end checks against the Windows module under wine (scripts/test-wine.sh),
#   6. ThreadSanitizer build (clang) of the tests and the module, running the threaded tests,
# and prints a summary. Exits non-zero when any step failed.
#
# Usage: bash scripts/test.sh
# Environment: TAVRO_JOBS (parallel jobs), TAVRO_FUZZ_SECONDS (per target, 20), TAVRO_SKIP (space
#   separated steps to leave out: release sanitize fuzz win32 wine tsan)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TAVRO_ROOT"

fuzz_seconds=${TAVRO_FUZZ_SECONDS:-20}
skip=" ${TAVRO_SKIP:-} "
started=$SECONDS

summary=()      # one line per step
total_passed=0  # test cases and checks over all steps
total_failed=0
failed_steps=0

step_started=$SECONDS
begin_step() { step_started=$SECONDS; }

record() {  # record <step> <PASS|FAIL|SKIP> <detail>: the time since begin_step goes with it
  summary+=("$(printf '%-22s %-4s %5ss  %s' "$1" "$2" "$((SECONDS - step_started))" "$3")")
  [[ $2 == FAIL ]] && failed_steps=$((failed_steps + 1))
  return 0
}

skipped() { [[ $skip == *" $1 "* ]]; }

# Runs ctest in a build folder and records its counts.
# Usage: run_ctest <step> <build folder> [further ctest arguments]
run_ctest() {
  local step=$1 dir=$2 out
  shift 2
  out=$(mktemp)
  ctest --test-dir "$dir" -j "$TAVRO_JOBS" --output-on-failure --timeout 600 "$@" 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1)
  rm -f "$out"
  if [[ -z $line ]]; then
    record "$step" FAIL "ctest ran no test (exit $rc)"
    total_failed=$((total_failed + 1))
    return
  fi
  local failed all
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  all=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  total_passed=$((total_passed + all - failed))
  total_failed=$((total_failed + failed))
  if [[ $rc -eq 0 && $failed -eq 0 ]]; then
    record "$step" PASS "$all tests"
  else
    record "$step" FAIL "$failed of $all tests failed"
  fi
}

log "dependencies"
if ! bash scripts/install-deps.sh; then
  echo "test: could not install the dependencies" >&2
  exit 1
fi

# ---- 1. Release ----
begin_step
if skipped release; then
  record "release" SKIP ""
else
  log "release build (build)"
  if configure build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j "$TAVRO_JOBS"; then
    log "release tests"
    run_ctest "release tests" build
  else
    record "release build" FAIL "build failed"
    total_failed=$((total_failed + 1))
  fi
fi

# ---- 2. sanitizers (and the fuzz targets, built in the same tree) ----
sanitize_built=0
begin_step
if skipped sanitize; then
  record "sanitizer" SKIP ""
else
  log "sanitizer build (build-asan: clang, ASan + UBSan, fuzzer instrumentation)"
  if CC=clang CXX=clang++ configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DTAVRO_BUILD_FUZZ=ON -DTAVRO_BUILD_BENCH=OFF &&
     cmake --build build-asan -j "$TAVRO_JOBS"; then
    sanitize_built=1
    log "sanitizer tests"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
      run_ctest "sanitizer tests" build-asan
  else
    record "sanitizer build" FAIL "build failed"
    total_failed=$((total_failed + 1))
  fi
fi

# ---- 3. bounded fuzz runs ----
begin_step
if skipped fuzz; then
  record "fuzz" SKIP ""
elif [[ $sanitize_built -ne 1 ]]; then
  record "fuzz" SKIP "needs the sanitizer build"
elif [[ ! -s build-asan/fuzz_targets.txt ]]; then
  record "fuzz" PASS "no fuzz targets yet"
else
  log "fuzzing each target for ${fuzz_seconds}s"
  work=build-asan/fuzz-work
  rm -rf "$work"
  mkdir -p "$work"
  # One line per target: name, program, seed folder or "-". Targets run side by side.
  fuzz_one() {
    local name=$1 program=$2 seeds=$3 work=$4 seconds=$5
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    local args=("$work/$name/corpus")
    [[ $seeds != - ]] && args+=("$seeds")
    if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
         -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" "${args[@]}" \
         >"$work/$name/log" 2>&1; then
      echo "$name PASS"
    else
      echo "$name FAIL"
    fi
  }
  export -f fuzz_one
  parallel=$(((TAVRO_JOBS + 1) / 2))
  results=$(xargs -P "$parallel" -L 1 bash -c 'fuzz_one "$0" "$1" "$2" "'"$work"'" "'"$fuzz_seconds"'"' \
              <build-asan/fuzz_targets.txt)
  echo "$results"
  passed=$(grep -c ' PASS$' <<<"$results")
  failed=$(grep -c ' FAIL$' <<<"$results")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  for name in $(awk '$2 == "FAIL" {print $1}' <<<"$results"); do
    echo "---- $name (log: $work/$name/log, inputs: $work/$name/artifacts/)"
    tail -n 60 "$work/$name/log"
  done
  if [[ $failed -eq 0 ]]; then
    record "fuzz" PASS "$passed targets x ${fuzz_seconds}s"
  else
    record "fuzz" FAIL "$failed of $((passed + failed)) targets found a fault"
  fi
fi

# ---- 4. 32-bit Windows module ----
begin_step
if skipped win32; then
  record "win32" SKIP ""
else
  log "32-bit Windows cross build (build-win32)"
  if ! TAVRO_SKIP_INSTALL=1 bash scripts/build-win32.sh; then
    record "win32" FAIL "cross build failed"
    total_failed=$((total_failed + 1))
  elif [[ ! -f platform/vst/entry.cpp ]]; then
    record "win32" PASS "engine builds (no module entry yet)"
    total_passed=$((total_passed + 1))
  else
    dll=build-win32/kutrem_tavro.dll
    exports=$(x86_64-w64-mingw32-objdump -p "$dll" |
              awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[ \t]*\[/ {print $NF} on && /^[ \t]*$/ {on = 0}')
    echo "export table of $dll: ${exports:-<none>}"
    # The runtime is linked statically: no compiler runtime DLL may be needed beside the module.
    runtime=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ {print $3}' |
              grep -iE '^(libstdc\+\+|libgcc|libwinpthread)' || true)
    if [[ -n $runtime ]]; then
      record "win32" FAIL "needs runtime DLLs: $(echo $runtime)"
      total_failed=$((total_failed + 1))
    elif [[ $exports == main ]]; then
      record "win32" PASS "links; exports main"
      total_passed=$((total_passed + 1))
    else
      record "win32" FAIL "exports: ${exports:-none} (want main only)"
      total_failed=$((total_failed + 1))
    fi
  fi
fi

# ---- 5. the Windows module under wine ----
begin_step
if skipped wine; then
  record "wine" SKIP ""
else
  log "end-to-end checks under wine"
  out=$(mktemp)
  TAVRO_SKIP_INSTALL=1 bash scripts/test-wine.sh 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out" | tail -n 1)
  arch=$(grep -q 'testing the 64-bit build' "$out" && echo "64-bit DLL" || echo "32-bit DLL")
  rm -f "$out"
  passed=$(sed -E 's/^([0-9]+) passed.*/\1/' <<<"${line:-0 passed, 1 failed}")
  failed=$(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"${line:-0 passed, 1 failed}")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  if [[ $rc -eq 0 && $failed -eq 0 && -n $line ]]; then
    record "wine" PASS "$passed checks ($arch)"
  else
    [[ $failed -eq 0 ]] && total_failed=$((total_failed + 1))
    record "wine" FAIL "${line:-no result} (exit $rc, $arch)"
  fi
fi

# ---- 6. ThreadSanitizer over the threaded tests ----
# Only the tests (and the module they load) are built. The suppressions cover the parameter floats the
# design shares without locks (see scripts/tsan.supp); any other race fails the step.
tsan_tests='ThreadedHost|PluginInstances|OscillatorThreads|ReinitialisationFromAnotherThread|WaveBankShared'
tsan_tests+='|SamplePool.(LoaderThread|ZonesBeingRead|DestroyingThePool)|ChangingTheMapWhileNotesPlay'
tsan_tests+='|FirstUseFromManyThreads|RomplerThroughHost|RegularFiles|EditorTest.HostChanges|EditorThreads|WaveDisplayThreads'
tsan_tests+='|SharedSkinThreads|EnginePagesThreads|EditorWindow.EveryGesture'
begin_step
if skipped tsan; then
  record "tsan" SKIP ""
else
  log "ThreadSanitizer build (build-tsan: clang, tests and module only)"
  tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"
  if CC=clang CXX=clang++ configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_BUILD_BENCH=OFF \
       -DTAVRO_BUILD_TOOLS=OFF "-DCMAKE_C_FLAGS=$tsan_flags" "-DCMAKE_CXX_FLAGS=$tsan_flags" \
       "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" &&
     cmake --build build-tsan -j "$TAVRO_JOBS" --target tavro_tests; then
    log "threaded tests under ThreadSanitizer"
    TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$TAVRO_ROOT/scripts/tsan.supp:second_deadlock_stack=1} \
      run_ctest "tsan tests" build-tsan -R "$tsan_tests"
  else
    record "tsan build" FAIL "build failed"
    total_failed=$((total_failed + 1))
  fi
fi

log "summary ($((SECONDS - started))s)"
printf '%s\n' "${summary[@]}"
echo "tests: $total_passed passed, $total_failed failed"
[[ $failed_steps -eq 0 && $total_failed -eq 0 ]]
