#!/bin/sh
# Small volumes for the fault tests, made from the Linux side (Wine cannot):
#   small_volumes.sh mount <dir>    <dir>/full: a 1 MiB tmpfs; <dir>/readonly:
#                                   a read-only tmpfs. Each gets <name>.ready
#                                   beside it once mounted. cache-full and
#                                   cache-readonly: the same again, for the
#                                   cache test, which runs beside the others;
#                                   cache-repair: a 4 MiB tmpfs, room for a
#                                   cache that its test then fills up.
#   small_volumes.sh unmount <dir>  unmounts them all and removes <dir>.
# Mounting needs root; otherwise nothing is mounted and the tests that need a
# volume skip, saying so. A root process ignores directory permissions, so a
# read-only directory has to be a read-only mount here.
set -u
action=$1
dir=$2

unmount_all() {
    for name in full readonly cache-full cache-readonly cache-repair; do
        rm -f "$dir/$name.ready"
        if mountpoint -q "$dir/$name" 2>/dev/null; then
            umount "$dir/$name" || umount -l "$dir/$name"
        fi
    done
}

case $action in
mount)
    unmount_all
    mkdir -p "$dir/full" "$dir/readonly" "$dir/cache-full" "$dir/cache-readonly" "$dir/cache-repair"
    if [ "$(id -u)" != 0 ]; then
        echo "small_volumes: not root, no volumes mounted; the tests that need them skip"
        exit 0
    fi
    mount -t tmpfs -o size=1m,mode=0777 voskar-full "$dir/full" && touch "$dir/full.ready"
    mount -t tmpfs -o ro,size=64k,mode=0777 voskar-readonly "$dir/readonly" && touch "$dir/readonly.ready"
    mount -t tmpfs -o size=1m,mode=0777 voskar-cache-full "$dir/cache-full" && touch "$dir/cache-full.ready"
    mount -t tmpfs -o ro,size=64k,mode=0777 voskar-cache-readonly "$dir/cache-readonly" &&
        touch "$dir/cache-readonly.ready"
    mount -t tmpfs -o size=4m,mode=0777 voskar-cache-repair "$dir/cache-repair" && touch "$dir/cache-repair.ready"
    exit 0
    ;;
unmount)
    unmount_all
    rm -rf "$dir"
    exit 0
    ;;
*)
    echo "usage: small_volumes.sh mount|unmount <dir>" >&2
    exit 2
    ;;
esac
