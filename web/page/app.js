// The page: controls, the world on a canvas, a chart and the measures, with the model
// running in a worker. The settings and seeds live in the address (#fill-seed=..&...), so a
// link repeats a run; window.vellorin offers the same to tests and to the console.
import { SettingsForm } from "./form.js";
import { chartSvg, drawChart, drawWorld, measuresCsv, paintPicture, showKey, showMeasures, worldRoom } from "./view.js";

const $ = (selector) => document.querySelector(selector);
const form = $("#settings");
let fields = null; // the SettingsForm, once the worker has handed over the settings table

const worker = new Worker(new URL("worker.js", import.meta.url), { type: "module" });
let nextId = 1;
const waiting = new Map(); // id -> {resolve, reject, onFrame}
// The world shown: its picture (as the worker drew it for the room here), size and measures.
let latest = { picture: null, width: 0, height: 0, measures: {} };
let rows = []; // the run's frames: {frame, moves, like, unhappy, measures}, frame 0 its start
let frameNumber = 0;
let running = false; // a run or a step going on
let paused = false;  // a run paused before its end, which Run goes on with
let ready = false;
let trialsPerFrame = 250000;
let lastRun = null; // the worker's account of the last run: frames, paused, pauseSeenAt...
let runEnded = Promise.resolve();
// The run the address describes: the settings it started with and the changes made during
// it ("120:threshold=5", as --at); null once the form is changed while no run goes on.
let described = null;
let addressChanges = []; // changes an address asked for, for the next Run
let clustersFrame = null; // the frame the clusters shown belong to
let room = 0; // the world's room on the page, in device pixels, as the worker knows it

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
  if (data.picture) {
    let measures = latest.measures;
    if (data.measures) {
      // The measures of the frame shown; the clusters' own, with the frame they belong to,
      // when this frame did not measure them.
      const clusterNames = Object.keys(latest.measures).filter((name) => !(name in data.measures));
      const kept = Object.fromEntries(clusterNames.map((name) => [name, latest.measures[name]]));
      if (data.type === "frame") frameNumber = data.frame;
      if (data.type !== "frame") clustersFrame = null; // a world measured whole
      else if (data.clustersFrame) clustersFrame = frameNumber;
      measures = { ...kept, ...data.measures };
    }
    latest = { picture: data.picture, width: data.width, height: data.height, measures };
    show();
  }
  if (data.type === "frame") {
    try {
      rows.push({ frame: data.frame, moves: data.moves, like: data.measures.like_share, unhappy: data.measures.unhappy_share, measures: data.measures });
      drawChart(rows);
      setStatus(`Frame ${frameNumber}: ${data.moves} moves`);
      pending?.onFrame?.(data);
    } finally {
      // Drawn: the worker may go on with the next frame.
      worker.postMessage({ type: "drawn", frame: data.frame });
    }
    return;
  }
  if (!pending) return;
  waiting.delete(data.id);
  if (data.type === "failed" || (data.type === "configured" && data.error)) pending.reject(new Error(data.error));
  else pending.resolve(data);
};
worker.onerror = (event) => showMessage(`The simulation failed: ${event.message || "the worker stopped"}`);

function setStatus(text) { $("#status").textContent = text; }
function showMessage(text) {
  const box = $("#message");
  box.textContent = text;
  box.hidden = !text;
}

const palette = () => form.elements.colours.value;
const markUnhappy = () => form.elements["mark-unhappy"].checked;
const groupsShown = () => [1, 2, 3, 4, 5, 6].filter((g) => Number.isFinite(latest.measures[`agents_group${g}`])).length;

function show() {
  drawWorld(latest.picture, palette());
  showKey(groupsShown(), palette(), markUnhappy());
  showMeasures(latest.measures, frameNumber, clustersFrame);
}

// Controls that cannot act now are off.
function updateButtons() {
  const world = ready && latest.width > 0;
  $("#fill").disabled = !ready || running;
  $("#run").disabled = !ready;
  $("#run").textContent = running ? "Pause" : "Run";
  $("#run").title = running ? "Pause after the frame in progress" : paused ? `Go on from frame ${frameNumber}` : "Run the frames from the run seed";
  $("#step").disabled = !world || running;
  $("#start-over").disabled = !world || running || frameNumber === 0;
  for (const id of ["#save-picture", "#save-measures", "#save-chart"]) $(id).disabled = !world;
}

// --- the address

// The address: the run on screen (its starting settings and the changes made during it),
// or, once the form is changed between runs, the run the form would start.
function updateAddress() {
  history.replaceState(null, "", `#${fields.address(described?.values, described ? described.changes : addressChanges)}`);
}

