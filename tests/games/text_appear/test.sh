#!/bin/bash
# Text appearing character by character with an in-list; the first click completes it, the second goes on.
exec bash "$(dirname "$0")/../lib/run.sh"
