// SPDX-License-Identifier: Apache-2.0
// The page as a class meets it: the first lesson on the bare address, a new world each
// press, runs to the stop rule, the monitors beside the world and a chart that keeps its pace.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { ChartSeries } from "../page/chart_series.js";
import { batch, batchWorld, csvRows, open, pages, pageWorld, phaseIs, statusStarts } from "./page_session.mjs";

const formValues = (page, names) =>
  page.evaluate((names) => names.map((name) => {
    const field = document.querySelector("#settings").elements[name];
    return field.type === "checkbox" ? (field.checked ? "on" : "off") : field.value;
  }), names);

test("the bare address opens Schelling's model; New world draws a new seed each press, Same world again keeps it", async () => {
  const page = await open();
  assert.deepEqual(await formValues(page, ["groups", "threshold", "move-rule", "red-quadrant", "free-zone", "stop-when"]),
    ["2", "30%", "unhappy-any", "off", "off", "content"]);
  assert.match(page.url(), /stop-when=content/);
  const seedOf = async () => (await formValues(page, ["fill-seed"]))[0];
  const worlds = [await pageWorld(page)], seeds = [await seedOf()];
  for (let press = 0; press < 2; press++) {
    await page.click("#fill");
    await page.waitForFunction((before) => {
      const seed = document.querySelector("#settings").elements["fill-seed"].value;
      return seed !== before && window.vellorin.phase() === "ready" && document.querySelector("#status").textContent.startsWith(`Filled with seed ${seed}:`);
    }, seeds.at(-1));
    seeds.push(await seedOf());
    worlds.push(await pageWorld(page));
  }
  assert.equal(new Set(seeds).size, 3, `seeds ${seeds}`);
  assert.notDeepEqual(worlds[1].states, worlds[0].states);
  assert.notDeepEqual(worlds[2].states, worlds[1].states);
  assert.equal(await page.textContent("#seed-shown"), `Fill seed ${seeds[2]}`);
  assert.match(page.url(), new RegExp(`fill-seed=${seeds[2]}(&|$)`));
  // Same world again: the seed shown, the same world, after a run on it too.
  await page.evaluate(() => window.vellorin.run(3));
  await page.click("#same-world");
  await phaseIs(page, "ready");
  await statusStarts(page, `Filled with seed ${seeds[2]}`);
  assert.deepEqual((await pageWorld(page)).states, worlds[2].states);
  await page.close();
});

const Small = "fill-seed=1&run-seed=2&width=30&height=30&groups=2&move-rule=unhappy-any&red-quadrant=off&free-zone=off&stop-when=content";

test("Run goes on until everyone is content, and a run its frames cap ends says so", async () => {
  const page = await open(`${Small}&threshold=30%25&frames=5000`);
  // The status speaks what changed (the run began, it ended), not every frame.
  await page.evaluate(() => {
    window.statusTexts = [];
    new MutationObserver(() => window.statusTexts.push(document.querySelector("#status").textContent))
      .observe(document.querySelector("#status"), { childList: true, characterData: true, subtree: true });
  });
  await page.click("#run");
  await statusStarts(page, "Ended by the stop rule (content)");
  const run = await page.evaluate(() => window.vellorin.lastRun());
  assert.ok(run.frames > 1 && run.frames < 5000, `${run.frames} frames`);
  const texts = await page.evaluate(() => window.statusTexts);
  assert.deepEqual(texts, ["Running from frame 0: Pause stops after the frame in progress", `Ended by the stop rule (content) after ${run.frames} frames`]);
  // The monitors: the world's like and unhappy shares in percent, and its frame.
  const measures = await page.evaluate(() => window.vellorin.measures());
  assert.equal(await page.textContent("#similar"), `${(100 * measures.like_share).toFixed(1)}%`);
  assert.equal(await page.textContent("#unhappy"), "0.0%");
  assert.equal(await page.textContent("#frame-count"), String(run.frames));

  await page.fill("input[name=threshold]", "90%");
  await page.fill("input[name=frames]", "20");
  await page.evaluate(() => window.vellorin.run());
  assert.equal(await page.textContent("#status"),
    "Done: 20 frames, the frames cap: the stop rule (once everyone is content) had not ended the run. Raise Frames to run on");
  await page.close();
});

