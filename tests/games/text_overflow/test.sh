#!/bin/bash
# A full page waits for a click and goes on on a fresh page.
exec bash "$(dirname "$0")/../lib/run.sh"
