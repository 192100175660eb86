#!/usr/bin/env bash
# Checks the configuration and identification blocks in the linked image:
# own sections, big-endian words, the 270-byte configuration text.
set -euo pipefail
elf=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "loadmodule_blocks: $*"; echo "0 passed, 1 failed"; exit 1; }

powerpc-linux-gnu-readelf -h "$elf" | grep -q 'big endian' || fail "image is not big-endian"
powerpc-linux-gnu-readelf -h "$elf" | grep -q 'ELF32' || fail "image is not 32-bit"
powerpc-linux-gnu-objcopy -O binary --only-section=lm_configuration "$elf" "$tmp/cfg"
powerpc-linux-gnu-objcopy -O binary --only-section=algo_signature "$elf" "$tmp/sig"
[ "$(stat -c %s "$tmp/cfg")" = 4164 ] || fail "lm_configuration is not 4164 bytes"
[ "$(stat -c %s "$tmp/sig")" = 1040 ] || fail "algo_signature is not 1040 bytes"
words=$(od -A n -t x1 -N 12 "$tmp/cfg" | tr -d ' \n')
[ "$words" = "2bad4ada000010000000010e" ] || fail "configuration words: $words"
title=$(dd if="$tmp/cfg" bs=1 skip=36 count=15 2>/dev/null)
[ "$title" = "OSE load module" ] || fail "title: $title"
text=$(dd if="$tmp/cfg" bs=1 skip=68 count=270 2>/dev/null; echo x)
[ "${text:0:25}" = "OSE_LM_IDENTITY=5812047E"$'\n' ] || fail "configuration text starts wrong"
[ "$(dd if="$tmp/cfg" bs=1 skip=338 count=1 2>/dev/null | od -A n -t x1 | tr -d ' ')" = 00 ] || fail "text not NUL-ended at 270"
tail=$(dd if="$tmp/cfg" bs=1 skip=$((68 + 270 - 24)) count=24 2>/dev/null)
[ "$tail" = "OSE_LM_MAIN_PRIORITY=20" ] || fail "last line: $tail"
maker=$(dd if="$tmp/sig" bs=1 count=30 2>/dev/null)
[ "$maker" = "Veltrane Corporation Algorithm" ] || fail "maker: $maker"
sigtext=$(dd if="$tmp/sig" bs=1 skip=40 2>/dev/null | tr -d '\0')
grep -q '^OS=OSE 4.3.1$' <<<"$sigtext" || fail "no OS line"
grep -q '^Compiler=GCC ' <<<"$sigtext" || fail "no Compiler line"
grep -Eq '^Builddate=[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$' <<<"$sigtext" || fail "no Builddate line"
# grep reads the whole list: with -q it would stop at the match, and under
# pipefail nm's broken pipe would count as a failure.
powerpc-linux-gnu-nm "$elf" | grep ' T lm_alg_main$' >/dev/null || fail "no lm_alg_main"
echo "1 passed, 0 failed"