test("a new speed takes effect during the run, and Pause answers at once", async () => {
  const page = await open(`${Small}&threshold=90%25&frames=300&speed=1`);
  await page.click("#run");
  await page.waitForFunction(() => window.vellorin.frame() >= 1);
  // At one frame a second the run would take five minutes: moved to the end, the slider
  // lets it finish within the test's wait.
  await page.$eval("#speed-slider", (slider) => {
    slider.value = slider.max;
    slider.dispatchEvent(new Event("input"));
    slider.dispatchEvent(new Event("change"));
  });
  await statusStarts(page, "Done: 300 frames");
  await page.fill("input[name=speed]", "1");
  await page.click("#run");
  await page.waitForFunction(() => window.vellorin.frame() >= 1);
  // What the press says at once, before the frame in progress ends.
  const said = await page.evaluate(() => {
    document.querySelector("#run").click();
    return document.querySelector("#status").textContent;
  });
  assert.equal(said, "Pausing after this frame...");
  await phaseIs(page, "paused");
  const run = await page.evaluate(() => window.vellorin.lastRun());
  assert.ok(run.frames <= run.pauseSeenAt + 1, JSON.stringify(run));
  await page.close();
});

test("a lesson's link sets the page up at its top with Run in focus, even the lesson the page shows", async () => {
  const page = await open(`${Small}&threshold=30%25&frames=7`);
  for (const lesson of [2, 2]) {
    await page.click("#about");
    await page.waitForFunction(() => window.scrollY > 0);
    await page.click(`#try a >> nth=${lesson}`);
    await page.waitForFunction(() => window.scrollY === 0 && document.activeElement?.id === "run" && window.vellorin.phase() === "ready");
    assert.deepEqual(await formValues(page, ["threshold", "width"]), ["50%", "200"]);
  }
  await page.close();
});

test("the chart keeps a budget of points however long the run, from frame 0 to the last", () => {
  const series = new ChartSeries(100);
  series.start({ frame: 0, like: 0.5, unhappy: 0.5 });
  for (let frame = 1; frame <= 1000000; frame++) series.add({ frame, like: 0.5, unhappy: 0.1 });
  const shown = series.shown();
  assert.ok(shown.length <= 102, `${shown.length} points`);
  assert.equal(shown[0].frame, 0);
  assert.equal(shown.at(-1).frame, 1000000);
  // Evenly spread: one stride between the points kept.
  const strides = new Set(shown.slice(1, -1).map((point, i) => point.frame - shown[i].frame));
  assert.equal(strides.size, 1, [...strides].join(","));
  assert.ok(shown.length > 50);
});

test("a click or an arrow key looks at a cell: its group, like neighbours, demand and contentment, its neighbourhood outlined", async () => {
  const page = await open(`${Small}&threshold=40%25&frames=5`);
  const { width, height, states } = await pageWorld(page);
  const at = (x, y) => states[((y + height) % height) * width + ((x + width) % width)];
  // The census of (x, y) by hand: the 8 around, across the edges.
  const census = (x, y) => {
    let like = 0, occupied = 0;
    for (let dx = -1; dx <= 1; dx++)
      for (let dy = -1; dy <= 1; dy++)
        if (dx || dy) {
          occupied += at(x + dx, y + dy) > 0 ? 1 : 0;
          like += at(x + dx, y + dy) === at(x, y) ? 1 : 0;
        }
    return { like, occupied };
  };
  // A content agent and an unhappy one, each clicked in the middle of its cell.
  const agents = [];
  for (let i = 0; i < states.length; i++) if (states[i] > 0) agents.push({ x: i % width, y: Math.floor(i / width) });
  const judged = agents.map((a) => ({ ...a, ...census(a.x, a.y) })).map((a) => ({ ...a, content: a.like * 100 >= 40 * a.occupied }));
  const box = await page.$eval("#world", (canvas) => canvas.getBoundingClientRect().toJSON());
  for (const cell of [judged.find((a) => a.content), judged.find((a) => !a.content)]) {
    await page.mouse.click(box.x + ((cell.x + 0.5) * box.width) / width, box.y + ((cell.y + 0.5) * box.height) / height);
    await page.waitForFunction((start) => document.querySelector("#inspect").textContent.startsWith(start),
      `An agent of group ${at(cell.x, cell.y)} at (${cell.x}, ${cell.y}): ${cell.like} of its ${cell.occupied} occupied neighbours`);
    const words = await page.textContent("#inspect");
    assert.match(words, /It wants at least 40% of its occupied neighbours of its own group\./);
    assert.ok(words.endsWith(cell.content ? "It is content." : "It is not content: it would move."), words);
  }
  // The outline: drawn over the world, around the cell looked at.
  const outlined = await page.$eval("#outline", (canvas) => {
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let drawn = 0;
    for (let i = 3; i < data.length; i += 4) drawn += data[i] > 0 ? 1 : 0;
    return drawn;
  });
  assert.ok(outlined > 0);
  // From the keyboard: the world takes the focus, an arrow moves to the next cell.
  const last = judged.find((a) => !a.content);
  await page.focus("#world");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction((start) => document.querySelector("#inspect").textContent.includes(start), `at (${(last.x + 1) % width}, ${last.y})`);
  const api = await page.evaluate(([x, y]) => window.vellorin.inspect(x, y), [last.x, last.y]);
  assert.deepEqual([api.like, api.occupied, api.content, api.neighbourhood.length], [last.like, last.occupied, false, 8]);
  await page.close();
});

