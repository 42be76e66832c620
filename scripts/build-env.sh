# Sourced by scripts/test and scripts/run (with $top set): the generator and
# compiler launcher every build of the tree uses, and configure().
# Builds use Ninja and, when installed, ccache (its cache lives outside the
# clone, so a later run on the same machine reuses it).
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR=${CCACHE_DIR:-/var/cache/zuvex-ccache}
    mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR=${HOME:-/tmp}/.cache/zuvex-ccache
    # No CCACHE_BASEDIR: it would turn __FILE__ into relative paths, which
    # log records print.
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# configure DIR ARGS...: a tree configured with another generator is
# configured afresh.
configure() {
    local dir=$1; shift
    if [ -f "$dir/CMakeCache.txt" ] && [ ${#gen[@]} -gt 0 ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    cmake -S "$top" -B "$dir" "${gen[@]}" "${launcher[@]}" "$@" >/dev/null
}

