#!/usr/bin/env bash
# Builds and runs every test suite: Linux, then Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset default