// A student with the keyboard alone, from the bare address: Run a few Tabs away, a run to
// its end, a new world, the wanted share moved by arrows, a cell looked at and How it works
// opened; the focus stays on what was pressed throughout, never on the page itself.
test("keyboard only: Run, New world, the wanted slider, a cell and How it works, the focus never on the body", async () => {
  const page = await open("");
  const focused = () => page.evaluate(() => (document.activeElement === document.body ? "body" : document.activeElement.id || document.activeElement.tagName));
  let tabs = 0;
  while ((await focused()) !== "run" && tabs < 5) {
    await page.keyboard.press("Tab");
    tabs++;
  }
  assert.equal(await focused(), "run", `${tabs} Tabs`);
  await page.keyboard.press("Enter");
  await phaseIs(page, "done");
  assert.equal(await focused(), "run");
  const seed = await page.evaluate(() => document.querySelector("#settings").elements["fill-seed"].value);
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "fill");
  await page.keyboard.press("Enter");
  await page.waitForFunction((before) => document.querySelector("#settings").elements["fill-seed"].value !== before && window.vellorin.phase() === "ready", seed);
  assert.equal(await focused(), "fill");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "wanted");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => document.querySelector("#settings").elements.threshold.value !== "30%");
  const threshold = await page.evaluate(() => document.querySelector("#settings").elements.threshold.value);
  assert.match(threshold, /^\d+%$/);
  assert.ok(parseInt(threshold, 10) > 30, threshold);
  assert.equal(await focused(), "wanted");
  // Back to the world: an arrow looks at a cell.
  for (let i = 0; i < 4 && (await focused()) !== "world"; i++) await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(), "world");
  await page.keyboard.press("ArrowDown");
  await page.waitForFunction(() => document.querySelector("#inspect").textContent.includes(" at ("));
  assert.equal(await focused(), "world");
  // How it works, opened from the keyboard where it stands in the Tab order.
  let presses = 0;
  while ((await page.evaluate(() => document.activeElement?.closest("#how")?.tagName ?? "")) === "" && presses < 60) {
    await page.keyboard.press("Tab");
    presses++;
    assert.notEqual(await focused(), "body");
  }
  await page.keyboard.press("Enter");
  assert.ok(await page.evaluate(() => document.querySelector("#how details").open));
  assert.match(await page.textContent("#how-content"), /content with at least \d+% of its occupied neighbours/);
  await page.close();
});

// A student on a phone, by touch alone: Run tapped, the wanted slider tapped along its track
// during the run with the world still in sight, a cell tapped and looked at, New world tapped.
test("on a phone by touch: Run, the wanted slider during a run with the world in sight, a cell, New world", async () => {
  const context = await pages.browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  const page = await open("speed=10&frames=1000", context);
  const inSight = (selector) => page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= window.innerHeight;
  });
  await page.tap("#run");
  await phaseIs(page, "running");
  const before = await page.evaluate(() => document.querySelector("#settings").elements.threshold.value);
  const track = await page.$eval("#wanted", (slider) => slider.getBoundingClientRect().toJSON());
  await page.touchscreen.tap(track.left + track.width * 0.8, track.top + track.height / 2);
  await page.waitForFunction((was) => document.querySelector("#settings").elements.threshold.value !== was, before);
  const after = await page.evaluate(() => document.querySelector("#settings").elements.threshold.value);
  assert.ok(parseInt(after, 10) > parseInt(before, 10), `${before} -> ${after}`);
  assert.ok(await inSight("#world"), "the world went out of sight");
  assert.ok(await inSight("#monitors"));
  await page.tap("#run");  // Pause
  await phaseIs(page, "paused");
  const world = await page.$eval("#world", (canvas) => canvas.getBoundingClientRect().toJSON());
  await page.touchscreen.tap(world.left + world.width / 3, world.top + world.height / 4);
  await page.waitForFunction(() => document.querySelector("#inspect").textContent.includes(" at ("));
  const seed = await page.evaluate(() => document.querySelector("#settings").elements["fill-seed"].value);
  await page.tap("#fill");
  await page.waitForFunction((was) => document.querySelector("#settings").elements["fill-seed"].value !== was && window.vellorin.phase() === "ready", seed);
  await context.close();
});

