// Runs the model off the page's thread, so the page answers at once while a run goes on.
// Messages between frames (Pause above all) are handled after the frame in progress.
import { loadEngine } from "./engine.js";

let engine = null;
const ready = fetch(new URL("vellorin.wasm", import.meta.url))
  .then((response) => {
    if (!response.ok) throw new Error(`vellorin.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  })
  .then((bytes) => loadEngine(bytes))
  .then((loaded) => (engine = loaded));

let pauseRequested = false;
let framesOfRun = 0; // of the run going on
let pauseSeenAt = null; // the frames it had run when Pause arrived
let seeded = false;
let configured = false;

// A turn of the event loop without the clamping that setTimeout gets in a loop.
const yieldToMessages = () =>
  new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function sendWorld(type, id, extra = {}, clusters = true) {
  const world = engine.world();
  postMessage(
    { type, id, width: engine.width, height: engine.height, world, measures: engine.measures(clusters), ...extra },
    [world.buffer],
  );
}

async function runFrames(id, frames, framesPerSecond, trialsPerFrame) {
  pauseRequested = false;
  pauseSeenAt = null;
  framesOfRun = 0;
  let frame = 0;
  let stopped = false;
  let busy = 0; // milliseconds spent in frames, for the trials' speed
  let next = performance.now();
  engine.run(frames);
  let ended = false;
  while (!ended) {
    const started = performance.now();
    const { moves, last, stop } = engine.frame();
    busy += performance.now() - started;
    frame += 1;
    framesOfRun = frame;
    stopped = stop;
    ended = last;
    // Every frame's world is shown; the clusters, the costly measure, at the run's end.
    sendWorld("frame", id, { frame, moves }, false);
    await yieldToMessages();
    if (pauseRequested) break;
    if (framesPerSecond > 0) {
      next += 1000 / framesPerSecond;
      const wait = next - performance.now();
      if (wait > 0) await sleep(wait);
    }
  }
  const paused = pauseRequested && frame < frames && !stopped;
  sendWorld("done", id, { frames: frame, paused, pauseSeenAt, stopped, trialNanoseconds: (busy * 1e6) / Math.max(1, frame * trialsPerFrame) });
}

onmessage = async ({ data }) => {
  if (data.type === "pause") {
    pauseRequested = true;
    pauseSeenAt ??= framesOfRun;
    return;
  }
  try {
    await ready;
  } catch (error) {
    postMessage({ type: "failed", id: data.id, error: String(error.message || error) });
    return;
  }
  switch (data.type) {
    case "table":
      postMessage({ type: "table", id: data.id, table: engine.table });
      break;
    case "configure": {
      const error = engine.configure(data.settings);
      if (error === "") {
        configured = true;
        seeded = false;
      }
      postMessage({ type: "configured", id: data.id, error, width: engine.width, height: engine.height, arguments: engine.arguments() });
      break;
    }
    case "fill":
      if (!configured) engine.configure({});
      engine.fill(data.seed);
      seeded = false;
      sendWorld("filled", data.id);
      break;
    case "run":
      engine.seed(data.runSeed);
      seeded = true;
      await runFrames(data.id, data.frames, data.framesPerSecond, data.trialsPerFrame);
      break;
    case "step":
      // One frame continuing the random sequence; the first after Fill starts it from the run seed.
      if (!seeded) engine.seed(data.runSeed);
      seeded = true;
      await runFrames(data.id, 1, 0, data.trialsPerFrame);
      break;
  }
};
