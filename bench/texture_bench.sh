#!/usr/bin/env bash
# Runs bench/texture_bench.cpp under a private Xvfb (the software GL driver, as the e2e tests
# and the window use here) and prints the machine's load next to it.
#
#   bench/texture_bench.sh [BUILD_DIR] [benchmark options]
#
# Not run by CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
shift || true
source "$here/../tests/e2e/lib.sh"
e2e_start_x
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$build/bench/texture_bench" "$@"