test("How it works states the rule the settings make, and follows a change", async () => {
  const page = await open(`${Small}&threshold=40%25&frames=50`);
  const how = () => page.evaluate(() => Object.fromEntries(["world", "content", "moves", "frame", "stops"].map((part) => [part, document.querySelector(`#how-${part}`).textContent])));
  const before = await how();
  assert.match(before.world, /^The world is 30 x 30 cells, wrapping around at its edges \(a torus\)\. .* of 2 groups\. An agent's neighbours are the 8 cells around it\.$/);
  assert.equal(before.content, "An agent is content with at least 40% of its occupied neighbours of its own group.");
  assert.match(before.moves, /^Only an agent that is not content moves: it draws one cell at random and, when it is empty, moves there whatever its neighbours there\.$/);
  assert.equal(before.stops, "The run stops once everyone is content, or at its frames cap. The frames cap is 50.");
  await page.selectOption("select[name=move-rule]", "destination");
  await page.waitForFunction(() => document.querySelector("#how-moves").textContent.startsWith("Any agent may move"));
  await page.close();
});

test("vellorin.html, the page in one file, works opened from a folder and gives the runner's world", async () => {
  const page = await pages.browser.newPage();
  page.on("pageerror", (error) => pages.problems.push(String(error)));
  await page.goto(`file://${path.join(process.env.VELLORIN_WEB, "vellorin.html")}`);
  await page.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
  assert.ok(await page.isHidden("#message"), await page.textContent("#message"));
  await page.evaluate(async () => {
    document.querySelector("#settings").reset();
    await window.vellorin.settings({ width: 60, height: 40, groups: 2, threshold: "40%" });
    await window.vellorin.fill(21);
    await window.vellorin.run(7, 22);
  });
  const expected = await batchWorld(page, ["--fill-seed", "21", "--run-seed", "22", "--frames", "7", "--width", "60", "--height", "40", "--groups", "2", "--threshold", "40%"]);
  assert.deepEqual((await pageWorld(page)).states, expected.states);
  // Nothing outside the file: no script, style or wasm fetched.
  const loaded = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name).filter((name) => !name.startsWith("blob:") && !name.startsWith("data:")));
  assert.deepEqual(loaded, []);
  await page.close();
});

