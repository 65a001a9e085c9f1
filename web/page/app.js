// The page: controls, the world on a canvas, a chart and the measures, with the model
// running in a worker. The settings and seeds live in the address (#fill-seed=..&...), so a
// link repeats a run; window.vellorin offers the same to tests and to the console.
import { SettingsForm } from "./form.js";
import { drawChart, drawWorld, showMeasures } from "./view.js";

const $ = (selector) => document.querySelector(selector);
const form = $("#settings");
// From the settings table, which the worker hands over at start.
let fields = null; // the SettingsForm, once the worker has handed over the settings table

const worker = new Worker(new URL("worker.js", import.meta.url), { type: "module" });
let nextId = 1;
const waiting = new Map(); // id -> {resolve, reject, onFrame}
let latest = { world: new Uint8Array(0), width: 0, height: 0, measures: {} };
let chart = []; // {frame, like, unhappy}
let frameNumber = 0;
let running = false;
let trialsPerFrame = 250000;
let lastRun = null; // the worker's account of the last run: frames, paused, pauseSeenAt...
// The run the address describes: the settings it started with and the changes made during
// it ("120:threshold=5", as --at); null once the form is changed while no run goes on.
let described = null;
let addressChanges = []; // changes an address asked for, for the next Run
let clustersFrame = null; // the frame the clusters shown belong to

function ask(message, onFrame) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject, onFrame });
    worker.postMessage({ ...message, id });
  });
}

worker.onmessage = ({ data }) => {
  const pending = waiting.get(data.id);
  if (data.type === "changed") {
    // A setting changed during the run, in force from the frame after `afterFrame`.
    if (data.error) showMessage(data.error);
    else if (described) {
      described.changes.push(`${data.afterFrame}:${data.name}=${data.value}`);
      updateAddress();
    }
    return;
  }
  if (data.world) {
    // The measures of the frame shown; the clusters' own, with the frame they belong to,
    // when this frame did not measure them.
    const clusterNames = Object.keys(latest.measures).filter((name) => !(name in data.measures));
    const kept = Object.fromEntries(clusterNames.map((name) => [name, latest.measures[name]]));
    if (data.type === "frame") frameNumber += 1;
    if (data.type !== "frame") clustersFrame = null;  // a world measured whole
    else if (data.clustersFrame) clustersFrame = frameNumber;
    latest = { world: data.world, width: data.width, height: data.height, measures: { ...kept, ...data.measures } };
    drawWorld(latest);
    showMeasures(latest.measures, frameNumber, clustersFrame);
  }
  if (data.type === "frame") {
    chart.push({ frame: frameNumber, like: data.measures.like_share, unhappy: data.measures.unhappy_share });
    drawChart(chart);
    setStatus(`Frame ${frameNumber}: ${data.moves} moves`);
    pending?.onFrame?.(data);
    return;
  }
  if (!pending) return;
  waiting.delete(data.id);
  if (data.type === "failed" || (data.type === "configured" && data.error)) pending.reject(new Error(data.error));
  else pending.resolve(data);
};
worker.onerror = (event) => showMessage(`The simulation could not start: ${event.message || "the worker failed"}`);

function setStatus(text) { $("#status").textContent = text; }
function showMessage(text) {
  const box = $("#message");
  box.textContent = text;
  box.hidden = !text;
}

// --- the address

// The address: the run on screen (its starting settings and the changes made during it),
// or, once the form is changed between runs, the run the form would start.
function updateAddress() {
  history.replaceState(null, "", `#${fields.address(described?.values, described ? described.changes : addressChanges)}`);
}

async function configure() {
  const reply = await ask({ type: "configure", settings: fields.settings() });
  trialsPerFrame = Number(form.elements["trials-per-frame"].value) || reply.width * reply.height;
  return reply;
}

// The vellorin-batch command that repeats the run the address describes.
async function command() {
  const values = described ? described.values : fields.values();
  const settings = {};
  for (const [key, name] of Object.entries(fields.names)) if (values[name] !== "") settings[key] = values[name];
  if (settings.groupThresholds !== undefined) delete settings.threshold;
  const changes = described ? described.changes : addressChanges;
  const reply = await ask({
    type: "command", settings, changes, fillSeed: form.elements["fill-seed"].value, runSeed: form.elements["run-seed"].value,
    frames: form.elements.frames.value,
  });
  return reply.command;
}

// --- actions

async function fill(seed) {
  if (running) throw new Error("Pause the run first");
  await configure();
  if (seed !== undefined) fields.set("fill-seed", seed);
  const used = fields.seed("fill-seed");
  await ask({ type: "fill", seed: used });
  described = null;  // a new world: the address describes what the form would run
  chart = [];
  frameNumber = 0;
  drawChart(chart);
  updateAddress();
  setStatus(`Filled with seed ${used}`);
}

