#!/usr/bin/env bash
# A short bounded run of every fuzz target, seeds and earlier findings included.
exec "$(dirname "$0")/../fuzz" "${VELK_FUZZ_SECONDS:-20}"
