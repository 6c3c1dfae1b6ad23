# Shared by scripts/run and scripts/test: install what is missing, then
# configure and build the tree in ./build (or $VELMORANT_BUILD_DIR).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORANT_BUILD_DIR:-$root/build}

velmorant_build() {
    bash "$root/scripts/setup"
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$root" -B "$build_dir" -G Ninja "$@"
    fi
    cmake --build "$build_dir" --parallel "$(nproc)"
}
