// SPDX-License-Identifier: Apache-2.0
// The page: controls, the world on a canvas, a chart and the measures, with the model
// running in a worker. The settings and seeds live in the address (#fill-seed=..&...), so a
// link repeats a run; window.vellorin offers the same to tests and to the console.
import { escapedText } from "./engine.js";
import { WorkerChannel } from "./channel.js";
import { copy, download } from "./files.js";
import { ChartSeries } from "./chart_series.js";
import { Experiment, Measures, Varied, csvFields, curveOf, seedsOf, valuesOf } from "./experiment.js";
import { RunFields, SettingsForm, useRunOptions } from "./form.js";
import { MessageLine } from "./messages.js";
import { drawChart, drawCurve, drawOutline, drawWorld, paintPicture, showKey, showMeasures, showMonitors, useGroupColours, useReadout, worldRoom } from "./view.js";

const $ = (selector) => document.querySelector(selector);
const form = $("#settings");
let fields = null; // the SettingsForm, once the worker has handed over the settings table

// The world shown: its picture (as the worker drew it for the room here), size and measures.
let latest = { picture: null, width: 0, height: 0, measures: {} };
const chart = new ChartSeries(); // the run's like and unhappy shares, frame 0 its start
let frameNumber = 0;
let trialsPerFrame = 250000;
let lastRun = null; // the worker's account of the last run: frames, paused, pauseSeenAt...
let clustersFrame = null; // the frame the clusters shown belong to
let room = 0; // the world's room on the page, in device pixels, as the worker knows it

// Where the page stands. One press is taken once: each action moves the phase before it
// waits on anything, and the buttons show what a press will do from there.
//   loading   the model is not there yet
//   ready     a world at frame 0 (or none yet), no run on it
//   busy      filling, or taking new settings
//   running   a run going on (Run's press that starts it included)
//   pausing   Pause pressed: the frame in progress ends the run's stretch
//   paused    a run begun and not at its end: Run and Step go on with it
//   done      the run reached its end: Run starts it again from the world as filled
let phase = "loading";
// The world as filled: the settings it was filled with and its seed.
let filled = null;
// The run the address describes: the settings, seeds and frames it started with, and its
// plan's changes ("120:threshold=5", the session's own, those made during it included); null
// between runs, when the address describes the run the form would start.
let described = null;
let addressChanges = []; // changes an address asked for, for the next run

const workerUrl = new URL("worker.js", import.meta.url); // the model's worker: the page's, and the experiment's
const channel = new WorkerChannel(workerUrl, {
  // A setting changed on the page during the run, in force from the frame after
  // `afterFrame` (before the first frame: where the run starts), and the session's plan.
  changed(data) {
    if (data.error) showMessage(data.error, [data.name]);
    else if (described) {
      if (data.afterFrame === 0) described.values[data.name] = data.value;
      described.changes = data.changes;
      updateAddress();
    }
    if (!data.error) describeRule();
  },
  picture(data) {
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
    // A run's frames are drawn as the screen shows them (at most one each refresh); any
    // other picture (a fill, a run's end) at once.
    if (data.type === "frame") showSoon();
    else show();
  },
  frame(data, pending) {
    // The plan's changes in force from this frame: the controls follow the run.
    for (const { name, value } of data.replayed ?? []) fields.set(name, value);
    chart.add({ frame: data.frame, like: data.measures.like_share, unhappy: data.measures.unhappy_share });
    pending?.onFrame?.(data);
  },
  failed: (why) => showMessage(why),
});
const ask = (message, onFrame) => channel.ask(message, onFrame);

function setStatus(text) { $("#status").textContent = text; }

// --- the message line

const messages = new MessageLine($("#message"), $("#message-text"));
const showMessage = (text, subjects, fromAddress) => messages.show(text, subjects, fromAddress);

const palette = () => form.elements.colours.value;
const markUnhappy = () => form.elements["mark-unhappy"].checked;
const groupsShown = () => [1, 2, 3, 4, 5, 6].filter((g) => Number.isFinite(latest.measures[`agents_group${g}`])).length;

