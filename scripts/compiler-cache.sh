# Sourced by test.sh and sanitizer-tree.sh: every tree compiles through ccache when it
# is installed. The cache lives outside the clone and its paths are taken relative to
# the clone, so each clone of this machine (CI clones afresh) reuses what an earlier
# one compiled; the working folder is left out of the hash for the same reason (line
# tables would otherwise name it).
compiler_cache_options=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=$root
  export CCACHE_NOHASHDIR=true
  # The precompiled gtest header: its defines and the header's time stamp do not
  # change what the compiler makes of it.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
  compiler_cache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
