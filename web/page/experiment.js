// SPDX-License-Identifier: Apache-2.0
// A class experiment: one setting over a few values times a few seeds, each run whole to its
// stop rule (or its frames) in as many workers as the machine has; the rows are the
// runner's summary.csv for the same grid, and a curve of a measure's mean over the seeds,
// with its 95% interval, is drawn as the runs finish.
import { WorkerChannel } from "./channel.js";

// What may be varied: the runner's option for it and each value's text for the model.
export const Varied = {
  threshold: { label: "% similar wanted", option: "--thresholds", text: (v) => `${v}%` },
  density: { label: "density (%)", option: "--vary density=", text: (v) => String(v / 100) },
};
// The measures the curve may show: their summary column, label and scale.
export const Measures = {
  final_like_share: { label: "% similar at the end", percent: true },
  final_unhappy_share: { label: "% unhappy at the end", percent: true },
  final_segregation_coefficient: { label: "segregation coefficient at the end", percent: false },
  frames_run: { label: "frames run", percent: false },
};

// from, from + step, ... up to `to`: at most 101 values, each a whole number.
export function valuesOf(fromText, toText, stepText) {
  const [from, to, step] = [fromText, toText, stepText].map((t) => Number(String(t).trim()));
  if (![from, to, step].every(Number.isInteger) || step <= 0 || to < from)
    throw new Error(`the values must be whole numbers, from ${fromText} to ${toText} in steps of ${stepText} (a step above 0)`);
  const values = [];
  for (let v = from; v <= to; v += step) values.push(v);
  if (values.length > 101) throw new Error(`${values.length} values: at most 101 in one experiment`);
  return values;
}

// "1-5", "3" or "3,7,20-25", as the runner's --seeds takes them: at most 1000 seeds.
export function seedsOf(text) {
  const seeds = [];
  for (const part of String(text).split(",").map((p) => p.trim())) {
    const range = /^(\d+)(?:-(\d+))?$/.exec(part);
    if (!range) throw new Error(`seeds: '${part}' is not a seed or a range such as 1-5`);
    const [first, last] = [Number(range[1]), Number(range[2] ?? range[1])];
    if (last < first || last > 4294967295) throw new Error(`seeds: '${part}' is not a range of seeds`);
    for (let s = first; s <= last && seeds.length <= 1000; s++) seeds.push(s);
  }
  if (seeds.length > 1000) throw new Error("seeds: at most 1000 in one experiment");
  return seeds;
}

// A CSV line's fields (a quoted field may hold commas).
export function csvFields(line) {
  const out = [""];
  for (let i = 0, quoted = false; i < line.length; i++) {
    const c = line[i];
    if (quoted && c === '"' && line[i + 1] === '"') (out[out.length - 1] += c), i++;
    else if (c === '"') quoted = !quoted;
    else if (c === "," && !quoted) out.push("");
    else out[out.length - 1] += c;
  }
  return out;
}

// Student's t for a two-sided 95% interval with `df` degrees of freedom.
const T975 = [NaN, 12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.16, 2.145,
  2.131, 2.12, 2.11, 2.101, 2.093, 2.086, 2.08, 2.074, 2.069, 2.064, 2.06, 2.056, 2.052, 2.048, 2.045, 2.042];
export const tQuantile = (df) => (df < T975.length ? T975[df] : 1.96 + 2.4 / df);

// Each value's mean of a measure over the runs done, and the 95% interval's half width
// (none with one run): [{value, n, mean, half}].
export function curveOf(values, results) {
  return values.map((value) => {
    const got = results.filter((r) => r.value === value).map((r) => r.measure).filter(Number.isFinite);
    const n = got.length;
    const mean = n ? got.reduce((a, b) => a + b, 0) / n : NaN;
    const sd = n > 1 ? Math.sqrt(got.reduce((a, b) => a + (b - mean) ** 2, 0) / (n - 1)) : NaN;
    return { value, n, mean, half: n > 1 ? (tQuantile(n - 1) * sd) / Math.sqrt(n) : NaN };
  });
}

export class Experiment {
  // `workerUrl`: the page's worker; `onRun({run, value, seed, row})` hears each run done.
  constructor(workerUrl, onRun) {
    this.workerUrl = workerUrl;
    this.onRun = onRun;
    this.channels = [];
    this.stopped = false;
  }

  // The grid's runs, seeds outermost as the runner numbers them.
  static runsOf(settings, varied, values, seeds) {
    const runs = [];
    for (const seed of seeds)
      for (const value of values) runs.push({ run: runs.length + 1, seed, value, settings: { ...settings, [varied]: Varied[varied].text(value) } });
    return runs;
  }

  // Runs them all (until stop()); the summary table, the runner's bytes for the runs done.
  async run(runs, frames) {
    this.stopped = false;
    const quiet = { changed() {}, picture() {}, frame() {}, failed() {} };
    const workers = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, runs.length, 16));
    this.channels = Array.from({ length: workers }, () => new WorkerChannel(this.workerUrl, quiet));
    const rows = new Array(runs.length);
    try {
      const { header } = await this.channels[0].ask({ type: "summary-header" });
      let next = 0;
      await Promise.all(this.channels.map(async (channel) => {
        while (!this.stopped && next < runs.length) {
          const run = runs[next++];
          const { row } = await channel.ask({ type: "experiment-run", settings: run.settings, run: run.run, seed: run.seed, frames });
          rows[run.run - 1] = row;
          this.onRun({ ...run, row, header });
        }
      }));
      return { header, rows };
    } finally {
      for (const channel of this.channels) channel.worker.terminate();
      this.channels = [];
    }
  }

  stop() { this.stopped = true; }
}
