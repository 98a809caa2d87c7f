#!/bin/bash
# chgmsg and /chgmsg switch the current message layer.
exec bash "$(dirname "$0")/../lib/run.sh"
