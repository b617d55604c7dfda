#!/usr/bin/env bash
# The main job: builds what it runs (chart-host, the OBV module and the host
# library, no tests) and runs chart-host with the OBV module on the bundled
# sample, writing the plotted values and a chart.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh linux
cmake --preset default >/dev/null
cmake --build --preset default -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target chart-host
out=build/default
build/default/bin/chart-host --bars data/sample.csv --out "$out/sample-obv.csv" \
  --chart "$out/sample-obv.svg" --stats
echo "Plotted values: $out/sample-obv.csv"
echo "Chart (open in a browser): $out/sample-obv.svg"
