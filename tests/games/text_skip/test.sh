#!/bin/bash
# Skipping passes read text at once and stops at unread text unless allowed.
exec bash "$(dirname "$0")/../lib/run.sh"
