#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with warnings as
# errors, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (both with a fuzzing campaign of fixed seeds),
# the concurrency stress test under ThreadSanitizer and a minute of
# coverage-guided fuzzing with libFuzzer, and half a minute of it on the VST3
# module; pluginval validates the VST3 and LV2 bundles.
# Installs its Debian packages itself on a fresh machine.
# Each phase is one `phase` line at the end (scripts/phases.sh); a failing
# phase does not stop the others, and the last lines are a summary per phase
# and "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh

jobs=$(nproc 2>/dev/null || echo 2)
bash scripts/install-deps.sh

format() {
  mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
  clang-format --dry-run --Werror "${sources[@]}"
  echo "phase count: ${#sources[@]} files"
}

artwork() {
  local artwork font f scale header
  artwork=$(mktemp -d)
  /usr/bin/python3 tools/artwork/make_bitmaps.py "$artwork"
  for f in "$artwork"/*.bmp; do
    cmp "$f" "editor/resources/$(basename "$f")" ||
      { echo "stale $(basename "$f"): run /usr/bin/python3 tools/artwork/make_bitmaps.py" >&2; exit 1; }
  done
  for f in editor/resources/*.bmp; do
    [ -e "$artwork/$(basename "$f")" ] || { echo "$f is not drawn by the generator" >&2; exit 1; }
  done
  rm -rf "$artwork"
  font=$(mktemp)
  for scale in 1 2; do
    header=gui/FontData.h
    [ "$scale" = 1 ] || header=gui/FontData${scale}x.h
    /usr/bin/python3 tools/artwork/make_font.py --scale "$scale" "$font" >/dev/null
    cmp "$font" "$header" ||
      { echo "stale $header: run /usr/bin/python3 tools/artwork/make_font.py --scale $scale" >&2; exit 1; }
  done
  rm -f "$font"
}

release() {
  # Every option is set explicitly, so a cache another command left in a
  # build folder cannot turn tests off.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESVARO_WERROR=ON -DTESVARO_SANITIZE= \
    -DTESVARO_BUILD_TESTS=ON -DTESVARO_BUILD_TOOLS=ON -DTESVARO_BUILD_BENCH=ON
  cmake --build build -j "$jobs"
  ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
}

# A build with one parameter row more than any format, preset or saved state
# knows of, and the suites that must hold for whatever the table holds: the
# core with its old-state fixtures, the VST2, VST3 and LV2 hosts, the golden
# renders and the conformance suite on every format. Left out: the README's
# table and the editor panel, which a real parameter gets by hand.
extra_parameter() {
  cmake -S . -B build-extra -DCMAKE_BUILD_TYPE=Release -DTESVARO_WERROR=ON -DTESVARO_SANITIZE= \
    -DTESVARO_TEST_EXTRA_PARAMETER=ON -DTESVARO_BUILD_TESTS=ON -DTESVARO_BUILD_TOOLS=OFF \
    -DTESVARO_BUILD_BENCH=OFF
  local suites=(tests/plugin-core/plugin_core_tests tests/plugin/plugin_host_tests
    tests/vst3/vst3_host_tests tests/lv2/lv2_host_tests tests/golden/golden_tests
    tests/conformance/conformance_tests)
  local targets=() suite
  for suite in "${suites[@]}"; do targets+=("$(basename "$suite")"); done
  cmake --build build-extra -j "$jobs" --target "${targets[@]}"
  # The row is there, or this proves nothing.
  grep -q '"test_extra"' build-extra/Tesvaro.lv2/tesvaro.ttl ||
    { echo "the extra row is not in the LV2 description" >&2; exit 1; }
  local failed=0
  for suite in "${suites[@]}"; do
    (cd "build-extra/$(dirname "$suite")" &&
      "./$(basename "$suite")" --gtest_filter='-ParameterTable.TheReadmeTableAgreesWithTheCode') ||
      failed=1
  done
  [ "$failed" = 0 ]
}

sanitizers() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESVARO_WERROR=ON \
    -DTESVARO_SANITIZE=address,undefined,float-cast-overflow \
    -DTESVARO_BUILD_TESTS=ON -DTESVARO_BUILD_TOOLS=ON -DTESVARO_BUILD_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
}

thread_sanitizer() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESVARO_WERROR=ON \
    -DTESVARO_SANITIZE=thread -DTESVARO_BUILD_TESTS=ON -DTESVARO_BUILD_TOOLS=OFF -DTESVARO_BUILD_BENCH=OFF
  cmake --build build-tsan -j "$jobs" --target stress_tests fuzz_campaign vst3_host_tests
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --no-tests=error \
    -R 'ConcurrencyStress|FuzzCampaign'
}

libfuzzer() {
  cmake -S . -B build-libfuzzer -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESVARO_WERROR=ON -DTESVARO_SANITIZE= -DTESVARO_LIBFUZZER=ON \
    -DTESVARO_BUILD_TESTS=ON -DTESVARO_BUILD_TOOLS=OFF -DTESVARO_BUILD_BENCH=OFF
  cmake --build build-libfuzzer -j "$jobs" --target tesvaro_libfuzzer tesvaro_vst3_libfuzzer
  # New inputs go to a scratch folder; a failing one is written to
  # build-libfuzzer/ and printed with its call sequence.
  local found
  found=$(mktemp -d)
  (cd build-libfuzzer &&
    ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      tests/fuzz/tesvaro_libfuzzer -fork=4 -max_total_time=60 -max_len=8192 -timeout=60 \
      "$found" ../tests/fuzz/corpus)
  rm -rf "$found"
  # The VST3 module, 30 s: the same seeds read as VST3 calls.
  found=$(mktemp -d)
  (cd build-libfuzzer &&
    ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      tests/fuzz/tesvaro_vst3_libfuzzer -fork=4 -max_total_time=30 -max_len=8192 -timeout=60 \
      "$found" ../tests/fuzz/corpus)
  rm -rf "$found"
}

phase "format" format
phase "artwork" artwork # the editor bitmaps and font match their generators
# 32- and 64-bit cross-build, record layout checked at compile time, the
# host-level suites and the editor window test under Wine
phase "Windows" bash scripts/build-windows.sh
# The NSIS installer of those builds, silently installed, loaded by the host
# suites and removed under Wine; failed installs change nothing
phase "installer" bash scripts/test-installer.sh
phase "release" release # the normal build with -Werror and every test
# The VST3 and LV2 bundles of that build through pluginval at strictness 10
phase --quiet "pluginval" bash scripts/test-pluginval.sh build
# The Debian package from that build: installed over an older one, found by
# lv2ls and Ardour's scanners with no paths set, removed without a trace
phase "package" bash scripts/test-package.sh
phase --quiet "extra parameter" extra_parameter # one more row: a row, not an edit across the tree
# The editor of both Windows DLLs under Wine, compared with the offscreen rendering
phase "Wine editor" bash scripts/test-wine-editor.sh
phase "Wine VST3 view" bash scripts/test-wine-vst3-editor.sh # linked in and from both modules
phase "Wine CLAP editor" bash scripts/test-wine-clap-editor.sh # both Tesvaro.clap files
phase "ASan+UBSan" sanitizers # float-to-int overflow included
# Concurrency stress, the editor drawing while the audio thread automates,
# the VST3 processor beside controller calls, fuzzing beside an audio thread
phase "TSan" thread_sanitizer
# 60 s of coverage-guided fuzzing from the committed seed corpus (30 s more
# on the VST3 module); its
# coverage lines run to thousands, so they are shown only if it fails.
phase --quiet "libFuzzer" libfuzzer
verdict
