# Shared set-up of scripts/run and scripts/test: packages, builds, Wine prefix.
# Sourced, not run. Every step is idempotent.
#
# The width that ships is 32-bit, and it is what the tests check wherever
# the machine allows. Builds, each in build/<name>:
#   where the kernel runs 32-bit programs:
#     native    the portable libraries, tests and fuzz replays: clang -m32 with
#               AddressSanitizer and UBSan, run directly.
#     win       i686 mingw-w64: every deliverable and its tests, run under
#               32-bit Wine.
#   where it cannot (no IA32 emulation in the kernel):
#     native    the same with clang -m64 (AddressSanitizer and UBSan).
#     native32  the portable libraries and tests with clang -m32, static, run
#               under qemu-i386 user-mode emulation (undefined behaviour
#               trapped; AddressSanitizer does not run there).
#     win64     x86_64 mingw-w64 build of the same sources (compiled by clang,
#               linked by mingw-w64's g++), tests under 64-bit Wine.
#     win       i686 mingw-w64: the deliverables only, compiled without
#               debug information (32-bit Wine cannot run here).
#     win64gxx  x86_64 mingw-w64 compiled as the deliverables are (g++ -O2):
#               the program, its libraries and its end-to-end tests (label
#               `alone`), which run under 64-bit Wine too.
#   and, outside scripts/test:
#     bench     the portable libraries optimised, with the benchmarks
#               (scripts/bench); the native 64-bit test build compiles them.
#     fuzz      clang + libFuzzer + ASan: the fuzz targets (scripts/fuzz); the
#               native test builds replay their seed corpora as tests.
#     tsan      ThreadSanitizer build of the threaded code's tests (scripts/tsan).
# HRL_I386=no forces the second kind of machine (to check it where 32-bit
# programs run); HRL_I386=yes skips the probe.

HRL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HRL_BUILD=${HRL_BUILD:-$HRL_ROOT/build}
HRL_JOBS=${HRL_JOBS:-$(nproc)}
export HRL_BUILD

# The mark of this run on every process it starts (inherited through the
# environment, as the Wine servers and programs inherit it too): the exit
# scan (hrl_build_processes) ends only processes that carry it. A script
# started by another (the tests' scripts under scripts/test) keeps the
# mark of the outer run.
export HRL_RUN_TAG=${HRL_RUN_TAG:-$$.$RANDOM$RANDOM.$(date +%s)}

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# fonts-wine: Wine's own fonts, among them the symbol font (Marlett) that it
# draws the caption buttons and scroll-bar arrows with. lld: LLVM's linker,
# which links the x86_64 Windows test programs (cmake/mingw-x86_64.cmake).
# sox: the simulated board's test has soxi read the WAV files it writes.
hrl_packages=(cmake ninja-build g++-multilib googletest libbenchmark-dev clang libclang-rt-14-dev lld
              g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
              wine wine32:i386 wine64 xvfb fonts-wine xdotool sox)

# Installs the packages every build needs, and the user-mode emulator where
# the kernel cannot run 32-bit programs.
hrl_install() {
  hrl_install_packages "${hrl_packages[@]}"
  hrl_runs_i386 || hrl_install_packages qemu-user
}

hrl_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# 0 when this kernel runs 32-bit x86 programs.
hrl_runs_i386() {
  if [ -z "${HRL_I386:-}" ]; then
    local probe=$HRL_BUILD/i386-probe
    mkdir -p "$HRL_BUILD"
    printf 'int main(void){return 0;}\n' > "$probe.c"
    if gcc -m32 "$probe.c" -o "$probe" 2>/dev/null && "$probe" 2>/dev/null; then
      HRL_I386=yes
    else
      HRL_I386=no
      echo "note: this kernel cannot run 32-bit programs: the native 32-bit tests run under qemu-i386, the Windows tests in their 64-bit form under 64-bit Wine" >&2
    fi
  fi
  [ "$HRL_I386" = yes ]
}

# The build whose tests run under Wine here.
hrl_wine_build() { if hrl_runs_i386; then echo win; else echo win64; fi; }

