// SPDX-License-Identifier: Apache-2.0
// The page's run as a person drives it: each press taken once, the address, the command, the
// frame counter and the chart true to what is on screen after any sequence of presses, and
// messages that stay until acted on. Every wait is on what the page says it did.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";

import { execFileSync } from "node:child_process";

import { batch, batchWorld, csvRows, open, pages, pageWorld, phaseIs, statusStarts, runArgs } from "./page_session.mjs";

const Small = "fill-seed=11&run-seed=12&width=60&height=40&groups=2&threshold=40%25&red-quadrant=off";

// What the page says of its run, checked against itself and the runner: the command
// repeats the world shown (bit for bit), the address names the same run, and the measures
// file is the runner's for the frames shown.
async function assertTrue(page, what) {
  const frame = await page.evaluate(() => window.vellorin.frame());
  const table = await page.evaluate(() => window.vellorin.measuresCsv());
  const csvFrames = csvRows(table).map((row) => Number(row.frame));
  // The world the run started from (frame 0), then each frame shown.
  assert.deepEqual(csvFrames, Array.from({ length: frame + 1 }, (_, i) => i), `${what}: the measures' frames`);
  const command = await page.evaluate(() => window.vellorin.command());
  const words = command.split(" ");
  const frames = Number(words[words.indexOf("--frames") + 1]);
  assert.ok(page.url().includes(`frames=${frames}`), `${what}: ${page.url()} against ${command}`);
  // A run paused before its end is its first frames: the runner runs as many.
  words[words.indexOf("--frames") + 1] = String(frame);
  const expected = await batchWorld(page, runArgs(words.join(" ")));
  assert.deepEqual((await pageWorld(page)).states, expected.states, `${what}: the world against ${command}`);
  // The measures file is the runner's, byte for byte: all of it once the run has ended.
  if ((await page.evaluate(() => window.vellorin.phase())) === "done") {
    const stats = execFileSync(batch, [...runArgs(command), "--stats", "-"], { encoding: "utf8" });
    assert.equal(table, stats, `${what}: the measures file against ${command}`);
  }
}

test("Step, Pause and Run again are one run, and the link, command, counter and chart say which", async () => {
  const page = await open(`${Small}&frames=12`);
  // Steps begin the run that Run goes on with.
  await page.click("#step");
  await statusStarts(page, "Frame 1: one step");
  await page.click("#step");
  await statusStarts(page, "Frame 2: one step");
  assert.equal(await page.evaluate(() => window.vellorin.phase()), "paused");
  await page.click("#run");
  await statusStarts(page, "Done: 12 frames");
  await assertTrue(page, "Step, Step, Run");

  // Run once done starts the run again from the world as filled: frames from 0.
  await page.click("#run");
  await phaseIs(page, "done");
  await statusStarts(page, "Done: 12 frames");
  await assertTrue(page, "Run once done");

  // Pause, Step, Run: the paused run goes on (it is not dropped).
  await page.fill("input[name=speed]", "20");
  await page.click("#run");
  await page.waitForFunction(() => window.vellorin.frame() >= 2);
  await page.click("#run");
  await phaseIs(page, "paused");
  await assertTrue(page, "Run, Pause");
  const paused = await page.evaluate(() => window.vellorin.frame());
  await page.click("#step");
  await statusStarts(page, `Frame ${paused + 1}: one step`);
  await page.click("#run");
  await statusStarts(page, "Done: 12 frames");
  await assertTrue(page, "Run, Pause, Step, Run");
  await page.close();
});

test("a run's end is the run loop's: the status line and the measures' last row say it", async () => {
  const page = await open("fill-seed=1&run-seed=1&width=20&height=20&groups=2&threshold=5&move-rule=unhappy&red-quadrant=off&free-zone=off&stop-when=still&frames=300");
  await page.click("#run");
  await phaseIs(page, "done");
  assert.equal(await page.textContent("#status"), "Ended by the stop rule (still) after 6 frames");
  const endedBy = csvRows(await page.evaluate(() => window.vellorin.measuresCsv())).map((row) => row.ended_by);
  assert.deepEqual(endedBy, ["", "", "", "", "", "", "still"]);  // frames 0 to 6
  await assertTrue(page, "ended by the stop rule");
  await page.close();
});

test("two quick presses of Run are one run and a pause; API calls made together each settle", async () => {
  const page = await open(`${Small}&frames=100&speed=40`);
  await page.focus("#run");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  // The second press found the button saying Pause.
  await phaseIs(page, "paused");
  await page.click("#run");
  await statusStarts(page, "Done: 100 frames");
  await assertTrue(page, "Enter, Enter, Run");

  const outcomes = await page.evaluate(async () => {
    await window.vellorin.settings({});
    await window.vellorin.fill(11);
    const settled = await Promise.allSettled([window.vellorin.run(5, 12), window.vellorin.run(5, 12), window.vellorin.step()]);
    return settled.map((s) => (s.status === "fulfilled" ? `frames ${s.value.frames}` : s.reason.message));
  });
  assert.deepEqual(outcomes, ["frames 5", "A run is going on: pause it first", "A run is going on: pause it first"]);
  await page.close();
});

test("a button pressed from the keyboard keeps the focus through its action", async () => {
  const page = await open(`${Small}&frames=100`);
  const focused = () => page.evaluate(() => document.activeElement.id);
  await page.focus("#step");
  await page.keyboard.press("Enter");
  await statusStarts(page, "Frame 1: one step");
  assert.equal(await focused(), "step");
  await page.keyboard.press(" ");
  await statusStarts(page, "Frame 2: one step");
  assert.equal(await focused(), "step");
  // Start over stays disabled once the world is as filled: Run takes the focus.
  await page.focus("#start-over");
  await page.keyboard.press("Enter");
  await statusStarts(page, "Filled with seed 11");
  assert.equal(await focused(), "run");
  await page.close();
});