function show() {
  if (drawing !== null) cancelAnimationFrame(drawing);
  drawing = null;
  drawWorld(latest.picture, palette());
  showKey(groupsShown(), palette(), markUnhappy());
  showMonitors(latest.measures, frameNumber);
  showMeasures(latest.measures, frameNumber, clustersFrame);
  drawChart(chart.shown());
  drawOutline(inspected, latest);
}

// The world, monitors and chart at the screen's next refresh, once however many frames come.
let drawing = null;
function showSoon() {
  drawing ??= requestAnimationFrame(() => {
    drawing = null;
    show();
  });
}

const running = () => phase === "running" || phase === "pausing";
const runOpen = () => running() || phase === "paused";

// A button pressed from the keyboard is disabled while it acts, which would drop the focus to
// the page: it gets it back when the action is done (or Run does, if it stays disabled).
let focusToRestore = null;

// What a press of each button does from here, and whether it can.
function updateButtons() {
  const focused = document.activeElement;
  const world = latest.width > 0;
  const still = phase === "ready" || phase === "paused" || phase === "done";
  const run = $("#run");
  $("#fill").disabled = !still;
  $("#same-world").disabled = !still;
  run.disabled = !(still || phase === "running");
  run.textContent = phase === "running" ? "Pause" : phase === "pausing" ? "Pausing..." : "Run";
  run.title = phase === "running" ? "Pause after the frame in progress"
    : phase === "pausing" ? "Pausing after the frame in progress"
    : phase === "paused" ? `Go on from frame ${frameNumber}`
    : phase === "done" ? "Run again from the world as filled"
    : "Run the frames from the run seed";
  $("#step").disabled = !world || !still;
  $("#step").title = phase === "paused" ? `Frame ${frameNumber + 1} of the run` : phase === "done" ? "Frame 1 again, from the world as filled" : "One frame";
  $("#start-over").disabled = !world || !still || frameNumber === 0;
  for (const id of ["#save-picture", "#save-measures", "#save-chart"]) $(id).disabled = !world;
  if (focused instanceof HTMLButtonElement && focused.disabled) focusToRestore = focused;
  const lost = !document.activeElement || document.activeElement === document.body || document.activeElement.disabled;
  if (focusToRestore && still && lost) {
    (focusToRestore.disabled ? run : focusToRestore).focus();
    focusToRestore = null;
  } else if (focusToRestore && !lost) {
    focusToRestore = null;  // the focus went elsewhere meanwhile: it stays there
  }
}

function setPhase(next) {
  phase = next;
  updateButtons();
}

// Runs `action` in phase `during`; the phase after is what it returns (or, if it fails, the
// one before). Refused at once, with the reason, when another action is going on.
let activity = Promise.resolve(); // the action going on, settled once its phase is set
async function acting(during, action) {
  if (phase === "loading") throw new Error("The page is still loading");
  if (phase === "busy" || running()) throw new Error(running() ? "A run is going on: pause it first" : "The page is busy: try again in a moment");
  const before = phase;
  setPhase(during);
  const going = (async () => {
    let after = before;
    try {
      after = await action();
    } catch (error) {
      after = error.phaseAfter ?? before;
      throw error;
    } finally {
      setPhase(after);
    }
  })();
  activity = going.catch(() => {});
  return going;
}

// --- a cell looked at, and the rule in words

// The cell looked at: {x, y, account}, its neighbourhood outlined on the world; null for none.
let inspected = null;

async function inspect(x, y) {
  if (!latest.width) return;
  const cell = { x: (x + latest.width) % latest.width, y: (y + latest.height) % latest.height };
  const { cell: account } = await ask({ type: "cell", ...cell });
  if (!account) return;
  inspected = { ...cell, account };
  $("#inspect").textContent = running() ? `${account.words} (frame ${frameNumber})` : account.words;
  drawOutline(inspected, latest);
}

// The cell looked at again, as the world now is (after a fill, a run's stretch, a change).
const inspectAgain = () => (inspected ? inspect(inspected.x, inspected.y) : Promise.resolve());

