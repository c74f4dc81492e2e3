#!/usr/bin/env bash
# Starts a private headless audio session for the real-audio tests: its own
# XDG_RUNTIME_DIR, a D-Bus session bus, pipewire, wireplumber and two null
# sinks as loudspeakers. The server's own configuration gives its data loop a
# real-time priority, as a desktop's does, where that is permitted (set
# directly, or through the desktop's services); elsewhere it runs at normal
# priority and says so only in its log. Prints the environment to export; stop with
#   scripts/pipewire-session.sh stop <runtime dir>
# (and see below for starting a killed server or session manager again).
# With VELTRO_PW_SINKS=manager the sinks are the session manager's own nodes,
# as a desktop's sound cards are: they go with it and come back when it starts
# again. Otherwise they are made through the server and outlive the manager.
set -euo pipefail

if [ "${1:-}" = "stop" ]; then
  dir=${2:?runtime dir}
  for f in wireplumber pipewire dbus; do
    if [ -f "$dir/$f.pid" ]; then kill "$(cat "$dir/$f.pid")" 2>/dev/null || true; fi
  done
  sleep 0.2
  for f in wireplumber pipewire dbus; do
    if [ -f "$dir/$f.pid" ]; then kill -9 "$(cat "$dir/$f.pid")" 2>/dev/null || true; fi
  done
  rm -rf "$dir"
  exit 0
fi

start_pipewire() {
  pipewire >>"$dir/pipewire.log" 2>&1 &
  echo $! > "$dir/pipewire.pid"
  for _ in $(seq 50); do pw-cli info 0 >/dev/null 2>&1 && break; sleep 0.1; done
}

start_wireplumber() {
  wireplumber >>"$dir/wireplumber.log" 2>&1 &
  echo $! > "$dir/wireplumber.pid"
}

manager_owns_sinks() {
  [ -f "$XDG_CONFIG_HOME/wireplumber/scripts/veltro-test-sinks.lua" ]
}

give_sinks_to_manager() {
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/scripts"
  echo 'load_script("veltro-test-sinks.lua")' > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/95-veltro-test-sinks.lua"
  cat > "$XDG_CONFIG_HOME/wireplumber/scripts/veltro-test-sinks.lua" <<'LUA'
-- The test loudspeakers, kept in a global so they live as long as this manager.
sinks = {}
for _, name in ipairs({ "speaker-left", "speaker-right" }) do
  local node = Node("adapter", {
    ["factory.name"] = "support.null-audio-sink",
    ["node.name"] = "veltro-test-" .. name,
    ["node.description"] = "Test " .. name,
    ["media.class"] = "Audio/Sink",
    ["audio.position"] = "[ FL FR ]",
    ["audio.rate"] = 48000,
    ["monitor.channel-volumes"] = true,
  })
  node:activate(Feature.Proxy.BOUND)
  table.insert(sinks, node)
end
LUA
}

wait_for_sinks() {
  for _ in $(seq 50); do
    n=$(pw-cli ls Node 2>/dev/null | grep -c 'veltro-test-speaker' || true)
    [ "$n" -ge 2 ] && break; sleep 0.1
  done
}

make_sinks() {
  if manager_owns_sinks; then wait_for_sinks; return; fi
  for name in speaker-left speaker-right; do
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=veltro-test-$name node.description=\"Test $name\" media.class=Audio/Sink audio.position=[FL FR] audio.rate=48000 object.linger=true monitor.channel-volumes=true }" >/dev/null
  done
  wait_for_sinks
}

session_environment() {
  export XDG_RUNTIME_DIR="$dir"
  export PIPEWIRE_RUNTIME_DIR="$dir"
  export XDG_CONFIG_HOME="$dir/config"
  export XDG_STATE_HOME="$dir/state"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
}

# Starting again what a test killed in a running session:
#   scripts/pipewire-session.sh daemon <runtime dir>    the audio server, the session manager and the sinks
#   scripts/pipewire-session.sh manager <runtime dir>   the session manager
if [ "${1:-}" = "daemon" ] || [ "${1:-}" = "manager" ]; then
  dir=${2:?runtime dir}
  session_environment
  if [ "$1" = "daemon" ]; then
    # The session manager goes with the server it served, as the desktop's service manager does it.
    if [ -f "$dir/wireplumber.pid" ]; then kill -9 "$(cat "$dir/wireplumber.pid")" 2>/dev/null || true; fi
    start_pipewire
  fi
  start_wireplumber
  if [ "$1" = "daemon" ]; then make_sinks; fi
  exit 0
fi

dir=$(mktemp -d /tmp/veltro-pw-XXXXXX)
chmod 700 "$dir"
session_environment
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
if [ "${VELTRO_PW_SINKS:-}" = "manager" ]; then give_sinks_to_manager; fi

dbus-daemon --session --address="unix:path=$dir/bus" --nofork --nopidfile --syslog-only >/dev/null 2>&1 &
echo $! > "$dir/dbus.pid"
# The server asks for its real-time priority through the session bus where it
# may not set it itself, as on a desktop: the bus is there before it starts.
for _ in $(seq 50); do [ -S "$dir/bus" ] && break; sleep 0.1; done

start_pipewire
start_wireplumber
make_sinks

echo "export XDG_RUNTIME_DIR=$dir PIPEWIRE_RUNTIME_DIR=$dir DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus VELTRO_PW_SESSION=$dir"
