// SPDX-License-Identifier: Apache-2.0
// The page's form: a field for each row of the settings table, the run's own fields
// (seeds, frames, speed), and the address (#name=value&...) that holds them all.
import { escapedText, hasControlCharacter, settingNamesOf } from "./engine.js";

// The settings the form shows first, in this order; the rest go under "More settings".
const FirstSettings = ["threshold", "density", "groups", "width", "height", "move-rule", "red-quadrant", "free-zone"];
export const RunFields = ["fill-seed", "run-seed", "frames", "speed"];
// How the measures are taken and the world is shown: not part of the run, kept in the
// address all the same, each left out at its default.
export const MeasureFields = ["cluster-neighbourhood"];
export const ViewFields = ["mark-unhappy", "colours"];
// The class experiment's: kept in the address too, so that a link sets the experiment up.
export const ExperimentFields = ["experiment-vary", "experiment-from", "experiment-to", "experiment-step", "experiment-seeds", "experiment-measure"];
const QuietDefaults = { "cluster-neighbourhood": "moore", "mark-unhappy": "off", colours: "classic", speed: "0",
  "experiment-vary": "threshold", "experiment-from": "0", "experiment-to": "90", "experiment-step": "10", "experiment-seeds": "1-5",
  "experiment-measure": "final_like_share" };
// A seed, a frame count or a speed as the runner reads them: the seeds' and the frames' from
// the core's table of run options (useRunOptions), the speed the page's own.
const RunFieldRanges = { speed: [0, 240] };
// The speed slider's steps, in frames a second: "as fast as it goes" (0) at its end.
const Speeds = [1, 2, 5, 10, 20, 30, 60, 120, 0];
export function useRunOptions(rows) {
  for (const row of rows) if (["fill-seed", "run-seed", "frames"].includes(row.name)) RunFieldRanges[row.name] = [row.lowest, row.highest];
}

// The reason a run field's text is no value, in the runner's words; "" when it is one.
export function runFieldProblem(name, text) {
  const [lowest, highest] = RunFieldRanges[name];
  const value = Number(text === "" ? NaN : text);
  if (/^\s*-?\d+\s*$/.test(text) && Number.isInteger(value) && value >= lowest && value <= highest) return "";
  return `${name} must be a whole number from ${lowest} to ${highest}, not '${text}'`;
}

export class SettingsForm {
  constructor(form, table) {
    this.form = form;
    this.table = table;
    this.names = settingNamesOf(table); // {camelCase key: table name}
    this.fields = Object.values(this.names);
    this.build(form.querySelector("#first-settings"), form.querySelector("#more-settings"));
  }

  row(name) { return this.table.find((row) => row.name === name); }

  // A slider beside the world that sets `field`: the threshold as "% similar wanted" (0% to
  // 100%; a count in the box is shown as its share of the neighbours), the density in percent
  // of its bounds, the speed in steps. It tells the form of a change when let go, as the box
  // would.
  useSlider(slider, name) {
    const field = this.form.elements[name];
    slider.dataset.for = name;
    const valueOf = { density: (v) => String(v / 100), speed: (v) => String(Speeds[v]), threshold: (v) => `${v}%` }[name];
    slider.addEventListener("input", () => {
      field.value = valueOf(Number(slider.value));
      this.syncSlider(slider);
    });
    slider.addEventListener("change", () => field.dispatchEvent(new Event("change", { bubbles: true })));
    field.addEventListener("input", () => this.syncSlider(slider));
    this.syncSlider(slider);
  }

  // The neighbours an agent has, for a count threshold's share: the settings table's count
  // for the neighbourhood and radius in the boxes (radius 1 while the box holds none).
  neighbours() {
    const counts = this.row("threshold").neighbours[this.text("neighbourhood")] ?? this.row("threshold").neighbours.moore;
    const radius = Number(this.text("radius"));
    return counts[Number.isInteger(radius) && radius >= 1 && radius <= counts.length ? radius - 1 : 0];
  }

  // The slider at its box's value, and the value in words beside it.
  syncSlider(slider) {
    const name = slider.dataset.for;
    const text = this.text(name);
    const shown = document.getElementById(slider.getAttribute("aria-describedby"));
    let words = text;
    if (name === "speed") {
      const value = text === "" ? NaN : Number(text);
      if (Number.isFinite(value)) {
        const nearest = Speeds.slice(0, -1).reduce((best, s, i) => (Math.abs(s - value) < Math.abs(Speeds[best] - value) ? i : best), 0);
        slider.value = String(value === 0 ? Speeds.length - 1 : nearest);
        words = value === 0 ? "as fast as it goes" : `${value} frames a second`;
      }
    } else if (name === "density") {
      const row = this.row("density");
      Object.assign(slider, { min: row.lowest * 100, max: row.highest * 100, step: 1 });
      const value = Number(text === "" ? row.default : text);
      if (Number.isFinite(value)) {
        slider.value = String(Math.round(value * 100));
        words = `${+(value * 100).toFixed(2)}%`;
      }
    } else {
      const share = text.endsWith("%") ? Number(text.slice(0, -1)) : NaN;
      const count = /^\d+$/.test(text) ? Number(text) : NaN;
      if (Number.isFinite(share)) slider.value = String(Math.round(share));
      else if (Number.isFinite(count)) {
        const neighbours = this.neighbours();
        slider.value = String(Math.round((100 * count) / neighbours));
        words = `${count} of ${neighbours} neighbours`;
      }
    }
    if (shown) shown.textContent = words;
    slider.setAttribute("aria-valuetext", words);
  }

