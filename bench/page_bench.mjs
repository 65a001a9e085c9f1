// SPDX-License-Identifier: Apache-2.0
// Nanoseconds per trial in the browser: the page's worker times its own frames (WebAssembly,
// scalar path) in headless Chromium, for today's model and for the same model on the general
// path (a share demand). Compare with core_bench's FastFullRun/threshold:3/generator:3 (the
// native scalar path) and GeneralFrame/side:500/radius:1/share:1/rule:0.
//   make web && cmake --build build --target web_test_tools && node bench/page_bench.mjs [build]
import path from "node:path";

import { startBrowser } from "../web/tests/browser.mjs";

const build = path.resolve(process.argv[2] ?? "build");
const { address, browser, close } = await startBrowser(path.join(build, "web"), path.join(build, "web-tests/node_modules"));
try {
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
  const cases = [["today's model, threshold 3", { threshold: 3 }], ["general path, threshold 37.5%", { threshold: "37.5%" }]];
  const frames = 200, repetitions = 5;
  for (const [name, settings] of cases) {
    const times = [];
    for (let r = 0; r < repetitions; r++) {
      times.push(await page.evaluate(async ([s, n, seed]) => {
        document.querySelector("#settings").reset(); // from the table's defaults, not the first lesson's
        await window.vellorin.settings(s);
        await window.vellorin.fill(seed);
        return (await window.vellorin.run(n, seed + 1)).trialNanoseconds;
      }, [settings, frames, 20261215 + r]));
    }
    times.sort((a, b) => a - b);
    console.log(`${name}: ${times[Math.floor(repetitions / 2)].toFixed(2)} ns per trial (median of ${repetitions} runs of ${frames} frames)`);
  }
  // Frames a second on a small world early in a long run and 20,000 frames on: the chart
  // draws within a budget of points, so a long run keeps its pace.
  const long = await browser.newPage();
  await long.goto(`${address}#width=20&height=20&groups=2&threshold=30%25&move-rule=unhappy-any&red-quadrant=off&free-zone=off&fill-seed=1&run-seed=2`);
  await long.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
  const marks = await long.evaluate(async () => {
    const seen = [];
    const done = window.vellorin.run(22000, 2);
    while (window.vellorin.phase() !== "done") {
      seen.push([performance.now(), window.vellorin.frame()]);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await done;
    return seen;
  });
  const rate = (from, to) => {
    const a = marks.find(([, f]) => f >= from), b = marks.find(([, f]) => f >= to);
    return a && b ? ((b[1] - a[1]) * 1000) / (b[0] - a[0]) : NaN;
  };
  console.log(`20 x 20 world: ${rate(500, 2500).toFixed(0)} frames a second from frame 500, ${rate(19000, 21000).toFixed(0)} from frame 19,000`);
} finally {
  await close();
}