async function configure() {
  const reply = await ask({ type: "configure", settings: fields.settings() });
  paused = false;
  trialsPerFrame = Number(form.elements["trials-per-frame"].value) || reply.width * reply.height;
  return reply;
}

// The settings, seeds and changes of an address, into the form and the model. Each value it
// cannot take is named, and keeps the default; the rest stand.
async function useAddress(hash) {
  form.reset();
  fields.syncSliders();
  const defaults = fields.values();
  const { problems, changes, given } = fields.readAddress(hash);
  addressChanges = changes;
  try {
    await configure();
  } catch {
    // Which of the settings given the model refuses: each in turn on top of those taken.
    const values = Object.fromEntries(given.map((name) => [name, fields.text(name)]));
    for (const name of given) fields.set(name, defaults[name]);
    for (const name of given) {
      fields.set(name, values[name]);
      try {
        await configure();
      } catch (error) {
        problems.push(`${name}=${values[name]}: ${error.message}`);
        fields.set(name, defaults[name]);
      }
    }
    await configure();
  }
  showMessage(problems.length ? `The address could not be used whole: ${problems.join("; ")}. Those keep their defaults; the rest of the address stands.` : "");
  await measureClustersBy(form.elements["cluster-neighbourhood"].value);
  await updateView(); // the address may mark unhappy agents
  await fill();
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
  described = null; // a new world: the address describes what the form would run
  paused = false;
  frameNumber = 0;
  rows = [{ frame: 0, moves: "", like: latest.measures.like_share, unhappy: latest.measures.unhappy_share, measures: latest.measures }];
  drawChart(rows);
  updateAddress();
  updateButtons();
  setStatus(`Filled with seed ${used}: press Run`);
}

// A run, or a paused run going on: the buttons follow it, and its end is told.
async function play(message) {
  running = true;
  let finish;
  runEnded = new Promise((resolve) => (finish = resolve));
  updateButtons();
  try {
    const done = await ask(message);
    lastRun = done;
    paused = done.paused && done.open;
    if (message.type === "step") setStatus(`Frame ${done.frames}: one step`);
    else if (paused) setStatus(`Paused after ${done.frames} frames: Run goes on, Start over goes back to frame 0`);
    else if (done.stopped) setStatus(`Stopped by the stop rule after ${done.frames} frames`);
    else setStatus(`Done: ${done.frames} frames`);
    return done;
  } finally {
    running = false;
    updateButtons();
    finish();
  }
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
  frameNumber = 0;
  rows = [{ frame: 0, moves: "", like: latest.measures.like_share, unhappy: latest.measures.unhappy_share, measures: latest.measures }];
  drawChart(rows);
  return play({ type: "run", frames: count, runSeed: seed, framesPerSecond: speed, trialsPerFrame, changes });
}

// Run after Pause: the same run goes on, its frames and chart with it.
async function goOn() {
  if (running) throw new Error("A run is going on");
  if (!paused) throw new Error("There is no paused run to go on with: press Run");
  return play({ type: "resume", framesPerSecond: fields.runField("speed"), trialsPerFrame });
}

async function step() {
  if (running) throw new Error("Pause the run first");
  const seed = fields.seed("run-seed");
  return play({ type: "step", runSeed: seed, trialsPerFrame });
}

function pause() { worker.postMessage({ type: "pause" }); }

// Back to the world as it was filled (the fill seed shown), frame 0.
const startOver = () => fill();

// Clusters join these neighbours ("moore" or "von-neumann") from the next measures on.
async function measureClustersBy(neighbourhood) {
  if (form.elements["cluster-neighbourhood"].value !== neighbourhood) fields.set("cluster-neighbourhood", neighbourhood);
  await ask({ type: "clusters", neighbourhood, running });
}

// The worker draws the world for the room it has on the page, marked or not.
async function updateView() {
  room = worldRoom();
  await ask({ type: "view", view: { room, markUnhappy: markUnhappy() } });
}

// --- files

function download(name, blob) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The world a pixel a cell (as the page colours it); a world too large for one picture is
// saved as shown.
async function savePicture() {
  let canvas;
  if (latest.width * latest.height <= 16777216) {
    const { world, width, height } = await ask({ type: "world" });
    canvas = paintPicture({ width, height, codes: world }, palette());
  } else {
    canvas = paintPicture(latest.picture, palette());
    setStatus(`The world is too large for a picture a pixel a cell: saved as shown, ${canvas.width} x ${canvas.height}`);
  }
  download("vellorin-world.png", await new Promise((resolve) => canvas.toBlob(resolve, "image/png")));
}

// --- controls

