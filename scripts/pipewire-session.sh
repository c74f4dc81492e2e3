#!/usr/bin/env bash
# Starts a private headless audio session for the real-audio tests: its own
# XDG_RUNTIME_DIR, a D-Bus session bus, pipewire, wireplumber and two null
# sinks as loudspeakers. Prints the environment to export; stop with
#   scripts/pipewire-session.sh stop <runtime dir>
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

dir=$(mktemp -d /tmp/veltro-pw-XXXXXX)
chmod 700 "$dir"
export XDG_RUNTIME_DIR="$dir"
export PIPEWIRE_RUNTIME_DIR="$dir"
export XDG_CONFIG_HOME="$dir/config"
export XDG_STATE_HOME="$dir/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"

dbus-daemon --session --address="unix:path=$dir/bus" --nofork --nopidfile --syslog-only >/dev/null 2>&1 &
echo $! > "$dir/dbus.pid"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"

pipewire >"$dir/pipewire.log" 2>&1 &
echo $! > "$dir/pipewire.pid"
for _ in $(seq 50); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
wireplumber >"$dir/wireplumber.log" 2>&1 &
echo $! > "$dir/wireplumber.pid"

for name in speaker-left speaker-right; do
  pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=veltro-test-$name node.description=\"Test $name\" media.class=Audio/Sink audio.position=[FL FR] audio.rate=48000 object.linger=true monitor.channel-volumes=true }" >/dev/null
done
for _ in $(seq 50); do
  n=$(pw-cli ls Node 2>/dev/null | grep -c 'veltro-test-speaker' || true)
  [ "$n" -ge 2 ] && break; sleep 0.1
done

echo "export XDG_RUNTIME_DIR=$dir PIPEWIRE_RUNTIME_DIR=$dir DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus VELTRO_PW_SESSION=$dir"
