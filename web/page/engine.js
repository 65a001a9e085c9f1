// SPDX-License-Identifier: Apache-2.0
// The simulation in WebAssembly: the same core and measures as the window, the runner and
// Python, behind a few plain functions. Used by the page's worker (and by tests in Node.js).

// The page's API names a setting in camelCase ("moveRule"); the table, as the runner's
// options do ("move-rule").
export const camelCase = (name) => name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());

// {camelCase key: table name} for every row of the settings table.
export const settingNamesOf = (table) => Object.fromEntries(table.map((row) => [camelCase(row.name), row.name]));

// Control characters are in no value (C strings would cut text at a NUL).
export const hasControlCharacter = (text) => /[\u0000-\u001f\u007f]/.test(text);

// Text with its control characters shown as \u0000 escapes, for a message.
export const escapedText = (text) =>
  text.replace(/[\u0000-\u001f\u007f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);

export async function loadEngine(bytes) {
  let memory = null;
  // The module asks the system for nothing but the time (which no result depends on).
  const system = {
    clock_time_get(id, precision, out) {
      new DataView(memory.buffer).setBigUint64(out, BigInt(Math.round(performance.now() * 1e6)), true);
      return 0;
    },
  };
  const imports = { wasi_snapshot_preview1: new Proxy(system, { get: (t, name) => t[name] ?? (() => 52) }) };
  const { instance } = await WebAssembly.instantiate(bytes, imports);
  const x = instance.exports;
  memory = x.memory;
  x._initialize();

  const text = (pointer) => {
    const bytes = new Uint8Array(memory.buffer, pointer);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  };
  const lines = (pointer) => text(pointer).split("\n").filter((line) => line !== "");
  const table = JSON.parse(text(x.vl_settings_table()));
  // The run's own options and their bounds: [{name, lowest, highest, meaning}].
  const runOptions = JSON.parse(text(x.vl_run_options()));
  // The measures a readout shows, with their labels, as the window shows them: [[column, label]].
  const readout = lines(x.vl_readout_rows()).map((line) => line.split("\t"));
  // The colour of each state, empty first, as the window and the runner draw them.
  const groupColours = lines(x.vl_group_colours());
  const SettingNames = settingNamesOf(table);
  // Text handed to the module: where it was put.
  const input = (lines) => {
    const encoded = new TextEncoder().encode(lines);
    const at = x.vl_input(encoded.length);
    new Uint8Array(memory.buffer, at, encoded.length).set(encoded);
    return at;
  };
  // {width: 200, redQuadrant: false, ...} as "name=value" lines, or the reason it cannot be.
  const settingLines = (settings) => {
    let lines = "";
    for (const [key, value] of Object.entries(settings)) {
      const name = SettingNames[key];
      if (!name) return { error: `there is no setting called ${key}` };
      if (value === undefined || value === null || value === "") continue;
      const written = typeof value === "boolean" ? (value ? "on" : "off") : Array.isArray(value) ? value.join(",") : String(value);
      if (hasControlCharacter(written) || written.includes("=")) return { error: `${key}: '${escapedText(written)}' is not a value` };
      lines += `${name}=${written}\n`;
    }
    return { lines };
  };

  return {
    // The settings table: one row per setting (name, label, kind, bounds, default, choices...).
    table,
    runOptions,
    readout,
    groupColours,
    // Settings as {width: 200, threshold: "30%", redQuadrant: false, ...}: a new model, its
    // world empty. Returns "" or the reason (the model is then unchanged).
    configure(settings) {
      const given = settingLines(settings);
      return given.error ?? text(x.vl_configure(input(given.lines)));
    },
    // A run begins on the world: these settings (only what may change during a run may differ
    // from the fill's), the random sequence from `runSeed`, up to `frames` frames with the
    // changes planned ("300:threshold=5", as --at). After a run on the world, it starts from
    // the world as filled. "" or the reason (nothing changed then).
    begin(settings, runSeed, frames, changes = []) {
      const given = settingLines(settings);
      if (given.error) return given.error;
      for (const change of changes)
        if (hasControlCharacter(change)) return `at: '${escapedText(change)}' is not a change`;
      return text(x.vl_begin(input(given.lines + changes.map((change) => `at=${change}\n`).join("")), runSeed >>> 0, frames));
    },
    // A setting changed now, during the run: from its next frame on, and part of its plan.
    // "" or the reason.
    change(name, value) {
      const written = String(value);
      if (hasControlCharacter(written)) return `${name}: '${escapedText(written)}' is not a value`;
      return text(x.vl_change(input(`${name}=${written}`)));
    },
    get width() { return x.vl_width(); },
    get height() { return x.vl_height(); },
    fill(seed) { x.vl_fill(seed >>> 0); },
    // The run's next frame: its moves, whether it was the run's last, and whether the
    // settings' stop rule ended the run there.
    frame() {
      const moves = Math.max(0, x.vl_frame());
      const end = x.vl_run_end();
      return { moves, last: end !== 0, stop: end === 2 };
    },
    // How the run ended, as the runner's tables say it ("frames", "still"...); "" while open.
    endedBy() { return text(x.vl_ended_by()); },
    // The run's plan, the changes made during it included: ["120:threshold=5", ...].
    runChanges() { return lines(x.vl_run_changes()); },
    // The plan's changes in force from frame `frame` on: [{name, value}].
    changesFrom(frame) {
      return lines(x.vl_changes_from(frame)).map((line) => {
        const equals = line.indexOf("=");
        return { name: line.slice(0, equals), value: line.slice(equals + 1) };
      });
    },
    // The vellorin-batch command that repeats the run on the world; "" before one begins.
    runCommand() { return text(x.vl_run_command()); },
    // The runner's chart (--plot) of the run so far, byte for byte.
    chartSvg() { return text(x.vl_chart_svg()); },
    // The runner's frames table (--stats) for the run so far, byte for byte.
    measuresTable(fourNeighbours = false) { return text(x.vl_measures_table(fourNeighbours ? 1 : 0)); },
    // The world, a copy: height rows of width bytes, 0 empty and 1..groups.
    // (The call may grow the module's memory, which detaches the old buffer: read after it.)
    world() {
      const size = x.vl_width() * x.vl_height();
      const at = x.vl_world();
      return new Uint8Array(memory.buffer, at, size).slice();
    },
    // The world's picture for a square of `room` pixels a side, a copy: {width, height,
    // codes}, each byte a state plus 8 for an agent marked unhappy (with `markUnhappy`).
    picture(room, markUnhappy = false) {
      const at = x.vl_picture(room, markUnhappy ? 1 : 0);
      const width = x.vl_picture_width(), height = x.vl_picture_height();
      return { width, height, codes: new Uint8Array(memory.buffer, at, width * height).slice() };
    },
    // The cell at (x, y) looked at closely: {words, group, like, occupied, content,
    // neighbourhood: [[x, y], ...]}, or null outside the world.
    cell(cellX, cellY) {
      const [words, numbers, cells] = text(x.vl_cell(cellX, cellY)).split("\n");
      if (!words) return null;
      const [group, like, occupied, content] = numbers.split(" ").map(Number);
      const neighbourhood = cells.trim().split(" ").filter(Boolean).map((pair) => pair.split(",").map(Number));
      return { words, group, like, occupied, content: content === 1, neighbourhood };
    },
    // One run of a class experiment, whole: these settings filled and run with `seed` up to
    // `frames` frames or the stop rule; its row of the runner's summary.csv, numbered `run`.
    experimentRun(settings, run, seed, frames) {
      const given = settingLines(settings);
      if (given.error) throw new Error(given.error);
      const row = text(x.vl_experiment_run(input(given.lines), run, seed >>> 0, frames));
      if (row.startsWith("error: ")) throw new Error(row.slice(7));
      return row;
    },
    // The runner's summary.csv header.
    summaryHeader() { return text(x.vl_summary_header()); },
    // The rule of these settings in plain words: {world, content, moves, frame, stops};
    // throws the reason they make no model.
    ruleWords(settings) {
      const given = settingLines(settings);
      if (given.error) throw new Error(given.error);
      const answer = text(x.vl_rule_words(input(given.lines)));
      if (answer.startsWith("error: ")) throw new Error(answer.slice(7));
      const [world, content, moves, frame, stops] = answer.split("\n");
      return { world, content, moves, frame, stops };
    },
    // Clusters join the 8 neighbours, or with `fourNeighbours` the 4 that share a side.
    measures(clusters = true, fourNeighbours = false) {
      const values = {};
      for (const line of lines(x.vl_measures(clusters ? 1 : 0, fourNeighbours ? 1 : 0))) {
        const [name, value] = line.split(" ");
        values[name] = value === undefined || value === "" ? null : Number(value);
      }
      return values;
    },
    // The vellorin-batch command that repeats a run: the settings it started with, its
    // seeds, frames and changes ("300:threshold=5"). The command, or throws the reason.
    command(settings, fillSeed, runSeed, frames, changes = []) {
      const given = settingLines(settings);
      if (given.error) throw new Error(given.error);
      const lines = `${given.lines}fill-seed=${fillSeed}\nrun-seed=${runSeed}\nframes=${frames}\n${changes.map((c) => `at=${c}\n`).join("")}`;
      const command = text(x.vl_command(input(lines)));
      if (command.startsWith("error: ")) throw new Error(command.slice(7));
      return command;
    },
  };
}