  syncSliders() { for (const slider of document.querySelectorAll("input[type=range][data-for]")) this.syncSlider(slider); }

  // A list of choices, a check box for a switch, a box for the rest; each with its label,
  // default, range and meaning from its row.
  build(first, more) {
    const rows = [...FirstSettings.map((name) => this.row(name)).filter(Boolean),
      ...this.table.filter((row) => !FirstSettings.includes(row.name))];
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
  }

  // A field's value as text ("on"/"off" for a switch).
  text(name) {
    const field = this.form.elements[name];
    return field.type === "checkbox" ? (field.checked ? "on" : "off") : field.value.trim();
  }

  // The settings as the form holds them, by the API's camelCase keys; empty fields left out.
  settings() {
    const settings = {};
    for (const [key, name] of Object.entries(this.names)) {
      const field = this.form.elements[name];
      if (field.type === "checkbox") settings[key] = field.checked;
      else if (field.value.trim() !== "") settings[key] = field.value.trim();
    }
    // A demand per group stands instead of the one for all.
    if (settings.groupThresholds !== undefined) delete settings.threshold;
    return settings;
  }

  // The setting fields as they stand, by name.
  values() { return Object.fromEntries(this.fields.map((name) => [name, this.text(name)])); }

  set(name, value) {
    const field = this.form.elements[name];
    if (!field) return false;
    if (field.type === "checkbox") field.checked = value === true || value === "on";
    else field.value = value === undefined || value === null ? "" : String(value);
    this.syncSliders();
    return true;
  }

  // A run field's value; throws the reason it is none.
  runField(name) {
    const text = this.form.elements[name].value.trim();
    const problem = runFieldProblem(name, text);
    if (problem) throw new Error(problem);
    return Number(text);
  }

  // A seed; an empty field gets a random one, shown.
  seed(name) {
    if (this.form.elements[name].value.trim() === "") {
      const seed = Math.floor(Math.random() * 4294967296);
      this.form.elements[name].value = String(seed);
      return seed;
    }
    return this.runField(name);
  }

  // The address for these setting values (the form's where none is given) and changes.
  address(values, changes) {
    const parts = [];
    for (const name of [...RunFields, ...this.fields, ...MeasureFields, ...ViewFields, ...ExperimentFields]) {
      const field = this.form.elements[name];
      const value = values && name in values ? values[name] : this.text(name);
      if (value === "" || value === QuietDefaults[name]) continue;
      if (this.fields.includes(name) && field.type === "checkbox" && value === "on") continue;
      parts.push(`${name}=${encodeURIComponent(value)}`);
    }
    for (const change of changes) parts.push(`at=${encodeURIComponent(change)}`);
    return parts.join("&");
  }

  // Reads #name=value&... into the form: the changes it asks for, the settings it gave, and
  // what it cannot take, each with its reason (those fields keep what they held).
  readAddress(hash) {
    const problems = [], changes = [], given = [];
    const known = [...RunFields, ...this.fields, ...MeasureFields, ...ViewFields, ...ExperimentFields];
    for (const part of hash.replace(/^#/, "").split("&")) {
      if (!part) continue;
      const equals = part.indexOf("=");
      const name = equals < 0 ? part : part.slice(0, equals);
      const problem = (text) => problems.push({ name, text });
      let value = "";
      try { value = decodeURIComponent(equals < 0 ? "" : part.slice(equals + 1)); } catch { problem(`${escapedText(name)}: not a value`); continue; }
      if (hasControlCharacter(value)) { problem(`${escapedText(name)}: '${escapedText(value)}' holds a control character, which no value does`); continue; }
      if (name === "at") { changes.push(value); continue; }
      if (!known.includes(name)) { problem(`there is no setting called ${escapedText(name)}`); continue; }
      const field = this.form.elements[name];
      if (field.tagName === "SELECT" && ![...field.options].some((o) => o.value === value)) { problem(`${name}: no such choice as '${value}'`); continue; }
      if (field.type === "checkbox" && value !== "on" && value !== "off") { problem(`${name} takes on or off, not '${value}'`); continue; }
      const runProblem = RunFields.includes(name) && value !== "" ? runFieldProblem(name, value) : "";
      if (runProblem) { problem(runProblem); continue; }
      this.set(name, value);
      if (this.fields.includes(name)) given.push(name);
    }
    return { problems, changes, given };
  }
}
