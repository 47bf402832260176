#!/bin/sh
# Builds the Linux GPIB driver's user library from its source archive into a
# folder of the build tree, for the tests only: build_libgpib.sh ARCHIVE DIR.
# The library ends up as DIR/linux-gpib-user/lib/.libs/libgpib.so.0; its
# default configuration file is /etc/gpib.conf, as in Debian's package.
set -eu
archive=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
tar -xzf "$archive" -C "$dir"
cd "$dir/linux-gpib-user"
log=$dir/build.log
{
  ./bootstrap
  ./configure --disable-all-bindings --disable-documentation --prefix=/usr --sysconfdir=/etc
  make -C include
  make -C lib
} >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
