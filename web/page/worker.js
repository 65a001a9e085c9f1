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

let fourNeighbourClusters = false; // clusters join the 4 neighbours that share a side

function sendWorld(type, id, extra = {}, clusters = true) {
  const world = engine.world();
  const measures = engine.measures(clusters, fourNeighbourClusters);
  postMessage(
    { type, id, width: engine.width, height: engine.height, world, measures, ...extra },
    [world.buffer],
  );
}

let pendingChange = null; // {settings, name, value}: applied before the run's next frame
let clustersAt = -Infinity; // when the clusters were last measured during a run

async function runFrames(id, frames, framesPerSecond, trialsPerFrame, changes = []) {
  pauseRequested = false;
  pauseSeenAt = null;
  pendingChange = null;
  framesOfRun = 0;
  let frame = 0;
  let stopped = false;
  let busy = 0; // milliseconds spent in frames, for the trials' speed
  let next = performance.now();
  const refused = engine.run(frames, changes);
  if (refused) {
    postMessage({ type: "failed", id, error: refused });
    return;
  }
  let ended = false;
  while (!ended) {
    // A setting changed on the page during the run: from this frame on, as --at.
    if (pendingChange) {
      const { settings, name, value } = pendingChange;
      pendingChange = null;
      const error = engine.adopt(settings);
      postMessage({ type: "changed", id, afterFrame: frame, name, value, error });
    }
    const started = performance.now();
    const { moves, last, stop } = engine.frame();
    busy += performance.now() - started;
    frame += 1;
    framesOfRun = frame;
    stopped = stop;
    ended = last;
    // Every frame's world and measures are shown; the clusters, the costly measure, a few
    // times a second and at the end, marked with the frame they belong to.
    const clusters = performance.now() - clustersAt > 250;
    if (clusters) clustersAt = performance.now();
    sendWorld("frame", id, { frame, moves, clustersFrame: clusters ? frame : null }, clusters);
    await yieldToMessages();
    if (pauseRequested) break;
    if (framesPerSecond > 0) {
      next += 1000 / framesPerSecond;
      const wait = next - performance.now();
      if (wait > 0) await sleep(wait);
    }
  }
  const paused = pauseRequested && !ended;
  sendWorld("done", id, { frames: frame, paused, pauseSeenAt, stopped, trialNanoseconds: (busy * 1e6) / Math.max(1, frame * trialsPerFrame) });
}

onmessage = async ({ data }) => {
  if (data.type === "pause") {
    pauseRequested = true;
    pauseSeenAt ??= framesOfRun;
    return;
  }
  if (data.type === "change") {
    pendingChange = { settings: data.settings, name: data.name, value: data.value };
    return;
  }
  if (data.type === "clusters") {
    // From the next measures on; between runs, the world shown is measured again now.
    fourNeighbourClusters = data.neighbourhood === "von-neumann";
    await ready;
    if (!data.running && configured) sendWorld("measured", data.id);
    else postMessage({ type: "measured", id: data.id });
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
      postMessage({ type: "configured", id: data.id, error, width: engine.width, height: engine.height });
      break;
    }
    case "fill":
      if (!configured) engine.configure({});
      engine.fill(data.seed);
      seeded = false;
      sendWorld("filled", data.id);
      break;
    case "command": {
      try {
        postMessage({ type: "command", id: data.id, command: engine.command(data.settings, data.fillSeed, data.runSeed, data.frames, data.changes) });
      } catch (error) {
        postMessage({ type: "failed", id: data.id, error: error.message });
      }
      break;
    }
    case "adopt": {
      const error = engine.adopt(data.settings);
      postMessage({ type: "configured", id: data.id, error, width: engine.width, height: engine.height });
      break;
    }
    case "run":
      engine.seed(data.runSeed);
      seeded = true;
      await runFrames(data.id, data.frames, data.framesPerSecond, data.trialsPerFrame, data.changes);
      break;
    case "step":
      // One frame continuing the random sequence; the first after Fill starts it from the run seed.
      if (!seeded) engine.seed(data.runSeed);
      seeded = true;
      await runFrames(data.id, 1, 0, data.trialsPerFrame);
      break;
  }
};
