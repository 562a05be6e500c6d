# Sourced by the window benchmarks: starts a virtual X server on a free-ish
# display number and leaves its number in $display and its process in $xvfb
# (the caller's exit trap stops it).
start_virtual_display() {
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
}