// The rule the form's settings make (during a run, the run's: the controls follow it), in
// words, in the "How it works" panel; settings that make no model leave the words as they were.
async function describeRule() {
  let words;
  try {
    ({ words } = await ask({ type: "rule", settings: fields.settings() }));
  } catch {
    return;
  }
  for (const part of ["world", "content", "moves", "frame", "stops"]) $(`#how-${part}`).textContent = words[part];
  $("#how-stops").textContent += ` The frames cap is ${form.elements.frames.value.trim() || "not set"}.`;
}

// --- the address

// The address: the run on screen (its starting settings and the changes made during it),
// or, between runs, the run the form would start.
function updateAddress() {
  const changes = described ? described.changes : addressChanges;
  history.replaceState(null, "", `#${fields.address(described?.values, changes)}`);
}

async function configure() {
  const reply = await ask({ type: "configure", settings: fields.settings() });
  trialsPerFrame = Number(form.elements["trials-per-frame"].value) || reply.width * reply.height;
  return reply;
}

// The settings, seeds and changes of an address, into the form and the model. Each value it
// cannot take is named, and keeps the default; the rest stand.
async function useAddress(hash) {
  form.reset();
  fields.syncSliders();
  messages.dismiss((m) => m.fromAddress);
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
        problems.push({ name, text: `${name}=${escapedText(values[name])}: ${error.message}` });
        fields.set(name, defaults[name]);
      }
    }
    await configure();
  }
  for (const problem of problems) showMessage(problem.text, problem.name ? [problem.name] : [], true);
  await measureClustersBy(form.elements["cluster-neighbourhood"].value);
  await updateView(); // the address may mark unhappy agents
  await fillWorld();
}

// The settings and seeds a run starts with, and its frames, as the address names them.
const runValues = (count, seed) => ({ ...fields.values(), "fill-seed": String(filled.seed), "run-seed": String(seed), frames: String(count) });

// The vellorin-batch command that repeats the run the address describes.
async function command() {
  if (described) return (await ask({ type: "command", ofRun: true })).command;
  const values = { ...fields.values(), ...Object.fromEntries(RunFields.map((name) => [name, fields.text(name)])) };
  const settings = {};
  for (const [key, name] of Object.entries(fields.names)) if (values[name] !== "") settings[key] = values[name];
  if (settings.groupThresholds !== undefined) delete settings.threshold;
  const reply = await ask({
    type: "command", settings, changes: addressChanges, fillSeed: values["fill-seed"], runSeed: values["run-seed"], frames: values.frames,
  });
  return reply.command;
}

// --- actions

// A new world from the form's settings and fill seed (or `seed`), frame 0, no run on it.
async function fillWorld(seed) {
  await configure();
  if (seed !== undefined) fields.set("fill-seed", seed);
  const used = fields.seed("fill-seed");
  await ask({ type: "fill", seed: used });
  filled = { values: fields.values(), seed: used };
  described = null; // a new world: the address describes what the form would run
  frameNumber = 0;
  chart.start({ frame: 0, like: latest.measures.like_share, unhappy: latest.measures.unhappy_share });
  show();
  updateAddress();
  $("#seed-shown").textContent = `Fill seed ${used}`;
  await describeRule();
  await inspectAgain();
  // Said last: what the status says is done, with nothing of it still to come.
  setStatus(`Filled with seed ${used}: press Run`);
  return "ready";
}

const fill = (seed) => acting("busy", () => fillWorld(seed));

// The run's stretch until it ends, Pause or (for Step) one frame: the phase follows it, and
// its end is told.
async function play(message) {
  if (message.type !== "step") setStatus(`Running from frame ${frameNumber}: Pause stops after the frame in progress`);
  const done = await ask(message);
  lastRun = done;
  const paused = done.open;
  await describeRule();
  await inspectAgain();
  // Said last: what the status says is done, with nothing of it still to come.
  if (message.type === "step") setStatus(paused ? `Frame ${done.frames}: one step` : `Frame ${done.frames}: one step, the run's last`);
  else if (paused) setStatus(`Paused after ${done.frames} frames: Run goes on, Start over goes back to frame 0`);
  else if (done.stopped) setStatus(`Ended by the stop rule (${done.endedBy}) after ${done.frames} frames`);
  else setStatus(`Done: ${done.frames} frames${capReached()}`);
  return { done, phase: paused ? "paused" : "done" };
}

