#!/usr/bin/env bash
# The starter window under Wine and Xvfb: screenshots, pointer and clicks
# (window_test.py). Arguments: the command that starts the scripted starter.
exec /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/window_test.py" "$@"
