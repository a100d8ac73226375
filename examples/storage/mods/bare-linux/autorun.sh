#!/bin/sh
echo "bare-linux: would boot a plain Linux shell"
