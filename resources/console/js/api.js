// Requests to the control API: same-origin relative paths only.

export class ApiError extends Error {
  constructor(message, status, data = null) {
    super(message);
    this.status = status;
    this.data = data;
  }
}

// Sends one request; resolves with the reply's JSON, rejects with an ApiError
// carrying the server's "error" text and its whole reply (or a transport failure with status 0).
export async function request(method, path, body) {
  const init = { method, cache: "no-store", credentials: "same-origin", headers: {} };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError("Not connected", 0);
  }
  let data = null;
  try {
    data = await response.json();
  } catch {
    data = null;
  }
  if (!response.ok) {
    const text = data && typeof data.error === "string" ? data.error : `Request failed (${response.status})`;
    throw new ApiError(text, response.status, data);
  }
  return data;
}

export const get = (path) => request("GET", path);
export const post = (path, body = {}) => request("POST", path, body);
export const del = (path) => request("DELETE", path);

// The page's clock, timers and visibility; the unit tests give their own.
export const PAGE = {
  now: () => performance.now(),
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (timer) => clearTimeout(timer),
  hidden: () => document.hidden,
};

// Polls one document with at most one request in flight, asking nothing while the page is hidden
// and backing off (up to 5 s) while the server does not answer. An interval of null asks no more
// until `now()` or a new interval.
export class Poller {
  constructor(path, intervalMs, onData, onFailure, env = PAGE) {
    this.path = path;
    this.intervalMs = intervalMs;
    this.onData = onData;
    this.onFailure = onFailure;
    this.env = env;
    this.timer = null;
    this.inFlight = false;
    this.again = false;
    this.failures = 0;
    this.running = false;
  }

  start() {
    this.running = true;
    this.schedule(0);
  }

  stop() {
    this.running = false;
    this.env.clearTimer(this.timer);
    this.timer = null;
  }

  // Poll again soon (after a write that changes the document); a poll in flight is followed by another.
  now() {
    if (!this.running) return;
    if (this.inFlight) this.again = true;
    else this.schedule(0);
  }

  // The next poll follows the new interval; one already scheduled keeps its time.
  setInterval(intervalMs) {
    this.intervalMs = intervalMs;
  }

  schedule(delay) {
    this.env.clearTimer(this.timer);
    this.timer = this.env.setTimer(() => this.tick(), delay);
  }

  async tick() {
    this.timer = null;
    if (!this.running || this.inFlight) return;
    if (this.env.hidden()) return; // resumed by the visibility handler
    this.inFlight = true;
    this.again = false;
    const startedAt = this.env.now();
    let unreached = false;
    try {
      const data = await get(this.path);
      this.failures = 0;
      this.onData(data, startedAt);
    } catch (error) {
      this.failures += 1;
      unreached = error.status === 0;
      this.onFailure(error, this.failures);
    } finally {
      this.inFlight = false;
    }
    if (!this.running || this.timer) return;
    if (this.again) return this.schedule(0);
    // The interval as the reading left it.
    let delay = this.intervalMs;
    if (delay === null) return;
    if (unreached) delay = Math.min(5000, delay * 2 ** Math.min(this.failures, 6));
    this.schedule(Math.max(0, delay - (this.env.now() - startedAt)));
  }
}

// How often each document is asked for (ms): live while processing runs or anything shown moves,
// resting while processing is stopped. null: asked once more on coming to rest, then only when
// live again, when the page shows again or when the program answers again after a loss.
export const CADENCE = {
  live: { status: 100, spectrum: 100, measurement: 500, profiles: 1000, health: 5000 },
  resting: { status: 800, spectrum: null, measurement: null, profiles: 10000, health: 60000 },
};

// Whether a status lets the page rest: processing stopped, the buses read and not being rebuilt,
// none of them rendering. The spectrum and the timing stay as last read, and the meters fall on
// the page's own clock.
export function restsOn(status) {
  return (
    status.processing === false &&
    status.rebuilding !== true &&
    Array.isArray(status.buses) &&
    !status.buses.some((bus) => bus.rendering === true)
  );
}

// What the message line says until its cause goes, by cause: whether a status shows it gone.
// Without a cause a message stays until the next write that succeeds.
export const MESSAGE_CAUSES = {
  notConnected: () => true, // any status: the program answers again
  startRefused: (status) => status.processing === true,
};

// The page's link to the program: its documents' pollers at the cadence the last status asks for,
// the connection they keep, the writes and the one message line. `view` draws what it is given:
// status(doc, requestedAt), spectrum(doc), measurement(doc), health(doc), profiles(doc, requestedAt),
// connection(connected, failures) and message(text).
export class ProgramLink {
  constructor(view, env = PAGE) {
    this.view = view;
    this.env = env;
    this.pace = "live";
    this.lost = false;
    this.writesInFlight = 0;
    this.lastReplyAt = -Infinity;
    this.messageCause = null;
    const ignore = () => {};
    const on = (name) => (doc, requestedAt) => this.view[name](doc, requestedAt);
    const poller = (name, onData, onFailure = ignore) =>
      new Poller(`/${name}`, CADENCE.live[name], onData, onFailure, env);
    this.pollers = {
      status: poller("status", (doc, at) => this.onStatus(doc, at), (error, n) => this.onStatusFailure(n)),
      spectrum: poller("spectrum", on("spectrum")),
      measurement: poller("measurement", on("measurement")),
      health: poller("health", on("health")),
      profiles: poller("profiles", on("profiles")),
    };
  }

  start() {
    for (const p of Object.values(this.pollers)) p.start();
  }

  // The page shows again: every document at once.
  visible() {
    for (const p of Object.values(this.pollers)) p.now();
  }

  get resting() {
    return this.pace === "resting";
  }

  onStatus(doc, requestedAt) {
    this.view.connection(true, 0);
    if (this.messageCause && MESSAGE_CAUSES[this.messageCause](doc)) this.say("");
    this.view.status(doc, requestedAt);
    const pace = restsOn(doc) ? "resting" : "live";
    const others = Object.values(this.pollers).filter((p) => p !== this.pollers.status);
    if (pace !== this.pace) {
      this.pace = pace;
      for (const [name, p] of Object.entries(this.pollers)) p.setInterval(CADENCE[pace][name]);
      // Live again: what rested is asked at once. Coming to rest: what rests is asked once more.
      for (const p of others) if (pace === "live" || p.intervalMs === null) p.now();
    }
    // Answering again, perhaps as another run of the program: everything read afresh.
    if (this.lost) for (const p of others) p.now();
    this.lost = false;
  }

  onStatusFailure(failures) {
    this.lost = true;
    this.view.connection(false, failures);
  }

  say(text, cause = null) {
    this.messageCause = text === "" ? null : cause;
    this.view.message(text);
  }

  // A failed request's text; one that did not reach the program goes once it answers again.
  failed(error) {
    this.say(error.message, error.status === 0 ? "notConnected" : null);
  }

  // Runs one write; says the API's error text, or clears the message on success. Resolves with
  // the reply, or null when the write failed. While writes are out, and until a status requested
  // after the last reply, the controls keep what the user set (the meters still move).
  async act(send) {
    this.writesInFlight += 1;
    try {
      const reply = await send();
      this.say("");
      return reply ?? {};
    } catch (error) {
      this.failed(error);
      return null;
    } finally {
      this.writesInFlight -= 1;
      this.lastReplyAt = this.env.now();
      this.pollers.status.now();
    }
  }

  settled(requestedAt) {
    return this.writesInFlight === 0 && requestedAt > this.lastReplyAt;
  }
}
