# Sourced by test.sh and fuzz.sh: the clang trees. One under AddressSanitizer and
# UndefinedBehaviorSanitizer, with libFuzzer's coverage compiled in, serves both
# the unit and integration tests and the fuzz targets, so CI compiles it once.
# Unoptimised with line tables only: the checks stay whole and reports keep
# their lines, and CI's time goes to more than compiling this tree.
source "$root/scripts/compiler-cache.sh"
sanitizer_tree=${VEILPATH_FUZZ_BUILD_DIR:-$root/build-fuzz}
sanitizer_flags="-O0 -gline-tables-only -DNDEBUG"

# configure_clang_tree <tree> <flags> [cmake options...]
# A tree first configured with another compiler keeps it in its cache, so its
# cache goes before clang is chosen.
configure_clang_tree() {
  local tree=$1 flags=$2
  shift 2
  if [[ -f "$tree/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' "$tree/CMakeCache.txt"; then
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" "${compiler_cache_options[@]}" "$@"
}

configure_sanitizer_tree() {
  configure_clang_tree "$sanitizer_tree" "$sanitizer_flags" -DVEILPATH_FUZZ=ON >/dev/null
}
