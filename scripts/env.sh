# Sourced by the scripts that build or run the project: the virtual
# environment they use, and the compiler cache every C++ build goes through.

venv=${VIDLANE_VENV:-.venv}

# ccache (Debian's package, in scripts/debian-packages.txt) keeps compiled
# objects in ~/.cache/ccache, outside the clone, so a clone on a machine that
# built the tree before compiles next to nothing. Paths inside the clone are
# hashed relative to it (CCACHE_BASEDIR), and the working directory not at all
# (CCACHE_NOHASHDIR: it only names where the debug information's sources
# were), so that clones in other folders share the cache. CMake takes the
# launcher from the environment when it first configures a tree.
# CCACHE_DISABLE=1 compiles everything afresh.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
