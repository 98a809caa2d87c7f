#!/bin/bash
# Without an in-list the text stands at once.
exec bash "$(dirname "$0")/../lib/run.sh"
