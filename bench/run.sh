#!/usr/bin/env bash
# Benchmarks on an optimised build without sanitizers:
#   1. full-device job per mode: simulated device time against the devices'
#      own limit, and the simulator's wall time against a memory copy;
#   2. the module's own instructions per programmed page (callgrind);
#   3. the ECC micro-benchmarks.
# bench/run.sh [--json] [--blocks N] [--short]
# --short: a few blocks everywhere and brief micro-benchmarks (CI's form).
set -euo pipefail
cd "$(dirname "$0")/.."
json=""
blocks=1024
cg_blocks=8
micro=()
while [ $# -gt 0 ]; do
  case "$1" in
    --json) json="--json" ;;
    --blocks) blocks=$2; shift ;;
    --short) blocks=2; cg_blocks=2; micro=(--benchmark_min_time=0.01) ;;
    *) echo "usage: bench/run.sh [--json] [--blocks N] [--short]" >&2; exit 2 ;;
  esac
  shift
done
b=build/bench
cmake -S . -B $b -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLM_SANITIZE=OFF >/dev/null
cmake --build $b -j"$(nproc)" --target bench_job bench_micro >/dev/null

status=0  # a job that fails, or a profile that could not be taken, fails the run
# With --json the three parts go into one object on standard output.
say() { [ -n "$json" ] || echo "$@"; }
[ -z "$json" ] || printf '{"job": '
say "== full job, $blocks blocks, four sockets, scheme Skip Bad Blocks"
$b/bin/bench_job --blocks "$blocks" $json || status=1

# The module's own instructions while programming: "None", "Skip Bad Blocks",
# the benchmark's page-ECC scheme (Skip plus the sector codes of every page,
# computed with EccGen3), the table and partition schemes with the settings
# files that give them their table-carrying blocks (bench/data/), the
# replacement schemes whose translation looks up each block's replacement,
# "Skip SNS" with BCH parity on every page, the schemes that build pages per
# socket (block 0 of "Skip MPF BTSS" and "Skip ECC BL", the MediaTek table
# and pattern pages, the "BBM ZIMG" block heads), "HUMAX IP8855E Ubi Style"
# on a crafted UBI image (its UBI and zero-block pages are built once a job)
# and "MPF IECC" with the devices' on-chip ECC on from partition 2.
[ -z "$json" ] || printf ', "module_cost": ['
sep=""
# An entry: scheme|name[|settings file|image blocks|image patch]; the layout
# of a settings file fixes its own image. The pages are those the job
# programmed, the scheme's own pages (tables, maps, pre-programmed blocks)
# with the image's.
for entry in "0|None" "1|Skip Bad Blocks" "0xBEEC|page ECC with EccGen3" \
             "0x9C|Mixed style Multiple Partition|bench/data/0x9c.settings|8" \
             "0x99|Multiple Parition Skip for MLC|bench/data/0x99.settings|8" \
             "0xDC|Generic MPF NFC BBT ECC, i.MX35 table block|bench/data/0xdc.settings|64" \
             "0x10E|Generic MPF IMX27 BBT, main table and mirror|bench/data/0x10e.settings|64" \
             "0xA0|Multi-Partition w NFC an BBT, table page in page 0 of every block|bench/data/0xa0.settings|72" \
             "0x4C|Datalight FlashFX Pro 3.0, its two map blocks pre-programmed||8" \
             "0xD2|Datalight FlashFX Pro 4.1, its two map blocks pre-programmed||8" \
             "0x6C|Monahans BBM|examples/schemes/0x6c.settings" \
             "0x11E|BBM_Reserve_BBT, 64 blocks|examples/schemes/0x11e.settings|64" \
             "0x11F|BBM Mixed MM2012, 64 blocks|examples/schemes/0x11f.settings|64" \
             "0xF8|Monahans with BCH ECC|examples/schemes/0xf8.settings" \
             "0x98|BBM ICERA|bench/data/0x98.settings" \
             "0x10D|Skip SNS, BCH parity on pages 0-15, eight two-page ranges|bench/data/sns_ranges.settings|1" \
             "0xED|Skip MPF BTSS, block-0 pages with BCH-8|bench/data/0xed.settings|64" \
             "0x105|Skip ECC BL, boot page with SmartMedia code|bench/data/0x105.settings|64" \
             "0x101|MPF IECC, two partitions, on-chip ECC from block 36|bench/data/0x101.settings|64" \
             "0x63|MTK File Trans format|bench/data/0x63.settings|42" \
             "0x9D|MTK NAND FDM 4.5, spare layout 2|bench/data/0x9d.settings|42" \
             "0xB2|MTK WCT/SE2/CS5 Style|bench/data/0xb2.settings|42" \
             "0x4B|BBM ZIMG, block heads with spare codes|examples/schemes/0x4b.settings|40" \
             "0xFD|HUMAX IP8855E Ubi Style||64|bench/data/ubi_ip8855e.patch" \
             "0xF3|Multi bad block scheme, three block groups|bench/data/0xf3.settings|88" \
             "0xF9|Multi bad block scheme, boot runs and skip|bench/data/0xf9.settings|88" \
             "0xAE|Motorola NAND, replacement map lookups|examples/schemes/0xae.settings" \
             "0x6F|Samsung PocketMory Filesystem, blank-page compare|bench/data/0x6f.settings|8" \
             "0xD5|MTK_MTD_MP, two partitions of three blocks|examples/schemes/0xd5.settings|8" \
             "0xE3|Skip_SG_BBT, data blocks and the two pre-programmed table blocks|examples/schemes/0xe3.settings|8" \
             "0x11D|ST Skip Bad Blocks, 64 data blocks and the main table block|examples/schemes/0x11d.settings|64" \
             "0xE8|MTK WCT/SE2/CS5 Style V310, 528-byte sectors, layout pages with BCH-4|examples/schemes/0xe8.settings|35|bench/data/v310_im.patch"; do
  IFS='|' read -r scheme name file image patch <<< "$entry"
  settings=()
  [ -z "$file" ] || settings=(--settings "$file")
  [ -z "$patch" ] || settings+=(--image-patch "$patch")
  blocks_cg=${image:-$cg_blocks}
  out=$(mktemp)
  run=$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='StdNand::Program(ImagePageInfo&)' \
    $b/bin/bench_job --blocks "$blocks_cg" --modes fpga --program-only --scheme "$scheme" "${settings[@]}" --json 2>/dev/null) || status=1
  pages=$(sed -n 's/.*"pages_programmed": \([0-9]*\).*/\1/p' <<< "$run" | head -1)
  [ -n "$pages" ] && [ "$pages" -gt 0 ] || { pages=0; status=1; }
  say "== module cost, scheme $name (accelerated mode, $blocks_cg blocks)"
  if [ -n "$json" ]; then
    printf '%s{"scheme": "%s", "cost": %s}' "$sep" "$name" "$($b/bin/bench_job --callgrind-report "$out" --pages $pages --json)"
    sep=", "
  else
    $b/bin/bench_job --callgrind-report "$out" --pages $pages
  fi
  rm -f "$out"
done

say "== ECC micro-benchmarks (page ECC adds four sectors per page)"
if [ -n "$json" ]; then
  printf '], "micro": '
  $b/bin/bench_micro "${micro[@]}" --benchmark_format=json 2>/dev/null
  printf '}\n'
else
  $b/bin/bench_micro "${micro[@]}"
fi
exit $status
