#!/bin/sh
# Compiler launcher of the test sources that a build checks and never links:
# runs the compile command it is given (the compiler cache's, when there is
# one) with -fsyntax-only, so the compiler parses and checks the source and
# its templates without generating code, and leaves an empty object where the
# command's -o names one, for the build tool to find. A precompiled header
# (the check's own) is made as given.
set -e
object=""
previous=""
for arg in "$@"; do
  [ "$previous" = "-o" ] && object=$arg
  previous=$arg
done
case "$object" in
  *.gch|*.pch) exec "$@" ;;
esac
"$@" -fsyntax-only
[ -z "$object" ] || : > "$object"
