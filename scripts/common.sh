# Shared by scripts/run and scripts/test: install what is missing, then
# configure and build the tree in ./build (or $VELMORANT_BUILD_DIR); run the
# program there.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMORANT_BUILD_DIR:-$root/build}

# velmorant_build [target]: everything, or only the target and what it needs.
velmorant_build() {
    bash "$root/scripts/setup"
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$root" -B "$build_dir" -G Ninja
    fi
    cmake --build "$build_dir" --parallel "$(nproc)" ${1:+--target "$1"}
}

# velmorant_build_fuzz: the libFuzzer harnesses in a clang build of their
# own ($VELMORANT_FUZZ_BUILD_DIR, else ./build-fuzz), so that they keep
# building; running them is left to whoever fuzzes.
velmorant_build_fuzz() {
    local fuzz_dir=${VELMORANT_FUZZ_BUILD_DIR:-$root/build-fuzz}
    if [ ! -f "$fuzz_dir/build.ninja" ]; then
        CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -G Ninja -DVELMORANT_FUZZ=ON \
            -DVELMORANT_TESTS=OFF -DVELMORANT_BENCHMARKS=OFF
    fi
    cmake --build "$fuzz_dir" --parallel "$(nproc)" --target fuzz_harnesses
}

# Options whose value is never a path.
velmorant_plain_valued=" --debug-port --renderer --window-title --net-slot --net-input-player --net-bind --net-peer
 --net-delay --net-session-id --netplay-query "

# Whether the words given, up to the next option, start with a path (its
# words joined by spaces, as the program joins them) that exists here.
velmorant_names_a_path() {
    local candidate="" word
    for word in "$@"; do
        [[ $word == --* ]] && break
        candidate=${candidate:+$candidate }$word
        [ -e "$candidate" ] && return 0
    done
    return 1
}

# Runs the built program in the build folder, so that the files a run
# leaves in its working folder land there, with the arguments given; those
# naming a file or folder here are made absolute first.
velmorant_run_program() {
    local args=() previous="" word i
    for ((i = 1; i <= $#; i++)); do
        word=${!i}
        if [[ $word != -* && $word != /* && $velmorant_plain_valued != *" $previous "* ]] &&
            velmorant_names_a_path "${@:i}"; then
            word=$PWD/$word
        fi
        args+=("$word")
        previous=${!i}
    done
    cd "$build_dir"
    exec "$PWD/velmorant" "${args[@]}"
}
