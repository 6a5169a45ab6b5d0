#!/bin/sh
# The sample script run from a folder of the caller's with relative paths:
# the input is found there and the output lands there, nowhere else.
#   sample_script_case.sh SCRIPT PICTURE WORKDIR
set -eu
script=$1 picture=$2 work=$3
rm -rf "$work"
mkdir -p "$work/here"
cp "$picture" "$work/here/in.png"
cd "$work/here"
bash "$script" --quiet in.png out.png
test -f out.png || { echo "no out.png in the caller's folder"; exit 1; }
[ "$(ls | sort | tr '\n' ' ')" = "in.png out.png " ] || { echo "folder holds: $(ls)"; exit 1; }
