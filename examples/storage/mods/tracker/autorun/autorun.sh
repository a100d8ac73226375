#!/bin/sh
# Boots Tracker Sessions.
echo "tracker: would boot Tracker Sessions from $(dirname "$0")"