# The program's stream thread asks for the priority of a time-critical
# Windows thread; Wine (8.0) runs every thread at its process's Unix
# priority. The end-to-end tests, which check the program's output while it
# plays in real time, and the Wine servers they talk to, run with this
# command (nice -n -15) where the machine allows raising a priority (root),
# so that a busy machine seldom makes the stream late; elsewhere without.
hrl_realtime=()
if [ "$(nice -n -15 nice 2>/dev/null || echo 0)" -lt "$(nice)" ]; then hrl_realtime=(nice -n -15); fi

# hrl_tree_nice PID N: the process PID and every process below it run at
# niceness N from here on; what they start later inherits it. Raising a
# priority again needs the right to (root): without it they keep theirs.
# The tree is read from /proc (a process's parent is the fourth field of
# its stat line, after the command in parentheses).
hrl_tree_nice() {
  local -A kids=()
  local stat line pid
  local -a f todo=("$1")
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    read -ra f <<<"${line##*) }"
    pid=${stat#/proc/}
    kids[${f[1]}]+=" ${pid%/stat}"
  done
  while [ ${#todo[@]} -gt 0 ]; do
    pid=${todo[0]}
    todo=("${todo[@]:1}")
    renice -n "$2" -p "$pid" >/dev/null 2>&1 || true
    # shellcheck disable=SC2206  # the children, one word each
    todo+=(${kids[$pid]:-})
  done
}

hrl_wine_env() {
  if [ "$1" = win ]; then
    export WINEPREFIX="$HRL_BUILD/win/wineprefix" WINEARCH=win32 HRL_WINE=/usr/lib/wine/wine
  else
    export WINEPREFIX="$HRL_BUILD/win64/wineprefix" WINEARCH=win64 HRL_WINE=/usr/lib/wine/wine64
  fi
}

# A prefix inside the build tree: no crash dialog (a crash prints a backtrace
# and fails the test), no window-manager wait, the null graphics driver so
# windows and dialogs run without a display.
hrl_wine_prefix() {
  hrl_wine_env "$1"
  if [ ! -f "$WINEPREFIX/.hrl-ready" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    timeout 300 "$HRL_WINE" wineboot -i >/dev/null 2>&1 || true
    timeout 120 wineserver -w || true
    local reg=("$HRL_WINE" reg add)
    timeout 60 "${reg[@]}" 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    timeout 60 "${reg[@]}" 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    timeout 60 "${reg[@]}" 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
    timeout 120 wineserver -w || true
    touch "$WINEPREFIX/.hrl-ready"
  fi
  hrl_wine_fonts
  # A persistent server makes each test program start in about 50 ms. Start
  # Wine's own services now, with harmless output: started by the first test
  # they would inherit CTest's output pipe and keep the test running.
  "${hrl_realtime[@]}" wineserver -p >/dev/null 2>&1 || true
  timeout 120 "$HRL_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# hrl_wine_lanes BUILD N: N-1 more prefixes beside the build's own
# (wineprefix-1 ...), copies of it, each with a persistent server of its own.
# CTest runs the Windows tests on N lanes (scripts/test): a test holds one
# lane, given to it as a CTest resource ("wine", cmake/testing.cmake), and
# scripts/wine-exec runs it in that lane's prefix, so tests that run at the
# same time share no server, no window station and no temporary folder.
hrl_wine_lanes() {
  local base lane
  hrl_wine_env "$1"
  base=$WINEPREFIX
  for ((lane = 1; lane < $2; lane++)); do
    export WINEPREFIX=$base-$lane
    if [ ! -f "$WINEPREFIX/.hrl-ready" ] || [ "$WINEPREFIX/.hrl-ready" -ot "$base/.hrl-ready" ]; then
      hrl_prefix_clone "$base" "$WINEPREFIX" || return 1
    fi
    "${hrl_realtime[@]}" wineserver -p >/dev/null 2>&1 || true
    timeout 120 "$HRL_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
  done
  export WINEPREFIX=$base
}

# hrl_prefix_clone FROM TO: TO becomes a copy of the ready Wine prefix
# FROM in which the program files of its Windows and program folders
# (DLLs, programs, drivers, code pages: about 690 of a prefix's 695 MB)
# are hard links to FROM's, and every other file (the registry, ini
# files, fonts, what tests left in the users' folders) is TO's own. Wine only reads those files once a prefix is made; wineboot writes
# them when it makes or updates one, which a copy of a ready prefix of the
# same Wine never asks. A build holds a dozen prefixes: as whole copies
# they took 11 GB of its 14.
hrl_prefix_clone() {
  local from=$1 to=$2
  rm -rf "$to" "$to.clone"
  cp -a --link "$from" "$to.clone" || { rm -rf "$to.clone"; return 1; }
  (cd "$to.clone" &&
    find . -type f ! \( \( -path './drive_c/windows/*' -o -path './drive_c/Program Files*' \) \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.sys' \
      -o -iname '*.drv' -o -iname '*.nls' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.tlb' \
      -o -iname '*.ds' -o -iname '*.ax' -o -iname '*.com' -o -iname '*.msstyles' -o -iname '*.manifest' \) \) \
      -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f" || exit 1; done' sh {} +) ||
    { rm -rf "$to.clone"; return 1; }
  mv "$to.clone" "$to"
}

# Stops the servers of the build's prefix and of its lanes.
hrl_wine_stop() {
  local p
  for p in "$WINEPREFIX" "$WINEPREFIX"-[0-9]*; do
    [ -d "$p" ] && WINEPREFIX=$p wineserver -k >/dev/null 2>&1 || true
  done
}

# hrl_on_exit STEPS: at the script's exit, however it ends, runs STEPS (a
# shell command line) with every failure in it ignored (a server that has
# already ended is no fault, and under `set -e` a failed step would cut the
# rest short), then checks that nothing of the build is left running
# (hrl_left_running), and exits with the status the script ended with.
hrl_on_exit() {
  hrl_exit_steps=$1
  trap hrl_exit EXIT
}
hrl_exit() {
  local status=$?
  set +e
  eval "$hrl_exit_steps"
  hrl_left_running
  exit $status
}

# The processes of this build that this run started, left running: each a
# line "PID COMMAND". Such a process carries this run's mark (HRL_RUN_TAG)
# and its Wine prefix lies in the build tree (a Wine server, a Windows
# program, the simulated machine's device process), or it is an X server
# given a screen folder named in hrl_xvfb_dirs (the ones hrl_start_xvfb
# made). A process of another run on the same tree (a scripts/test beside a
# scripts/run), or one started by hand with the build's prefix, is not
# this run's. The scan runs without WINEPREFIX, so that it does not find
# itself, and passes over the processes it runs under.
hrl_xvfb_dirs=()
hrl_build_processes() {
  env -u WINEPREFIX python3 - "$HRL_BUILD" "$HRL_RUN_TAG" "${hrl_xvfb_dirs[@]}" <<'PY'
import os, sys
build, tag = os.path.realpath(sys.argv[1]), sys.argv[2].encode()
screens = [os.path.realpath(d) for d in sys.argv[3:]]
mine, pid = set(), os.getpid()
while pid > 1:  # this scan and the shells above it
    mine.add(pid)
    try:
        pid = int(open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        break
def inside(path, top):
    path = os.path.realpath(path)
    return path == top or path.startswith(top + os.sep)
for name in os.listdir("/proc"):
    if not name.isdigit() or int(name) in mine:
        continue
    try:
        env = open(f"/proc/{name}/environ", "rb").read().split(b"\0")
        argv = open(f"/proc/{name}/cmdline", "rb").read().split(b"\0")
    except OSError:
        continue
    prefix = next((e[len(b"WINEPREFIX="):].decode(errors="replace") for e in env if e.startswith(b"WINEPREFIX=")), "")
    args = [a.decode(errors="replace") for a in argv if a]
    xvfb = bool(args) and os.path.basename(args[0]) == "Xvfb" and any(
        inside(a, d) for a in args for d in screens)
    ours = b"HRL_RUN_TAG=" + tag in env
    if (prefix and inside(prefix, build) and ours) or xvfb:
        print(name, " ".join(args)[:200])
PY
}

# hrl_left_running [SECONDS]: waits up to SECONDS (30 unless given) for
# the build's processes this run started to end (a Wine server told to
# stop ends its programs first), then ends what is still there and says
# which they were; or says that none is left.
hrl_left_running() {
  local left end=$((SECONDS + ${1:-30}))
  while left=$(hrl_build_processes) && [ -n "$left" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
  if [ -n "$left" ]; then
    echo "== left running after the run, now ended:"
    printf '   %s\n' "$left"
    # shellcheck disable=SC2046  # one PID a word
    kill -KILL $(printf '%s\n' "$left" | cut -d' ' -f1) 2>/dev/null
  else
    echo "== no Wine server, Windows program or X server of $HRL_BUILD that this run started is left running"
  fi
  return 0
}

# Wine draws caption buttons, scroll-bar arrows and menu marks with its
# symbol font Marlett (package fonts-wine). This Wine build does not load the
# fonts of its data folder, so the prefix gets the font in its own Fonts
# folder, where every Wine finds it.
hrl_wine_fonts() {
  local font=/usr/share/wine/fonts/marlett.ttf dir=$WINEPREFIX/drive_c/windows/Fonts
  [ -f "$font" ] && [ -d "$dir" ] && cp -u "$font" "$dir/" || true
}

# hrl_build NAME TOOLCHAIN [cmake options...] [-- build targets...]
hrl_build() {
  local name=$1 toolchain=$2; shift 2
  local opts=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do opts+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; targets=("$@"); }
  echo "== build $name"
  cmake -S "$HRL_ROOT" -B "$HRL_BUILD/$name" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$HRL_ROOT/cmake/$toolchain" "${opts[@]}" >/dev/null
  cmake --build "$HRL_BUILD/$name" -j "$HRL_JOBS" ${targets[@]:+--target "${targets[@]}"}
}

# Builds whose tests scripts/test runs on this machine (see the top).
hrl_build_tested() {
  if hrl_runs_i386; then
    hrl_build native native-m32.cmake -DHRL_BUILD_TESTS=ON
    hrl_build win mingw-i686.cmake -DHRL_BUILD_TESTS=ON
  else
    hrl_build native native-m64.cmake -DHRL_BUILD_TESTS=ON
    hrl_build native32 native-m32-emu.cmake -DHRL_BUILD_TESTS=ON
    hrl_build win64 mingw-x86_64.cmake -DHRL_BUILD_TESTS=ON
  fi
}

# 0 when this machine has a build that is compiled and not run.
hrl_has_compiled_only() { ! hrl_runs_i386; }

# That build: the i686 deliverables, where the kernel cannot run 32-bit
# programs. Without debug information, which nothing reads here and which
# costs a fifth of its compile time, and as a unity build (two fifths of the
# compile units; see CMakeLists.txt).
hrl_build_compiled_only() {
  hrl_has_compiled_only || return 0
  hrl_build win mingw-i686.cmake -DHRL_BUILD_TESTS=OFF -DHRL_UNITY=ON \
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g0 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g0 -DNDEBUG"
}

# The program's end-to-end tests (label `alone`) run also as built by the
# deliverables' compiler and flags (mingw-w64's g++ -O2). Where the kernel
# runs 32-bit programs build/win is that build and runs every test; where
# it cannot, build/win64gxx holds the program, its libraries and those
# tests (the test targets, which build and copy the rest), and nothing else:
# a unity build, like the i686 one that is only compiled, for its time.
hrl_alone_targets=(play_app_test mix_app_test rec_app_test)
hrl_has_shipping_alone() { ! hrl_runs_i386; }
hrl_build_shipping_alone() {
  hrl_has_shipping_alone || return 0
  hrl_build win64gxx mingw-x86_64-gxx.cmake -DHRL_BUILD_TESTS=ON -DHRL_UNITY=ON -- "${hrl_alone_targets[@]}"
}

# The benchmark programs of the 64-bit native test build, which are not
# among its default targets (see the top CMakeLists.txt): compiled, not run.
hrl_has_native_benches() { [ -f "$HRL_BUILD/native/bench-targets.txt" ]; }

hrl_build_native_benches() {
  hrl_has_native_benches || return 0
  echo "== build native: the benchmarks"
  cmake --build "$HRL_BUILD/native" -j "$HRL_JOBS" --target hrl_benches
}

# The fuzz targets (clang, libFuzzer, AddressSanitizer), 32-bit where they
# can run as such.
hrl_build_fuzz() {
  local arch=-m64
  hrl_runs_i386 && arch=-m32
  hrl_build fuzz fuzz.cmake -DHRL_FUZZ_ARCH=$arch
}