// axe-core, from npm, over the whole page with every panel open: no violation of any impact,
// on a wide screen and on a phone, with a message shown and a cell looked at.
test("axe finds no violation of any impact, wide or on a phone, every panel open", async () => {
  const axe = fs.readFileSync(path.join(process.env.VELLORIN_WEB_TOOLS, "axe-core", "axe.min.js"), "utf8");
  for (const viewport of [{ width: 1280, height: 720 }, { width: 390, height: 844 }]) {
    const context = await pages.browser.newContext({ viewport, isMobile: viewport.width < 500, hasTouch: viewport.width < 500 });
    const page = await open("fill-seed=4&width=60&height=40&groups=6&colours=safe&mark-unhappy=on&bogus=1", context);
    await page.evaluate(async () => {
      for (const details of document.querySelectorAll("details")) details.open = true;
      await window.vellorin.inspect(3, 4);
    });
    assert.ok(await page.isVisible("#message"));
    await page.addScriptTag({ content: axe });
    const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).slice(0, 3).join(", ")}`));
    assert.deepEqual(violations, [], `${viewport.width} x ${viewport.height}`);
    await context.close();
  }
});

// At every width from a small phone to a wide screen, with every panel open, each control
// lies whole within the page's width and its own text whole within it.
test("every control is whole at every width, every panel open", async () => {
  for (const width of [320, 390, 600, 768, 1024, 1280, 1920]) {
    const context = await pages.browser.newContext({ viewport: { width, height: 800 }, isMobile: width < 500, hasTouch: width < 500 });
    const page = await open("", context);
    const cut = await page.evaluate(() => {
      for (const details of document.querySelectorAll("details")) details.open = true;
      const found = [];
      const pageWidth = document.documentElement.clientWidth;
      if (document.documentElement.scrollWidth > pageWidth) found.push(`the page is ${document.documentElement.scrollWidth} px wide`);
      for (const control of document.querySelectorAll("button, input, select, summary, label, textarea")) {
        const box = control.getBoundingClientRect();
        if (box.width === 0 && box.height === 0) continue; // folded away
        const name = control.id || control.name || control.textContent.trim().slice(0, 24);
        if (box.left < -0.5 || box.right > pageWidth + 0.5) found.push(`${name}: ${box.left.toFixed(0)}..${box.right.toFixed(0)}`);
        if (control.scrollWidth > control.clientWidth + 1 && !control.matches("input, select, textarea"))
          found.push(`${name}: its text ${control.scrollWidth} px in ${control.clientWidth}`);
      }
      return found;
    });
    assert.deepEqual(cut, [], `${width} px wide`);
    await context.close();
  }
});

test("on a phone every control is a finger's size, its text 16 px (no zoom on focus), and the monitors and sliders beside the world", async () => {
  const context = await pages.browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  const page = await open("", context);
  const small = await page.evaluate(() => {
    const tooSmall = [];
    for (const control of document.querySelectorAll("button, input, select, summary")) {
      const target = control.type === "checkbox" ? control.closest("label") : control;
      const box = target.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue; // folded away
      const name = control.id || control.name || control.textContent.trim().slice(0, 20);
      if (box.height < 44) tooSmall.push(`${name}: ${box.height.toFixed(0)} px tall`);
      if (control.matches("input:not([type=checkbox]):not([type=range]), select") && parseFloat(getComputedStyle(control).fontSize) < 16)
        tooSmall.push(`${name}: ${getComputedStyle(control).fontSize} text`);
    }
    for (const id of ["run", "step", "fill", "start-over"])
      if (document.getElementById(id).getBoundingClientRect().height < 48) tooSmall.push(`${id}: under 48 px`);
    return tooSmall;
  });
  assert.deepEqual(small, []);
  // The world, the buttons, the monitors and the sliders on the first screen.
  const bottoms = await page.evaluate(() => ["#world", "#run", "#monitors", "#wanted", "#density-slider", "#speed-slider"]
    .map((selector) => document.querySelector(selector).getBoundingClientRect().bottom));
  for (const bottom of bottoms) assert.ok(bottom <= 844, `${bottoms}`);
  await context.close();
});

test("a class experiment runs a setting over values and seeds in workers: the runner's summary.csv byte for byte, the curve its means", async () => {
  const page = await open(`${Small}&threshold=30%25&frames=200&experiment-from=10&experiment-to=70&experiment-step=30&experiment-seeds=1-3`);
  const result = await page.evaluate(() => window.vellorin.experiment());
  assert.equal(result.command, "vellorin-batch --width 30 --height 30 --groups 2 --move-rule unhappy-any --red-quadrant off --free-zone off "
    + "--stop-when content --thresholds 10%,40%,70% --seeds 1-3 --frames 200 --summary summary.csv");
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vellorin-experiment-"));
  try {
    execFileSync(batch, result.command.split(" ").slice(1), { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
    assert.equal(result.table, fs.readFileSync(path.join(folder, "summary.csv"), "utf8"));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  // The curve: each threshold's mean final like share over its three seeds.
  const rows = csvRows(result.table);
  assert.equal(rows.length, 9);
  for (const point of result.curve) {
    const own = rows.filter((row) => row.threshold === `${point.value}%`).map((row) => Number(row.final_like_share));
    assert.equal(point.n, 3);
    assert.ok(Math.abs(point.mean - own.reduce((a, b) => a + b, 0) / 3) < 1e-12, JSON.stringify(point));
    assert.ok(point.half >= 0);
  }
  assert.match(await page.textContent("#experiment-status"), /^Done: 9 runs in [\d.]+ s/);
  assert.match(await page.getAttribute("#experiment-chart", "aria-label"), /^The experiment's curve of % similar at the end over % similar wanted: 10: /);
  assert.match(page.url(), /experiment-seeds=1-3/);
  await page.close();
});
