#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while (60 s unless
# FUZZ_SECONDS says otherwise; scripts/test.sh gives them 20 s), as many at once as there are cores,
# seeded from the test fixtures.
# A finding is written as crash-* / leak-* / timeout-* into build/fuzz/findings/<target>/ and
# makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh clang libclang-rt-dev

seconds=${FUZZ_SECONDS:-60}
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j 2
# The clang-built core must hold the same literal bytes as the GCC build.
build/fuzz/literal_check

# The cookie suite's cases as store inputs: the answer's address, then its Set-Cookie values.
suite=build/fuzz/seeds/cookie_store
mkdir -p "$suite"
awk -v dir="$suite" '
    /^CASE / { name = substr($0, 6); text = "" }
    /^URL /  { text = substr($0, 5) }
    /^SET /  { text = text "\n" substr($0, 5) }
    /^END$/  { file = dir "/" name; printf "%s", text > file; close(file) }
' ../shared/cookie-suite/cases.txt 2>/dev/null || true

# One target a core at a time, each for its full time; a target's lines are printed together.
fuzz_one() {
    local target=$1
    local corpus=build/fuzz/corpus/$target
    local findings=build/fuzz/findings/$target
    mkdir -p "$corpus" "$findings"
    local seeds=(fuzz/corpus/$target)
    [ -d "build/fuzz/seeds/$target" ] && seeds+=("build/fuzz/seeds/$target")
    {
        echo "== $target ($seconds s)"
        build/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 |
            grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|Test unit written' || :
    } >"build/fuzz/$target.log"
}

targets=(cookie_store char_refs regex headers listing)
running=0
for target in "${targets[@]}"; do
    fuzz_one "$target" &
    running=$((running + 1))
    if ((running >= $(nproc))); then
        wait -n || :
        running=$((running - 1))
    fi
done
wait

failed=0
for target in "${targets[@]}"; do
    findings=build/fuzz/findings/$target
    cat "build/fuzz/$target.log"
    if compgen -G "$findings/*" >/dev/null; then
        echo "   findings in $findings" >&2
        failed=1
    fi
done
exit $failed
