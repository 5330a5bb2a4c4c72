# Sourced by the scripts that run Windows programs on a virtual display (cmake/wine_run.sh, host/run_bundle.sh).
#
# quillmere_start_virtual_display GEOMETRY FILE: starts Xvfb in a session of its own on a free display number
# (-displayfd: the server writes the number once it accepts clients) and writes "<number>\n<pid>" to FILE.
# Fails, leaving no server behind, if the server does not come up within 10 seconds.
quillmere_start_virtual_display() {
  local geometry=$1 file=$2 pid
  exec 8> "$file.new"
  setsid Xvfb -displayfd 8 -screen 0 "$geometry" -nolisten tcp </dev/null >/dev/null 2>&1 9>&- &
  pid=$!
  for _ in $(seq 1 100); do
    [ -s "$file.new" ] && break
    sleep 0.1
  done
  exec 8>&-
  if [ ! -s "$file.new" ]; then
    kill "$pid" 2>/dev/null || true
    rm -f "$file.new"
    return 1
  fi
  printf '%s\n%s\n' "$(head -n 1 "$file.new")" "$pid" > "$file"
  rm -f "$file.new"
}