// A run that ended at its frames while a stop rule was waiting says so: the rule never came.
function capReached() {
  const rule = fields.row("stop-when").choices.find((choice) => choice.value === fields.text("stop-when"));
  if (!rule || rule.value === "never") return "";
  return `, the frames cap: the stop rule (${rule.meaning}) had not ended the run. Raise Frames to run on`;
}

// A run begins on the world shown (the session starts it from the world as filled when a
// run has been made on it): the settings the form shows, with the address's changes when the
// address asked for them. A changed demand, rule or switch applies to it; a changed size or
// group asks for Fill first.
function begin(type, frames, runSeed, givenChanges) {
  if (!filled) throw new Error("There is no world yet: press Fill");
  if (frames !== undefined) fields.set("frames", frames);
  if (runSeed !== undefined) fields.set("run-seed", runSeed);
  const count = fields.runField("frames");
  const speed = fields.runField("speed");
  const seed = fields.seed("run-seed");
  const changes = givenChanges ?? addressChanges;
  const previous = { described, addressChanges };
  described = { values: runValues(count, seed), changes: [...changes] };
  addressChanges = [];
  updateAddress();
  frameNumber = 0;
  chart.start(chart.points[0]); // the world as filled
  show();
  const message = { type, settings: fields.settings(), runSeed: seed, frames: count, changes, framesPerSecond: type === "step" ? 0 : speed, trialsPerFrame };
  return { message, undo: () => ({ described, addressChanges } = previous) };
}

async function startRun(type, frames, runSeed, changes) {
  const { message, undo } = begin(type, frames, runSeed, changes);
  try {
    return await play(message);
  } catch (error) {
    // Refused before its first frame: the world is as it was.
    undo();
    updateAddress();
    throw error;
  }
}

async function run(frames, runSeed, changes) {
  let result;
  await acting("running", async () => {
    result = await startRun("run", frames, runSeed, changes);
    return result.phase;
  });
  return result.done;
}

// Run after Pause: the same run goes on, its frames and chart with it.
async function goOn() {
  if (phase !== "paused") throw new Error("There is no paused run to go on with: press Run");
  let result;
  await acting("running", async () => {
    result = await play({ type: "resume", framesPerSecond: fields.runField("speed"), trialsPerFrame });
    return result.phase;
  });
  return result.done;
}

// One frame: of the paused run, or the first of a new run (as Run would begin it).
async function step() {
  const goingOn = phase === "paused";
  let result;
  await acting("running", async () => {
    result = goingOn ? await play({ type: "step", trialsPerFrame }) : await startRun("step");
    return result.phase;
  });
  return result.done;
}

function pause() {
  if (phase !== "running") return;
  setPhase("pausing");
  setStatus("Pausing after this frame...");
  channel.tell({ type: "pause" });
}

// Back to the world as it was filled, frame 0: the seed and settings it was filled with,
// and the settings the run on it started with (changes refused during the run dropped).
const startOver = () => acting("busy", async () => {
  const values = described?.values ?? filled.values;
  for (const name of fields.fields) fields.set(name, values[name]);
  fields.set("fill-seed", filled.seed);
  return fillWorld();
});

// Clusters join these neighbours ("moore" or "von-neumann") from the next measures on.
async function measureClustersBy(neighbourhood) {
  if (form.elements["cluster-neighbourhood"].value !== neighbourhood) fields.set("cluster-neighbourhood", neighbourhood);
  await ask({ type: "clusters", neighbourhood, running: running() });
}

// The worker draws the world for the room it has on the page, marked or not.
async function updateView() {
  room = worldRoom();
  await ask({ type: "view", view: { room, markUnhappy: markUnhappy() } });
}

// --- files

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

// Errors from a control go to the message line, naming the control; the page goes on.
// Acting on a control clears what the message said about it.
const guarded = (subject, action) => async (event) => {
  try {
    if (subject) messages.actedOn(subject);
    await action(event);
  } catch (error) {
    showMessage(error.message, subject ? [subject] : []);
  }
};

