# shellcheck shell=bash
# Parts built once per key into a cache folder (the Windows toolchain, the Firebird versions):
# a folder NAME-KEY that is whole once it holds .complete. A maintainer may lay such folders,
# packed, in a folder of ready-made parts (../shared/toolchain-cache beside the checkout, or
# PREPARA_PARTS): NAME-KEY.tar.xz, listed with its checksum in SHA256SUMS there. A part whose
# file is there, and whose checksum holds, is unpacked instead of built. Sourced by the build
# scripts.

# The folder of ready-made parts, if there is one.
ready_parts() {
    local folder=${PREPARA_PARTS:-}
    if [ -z "$folder" ]; then
        folder="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/shared/toolchain-cache"
    fi
    [ -d "$folder" ] && echo "$folder"
}

# Unpacks the part FOLDER (its name: NAME-KEY) from the ready-made parts when they hold it with
# the right checksum; fails, having changed nothing, when they do not. The folder comes whole
# or not at all: unpacked beside it first, then moved into place.
unpack_part() {  # FOLDER WHAT
    local folder=$1 what=$2 parts name file scratch
    parts=$(ready_parts) || return 1
    name=$(basename "$folder")
    file="$parts/$name.tar.xz"
    [ -f "$file" ] && [ -f "$parts/SHA256SUMS" ] || return 1
    if ! (cd "$parts" && grep -E "^[0-9a-f]{64} [ *]?$name\\.tar\\.xz\$" SHA256SUMS |
        sha256sum --check --quiet --strict) >/dev/null 2>&1; then
        echo "$what: $file does not match $parts/SHA256SUMS; building instead" >&2
        return 1
    fi
    scratch=$(mktemp -d "$(dirname "$folder")/unpack-$name.XXXXXX")
    if ! tar -xJf "$file" -C "$scratch" || [ ! -f "$scratch/$name/.complete" ]; then
        rm -rf "$scratch"
        echo "$what: $file does not hold $name/.complete; building instead" >&2
        return 1
    fi
    rm -rf "$folder"
    mv "$scratch/$name" "$folder"
    rm -rf "$scratch"
}
