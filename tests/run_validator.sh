#!/bin/sh
# Runs a validator; where it is not installed the test is skipped (77), never passed.
if ! command -v "$1" >/dev/null 2>&1; then
    echo "SKIPPED: $1 is not installed (scripts/setup.sh installs it)"
    exit 77
fi
exec "$@"