async function run(frames, runSeed, givenChanges) {
  if (running) throw new Error("A run is going on");
  if (frames !== undefined) fields.set("frames", frames);
  if (runSeed !== undefined) fields.set("run-seed", runSeed);
  const count = fields.runField("frames");
  const speed = fields.runField("speed");
  const seed = fields.seed("run-seed");
  // The world on screen runs with the settings the form shows: a changed demand, rule or
  // switch applies to it; a changed size or group asks for Fill first.
  await ask({ type: "adopt", settings: fields.settings() });
  const changes = givenChanges ?? (described ? [] : addressChanges);
  described = { values: fields.values(), changes: [...changes] };
  addressChanges = [];
  updateAddress();
  chart = [];
  frameNumber = 0;
  running = true;
  $("#run").textContent = "Pause";
  try {
    const done = await ask({ type: "run", frames: count, runSeed: seed, framesPerSecond: speed, trialsPerFrame, changes });
    lastRun = done;
    setStatus(done.paused ? `Paused after ${done.frames} frames` : done.stopped ? `Stopped by the stop rule after ${done.frames} frames` : `Done: ${done.frames} frames`);
    return done;
  } finally {
    running = false;
    $("#run").textContent = "Run";
  }
}

async function step() {
  if (running) throw new Error("Pause the run first");
  const seed = fields.seed("run-seed");
  return ask({ type: "step", runSeed: seed, trialsPerFrame });
}

function pause() { worker.postMessage({ type: "pause" }); }

// Clusters join these neighbours ("moore" or "von-neumann") from the next measures on.
async function measureClustersBy(neighbourhood) {
  if (form.elements["cluster-neighbourhood"].value !== neighbourhood) fields.set("cluster-neighbourhood", neighbourhood);
  await ask({ type: "clusters", neighbourhood, running });
}

// Errors from a button go to the message line; the page goes on.
const guarded = (action) => async () => {
  try {
    showMessage("");
    await action();
  } catch (error) {
    showMessage(error.message);
  }
};

$("#fill").onclick = guarded(() => fill());
$("#run").onclick = guarded(async () => {
  if (running) pause();
  else await run();
});
$("#step").onclick = guarded(step);
$("#copy-link").onclick = guarded(async () => {
  updateAddress();
  await navigator.clipboard.writeText(location.href);
  setStatus("Link copied");
});
$("#copy-command").onclick = guarded(async () => {
  await navigator.clipboard.writeText(await command());
  setStatus("Command copied");
});
// A setting changed during a run is a change from the next frame on; one that shapes the
// world waits for Fill. Between runs, the form describes the next run.
form.addEventListener("change", (event) => {
  const name = event.target.name;
  if (name === "cluster-neighbourhood") {
    guarded(() => measureClustersBy(event.target.value))();
    updateAddress();
    return;
  }
  if (running && fields.fields.includes(name)) {
    const row = fields.row(name);
    if (!row.changesDuringRun) {
      showMessage(`${row.label} shapes the world: it takes effect when you press Fill`);
      return;
    }
    const value = fields.text(name);
    worker.postMessage({ type: "change", settings: fields.settings(), name, value });
    return;
  }
  if (!running && fields.fields.includes(name)) described = null;
  updateAddress();
});
form.addEventListener("submit", (event) => event.preventDefault());

// --- the console's and the tests' API

window.vellorin = {
  // Settings by the runner's option names in camelCase: {width: 200, threshold: "30%", moveRule: "unhappy"}.
  // A refused setting leaves every setting as it was.
  async settings(values = {}) {
    for (const key of Object.keys(values)) if (!fields.names[key]) throw new Error(`there is no setting called ${key}`);
    const before = Object.entries(fields.values());
    try {
      for (const [key, value] of Object.entries(values)) {
        const name = fields.names[key];
        fields.set(name, Array.isArray(value) ? value.join(",") : value);
      }
      await configure();
    } catch (error) {
      for (const [name, value] of before) fields.set(name, value);
      await configure();
      throw error;
    }
    latest = { world: new Uint8Array(0), width: 0, height: 0, measures: {} };
    updateAddress();
  },
  fill: (seed) => fill(seed),
  // `changes`: settings that change during the run, as --at takes them ("300:threshold=5").
  run: (frames, runSeed, changes) => run(frames, runSeed, changes),
  step: () => step(),
  pause,
  // The world shown: height rows of width bytes, 0 empty and 1..groups (as Python's world).
  world: () => latest.world.slice(),
  size: () => ({ width: latest.width, height: latest.height }),
  measures: () => ({ ...latest.measures }),
  // Clusters join "moore" (8) or "von-neumann" (4) neighbours; the world shown is measured again.
  clustersJoin: (neighbourhood) => measureClustersBy(neighbourhood),
  command,
  frame: () => frameNumber,
  lastRun: () => lastRun,
};

// --- start: the address's settings and seeds, then a world filled from them

(async () => {
  fields = new SettingsForm(form, (await ask({ type: "table" })).table);
  const { problems, changes } = fields.readAddress(location.hash);
  addressChanges = changes;
  try {
    await configure();
  } catch (error) {
    problems.push(error.message);
    form.reset();
    await configure();
  }
  if (problems.length) showMessage(`The address could not be used whole: ${problems.join("; ")}. The defaults stand in.`);
  await measureClustersBy(form.elements["cluster-neighbourhood"].value);
  try {
    await fill();
  } catch (error) {
    showMessage(error.message);
  }
  setStatus("Ready: press Run");
  window.vellorin.ready = true;
  document.body.dataset.ready = "true";
})();
