// SPDX-License-Identifier: Apache-2.0
// The page in a real browser against vellorin-batch: the same worlds, bit for bit, and
// what a person sees and does.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { batch, batchWorld, csvRows, open, pages, pageWorld, statusStarts, runArgs } from "./page_session.mjs";

// One table of runs that every front end makes: the page's worlds, frames run and last
// measures against vellorin-batch's.
test("one table of runs gives the runner's worlds, frames run and measures", async () => {
  const cases = JSON.parse(fs.readFileSync(path.join(import.meta.url.replace("file://", ""), "../../../tests/cases/one_run.json"))).cases;
  const page = await open();
  for (const c of cases) {
    const settings = {};
    for (let i = 0; i < c.options.length; i += 2)
      settings[c.options[i].slice(2).replace(/-([a-z])/g, (_, letter) => letter.toUpperCase())] = c.options[i + 1];
    // Each case from the defaults: the form keeps what the one before set.
    await page.evaluate((s) => {
      document.querySelector("#settings").reset();
      return window.vellorin.settings(s);
    }, settings);
    await page.evaluate((seed) => window.vellorin.fill(seed), c.fillSeed);
    if (!c.actions) await page.evaluate(([frames, seed, changes]) => window.vellorin.run(frames, seed, changes), [c.frames, c.runSeed, c.changes]);
    else await act(page, c);
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vellorin-cases-"));
    try {
      const args = ["--fill-seed", String(c.fillSeed), "--run-seed", String(c.runSeed), "--frames", String(c.frames), ...c.options,
        ...c.changes.flatMap((change) => ["--at", change]), "--stats", path.join(folder, "s.csv"), "--plot", path.join(folder, "c.svg")];
      const expected = await batchWorld(page, args);
      const stats = fs.readFileSync(path.join(folder, "s.csv"), "utf8");
      const lines = stats.trim().split("\n");
      assert.equal(await page.evaluate(() => window.vellorin.frame()), lines.length - 2, c.name);  // the header, frames 0 to the last
      assert.deepEqual((await pageWorld(page)).states, expected.states, c.name);
      // The run's files are the runner's, byte for byte, and its command makes them again.
      assert.equal(await page.evaluate(() => window.vellorin.measuresCsv()), stats, c.name);
      assert.equal(await page.evaluate(() => window.vellorin.chartSvg()), fs.readFileSync(path.join(folder, "c.svg"), "utf8"), c.name);
      const command = await page.evaluate(() => window.vellorin.command());
      execFileSync(batch, command.split(" ").slice(1), { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
      assert.equal(fs.readFileSync(path.join(folder, "measures.csv"), "utf8"), stats, `${c.name}: ${command}`);
      const fields = (line) => [...line.matchAll(/("([^"]|"")*"|[^,]*)(,|$)/g)].map((m) => m[1]).slice(0, -1);
      const header = fields(lines[0]), last = fields(lines[lines.length - 1]);
      const measures = await page.evaluate(() => window.vellorin.measures());
      for (const name of ["like_share", "unhappy_share", "theil_h", "clusters", "agents_group1"])
        assert.equal(measures[name], Number(last[header.indexOf(name)]), `${c.name}: ${name}`);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
  await page.close();
});

// A case's actions as a person takes them: Step, Run (to go on, or begin), Start over, and a
// field changed while the run waits.
async function act(page, c) {
  await page.fill("input[name=frames]", String(c.frames));
  await page.fill("input[name=run-seed]", String(c.runSeed));
  for (const action of c.actions) {
    if (action === "step") await page.evaluate(() => window.vellorin.step());
    else if (action === "go on") {
      if ((await page.evaluate(() => window.vellorin.phase())) === "paused") await page.evaluate(() => window.vellorin.goOn());
      else await page.evaluate(([frames, seed]) => window.vellorin.run(frames, seed, []), [c.frames, c.runSeed]);
    } else if (action === "start over") {
      await page.click("#start-over");
      await page.waitForFunction(() => window.vellorin.phase() === "ready" && window.vellorin.frame() === 0);
    } else {
      // Set as its widget takes it (some sit folded under More settings), then changed.
      const [name, value] = action.split("=");
      await page.evaluate(([name, value]) => {
        const field = document.querySelector(`#settings [name=${name}]`);
        if (field.type === "checkbox") field.checked = value === "on";
        else field.value = value;
        field.dispatchEvent(new Event("change", { bubbles: true }));
      }, [name, value]);
    }
  }
}

test("the page's settings are the runner's table: names, labels, defaults and choices", async () => {
  const table = JSON.parse(execFileSync(batch, ["--settings-table"]).toString());
  const page = await open();
  const fields = await page.evaluate(() => [...document.querySelectorAll("#settings [name]")].map((field) => ({
    name: field.name,
    type: field.tagName === "SELECT" ? "select" : field.type,
    default: field.type === "checkbox" ? (field.defaultChecked ? "on" : "off")
      : field.tagName === "SELECT" ? [...field.options].find((o) => o.defaultSelected)?.value : field.defaultValue,
    choices: field.tagName === "SELECT" ? [...field.options].map((o) => o.value) : [],
    label: field.closest("label").textContent.trim(),
  })));
  for (const row of table) {
    const field = fields.find((f) => f.name === row.name);
    assert.ok(field, `no field for ${row.name}`);
    assert.equal(field.default, row.default, row.name);
    assert.ok(field.label.startsWith(row.label), `${row.name}: ${field.label}`);
    assert.equal(field.type, row.kind === "choice" ? "select" : row.kind === "switch" ? "checkbox" : "text", row.name);
    assert.deepEqual(field.choices, row.kind === "choice" ? row.choices.map((c) => c.value) : [], row.name);
  }
  const runFields = ["fill-seed", "run-seed", "frames", "speed", "cluster-neighbourhood", "mark-unhappy", "colours"]; // the run's, the measures' and the view's
  assert.deepEqual(fields.map((f) => f.name).filter((name) => !runFields.includes(name)).sort(), table.map((r) => r.name).sort());
  // The sliders beside the world: the density in percent of its bounds; "% similar wanted"
  // always in percent, a count in the box shown as its share of the neighbours there are for
  // the neighbourhood and radius typed.
  const ends = (name) => page.$eval(`input[data-for=${name}]`, (slider) => [Number(slider.min), Number(slider.max)]);
  const density = table.find((row) => row.name === "density");
  assert.deepEqual(await ends("density"), [density.lowest * 100, density.highest * 100]);
  assert.deepEqual(await ends("threshold"), [0, 100]);
  for (const [neighbourhood, radius, threshold, slider, words] of [
    ["von-neumann", "2", "3", 25, "3 of 12 neighbours"], ["moore", "3", "12", 25, "12 of 48 neighbours"],
    ["moore", "", "3", 38, "3 of 8 neighbours"], ["moore", "", "30%", 30, "30%"]]) {
    const shown = await page.evaluate(([neighbourhood, radius, threshold]) => {
      const form = document.querySelector("#settings");
      form.elements.neighbourhood.value = neighbourhood;
      form.elements.radius.value = radius;
      form.elements.threshold.value = threshold;
      form.elements.threshold.dispatchEvent(new Event("input", { bubbles: true }));
      const wanted = document.querySelector("#wanted");
      return [Number(wanted.value), document.querySelector("#wanted-shown").textContent, wanted.getAttribute("aria-valuetext")];
    }, [neighbourhood, radius, threshold]);
    assert.deepEqual(shown, [slider, words, words], `${neighbourhood} radius ${radius}, threshold ${threshold}`);
  }
  // Moved, the slider writes a share into the box; the speed slider ends as fast as it goes.
  await page.$eval("#wanted", (slider) => { slider.value = "45"; slider.dispatchEvent(new Event("input")); });
  assert.equal(await page.inputValue("input[name=threshold]"), "45%");
  await page.$eval("#speed-slider", (slider) => { slider.value = slider.max; slider.dispatchEvent(new Event("input")); });
  assert.deepEqual([await page.inputValue("input[name=speed]"), await page.textContent("#speed-shown")], ["0", "as fast as it goes"]);
  await page.fill("input[name=speed]", "20");
  assert.equal(await page.textContent("#speed-shown"), "20 frames a second");
  await page.close();
});

const canvasPixels = (page) =>
  page.evaluate(() => {
    const canvas = document.querySelector("#world");
    return Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data.filter((_, i) => i % 97 === 0));
  });

test("the page loads with no console errors, and Fill then Run changes the canvas", async () => {
  const page = await open();
  await page.click("#fill");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Filled"));
  const filled = await canvasPixels(page);
  await page.fill("input[name=frames]", "3");
  await page.click("#run");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Done: 3 frames"));
  assert.notDeepEqual(await canvasPixels(page), filled);
  assert.deepEqual(pages.problems, []);
  await page.close();
});

test("vellorin.run gives vellorin-batch's world, bit for bit", async () => {
  const page = await open();
  const cases = [
    { settings: { threshold: 3 }, fill: 7, run: 8, frames: 4, args: ["--threshold", "3"] },
    {
      settings: { width: 200, height: 120, groups: 2, density: 0.9, threshold: "40%", moveRule: "unhappy-any", freeZone: false },
      fill: 4000000000, run: 17, frames: 6,
      args: ["--width", "200", "--height", "120", "--groups", "2", "--density", "0.9", "--threshold", "40%",
        "--move-rule", "unhappy-any", "--no-free-zone"],
    },
  ];
  for (const c of cases) {
    // From the table's defaults (the bare page opens a lesson).
    await page.evaluate((settings) => {
      document.querySelector("#settings").reset();
      return window.vellorin.settings(settings);
    }, c.settings);
    await page.evaluate((seed) => window.vellorin.fill(seed), c.fill);
    const done = await page.evaluate(([frames, seed]) => window.vellorin.run(frames, seed), [c.frames, c.run]);
    assert.equal(done.frames, c.frames);
    const expected = await batchWorld(page, ["--fill-seed", String(c.fill), "--run-seed", String(c.run), "--frames", String(c.frames), ...c.args]);
    const actual = await pageWorld(page);
    assert.equal(actual.width, expected.width);
    assert.equal(actual.height, expected.height);
    assert.ok(actual.states.every((state, i) => state === expected.states[i]), `the worlds differ (${JSON.stringify(c.settings)})`);
  }
  await page.close();
});

// The clusters vellorin-batch measures for a run, joining these neighbours.
function batchClusters(args, neighbourhood) {
  const table = execFileSync(batch, [...args, "--cluster-neighbourhood", neighbourhood, "--stats", "-"], { encoding: "utf8" });
  const [header, ...rows] = table.trim().split("\n");
  // Counted from the end: the quoted lists among the settings hold commas of their own.
  const names = header.split(",");
  return Number(rows.at(-1).split(",").at(names.indexOf("clusters") - names.length));
}

test("clusters join the neighbours chosen, as the runner's, and the address keeps the choice", async () => {
  const run = ["--fill-seed", "3", "--run-seed", "4", "--frames", "3", "--width", "60", "--height", "40", "--groups", "2"];
  const page = await open("fill-seed=3&run-seed=4&frames=3&width=60&height=40&groups=2&cluster-neighbourhood=von-neumann");
  await page.evaluate(() => window.vellorin.run());
  const four = batchClusters(run, "von-neumann"), eight = batchClusters(run, "moore");
  assert.ok(four > eight, `four-neighbour clusters (${four}) outnumber eight-neighbour ones (${eight})`);
  assert.equal(await page.evaluate(() => window.vellorin.measures().clusters), four);
  await page.selectOption("select[name=cluster-neighbourhood]", "moore");
  await page.waitForFunction((n) => window.vellorin.measures().clusters === n, eight, { timeout: 10000 });
  assert.doesNotMatch(await page.evaluate(() => location.hash), /cluster-neighbourhood/);
  await page.selectOption("select[name=cluster-neighbourhood]", "von-neumann");
  await page.waitForFunction((n) => window.vellorin.measures().clusters === n, four, { timeout: 10000 });
  assert.match(await page.evaluate(() => location.hash), /cluster-neighbourhood=von-neumann/);
  await page.close();
});

test("a link repeats its run, and Copy as command names the same run", async () => {
  const page = await open("fill-seed=123&run-seed=456&frames=5&threshold=30%25&density=0.9&red-quadrant=off");
  assert.equal(await page.inputValue("input[name=threshold]"), "30%");
  await page.click("#run");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Done: 5 frames"));
  const command = await page.evaluate(() => window.vellorin.command());
  assert.match(command, /^vellorin-batch --fill-seed 123 --run-seed 456 --frames 5 /);
  assert.match(command, /--density 0\.9/);
  assert.match(command, /--no-red-quadrant/);
  const args = runArgs(command);
  const expected = await batchWorld(page, args);
  const world = (await pageWorld(page)).states;
  assert.deepEqual(world, expected.states);

  // The page's own address (what Copy link copies) opens the same run again.
  const link = page.url();
  for (const part of ["fill-seed=123", "run-seed=456", "frames=5", "threshold=30%25", "density=0.9", "red-quadrant=off"])
    assert.ok(link.includes(part), `${part} is not in ${link}`);
  const again = await open(link.split("#")[1]);
  await again.click("#run");
  await again.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Done: 5 frames"));
  assert.deepEqual((await pageWorld(again)).states, world);
  await again.close();
  await page.close();
});

// The page runs what it shows, and its address and command say what it ran. Each step
// waits on what the page says it did: the frame shown, the address, the status line.
test("settings changed after Fill or during a run are the run's, and its link repeats it", async () => {
  const page = await open("fill-seed=31&run-seed=32&frames=60&width=120&height=80&groups=2&speed=20");
  // A demand changed after Fill applies to the next Run on the same world.
  await page.fill("input[name=threshold]", "2");
  await page.dispatchEvent("input[name=threshold]", "change");
  await page.click("#run");
  // During the run (three seconds at 20 frames a second), a move rule and a demand (by its
  // slider, let go at 40%): each from the next frame on, as the address then says.
  await page.waitForFunction(() => window.vellorin.frame() >= 3);
  await page.selectOption("select[name=move-rule]", "unhappy-any");
  await page.waitForFunction(() => /at=\d+%3Amove-rule%3Dunhappy-any/.test(location.hash));
  await page.fill("input[name=threshold]", "10%");
  await page.$eval("input[data-for=threshold]", (slider) => {
    slider.value = "40";
    slider.dispatchEvent(new Event("input", { bubbles: true }));
    slider.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await page.waitForFunction(() => /at=\d+%3Athreshold%3D40%25/.test(location.hash));
  await statusStarts(page, "Done: 60 frames");
  const link = page.url().split("#")[1];
  assert.match(link, /threshold=2(&|$)/);
  const changes = [...link.matchAll(/at=([^&]*)/g)].map((m) => decodeURIComponent(m[1]));
  assert.equal(changes.length, 2, link);
  assert.match(changes[0], /^\d+:move-rule=unhappy-any$/);
  assert.match(changes[1], /^\d+:threshold=40%$/);
  const command = await page.evaluate(() => window.vellorin.command());
  for (const change of changes) assert.ok(command.includes(`--at ${change}`), command);
  const world = (await pageWorld(page)).states;
  const expected = await batchWorld(page, runArgs(command));
  assert.deepEqual(world, expected.states);
  // The clusters shown at the end are the last frame's.
  assert.doesNotMatch(await page.textContent("#readout"), /\(frame \d+\)/);

  // The link, opened and run, repeats the run with its changes, and its controls follow them.
  const again = await open(link);
  await again.click("#run");
  await statusStarts(again, "Done: 60 frames");
  assert.deepEqual((await pageWorld(again)).states, world);
  assert.equal(await again.inputValue("select[name=move-rule]"), "unhappy-any");
  assert.equal(await again.inputValue("input[name=threshold]"), "40%");

  // Between runs, a size changed fills the world again from the same seed; during a run,
  // even one just pressed, it waits for Fill, and says so.
  await again.fill("input[name=width]", "100");
  await again.dispatchEvent("input[name=width]", "change");
  await again.waitForFunction(() => window.vellorin.size().width === 100);
  assert.match(await again.textContent("#status"), /^Filled again with seed 31 for the new width/);
  await again.fill("input[name=speed]", "10");
  const size = await again.evaluate(() => {
    document.querySelector("#run").click();
    const height = document.querySelector("input[name=height]");
    height.value = "90";
    height.dispatchEvent(new Event("change", { bubbles: true }));
    return window.vellorin.phase();
  });
  assert.equal(size, "running");
  await again.waitForFunction(() => !document.querySelector("#message").hidden);
  assert.match(await again.textContent("#message"), /Height shapes the world: it takes effect when you press Fill/);
  await again.waitForFunction(() => window.vellorin.frame() >= 2);
  assert.equal((await again.evaluate(() => window.vellorin.size())).height, 80);
  await again.close();
  await page.close();
});

// The worker sends a frame only once the page has drawn the last: with the page's thread
// held up, the run waits, and Pause (clicked then) ends it at most a frame after the one
// shown. Run then goes on with the same run, which ends as the runner's.
test("Pause stops within a frame of the one shown, and Run goes on with the same run", async () => {
  const page = await open("fill-seed=5&run-seed=6&frames=400&width=150&height=100&groups=2&threshold=40%25");
  await page.click("#run");
  await page.waitForFunction(() => window.vellorin.frame() >= 3);
  const shown = await page.evaluate(() => {
    const until = performance.now() + 600;
    while (performance.now() < until); // the page busy: frames cannot be drawn
    document.querySelector("#run").click();
    return window.vellorin.frame();
  });
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Paused after"));
  const run = await page.evaluate(() => window.vellorin.lastRun());
  assert.equal(run.paused, true);
  assert.ok(run.frames <= shown + 1, `the page showed frame ${shown}, the worker ran ${run.frames}`);
  assert.equal(await page.textContent("#status"), `Paused after ${run.frames} frames: Run goes on, Start over goes back to frame 0`);
  assert.equal(await page.textContent("#run"), "Run");
  assert.ok(await page.isEnabled("#start-over"));

  await page.click("#run");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Done: 400 frames"));
  const csv = csvRows(await page.evaluate(() => window.vellorin.measuresCsv()));
  assert.deepEqual(csv.map((row) => Number(row.frame)), Array.from({ length: 401 }, (_, i) => i));  // from the start
  const expected = await batchWorld(page, ["--fill-seed", "5", "--run-seed", "6", "--frames", "400", "--width", "150", "--height", "100",
    "--groups", "2", "--threshold", "40%"]);
  assert.deepEqual((await pageWorld(page)).states, expected.states);

  // Start over: the world as filled, frame 0; a double click on Run starts a run and
  // leaves it running.
  await page.click("#start-over");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Filled with seed 5"));
  assert.equal(await page.evaluate(() => window.vellorin.frame()), 0);
  await page.fill("input[name=speed]", "10");
  await page.dblclick("#run");
  await page.waitForFunction(() => window.vellorin.frame() >= 3);
  assert.equal(await page.textContent("#run"), "Pause");
  assert.ok(await page.isDisabled("#fill"));
  assert.ok(await page.isDisabled("#step"));
  await page.close();
});

test("bad values in the address give a message, and the page still works", async () => {
  const before = pages.problems.length;
  const page = await open("threshold=lots&bogus=1&move-rule=teleport&width=3");
  const message = await page.textContent("#message");
  assert.ok(await page.isVisible("#message"));
  assert.match(message, /bogus/);
  assert.match(message, /teleport/);
  const done = await page.evaluate(async () => {
    await window.vellorin.settings({ threshold: 3, width: 500 });
    await window.vellorin.fill(1);
    return window.vellorin.run(2, 2);
  });
  assert.equal(done.frames, 2);
  // A bad setting from the console is refused with its reason.
  const refused = await page.evaluate(() => window.vellorin.settings({ density: 2 }).then(() => "", (error) => error.message));
  assert.match(refused, /density/);
  // A refused setting leaves the settings as they were: what follows still works.
  const after = await page.evaluate(async () => {
    const refusals = [];
    for (const bad of [{ density: NaN }, { width: 200, radius: 99 }])
      refusals.push(await window.vellorin.settings(bad).then(() => "", (error) => error.message));
    await window.vellorin.settings({});
    await window.vellorin.fill(4);
    return { refusals, size: window.vellorin.size(), density: document.querySelector("[name=density]").value };
  });
  assert.match(after.refusals[0], /density.*NaN/);
  assert.match(after.refusals[1], /radius must be 1\.\.5, not 99/);
  assert.deepEqual(after.size, { width: 500, height: 500 });
  assert.equal(after.density, "0.75");
  assert.equal(pages.problems.length, before);
  await page.close();
});

test("numbers an address cannot hold are named in the message, each with its reason", async () => {
  const page = await open("width=NaN&frames=Infinity&fill-seed=1e999&speed=1e9");
  const message = await page.textContent("#message");
  for (const reason of [/width must be a whole number 5\.\.40000, not 'NaN'/, /frames must be a whole number from 1 to 1000000, not 'Infinity'/,
    /fill-seed must be a whole number from 0 to 4294967295, not '1e999'/, /speed must be a whole number from 0 to 240, not '1e9'/])
    assert.match(message, reason);
  // The defaults stand in, and a run goes.
  const done = await page.evaluate(() => window.vellorin.run(1, 1));
  assert.equal(done.frames, 1);
  await page.close();
});

test("each bad address value is named and keeps its default; the other values stand", async () => {
  const page = await open("width=abc&frames=abc&threshold=lots&density=0.5&groups=2&radius=9&fill-seed=8&run-seed=1");
  const message = await page.textContent("#message");
  for (const name of [/width=abc/, /frames must be a whole number/, /threshold=lots/, /radius=9/]) assert.match(message, name);
  const kept = await page.evaluate(() => Object.fromEntries(["width", "frames", "threshold", "density", "groups", "radius", "fill-seed"]
    .map((name) => [name, document.querySelector(`[name=${name}]`).value])));
  assert.deepEqual(kept, { width: "500", frames: "999", threshold: "0", density: "0.5", groups: "2", radius: "1", "fill-seed": "8" });
  await page.evaluate(() => window.vellorin.run(1));
  const expected = await batchWorld(page, ["--fill-seed", "8", "--run-seed", "1", "--density", "0.5", "--groups", "2", "--frames", "1"]);
  assert.deepEqual((await pageWorld(page)).states, expected.states);
  await page.close();
});

test("on a phone the page fits its width, with the world and Run on the first screen", async () => {
  const context = await pages.browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  await page.goto(pages.address);
  await page.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
  const layout = await page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const chart = document.querySelector("#chart");
    return {
      scrollWidth: document.documentElement.scrollWidth, world: box("#world").toJSON(), run: box("#run").toJSON(),
      chartPixels: chart.width, chartCss: chart.clientWidth, worldPixels: document.querySelector("#world").width,
    };
  });
  assert.ok(layout.scrollWidth <= 390, `the page is ${layout.scrollWidth} px wide`);
  assert.ok(layout.world.left >= 0 && layout.world.right <= 390, `the world spans ${layout.world.left}..${layout.world.right}`);
  assert.ok(layout.run.bottom <= 844, `Run ends ${layout.run.bottom} px down`);
  assert.equal(layout.chartPixels, Math.round(layout.chartCss * 3));
  // A 500 x 500 world scaled down to the device pixels there are: each a cell's nearest.
  assert.ok(layout.worldPixels <= layout.world.width * 3 + 1 && layout.worldPixels >= layout.world.width * 3 - 3, JSON.stringify(layout));
  await context.close();
});

test("a 5000 x 5000 world loads, runs and is shown scaled", async () => {
  const page = await open("width=5000&height=5000&fill-seed=2&run-seed=3&frames=1");
  assert.ok(await page.isHidden("#message"), await page.textContent("#message"));
  const done = await page.evaluate(() => window.vellorin.run());
  assert.equal(done.frames, 1);
  const shown = await page.evaluate(() => ({ size: window.vellorin.size(), canvas: document.querySelector("#world").width }));
  assert.deepEqual(shown.size, { width: 5000, height: 5000 });
  assert.ok(shown.canvas <= 600 * 1, `the canvas is ${shown.canvas} px wide`);
  const world = await page.evaluate(async () => {
    const cells = await window.vellorin.world();
    return { length: cells.length, agents: cells.reduce((sum, state) => sum + (state > 0 ? 1 : 0), 0) };
  });
  assert.equal(world.length, 25000000);
  assert.equal(world.agents, await page.evaluate(() => [1, 2, 3].reduce((sum, g) => sum + window.vellorin.measures()[`agents_group${g}`], 0)));
  await page.close();
});

// Canvas pixels of each colour, counted in whole cells of a world drawn at a whole zoom.
const cellColours = (page) =>
  page.evaluate(() => {
    const canvas = document.querySelector("#world");
    const { width, height } = window.vellorin.size();
    const zoom = canvas.width / width;
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const counts = {};
    for (let y = 0; y < height; y++)
      for (let x = 0; x < width; x++) {
        const i = 4 * (Math.floor((y + 0.5) * zoom) * canvas.width + Math.floor((x + 0.5) * zoom));
        const key = `${data[i]},${data[i + 1]},${data[i + 2]}`;
        counts[key] = (counts[key] ?? 0) + 1;
      }
    return counts;
  });

test("Mark unhappy darkens exactly the unhappy agents, and the key names every colour", async () => {
  const page = await open("fill-seed=4&width=60&height=40&groups=2&threshold=50%25&red-quadrant=off&free-zone=off");
  const plain = await cellColours(page);
  assert.deepEqual(Object.keys(plain).sort(), ["0,255,0", "255,0,0", "255,255,255"]);
  await page.check("input[name=mark-unhappy]");
  await page.waitForFunction(() => Object.keys(document.querySelector("#key").textContent).length > 0 && /Unhappy/.test(document.querySelector("#key").textContent));
  await page.waitForFunction(() => location.hash.includes("mark-unhappy=on"));
  const marked = await cellColours(page);
  const measures = await page.evaluate(() => window.vellorin.measures());
  const agents = measures.agents_group1 + measures.agents_group2;
  const darker = (marked["140,0,0"] ?? 0) + (marked["0,140,0"] ?? 0);
  assert.equal(darker, Math.round(measures.unhappy_share * agents));
  assert.ok(darker > 0);
  assert.deepEqual((await page.textContent("#key")).match(/Empty|Group \d|Unhappy/g), ["Empty", "Group 1", "Group 2", "Unhappy"]);

  // The colour-blind-safe colours, kept in the address.
  await page.selectOption("select[name=colours]", "safe");
  await page.waitForFunction(() => location.hash.includes("colours=safe"));
  const safe = await cellColours(page);
  assert.equal(safe["0,0,255"] + safe["255,204,0"], agents - darker);
  await page.close();
});

// Colour vision as deuteranopes, protanopes and tritanopes have it (Machado, Oliveira and
// Fernandes 2009, full severity, on linear RGB), and the CIELAB distance between two colours.
const ColourVision = {
  normal: [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
  protanopia: [[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216], [-0.003882, -0.048116, 1.051998]],
  deuteranopia: [[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413], [-0.01182, 0.04294, 0.968881]],
  tritanopia: [[1.255528, -0.076749, -0.178779], [-0.078411, 0.930809, 0.147602], [0.004733, 0.691367, 0.3039]],
};
function seenAs(rgb, matrix) {
  const linear = rgb.map((c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4));
  const [r, g, b] = matrix.map((row) => Math.min(1, Math.max(0, row.reduce((sum, m, i) => sum + m * linear[i], 0))));
  const f = (t) => (t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116);
  const x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047), y = f(0.2126 * r + 0.7152 * g + 0.0722 * b), z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
  return [116 * y - 16, 500 * (x - y), 200 * (y - z)];
}

test("the colour-blind-safe colours keep six groups, the empty cells and each unhappy shade apart in every colour vision", async () => {
  const page = await open("fill-seed=4&width=60&height=40&groups=6&threshold=50%25&colours=safe&mark-unhappy=on");
  const key = await page.evaluate(() => [...document.querySelectorAll("#key li")].map((item) => ({
    label: item.textContent, colours: [...item.querySelectorAll(".swatch")].map((s) => getComputedStyle(s).backgroundColor.match(/\d+/g).map(Number)),
  })));
  // Every group's content and unhappy shade, and the empty cells' colour.
  assert.deepEqual(key.map((item) => item.colours.length), [1, 2, 2, 2, 2, 2, 2, 0]);
  const empty = key[0].colours[0], groups = key.slice(1, 7).map((item) => item.colours[0]), unhappy = key.slice(1, 7).map((item) => item.colours[1]);
  for (const [vision, matrix] of Object.entries(ColourVision)) {
    const distance = (a, b) => Math.hypot(...seenAs(a, matrix).map((v, i) => v - seenAs(b, matrix)[i]));
    const apart = (colours, least) => {
      for (let i = 0; i < colours.length; i++)
        for (let j = i + 1; j < colours.length; j++)
          assert.ok(distance(colours[i], colours[j]) >= least, `${vision}: ${colours[i]} and ${colours[j]} are ${distance(colours[i], colours[j]).toFixed(1)} apart`);
    };
    apart([empty, ...groups], 30);  // the groups and empty cells: far apart
    apart([empty, ...groups, ...unhappy], 15); // any two colours on the world
  }
  await page.close();
});

test("the world, the measures and the chart are saved as PNG, CSV and SVG", async () => {
  const page = await open("fill-seed=9&run-seed=10&frames=5&width=70&height=30&groups=2");
  await page.evaluate(() => window.vellorin.run());
  const saved = async (button) => {
    const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  };
  const png = await saved("#save-picture");
  assert.equal(png.name, "vellorin-world.png");
  const decoded = await page.evaluate(async (data) => {
    const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
    return [image.width, image.height];
  }, png.bytes.toString("base64"));
  assert.deepEqual(decoded, [70, 30]);
  // The measures file is the runner's --stats table for the same run, byte for byte.
  const csv = (await saved("#save-measures")).bytes.toString("utf8");
  const stats = execFileSync(batch, ["--fill-seed", "9", "--run-seed", "10", "--frames", "5", "--width", "70", "--height", "30", "--groups", "2", "--stats", "-"],
    { encoding: "utf8" });
  assert.equal(csv, stats);
  // The chart is the runner's --plot for the same run, byte for byte.
  const svg = (await saved("#save-chart")).bytes.toString("utf8");
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vellorin-chart-"));
  try {
    execFileSync(batch, ["--fill-seed", "9", "--run-seed", "10", "--frames", "5", "--width", "70", "--height", "30", "--groups", "2",
      "--plot", path.join(folder, "chart.svg")]);
    assert.equal(svg, fs.readFileSync(path.join(folder, "chart.svg"), "utf8"));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  const parsed = await page.evaluate((text) => new DOMParser().parseFromString(text, "image/svg+xml").querySelector("parsererror") === null, svg);
  assert.ok(parsed);
  await page.close();
});

test("the Info panel's links set up what they say, and the page speaks to screen readers", async () => {
  const page = await open();
  await page.click("#about");
  assert.ok(await page.isVisible("#info h2"));
  await page.click("#try a >> nth=0");
  await page.waitForFunction(() => window.vellorin.size().width === 200 && /^Filled/.test(document.querySelector("#status").textContent) && window.vellorin.phase() === "ready");
  const form = await page.evaluate(() => ["groups", "threshold", "move-rule"].map((name) => document.querySelector(`[name=${name}]`).value));
  assert.deepEqual(form, ["2", "30%", "unhappy-any"]);
  assert.equal(await page.isChecked("input[name=red-quadrant]"), false);
  // The link that marks unhappy agents marks them.
  await page.click("#try a >> nth=1");
  await page.waitForFunction(() => window.vellorin.measures().agents_group3 > 0 && /Unhappy/.test(document.querySelector("#key").textContent));
  assert.ok(Object.keys(await cellColours(page)).some((colour) => ["140,0,0", "0,140,0", "0,0,140"].includes(colour)));
  await page.click("#try a >> nth=0");
  await page.waitForFunction(() => window.vellorin.size().width === 200 && window.vellorin.phase() === "ready");
  assert.equal(await page.getAttribute("#status", "aria-live"), "polite");
  await page.evaluate(() => window.vellorin.run(4));
  assert.match(await page.getAttribute("#chart", "aria-label"), /^Chart over 4 frames: the like share went from 0\.\d+ to 0\.\d+/);
  // The chart's lines against white: at least 4.5:1.
  const ratios = await page.evaluate(() => [...document.querySelectorAll(".legend .line")].map((line) => {
    const [r, g, b] = getComputedStyle(line).borderTopColor.match(/\d+/g).map(Number).map((c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 1.05 / (0.2126 * r + 0.7152 * g + 0.0722 * b + 0.05);
  }));
  assert.equal(ratios.length, 2);
  for (const ratio of ratios) assert.ok(ratio >= 4.5, `contrast ${ratio.toFixed(2)}:1`);
  // Every part of the page is in a landmark, and a name is given only where a role takes it.
  const outside = await page.evaluate(() => [...document.body.children]
    .filter((child) => !["HEADER", "MAIN", "ASIDE", "FOOTER", "NAV", "SCRIPT"].includes(child.tagName) && child.getAttribute("role") !== "alert")
    .map((child) => child.tagName + (child.id ? "#" + child.id : "")));
  assert.deepEqual(outside, []);
  const unnamed = await page.evaluate(() => [...document.querySelectorAll("div[aria-label], span[aria-label], p[aria-label]")]
    .filter((element) => !element.getAttribute("role")).map((element) => element.outerHTML.slice(0, 60)));
  assert.deepEqual(unnamed, []);
  await page.close();
});
