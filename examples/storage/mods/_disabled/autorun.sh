#!/bin/sh
echo "_disabled: would boot an OS the menu hides"
