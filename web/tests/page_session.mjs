// SPDX-License-Identifier: Apache-2.0
// The page in a real browser: Debian's Chromium driven by playwright-core, the page served
// on loopback by web/serve.mjs (started here, stopped by its process id), and what the
// page's tests ask of it: pages opened at an address, the worlds they show, and the worlds
// vellorin-batch makes, to compare bit for bit.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { startBrowser } from "./browser.mjs";

export const batch = process.env.VELLORIN_BATCH;

export const pages = { address: "", browser: null, problems: [] }; // problems: console errors and uncaught exceptions, from every page
let session;

before(async () => {
  session = await startBrowser(process.env.VELLORIN_WEB, process.env.VELLORIN_WEB_TOOLS);
  pages.address = session.address;
  pages.browser = session.browser;
  assert.match(pages.address, /^http:\/\/127\.0\.0\.1:\d+\/$/);
});

after(async () => {
  await session?.close();
});

// A new page at the address with this hash, once it says it is ready.
export async function open(hash = "", browserOrContext = pages.browser) {
  const page = await browserOrContext.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") pages.problems.push(message.text());
  });
  page.on("pageerror", (error) => pages.problems.push(String(error)));
  await page.goto(pages.address + (hash ? `#${hash}` : ""));
  await page.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
  return page;
}

// The world vellorin-batch makes with these arguments, as states row by row.
export async function batchWorld(page, args) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vellorin-page-"));
  try {
    execFileSync(batch, [...args, "--image", "world.png"], { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
    const png = fs.readFileSync(path.join(folder, "world.png")).toString("base64");
    // The picture decoded by the browser itself; each colour back to its state.
    return await page.evaluate(async (data) => {
      const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      const colours = ["255,255,255", "255,0,0", "0,255,0", "0,0,255", "255,200,0", "160,0,200", "0,170,170"];
      const states = [];
      for (let i = 0; i < pixels.length; i += 4) states.push(colours.indexOf(`${pixels[i]},${pixels[i + 1]},${pixels[i + 2]}`));
      return { width: image.width, height: image.height, states };
    }, png);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

export const pageWorld = (page) => page.evaluate(async () => ({ ...window.vellorin.size(), states: Array.from(await window.vellorin.world()) }));

// A CSV table's rows by column name (a quoted field may hold commas).
export function csvRows(text) {
  const fields = (line) => {
    const out = [""];
    for (let i = 0, quoted = false; i < line.length; i++) {
      const c = line[i];
      if (quoted && c === '"' && line[i + 1] === '"') out[out.length - 1] += c, i++;
      else if (c === '"') quoted = !quoted;
      else if (c === "," && !quoted) out.push("");
      else out[out.length - 1] += c;
    }
    return out;
  };
  const [header, ...lines] = text.trim().split("\n");
  const names = fields(header);
  return lines.map((line) => Object.fromEntries(fields(line).map((value, i) => [names[i], value])));
}

// Waits until the page's status line starts with `text`.
export const statusStarts = (page, text) =>
  page.waitForFunction((start) => document.querySelector("#status").textContent.startsWith(start), text);

// Waits until the page stands in `phase` (ready, running, paused, done...).
export const phaseIs = (page, phase) => page.waitForFunction((p) => window.vellorin.phase() === p, phase);

// A copied command's run, without the outputs it ends with (--image world.png --stats measures.csv).
export const runArgs = (command) => command.split(" ").slice(1, -4);
