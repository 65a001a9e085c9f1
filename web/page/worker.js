// SPDX-License-Identifier: Apache-2.0
// Runs the model off the page's thread, so the page answers at once while a run goes on.
// Messages between frames (Pause above all) are handled after the frame in progress, and a
// frame is sent only once the page has drawn the one before: the page never trails by
// more than a frame, and Pause takes effect within one.
import { loadEngine } from "./engine.js";

let engine = null;
const ready = fetch(new URL("vellorin.wasm", import.meta.url))
  .then((response) => {
    if (!response.ok) throw new Error(`vellorin.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  })
  .then((bytes) => loadEngine(bytes))
  .then((loaded) => (engine = loaded));

let configured = false;
let fourNeighbourClusters = false; // clusters join the 4 neighbours that share a side
const view = { room: 600, markUnhappy: false }; // the picture's size on the page, in device pixels

// The run on the world: its frames so far (counted from its start, Steps included) and
// whether it is open to go on with (begun and not yet at its end).
let frameCount = 0;
let open = false;
let pauseRequested = false;
let pauseSeenAt = null;
let clustersAt = -Infinity;   // when the clusters were last measured during a run

// The page's word that it drew a frame; waiting for it is how the page holds the pace.
let drawnFrame = 0;
let wakeOnDrawn = null;
const drawnOrPaused = (frame) =>
  new Promise((resolve) => {
    wakeOnDrawn = () => {
      if (drawnFrame >= frame || pauseRequested) {
        wakeOnDrawn = null;
        resolve();
      }
    };
    wakeOnDrawn();
  });

// A wait between frames at the speed asked for, cut short by Pause or a new speed.
let wakeSleeper = null;
const sleep = (ms) =>
  new Promise((resolve) => {
    const timer = setTimeout(() => wakeSleeper?.(), ms);
    wakeSleeper = () => {
      clearTimeout(timer);
      wakeSleeper = null;
      resolve();
    };
  });
// Frames a second (0: as fast as it goes); the page may change it during a run.
let pace = 0;
let paceChanged = false;

// The world's picture and measures, with whatever else the message carries.
function sendWorld(type, id, extra = {}, clusters = true) {
  const picture = engine.picture(view.room, view.markUnhappy);
  const measures = engine.measures(clusters, fourNeighbourClusters);
  postMessage({ type, id, width: engine.width, height: engine.height, picture, measures, ...extra }, [picture.codes.buffer]);
}

// Frames of the open run until it ends, Pause arrives or `limit` frames are done.
async function runFrames(id, limit, framesPerSecond, trialsPerFrame) {
  pace = framesPerSecond;
  pauseRequested = false;
  pauseSeenAt = null;
  let done = 0;
  let stopped = false;
  let busy = 0; // milliseconds spent in frames, for the trials' speed
  let next = performance.now();
  let ended = false;
  while (!ended && done < limit && !pauseRequested) {
    // The plan's changes in force from this frame: the page's controls follow them.
    const replayed = engine.changesFrom(frameCount + 1);
    const started = performance.now();
    const { moves, last, stop } = engine.frame();
    busy += performance.now() - started;
    frameCount += 1;
    done += 1;
    stopped = stop;
    ended = last;
    // The clusters, the costly measure, a few times a second and at the end, marked with
    // the frame they belong to.
    const clusters = ended || performance.now() - clustersAt > 250;
    if (clusters) clustersAt = performance.now();
    sendWorld("frame", id, { frame: frameCount, moves, replayed, clustersFrame: clusters ? frameCount : null }, clusters);
    await drawnOrPaused(frameCount);
    if (paceChanged) {
      paceChanged = false;
      next = performance.now();
    }
    if (pace > 0 && !pauseRequested) {
      next += 1000 / pace;
      const wait = next - performance.now();
      if (wait > 0) await sleep(wait);
    }
  }
  open = !ended;
  const paused = pauseRequested && !ended;
  sendWorld("done", id, {
    frames: frameCount, paused, pauseSeenAt, stopped, open, endedBy: engine.endedBy(),
    trialNanoseconds: (busy * 1e6) / Math.max(1, done * trialsPerFrame),
  });
}

// No run on the world any more (a new model or a new world).
function forgetRun() {
  open = false;
  frameCount = drawnFrame = 0;
}

// A run begins, all of it at once so that nothing the page sends after it (Pause, a change)
// can come between: the settings the form shows, the run seed and the plan; the session
// starts it from the world as filled when a run has been made on the world.
function begin({ settings, runSeed, frames, changes }) {
  const refused = engine.begin(settings, runSeed, frames, changes);
  if (refused) throw new Error(refused);
  forgetRun();
  open = true;
}

async function handle(data) {
  switch (data.type) {
    case "table":
      postMessage({ type: "table", id: data.id, table: engine.table, runOptions: engine.runOptions, readout: engine.readout, groupColours: engine.groupColours });
      break;
    case "configure": {
      const error = engine.configure(data.settings);
      if (error === "") {
        configured = true;
        forgetRun();
      }
      postMessage({ type: "configured", id: data.id, error, width: engine.width, height: engine.height });
      break;
    }
    case "fill":
      if (!configured) engine.configure({});
      configured = true;
      engine.fill(data.seed);
      forgetRun();
      sendWorld("filled", data.id);
      break;
    case "command":
      // The run on the world's own (the session's), or one the form describes.
      postMessage({ type: "command", id: data.id,
        command: data.ofRun ? engine.runCommand() : engine.command(data.settings, data.fillSeed, data.runSeed, data.frames, data.changes) });
      break;
    case "chart-svg":
      postMessage({ type: "chart-svg", id: data.id, svg: engine.chartSvg() });
      break;
    case "measures-table":
      postMessage({ type: "measures-table", id: data.id, table: engine.measuresTable(fourNeighbourClusters) });
      break;
    case "run":
      begin(data);
      await runFrames(data.id, Infinity, data.framesPerSecond, data.trialsPerFrame);
      break;
    case "resume":
      if (!open) throw new Error("There is no paused run to go on with: press Run");
      await runFrames(data.id, Infinity, data.framesPerSecond, data.trialsPerFrame);
      break;
    case "step":
      // One frame of the run going on; the first Step begins the run, as Run would.
      if (!open) begin(data);
      await runFrames(data.id, 1, 0, data.trialsPerFrame);
      break;
    case "cell":
      postMessage({ type: "cell", id: data.id, cell: configured ? engine.cell(data.x, data.y) : null });
      break;
    case "experiment-run":
      postMessage({ type: "experiment-run", id: data.id, row: engine.experimentRun(data.settings, data.run, data.seed, data.frames) });
      break;
    case "summary-header":
      postMessage({ type: "summary-header", id: data.id, header: engine.summaryHeader() });
      break;
    case "rule":
      postMessage({ type: "rule", id: data.id, words: engine.ruleWords(data.settings) });
      break;
    case "world": {
      const world = engine.world();
      postMessage({ type: "world", id: data.id, world, width: engine.width, height: engine.height }, [world.buffer]);
      break;
    }
    case "view":
      // A new size or marking on the page: the world shown is drawn again.
      Object.assign(view, data.view);
      if (configured) sendWorld("picture", data.id, {}, false);
      else postMessage({ type: "picture", id: data.id });
      break;
  }
}

onmessage = async ({ data }) => {
  if (data.type === "pause") {
    pauseRequested = true;
    pauseSeenAt ??= frameCount;
    wakeOnDrawn?.();
    wakeSleeper?.();
    return;
  }
  if (data.type === "speed") {
    pace = data.framesPerSecond;
    paceChanged = true;
    wakeSleeper?.();
    return;
  }
  if (data.type === "drawn") {
    drawnFrame = data.frame;
    wakeOnDrawn?.();
    return;
  }
  if (data.type === "change") {
    // Between frames (a frame never yields to messages): part of the run's plan from its
    // next frame on, or refused with the reason (no run open, a setting that shapes the world).
    const error = engine.change(data.name, data.value);
    postMessage({ type: "changed", afterFrame: frameCount, name: data.name, value: data.value, error, changes: error ? [] : engine.runChanges() });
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
  // Any failure, the module's own included (memory it cannot have, say), reaches the page
  // as the answer to what it asked.
  try {
    await ready;
    await handle(data);
  } catch (error) {
    postMessage({ type: "failed", id: data.id, error: String(error?.message || error) });
  }
};