// New world: a new fill seed each press; Same world again: the seed shown.
const newSeed = () => Math.floor(Math.random() * 4294967296);
$("#fill").onclick = guarded("fill", () => fill(newSeed()));
$("#same-world").onclick = guarded("same-world", () => fill());
$("#run").onclick = guarded("run", async (event) => {
  if (event?.detail > 1) return; // the second click of a double click
  if (phase === "running") pause();
  else if (phase === "paused") await goOn();
  else if (phase !== "pausing") await run();
});
$("#step").onclick = guarded("step", step);
$("#start-over").onclick = guarded("start-over", startOver);
$("#copy-link").onclick = guarded("copy-link", async () => {
  updateAddress();
  setStatus(await copy(location.href, "Link"));
});
$("#copy-command").onclick = guarded("copy-command", async () => setStatus(await copy(await command(), "Command")));
$("#save-picture").onclick = guarded("save-picture", savePicture);
// The runner's frames table for the run so far, made by the session: the runner's bytes.
const measuresTable = async () => (await ask({ type: "measures-table" })).table;
// Both are made again from the fill, as long as the run took: the status line says so.
const saving = (what, file, type, make) => guarded(what, async () => {
  setStatus(`Making the ${what.replace("save-", "")} file: the run's ${frameNumber} frames made again...`);
  download(file, new Blob([await make()], { type }));
  setStatus(`Saved ${file}`);
});
$("#save-measures").onclick = saving("save-measures", "vellorin-measures.csv", "text/csv", measuresTable);
// The runner's chart of the run so far, made by the session.
const chartSvg = async () => (await ask({ type: "chart-svg" })).svg;
$("#save-chart").onclick = saving("save-chart", "vellorin-chart.svg", "image/svg+xml", chartSvg);
$("#dismiss").onclick = () => messages.dismiss();
// A click or tap on the world looks at that cell; the arrow keys move to the next one.
$("#world").addEventListener("click", guarded(null, async (event) => {
  const canvas = event.currentTarget;
  const box = canvas.getBoundingClientRect();
  const x = Math.floor(((event.clientX - box.left) / box.width) * latest.width);
  const y = Math.floor(((event.clientY - box.top) / box.height) * latest.height);
  await inspect(Math.min(latest.width - 1, Math.max(0, x)), Math.min(latest.height - 1, Math.max(0, y)));
}));
const Arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
$("#world").addEventListener("keydown", guarded(null, async (event) => {
  const step = Arrows[event.key];
  if (!step) return;
  event.preventDefault();
  const from = inspected ?? { x: Math.floor(latest.width / 2) - step[0], y: Math.floor(latest.height / 2) - step[1] };
  await inspect(from.x + step[0], from.y + step[1]);
}));
$("#about").onclick = (event) => {
  event.preventDefault();
  $("#info").open = true;
  $("#info").scrollIntoView();
};

// A setting changed during a run (or while it is paused) is a change from the next frame
// on; one that shapes the world waits for Fill. Between runs, the form describes the next
// run, and a change that shapes the world fills it again from the same seed.
form.addEventListener("change", (event) => guarded(event.target.name, async () => {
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
    if (name === "speed") {
      if (running()) channel.tell({ type: "speed", framesPerSecond: fields.runField("speed") });
    }
    updateAddress();
    return;
  }
  const row = fields.row(name);
  // A value the world already has (a field left after it was changed and handled) is no change.
  if (!row.changesDuringRun && filled && fields.text(name) === filled.values[name]) {
    updateAddress();
    return;
  }
  if (runOpen() || phase === "busy") {
    if (!row.changesDuringRun) throw new Error(`${row.label} shapes the world: it takes effect when you press Fill`);
    if (phase === "busy") throw new Error(`${row.label}: the page was busy; change it again in a moment`);
    channel.tell({ type: "change", name, value: fields.text(name) });
    return;
  }
  if (phase === "loading") return;
  if (!row.changesDuringRun) {
    await acting("busy", () => fillWorld());
    setStatus(`Filled again with seed ${fields.text("fill-seed")} for the new ${row.label.toLowerCase()}: press Run`);
  } else {
    described = null;
  }
  updateAddress();
})());
form.addEventListener("submit", (event) => event.preventDefault());
// The words of the rule follow every setting and the frames cap as they are changed.
form.addEventListener("change", () => {
  if (phase !== "loading") describeRule();
});