test("Start over is the world as filled, with the settings it was filled with", async () => {
  const page = await open(`${Small}&frames=1000&speed=20`);
  const filledWorld = (await pageWorld(page)).states;
  await page.click("#run");
  await page.waitForFunction(() => window.vellorin.frame() >= 1);
  for (const [name, value] of [["groups", "4"], ["density", "0.89"]]) {
    await page.fill(`input[name=${name}]`, value);
    await page.dispatchEvent(`input[name=${name}]`, "change");
  }
  assert.match(await page.textContent("#message"), /Groups shapes the world: it takes effect when you press Fill/);
  await page.click("#run");
  await phaseIs(page, "paused");
  await page.click("#start-over");
  await statusStarts(page, "Filled with seed 11");
  assert.deepEqual((await pageWorld(page)).states, filledWorld);
  assert.deepEqual(await page.evaluate(() => [document.querySelector("[name=groups]").value, document.querySelector("[name=density]").value]), ["2", "0.75"]);
  assert.ok(!page.url().includes("groups=4"), page.url());
  await page.close();
});

test("a setting that shapes the world, changed to the value the world has, changes nothing", async () => {
  const page = await open(`${Small}&frames=3`);
  await page.click("#run");
  await phaseIs(page, "done");
  // As when a field is left after its change was handled: another change event, same value.
  await page.dispatchEvent("input[name=width]", "change");
  assert.equal(await page.evaluate(() => window.vellorin.frame()), 3);
  assert.equal(await page.textContent("#status"), "Done: 3 frames");
  await page.click("#step");
  await page.dispatchEvent("input[name=height]", "change");
  assert.ok(await page.isHidden("#message"), await page.textContent("#message"));
  await page.close();
});

test("changes an address plans are shown in the controls as they come into force", async () => {
  const page = await open(`${Small}&frames=6&speed=10&at=3%3Athreshold%3D61%25`);
  assert.equal(await page.inputValue("input[name=threshold]"), "40%");
  await page.click("#run");
  await page.waitForFunction(() => window.vellorin.frame() >= 4);
  assert.equal(await page.inputValue("input[name=threshold]"), "61%");
  assert.equal(await page.inputValue("input[data-for=threshold]"), "61");
  await statusStarts(page, "Done: 6 frames");
  await assertTrue(page, "a planned change");
  await page.close();
});

test("messages stay through resizes until what they name is acted on, or dismissed", async () => {
  const page = await open("threshold=30%25x&groups=9&width=-5&density=0.5");
  const message = () => page.textContent("#message-text");
  for (const name of [/threshold=30%x/, /groups=9/, /width=-5/]) assert.match(await message(), name);
  // A resize redraws the world for its new room; the message stays.
  const before = await page.evaluate(() => document.querySelector("#world").width);
  await page.setViewportSize({ width: 420, height: 800 });
  await page.waitForFunction((width) => document.querySelector("#world").width !== width, before);
  assert.match(await message(), /groups=9/);
  // Acting on a setting named clears its part only.
  await page.fill("input[name=width]", "80");
  await page.dispatchEvent("input[name=width]", "change");
  await page.waitForFunction(() => window.vellorin.size().width === 80);
  assert.doesNotMatch(await message(), /width=-5/);
  assert.match(await message(), /groups=9/);
  await page.click("#dismiss");
  assert.ok(await page.isHidden("#message"));
  await page.close();
});

test("a control character in the address is a bad value, and the rest of the address stands", async () => {
  const page = await open("groups=2%00&density=0.5&frames=7&fill-seed=3&run-seed=4");
  assert.match(await page.textContent("#message-text"), /groups: '2\\u0000' holds a control character/);
  const command = await page.evaluate(() => window.vellorin.command());
  assert.match(command, /--frames 7 /);
  assert.match(command, /--density 0\.5/);
  assert.equal(await page.inputValue("input[name=groups]"), "3");
  await page.close();
});

test("calls made before the page is ready wait for it", async () => {
  const page = await pages.browser.newPage();
  await page.goto(`${pages.address}#${Small}`, { waitUntil: "commit" });
  await page.waitForFunction(() => window.vellorin !== undefined);
  const early = await page.evaluate(async () => {
    const wasReady = window.vellorin.ready === true;
    const done = await window.vellorin.run(3, 12);
    return { wasReady, frames: done.frames };
  });
  assert.deepEqual(early, { wasReady: false, frames: 3 });
  await page.close();
});

test("with no clipboard (plain http) a link is offered selected to copy by hand; a page opened from a file says why it cannot start", async () => {
  const context = await pages.browser.newContext();
  await context.addInitScript(() => Object.defineProperty(Navigator.prototype, "clipboard", { get: () => undefined }));
  const page = await open(Small, context);
  await page.click("#copy-link");
  await page.waitForSelector("#copy-box:not([hidden])");
  const box = await page.evaluate(() => {
    const text = document.querySelector("#copy-text");
    return { value: text.value, selected: text.selectionEnd - text.selectionStart, focused: document.activeElement === text, href: location.href };
  });
  assert.equal(box.value, box.href);
  assert.equal(box.selected, box.value.length);
  assert.ok(box.focused);
  await context.close();

  const file = await pages.browser.newPage();
  await file.goto(`file://${path.join(process.env.VELLORIN_WEB, "index.html")}`);
  await file.waitForSelector("#message:not([hidden])");
  assert.match(await file.textContent("#message-text"), /opened from a file.*make web-serve/);
  await file.close();
});
