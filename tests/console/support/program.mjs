// Runs the program itself headless on its simulated devices, with temporary
// XDG folders and the control API on a free port: started here, its port read
// from its first line, ended by its process id with SIGTERM. Both wait on the
// program (its first line, its exit), not on a clock: the test command's limit
// ends a run that never gets there.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const FIRST_LINE = /^Control API: http:\/\/127\.0\.0\.1:(\d+)\/ \(console: http:\/\/127\.0\.0\.1:(\d+)\/console\/\)$/;

// The simulated machine's three speakers.
export const SPEAKERS = ["sim:left-speaker", "sim:right-speaker", "sim:subwoofer"];

function bus(name, deviceUID, channelRouting) {
  return {
    id: randomUUID().toUpperCase(), name, deviceUID, deviceChannelOffset: 0, isEnabled: true, volumeDb: 0,
    isMuted: false, isSoloed: false, limiterEnabled: true, limiterThresholdDb: -1, channelRouting,
    polarityInverted: false,
  };
}

// Temporary XDG folders. `profile`: a last-used profile of one bus per speaker
// and "autoStartOnLaunch" on; without it the folders are empty (a first launch).
export function makeFolders({ profile = null } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), "veltro-console-"));
  const folders = {
    root,
    home: path.join(root, "home"),
    config: path.join(root, "config"),
    data: path.join(root, "data"),
    cache: path.join(root, "cache"),
    runtime: path.join(root, "runtime"),
  };
  for (const key of ["home", "config", "data", "cache", "runtime"]) mkdirSync(folders[key], { recursive: true, mode: 0o700 });
  folders.profiles = path.join(folders.data, "Veltro DSP", "Profiles");
  if (profile) {
    mkdirSync(folders.profiles, { recursive: true });
    const document = {
      id: randomUUID().toUpperCase(), name: profile, machine: "console-test", createdAt: 0, masterVolumeDb: 0,
      outputBuses: [
        bus("Left", SPEAKERS[0], "left_only"),
        bus("Right", SPEAKERS[1], "right_only"),
        bus("Sub", SPEAKERS[2], "mono_sum"),
      ],
    };
    writeFileSync(path.join(folders.profiles, `${profile}.json`), JSON.stringify(document, null, 2));
    mkdirSync(path.join(folders.config, "veltro-dsp"), { recursive: true });
    writeFileSync(path.join(folders.config, "veltro-dsp", "settings.json"),
      JSON.stringify({ lastUsedProfile: profile, autoStartOnLaunch: true }));
  }
  folders.profileFiles = () => {
    try {
      return readdirSync(folders.profiles).filter((f) => f.endsWith(".json")).sort();
    } catch {
      return [];
    }
  };
  folders.profileBytes = (name) => readFileSync(path.join(folders.profiles, `${name}.json`));
  folders.remove = () => rmSync(root, { recursive: true, force: true });
  return folders;
}

// Starts `program` on the simulated devices with `folders`, port 0 and no display.
// Resolves once its first line named the console's address.
export function startProgram(program, folders) {
  const env = { ...process.env };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VELTRO_OPERATOR_PREVIEW_DIR", "PIPEWIRE_REMOTE"]) delete env[name];
  Object.assign(env, {
    VELTRO_AUDIO_BACKEND: "simulated",
    VELTRO_API_PORT: "0",
    HOME: folders.home,
    XDG_CONFIG_HOME: folders.config,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: folders.runtime,
  });
  const child = spawn(program, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  const run = { child, output: "", errors: "" };
  run.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  child.stderr.on("data", (chunk) => (run.errors += chunk));
  return new Promise((resolve, reject) => {
    let firstLine = null;
    const fail = (why) => {
      child.kill("SIGKILL");
      reject(new Error(`${why}\nstdout:\n${run.output}\nstderr:\n${run.errors}`));
    };
    child.on("error", (error) => fail(String(error)));
    child.on("exit", (code, signal) => {
      if (firstLine === null) fail(`the program ended before naming its console (${code ?? signal})`);
    });
    // The status lines keep coming: the pipe is read to the end.
    child.stdout.on("data", (chunk) => {
      run.output += chunk;
      if (firstLine !== null) return;
      const end = run.output.indexOf("\n");
      if (end < 0) return;
      firstLine = run.output.slice(0, end);
      const match = FIRST_LINE.exec(firstLine);
      if (!match || match[1] !== match[2] || Number(match[1]) === 0) {
        fail(`unexpected first line: ${JSON.stringify(firstLine)}`);
        return;
      }
      run.port = Number(match[1]);
      run.base = `http://127.0.0.1:${run.port}`;
      resolve(run);
    });
  });
}

// Ends the program with SIGTERM and asserts that it exits with status 0.
export async function stopProgram(run) {
  if (run.child.exitCode !== null || run.child.signalCode !== null) return run.exited;
  run.child.kill("SIGTERM");
  const ended = await run.exited;
  assert.deepEqual(ended, { code: 0, signal: null }, `exit after SIGTERM\nstderr:\n${run.errors}`);
  return ended;
}