// A link to a setting-up (a lesson, say): its settings, then a world from them, and the page
// back at its top with Run ready to press.
async function setUp(hash) {
  if (phase === "loading") return;
  if (running()) pause();
  await activity;
  await acting("busy", async () => {
    await useAddress(hash);
    return "ready";
  });
  window.scrollTo(0, 0);
  $("#run").focus();
}
window.addEventListener("hashchange", guarded(null, () => setUp(location.hash)));
// A lesson's link to the address the page shows already sets it up again all the same.
$("#try").addEventListener("click", (event) => {
  const link = event.target.closest("a");
  if (!link || link.hash !== location.hash) return;
  event.preventDefault();
  guarded(null, () => setUp(link.hash))();
});

// The world and the chart follow the room they are given (a turned phone, a scroll bar).
let resizing = null;
new ResizeObserver(() => {
  clearTimeout(resizing);
  resizing = setTimeout(guarded(null, async () => {
    drawChart(chart.shown());
    if (phase === "loading") return;
    if (worldRoom() !== room) await updateView();
    else show();
  }), 100);
}).observe(document.querySelector("#chart-box"));

// --- the class experiment

let experiment = null; // the one going on
let experimentTable = null; // the last one's summary.csv

// The experiment the fields describe: the form's settings with one varied over values,
// seeds and frames, and the runner's command for the same runs.
function experimentPlan() {
  const elements = form.elements;
  const varied = elements["experiment-vary"].value;
  const values = valuesOf(elements["experiment-from"].value, elements["experiment-to"].value, elements["experiment-step"].value);
  const seedsText = elements["experiment-seeds"].value.trim();
  const seeds = seedsOf(seedsText);
  const frames = fields.runField("frames");
  const settings = fields.settings();
  delete settings[varied];
  if (varied === "threshold") delete settings.groupThresholds;
  const words = ["vellorin-batch"];
  for (const [key, name] of Object.entries(fields.names)) {
    if (!(key in settings)) continue;
    const value = typeof settings[key] === "boolean" ? (settings[key] ? "on" : "off") : settings[key];
    if (value !== fields.row(name).default) words.push(`--${name}`, value);
  }
  const texts = values.map(Varied[varied].text);
  words.push(...(varied === "threshold" ? ["--thresholds", texts.join(",")] : ["--vary", `density=${texts.join(",")}`]));
  words.push("--seeds", seedsText, "--frames", String(frames), "--summary", "summary.csv");
  return { varied, values, seeds, frames, settings, measure: elements["experiment-measure"].value, command: words.join(" ") };
}

async function runExperiment() {
  if (experiment) throw new Error("An experiment is going on: stop it first");
  const plan = experimentPlan();
  const runs = Experiment.runsOf(plan.settings, plan.varied, plan.values, plan.seeds);
  $("#experiment-command").textContent = plan.command;
  const results = [];
  const started = performance.now();
  const say = (text) => ($("#experiment-status").textContent = text);
  const show = () => drawCurve(curveOf(plan.values, results), Measures[plan.measure], Varied[plan.varied].label);
  experiment = new Experiment(workerUrl, ({ value, seed, row, header }) => {
    const column = csvFields(header.trim()).indexOf(plan.measure);
    results.push({ value, seed, measure: Number(csvFields(row.trim())[column]) });
    show();
    if (results.length % 5 === 0 || results.length === runs.length) say(`${results.length} of ${runs.length} runs done`);
  });
  $("#experiment-run").disabled = true;
  $("#experiment-stop").disabled = false;
  $("#experiment-save").disabled = true;
  show();
  say(`Running ${runs.length} runs...`);
  try {
    const { header, rows } = await experiment.run(runs, plan.frames);
    const done = rows.filter(Boolean);
    experimentTable = header + done.join("");
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    say(done.length === runs.length ? `Done: ${runs.length} runs in ${seconds} s. Save summary.csv keeps the table`
      : `Stopped: ${done.length} of ${runs.length} runs done (summary.csv holds those)`);
    $("#experiment-save").disabled = false;
    return { table: experimentTable, curve: curveOf(plan.values, results), command: plan.command };
  } finally {
    experiment = null;
    $("#experiment-run").disabled = false;
    $("#experiment-stop").disabled = true;
  }
}

