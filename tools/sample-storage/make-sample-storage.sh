#!/bin/bash
# Rebuilds examples/storage from generate.cpp. The generated files are committed, so the project
# build never needs this; run it after changing the generator and commit both.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -Wall -Wextra -o "$work/generate" "$repo/tools/sample-storage/generate.cpp"
"$work/generate" "$work/storage"
rm -rf "$repo/examples/storage"
mv "$work/storage" "$repo/examples/storage"
du -sh "$repo/examples/storage"
