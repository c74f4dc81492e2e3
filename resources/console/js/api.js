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

// Polls one document with at most one request in flight, pausing while the page
// is hidden and backing off (up to 5 s) while the server does not answer.
export class Poller {
  constructor(path, intervalMs, onData, onFailure, clock = () => performance.now()) {
    this.path = path;
    this.intervalMs = intervalMs;
    this.onData = onData;
    this.onFailure = onFailure;
    this.clock = clock;
    this.timer = null;
    this.inFlight = false;
    this.failures = 0;
    this.running = false;
  }

  start() {
    this.running = true;
    this.schedule(0);
  }

  stop() {
    this.running = false;
    clearTimeout(this.timer);
    this.timer = null;
  }

  // Poll again soon (after a write that changes the document).
  now() {
    if (this.running && !this.inFlight) this.schedule(0);
  }

  schedule(delay) {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.tick(), delay);
  }

  async tick() {
    this.timer = null;
    if (!this.running || this.inFlight) return;
    if (document.hidden) return; // resumed by the visibility handler
    this.inFlight = true;
    const startedAt = this.clock();
    let delay = this.intervalMs;
    try {
      const data = await get(this.path);
      this.failures = 0;
      this.onData(data, startedAt);
    } catch (error) {
      this.failures += 1;
      if (error.status === 0) delay = Math.min(5000, this.intervalMs * 2 ** Math.min(this.failures, 6));
      this.onFailure(error, this.failures);
    } finally {
      this.inFlight = false;
    }
    if (this.running && !this.timer) {
      const elapsed = this.clock() - startedAt;
      this.schedule(Math.max(0, delay - elapsed));
    }
  }
}