$("#experiment-run").onclick = guarded("experiment-run", runExperiment);
$("#experiment-stop").onclick = () => experiment?.stop();
$("#experiment-save").onclick = guarded("experiment-save", () => download("summary.csv", new Blob([experimentTable], { type: "text/csv" })));
// Its fields, kept in the address, and the command they make.
$("#experiment").addEventListener("change", guarded(null, () => {
  updateAddress();
  $("#experiment-command").textContent = experimentPlan().command;
}));

// --- the console's and the tests' API

// Calls made before the page is ready wait for it (and fail as it failed, if it could not start).
let started;
const startedPromise = new Promise((resolve, reject) => (started = { resolve, reject }));
startedPromise.catch(() => {});
const whenReady = (action) => async (...args) => {
  await startedPromise;
  return action(...args);
};

window.vellorin = {
  // Settings by the runner's option names in camelCase: {width: 200, threshold: "30%", moveRule: "unhappy"}.
  // A refused setting leaves every setting as it was. The world is empty until the next fill.
  settings: whenReady((values = {}) => acting("busy", async () => {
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
    } finally {
      latest = { picture: null, width: 0, height: 0, measures: {} };
      filled = described = null;
      frameNumber = 0;
      chart.start(null);
      inspected = null;
      updateAddress();
    }
    return "ready";
  })),
  fill: whenReady((seed) => fill(seed)),
  // `changes`: settings that change during the run, as --at takes them ("300:threshold=5").
  run: whenReady((frames, runSeed, changes) => run(frames, runSeed, changes)),
  // Run after Pause: the paused run goes on.
  goOn: whenReady(() => goOn()),
  step: whenReady(() => step()),
  pause,
  // The world shown, whole: height rows of width bytes, 0 empty and 1..groups (as Python's world).
  world: whenReady(async () => (await ask({ type: "world" })).world),
  size: () => ({ width: latest.width, height: latest.height }),
  measures: () => ({ ...latest.measures }),
  // The run's frames as the measures file (the runner's --stats table) and the chart file hold them.
  measuresCsv: whenReady(() => measuresTable()),
  chartSvg: whenReady(() => chartSvg()),
  // Clusters join "moore" (8) or "von-neumann" (4) neighbours; the world shown is measured again.
  clustersJoin: whenReady((neighbourhood) => measureClustersBy(neighbourhood)),
  command: whenReady(() => command()),
  frame: () => frameNumber,
  // The class experiment the fields describe, run whole: {table (the runner's summary.csv), curve, command}.
  experiment: whenReady(() => runExperiment()),
  // The cell at (x, y) looked at, as a click on it shows it: {words, group, like, occupied, content, neighbourhood}.
  inspect: whenReady(async (x, y) => {
    await inspect(x, y);
    return inspected?.account ?? null;
  }),
  lastRun: () => lastRun,
  // Where the page stands: loading, ready, busy, running, pausing, paused or done.
  phase: () => phase,
};

// --- start: the address's settings and seeds, then a world filled from them

(async () => {
  try {
    const { table, runOptions, readout, groupColours } = await ask({ type: "table" });
    useRunOptions(runOptions);
    useReadout(readout);
    useGroupColours(groupColours);
    fields = new SettingsForm(form, table);
    fields.useSlider($("#wanted"), "threshold");
    fields.useSlider($("#density-slider"), "density");
    fields.useSlider($("#speed-slider"), "speed");
    phase = "busy";
    // The bare address opens the first lesson, Schelling's own model.
    await useAddress(location.hash || $("#try a").hash);
    setPhase("ready");
    setStatus("Ready: press Run");
    try {
      $("#experiment-command").textContent = experimentPlan().command;
    } catch (error) {
      $("#experiment-status").textContent = error.message;
    }
    started.resolve();
  } catch (error) {
    showMessage(`The page could not start: ${error.message}`);
    setStatus("");
    started.reject(new Error(`the page could not start: ${error.message}`));
  }
  window.vellorin.ready = true;
  document.body.dataset.ready = "true";
})();
