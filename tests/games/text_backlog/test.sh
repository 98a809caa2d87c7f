#!/bin/bash
# The backlog: it opens on the wheel or a key with the page before, turns pages, closes, and keeps 101 pages.
exec bash "$(dirname "$0")/../lib/run.sh"
