// The page: controls, the world on a canvas, a chart and the measures, with the model
// running in a worker. The settings and seeds live in the address (#fill-seed=..&...), so a
// link repeats a run; window.vellorin offers the same to tests and to the console.
import { settingNamesOf } from "./engine.js";

const $ = (selector) => document.querySelector(selector);
const form = $("#settings");
// Empty, red, green, blue, amber, violet, teal: the runner's picture colours.
const Colours = [[255, 255, 255], [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 200, 0], [160, 0, 200], [0, 170, 170]];
// From the settings table, which the worker hands over at start.
let settingsTable = [];
let SettingNames = {};
let SettingFields = [];
// The settings the form shows first, in this order; the rest go under "More settings".
const FirstSettings = ["threshold", "density", "groups", "width", "height", "move-rule", "red-quadrant", "free-zone"];
const RunFields = ["fill-seed", "run-seed", "frames", "speed"];
const Readout = [
  ["like_share", "Like share"], ["unhappy_share", "Unhappy share"], ["theil_h", "Theil's H"],
  ["dissimilarity", "Dissimilarity"], ["clusters", "Clusters"], ["segregation_coefficient", "Segregation coefficient"],
  ["largest_cluster_share", "Largest cluster's share"], ["agents_group1", "Group 1 agents"], ["agents_group2", "Group 2 agents"],
  ["agents_group3", "Group 3 agents"], ["agents_group4", "Group 4 agents"], ["agents_group5", "Group 5 agents"],
  ["agents_group6", "Group 6 agents"],
];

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
    drawWorld();
    showMeasures();
  }
  if (data.type === "frame") {
    chart.push({ frame: frameNumber, like: data.measures.like_share, unhappy: data.measures.unhappy_share });
    drawChart();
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

// --- drawing

const picture = document.createElement("canvas");
function drawWorld() {
  const { world, width, height } = latest;
  if (!width || !height) return;
  picture.width = width;
  picture.height = height;
  const context = picture.getContext("2d");
  const image = context.createImageData(width, height);
  for (let i = 0; i < world.length; i++) {
    const [r, g, b] = Colours[world[i]];
    image.data[4 * i] = r;
    image.data[4 * i + 1] = g;
    image.data[4 * i + 2] = b;
    image.data[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
  // The whole world, its aspect kept, each pixel the nearest cell: a whole number of screen
  // pixels a cell where the world fits that way, so that no row is wider than another.
  const canvas = $("#world");
  const room = 600 * (window.devicePixelRatio || 1);
  let scale = Math.min(room / width, room / height);
  if (scale >= 1) scale = Math.floor(scale);
  const w = Math.max(1, Math.round(width * scale)), h = Math.max(1, Math.round(height * scale));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = `${w / (window.devicePixelRatio || 1)}px`;
    canvas.style.height = `${h / (window.devicePixelRatio || 1)}px`;
  }
  const view = canvas.getContext("2d");
  view.imageSmoothingEnabled = false;
  view.drawImage(picture, 0, 0, w, h);
}

function drawChart() {
  const canvas = $("#chart");
  const c = canvas.getContext("2d");
  const left = 40, right = 10, top = 10, bottom = 24;
  const plotW = canvas.width - left - right, plotH = canvas.height - top - bottom;
  c.clearRect(0, 0, canvas.width, canvas.height);
  c.font = "12px system-ui, sans-serif";
  c.strokeStyle = "#ccc";
  c.fillStyle = "#444";
  for (let i = 0; i <= 4; i++) {
    const y = top + plotH * (1 - i / 4);
    c.beginPath(); c.moveTo(left, y); c.lineTo(left + plotW, y); c.stroke();
    c.fillText((i / 4).toFixed(2), 4, y + 4);
  }
  const last = Math.max(1, chart.length ? chart[chart.length - 1].frame : 1);
  c.fillText(`frame ${last}`, left + plotW - 70, canvas.height - 6);
  const line = (key, colour) => {
    c.strokeStyle = colour;
    c.lineWidth = 2;
    c.beginPath();
    chart.forEach((point, i) => {
      const x = left + (plotW * point.frame) / last, y = top + plotH * (1 - point[key]);
      if (i === 0) c.moveTo(x, y); else c.lineTo(x, y);
    });
    c.stroke();
  };
  line("like", "#c82828");
  line("unhappy", "#e69614");
  c.fillStyle = "#c82828"; c.fillText("like share", left + 8, top + 14);
  c.fillStyle = "#e69614"; c.fillText("unhappy share", left + 90, top + 14);
}

function showMeasures() {
  const body = $("#readout tbody");
  body.replaceChildren();
  const clusterMeasures = ["clusters", "segregation_coefficient", "largest_cluster_share"];
  for (const [name, label] of Readout) {
    const value = latest.measures[name];
    if (value === undefined || value === null) continue;
    const row = body.insertRow();
    const stale = clusterMeasures.includes(name) && clustersFrame !== null && clustersFrame !== frameNumber;
    row.insertCell().textContent = stale ? `${label} (frame ${clustersFrame})` : label;
    row.insertCell().textContent = Number.isInteger(value) ? String(value) : value.toFixed(4);
  }
}

// --- settings, seeds and the address

// A field for each row of the settings table: a list of choices, a check box for a
// switch, a box for the rest; its label, default, range and meaning from the row.
function buildSettingsForm(table) {
  const first = $("#first-settings"), more = $("#more-settings");
  const rows = [...FirstSettings.map((name) => table.find((row) => row.name === name)).filter(Boolean),
    ...table.filter((row) => !FirstSettings.includes(row.name))];
  for (const row of rows) {
    const label = document.createElement("label");
    const help = `${row.meaning} (${row.range}${row.defaultInWords ? `; default ${row.defaultInWords}` : ""})`;
    let field;
    if (row.kind === "switch") {
      label.className = "check";
      field = document.createElement("input");
      field.type = "checkbox";
      field.checked = field.defaultChecked = row.default === "on";
      label.append(field, ` ${row.label} (${row.meaning})`);
    } else {
      if (row.kind === "choice") {
        field = document.createElement("select");
        for (const choice of row.choices) {
          const option = new Option(choice.meaning ? `${choice.value}: ${choice.meaning}` : choice.value, choice.value);
          option.defaultSelected = choice.value === row.default;
          field.add(option);
        }
      } else {
        field = document.createElement("input");
        if (row.kind === "count") field.inputMode = "numeric";
        field.defaultValue = row.default;
        field.placeholder = row.defaultInWords;
      }
      label.append(`${row.label} `, field);
    }
    field.name = row.name;
    field.title = help;
    (FirstSettings.includes(row.name) ? first : more).append(label);
  }
  settingsTable = table;
  SettingNames = settingNamesOf(table);
  SettingFields = Object.values(SettingNames);
}

// The settings as the form holds them, by the API's camelCase keys; empty fields left out.
function formSettings() {
  const settings = {};
  for (const [key, name] of Object.entries(SettingNames)) {
    const field = form.elements[name];
    if (!field) continue;
    if (field.type === "checkbox") settings[key] = field.checked;
    else if (field.value.trim() !== "") settings[key] = field.value.trim();
  }
  // A demand per group stands instead of the one for all.
  if (settings.groupThresholds !== undefined) delete settings.threshold;
  return settings;
}

function fieldValue(name) {
  const field = form.elements[name];
  return field.type === "checkbox" ? field.checked : field.value;
}

function setField(name, value) {
  const field = form.elements[name];
  if (!field) return false;
  if (field.type === "checkbox") field.checked = value === true || value === "on";
  else field.value = value === undefined || value === null ? "" : String(value);
  return true;
}

// A seed, a frame count or a speed as the runner reads them; the reason in its words.
const RunFieldRanges = { "fill-seed": [0, 4294967295], "run-seed": [0, 4294967295], frames: [1, 1000000], speed: [0, 240] };
function runFieldProblem(name, text) {
  const [lowest, highest] = RunFieldRanges[name];
  const value = Number(text === "" ? NaN : text);
  if (/^\s*-?\d+\s*$/.test(text) && Number.isInteger(value) && value >= lowest && value <= highest) return "";
  return `${name} must be a whole number from ${lowest} to ${highest}, not '${text}'`;
}

function readRunField(name) {
  const text = form.elements[name].value.trim();
  const problem = runFieldProblem(name, text);
  if (problem) throw new Error(problem);
  return Number(text);
}

function readSeed(name) {
  if (form.elements[name].value.trim() === "") {
    const seed = Math.floor(Math.random() * 4294967296);
    form.elements[name].value = String(seed);
    return seed;
  }
  return readRunField(name);
}

// The address: the run on screen (its starting settings and the changes made during it),
// or, once the form is changed between runs, the run the form would start.
function addressText() {
  const parts = [];
  for (const name of [...RunFields, ...SettingFields]) {
    const field = form.elements[name];
    if (!field) continue;
    const shown = field.type === "checkbox" ? (field.checked ? "on" : "off") : field.value.trim();
    const value = described && name in described.values ? described.values[name] : shown;
    if (value === "" || (field.type === "checkbox" && value === "on") || (name === "speed" && value === "0")) continue;
    parts.push(`${name}=${encodeURIComponent(value)}`);
  }
  for (const change of described ? described.changes : addressChanges) parts.push(`at=${encodeURIComponent(change)}`);
  return parts.join("&");
}

// The setting fields as they stand, by name.
function settingValues() {
  return Object.fromEntries(SettingFields.map((name) => {
    const field = form.elements[name];
    return [name, field.type === "checkbox" ? (field.checked ? "on" : "off") : field.value.trim()];
  }));
}

function updateAddress() { history.replaceState(null, "", `#${addressText()}`); }

// Reads #name=value&... into the form; what it cannot take is named in one message.
function readAddress() {
  const problems = [];
  const hash = location.hash.replace(/^#/, "");
  if (!hash) return problems;
  for (const part of hash.split("&")) {
    if (!part) continue;
    const equals = part.indexOf("=");
    const name = equals < 0 ? part : part.slice(0, equals);
    let value = "";
    try { value = decodeURIComponent(equals < 0 ? "" : part.slice(equals + 1)); } catch { problems.push(`${name}: not a value`); continue; }
    if (name === "at") { addressChanges.push(value); continue; }
    if (!RunFields.includes(name) && !SettingFields.includes(name)) { problems.push(`there is no setting called ${name}`); continue; }
    const field = form.elements[name];
    if (field.tagName === "SELECT" && ![...field.options].some((o) => o.value === value)) { problems.push(`${name}: no such choice as '${value}'`); continue; }
    if (field.type === "checkbox" && value !== "on" && value !== "off") { problems.push(`${name} takes on or off, not '${value}'`); continue; }
    const runProblem = RunFields.includes(name) && value !== "" ? runFieldProblem(name, value) : "";
    if (runProblem) { problems.push(runProblem); continue; }
    setField(name, value);
  }
  return problems;
}

async function configure() {
  const reply = await ask({ type: "configure", settings: formSettings() });
  trialsPerFrame = Number(form.elements["trials-per-frame"].value) || reply.width * reply.height;
  return reply;
}

// The vellorin-batch command that repeats the run the address describes.
async function command() {
  const values = described ? described.values : settingValues();
  const settings = {};
  for (const [key, name] of Object.entries(SettingNames)) if (values[name] !== "") settings[key] = values[name];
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
  if (seed !== undefined) setField("fill-seed", seed);
  const used = readSeed("fill-seed");
  await ask({ type: "fill", seed: used });
  described = null;  // a new world: the address describes what the form would run
  chart = [];
  frameNumber = 0;
  drawChart();
  updateAddress();
  setStatus(`Filled with seed ${used}`);
}

async function run(frames, runSeed, givenChanges) {
  if (running) throw new Error("A run is going on");
  if (frames !== undefined) setField("frames", frames);
  if (runSeed !== undefined) setField("run-seed", runSeed);
  const count = readRunField("frames");
  const speed = readRunField("speed");
  const seed = readSeed("run-seed");
  // The world on screen runs with the settings the form shows: a changed demand, rule or
  // switch applies to it; a changed size or group asks for Fill first.
  await ask({ type: "adopt", settings: formSettings() });
  const changes = givenChanges ?? (described ? [] : addressChanges);
  described = { values: settingValues(), changes: [...changes] };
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
  const seed = readSeed("run-seed");
  return ask({ type: "step", runSeed: seed, trialsPerFrame });
}

function pause() { worker.postMessage({ type: "pause" }); }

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
  if (running && SettingFields.includes(name)) {
    const row = settingsTable.find((r) => r.name === name);
    if (!row.changesDuringRun) {
      showMessage(`${row.label} shapes the world: it takes effect when you press Fill`);
      return;
    }
    const field = event.target;
    const value = field.type === "checkbox" ? (field.checked ? "on" : "off") : field.value.trim();
    worker.postMessage({ type: "change", settings: formSettings(), name, value });
    return;
  }
  if (!running && SettingFields.includes(name)) described = null;
  updateAddress();
});
form.addEventListener("submit", (event) => event.preventDefault());

// --- the console's and the tests' API

window.vellorin = {
  // Settings by the runner's option names in camelCase: {width: 200, threshold: "30%", moveRule: "unhappy"}.
  // A refused setting leaves every setting as it was.
  async settings(values = {}) {
    for (const key of Object.keys(values)) if (!SettingNames[key]) throw new Error(`there is no setting called ${key}`);
    const before = SettingFields.map((name) => [name, fieldValue(name)]);
    try {
      for (const [key, value] of Object.entries(values)) {
        const name = SettingNames[key];
        setField(name, Array.isArray(value) ? value.join(",") : value);
      }
      await configure();
    } catch (error) {
      for (const [name, value] of before) setField(name, value);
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
  command,
  frame: () => frameNumber,
  lastRun: () => lastRun,
};

// --- start: the address's settings and seeds, then a world filled from them

(async () => {
  buildSettingsForm((await ask({ type: "table" })).table);
  const problems = readAddress();
  try {
    await configure();
  } catch (error) {
    problems.push(error.message);
    for (const name of SettingFields) {
      const field = form.elements[name];
      if (field) setField(name, field.defaultValue ?? "");
    }
    form.reset();
    await configure();
  }
  if (problems.length) showMessage(`The address could not be used whole: ${problems.join("; ")}. The defaults stand in.`);
  try {
    await fill();
  } catch (error) {
    showMessage(error.message);
  }
  setStatus("Ready: press Run");
  window.vellorin.ready = true;
  document.body.dataset.ready = "true";
})();
