#!/usr/bin/env bash
# The main job: builds what it runs (chart-host, the OBV module and the host
# library, no tests) and runs chart-host with the OBV module on the bundled
# sample, writing the plotted values and the chart, as a picture (SVG) and
# as an interactive page (HTML), which needs uPlot from npm.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh linux
page=1
scripts/install-deps.sh page || page=0
cmake --preset default >/dev/null
cmake --build --preset default -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target chart-host
out=build/default
build/default/bin/chart-host --bars data/sample.csv --out "$out/sample-obv.csv" \
  --chart "$out/sample-obv.svg" --stats
echo "Plotted values: $out/sample-obv.csv"
echo "Chart (open in a browser): $out/sample-obv.svg"
if [ $page = 1 ]; then
  build/default/bin/chart-host --bars data/sample.csv --out /dev/null --chart "$out/sample-obv.html"
  echo "Interactive chart (open in a browser): $out/sample-obv.html"
else
  echo "No interactive chart: it needs Node.js and npm (scripts/install-deps.sh page, as root)" >&2
fi
