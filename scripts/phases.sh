# Sourced by the test scripts: `phase NAME` prints how long the work since the previous phase (or
# since the script began) took, and the time in all, after PHASE_PREFIX when that is set.
started=$SECONDS
phase_start=$SECONDS
phase() {
    local now=$SECONDS
    printf '== %s%s: %d s (%d s in all)\n' "${PHASE_PREFIX:-}" "$1" $((now - phase_start)) $((now - started))
    phase_start=$now
}
