#!/bin/bash
# Text links: a click jumps, calls or runs a handler; a disabled link does nothing; hovering lights the whole link.
exec bash "$(dirname "$0")/../lib/run.sh"
