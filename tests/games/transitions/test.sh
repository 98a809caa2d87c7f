#!/bin/bash
# Crossfades and rule wipes: frames half way and after, clicks and skipping, bad rules.
exec bash "$(dirname "$0")/../lib/run.sh"
