# Sourced by test.sh and fuzz.sh: one clang tree under AddressSanitizer and
# UndefinedBehaviorSanitizer, with libFuzzer's coverage compiled in, serves both
# the unit and integration tests and the fuzz targets, so CI compiles it once.
# Unoptimised with line tables only: the checks stay whole and reports keep
# their lines, and CI's time goes to more than compiling this tree.
sanitizer_tree=${VEILPATH_FUZZ_BUILD_DIR:-$root/build-fuzz}
sanitizer_flags="-O0 -gline-tables-only -DNDEBUG"

configure_sanitizer_tree() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$sanitizer_tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitizer_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitizer_flags" \
    -DVEILPATH_FUZZ=ON >/dev/null
}
