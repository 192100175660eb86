#!/bin/sh
# ubi_image.sh UBI OUT [PSTART [EXTRA]]
# Makes an image for the UBI header schemes from ubinize output (2048-byte
# pages, 128 KiB erase blocks): a header block with one UBI entry (the
# partition's data the image blocks after the header, its device blocks
# PSTART (default 1) up, EXTRA (default 4) of them left for the scheme's
# erase-counter pages), every 2048-byte page followed by 64 spare bytes of
# 0xFF, and the extra blocks as 0xFF.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 UBI OUT [PSTART [EXTRA]]" >&2; exit 2; }
in=$1 out=$2 pstart=${3:-1} extra=${4:-4}
bytes=$(wc -c < "$in")
pebs=$((bytes / 131072))
if [ "$pebs" -eq 0 ] || [ $((pebs * 131072)) -ne "$bytes" ]; then
  echo "$in: not a whole number of 128 KiB erase blocks" >&2
  exit 2
fi
ff() { head -c "$1" /dev/zero | tr '\000' '\377'; }
le32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"
}
{
  # Count at byte 4, the entry (LStart, LSize, PStart, PSize) at 512, its
  # flag (1: UBI) at 752; the rest of the block 0xFF.
  ff 4; le32 1; ff 504
  le32 0; le32 "$pebs"; le32 "$pstart"; le32 $((pebs + extra))
  ff 224; printf '\001'; ff $((135168 - 753))
  i=0
  while [ "$i" -lt $((pebs * 64)) ]; do
    dd if="$in" bs=2048 skip="$i" count=1 2>/dev/null
    ff 64
    i=$((i + 1))
  done
  ff $((extra * 135168))
} > "$out"
