# Sourced by script/test and script/run. The compiler cache lives in ccache's
# default folder under $HOME, so it is kept from one run to the next on the
# same machine; the settings that decide its hits come with the compiler
# launcher set in the top CMakeLists.txt.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# qm_build <build folder> [more cmake --build arguments]
# Builds, and tells how many compilations the cache served.
qm_build() {
  local dir=$1
  shift
  local log="$dir/ccache-stats.log"
  rm -f "$log"
  CCACHE_STATSLOG="$log" cmake --build "$dir" "$@"
  if [ -s "$log" ]; then
    echo "ccache, $(basename "$dir"):"
    CCACHE_STATSLOG="$log" ccache --show-log-stats | sed -n '1,5p'
  fi
}