// Errors from a control go to the message line; the page goes on.
const guarded = (action) => async (event) => {
  try {
    showMessage("");
    await action(event);
  } catch (error) {
    showMessage(error.message);
  }
};

$("#fill").onclick = guarded(() => fill());
$("#run").onclick = guarded(async (event) => {
  if (event?.detail > 1) return; // the second click of a double click
  if (running) pause();
  else if (paused) await goOn();
  else await run();
});
$("#step").onclick = guarded(step);
$("#start-over").onclick = guarded(startOver);
$("#copy-link").onclick = guarded(async () => {
  updateAddress();
  await navigator.clipboard.writeText(location.href);
  setStatus("Link copied");
});
$("#copy-command").onclick = guarded(async () => {
  await navigator.clipboard.writeText(await command());
  setStatus("Command copied");
});
$("#save-picture").onclick = guarded(savePicture);
$("#save-measures").onclick = guarded(() => download("vellorin-measures.csv", new Blob([measuresCsv(rows)], { type: "text/csv" })));
$("#save-chart").onclick = guarded(() => download("vellorin-chart.svg", new Blob([chartSvg(rows)], { type: "image/svg+xml" })));
$("#about").onclick = (event) => {
  event.preventDefault();
  $("#info").open = true;
  $("#info").scrollIntoView();
};

// A setting changed during a run (or while it is paused) is a change from the next frame
// on; one that shapes the world waits for Fill. Between runs, the form describes the next
// run, and a change that shapes the world fills it again from the same seed.
form.addEventListener("change", guarded(async (event) => {
  const name = event.target.name;
  if (name === "cluster-neighbourhood") {
    await measureClustersBy(event.target.value);
    updateAddress();
    return;
  }
  if (name === "mark-unhappy" || name === "colours") {
    updateAddress();
    if (name === "mark-unhappy") await updateView();
    else show();
    return;
  }
  if (!fields.fields.includes(name)) {
    updateAddress();
    return;
  }
  const row = fields.row(name);
  if (running || paused) {
    if (!row.changesDuringRun) throw new Error(`${row.label} shapes the world: it takes effect when you press Fill`);
    worker.postMessage({ type: "change", settings: fields.settings(), name, value: fields.text(name) });
    return;
  }
  described = null;
  if (!row.changesDuringRun) {
    await fill();
    setStatus(`Filled again with seed ${fields.text("fill-seed")} for the new ${row.label.toLowerCase()}: press Run`);
  }
  updateAddress();
}));
form.addEventListener("submit", (event) => event.preventDefault());

// A link to a setting-up (the Info panel's, say): its settings, then a world from them.
window.addEventListener("hashchange", guarded(async () => {
  if (running) {
    pause();
    await runEnded;
  }
  await useAddress(location.hash);
}));

// The world and the chart follow the room they are given (a turned phone, a scroll bar).
let resizing = null;
new ResizeObserver(() => {
  clearTimeout(resizing);
  resizing = setTimeout(guarded(async () => {
    drawChart(rows);
    if (!ready) return;
    if (worldRoom() !== room) await updateView();
    else show();
  }), 100);
}).observe(document.querySelector("#chart-box"));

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
    latest = { picture: null, width: 0, height: 0, measures: {} };
    updateButtons();
    updateAddress();
  },
  fill: (seed) => fill(seed),
  // `changes`: settings that change during the run, as --at takes them ("300:threshold=5").
  run: (frames, runSeed, changes) => run(frames, runSeed, changes),
  // Run after Pause: the paused run goes on.
  goOn: () => goOn(),
  step: () => step(),
  pause,
  // The world shown, whole: height rows of width bytes, 0 empty and 1..groups (as Python's world).
  world: async () => (await ask({ type: "world" })).world,
  size: () => ({ width: latest.width, height: latest.height }),
  measures: () => ({ ...latest.measures }),
  // The run's frames as the measures file and the chart file would hold them.
  measuresCsv: () => measuresCsv(rows),
  chartSvg: () => chartSvg(rows),
  // Clusters join "moore" (8) or "von-neumann" (4) neighbours; the world shown is measured again.
  clustersJoin: (neighbourhood) => measureClustersBy(neighbourhood),
  command,
  frame: () => frameNumber,
  lastRun: () => lastRun,
};

// --- start: the address's settings and seeds, then a world filled from them

(async () => {
  try {
    fields = new SettingsForm(form, (await ask({ type: "table" })).table);
    await useAddress(location.hash);
    ready = true;
    updateButtons();
    setStatus("Ready: press Run");
  } catch (error) {
    showMessage(`The page could not start: ${error.message}`);
    setStatus("");
  }
  window.vellorin.ready = true;
  document.body.dataset.ready = "true";
})();
