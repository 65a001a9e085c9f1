// SPDX-License-Identifier: Apache-2.0
// Lighthouse (from npm) audits the page's accessibility in Debian's Chromium, which
// chrome-launcher starts on a free loopback port and stops by its process id: as it opens,
// on a phone and on a wide screen, and again with every panel open, a run made and a cell
// looked at. Every audit that applies passes, those Lighthouse leaves out of its score too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";

import { startServer } from "./browser.mjs";

const require = createRequire(import.meta.url);
const tools = process.env.VELLORIN_WEB_TOOLS;
const { startFlow } = await import(path.join(tools, "lighthouse", "core", "index.js"));
const chromeLauncher = require(path.join(tools, "chrome-launcher"));
const puppeteer = require(path.join(tools, "puppeteer-core"));

const FormFactors = {
  phone: { formFactor: "mobile", screenEmulation: { mobile: true, width: 390, height: 844, deviceScaleFactor: 3, disabled: false } },
  wide: { formFactor: "desktop", screenEmulation: { mobile: false, width: 1280, height: 720, deviceScaleFactor: 1, disabled: false } },
};

let server, chrome, browser;
before(async () => {
  server = await startServer(process.env.VELLORIN_WEB);
  // As root (CI), Chromium's sandbox cannot start.
  chrome = await chromeLauncher.launch({ chromePath: "/usr/bin/chromium", chromeFlags: ["--headless=new", "--no-sandbox"] });
  browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${chrome.port}` });
});
after(async () => {
  await browser?.disconnect();
  if (chrome) process.kill(chrome.pid, "SIGTERM");
  if (server) process.kill(server.server.pid, "SIGTERM");
});

// The accessibility score of one step of a flow, and every audit that applies and fails.
function accessibility(step) {
  const { categories, audits } = step.lhr;
  const failed = categories.accessibility.auditRefs
    .map((ref) => audits[ref.id])
    .filter((audit) => audit.score !== null && audit.score < 1)
    .map((audit) => `${audit.id}: ${audit.title} (${(audit.details?.items ?? []).map((item) => item.node?.snippet).slice(0, 2).join(", ")})`);
  return { score: categories.accessibility.score, failed };
}

for (const [name, settings] of Object.entries(FormFactors)) {
  test(`Lighthouse scores the page's accessibility 100 on a ${name} screen, as it opens and with every panel open`, async () => {
    const page = await browser.newPage();
    const flow = await startFlow(page, {
      config: { extends: "lighthouse:default", settings: { onlyCategories: ["accessibility"], throttlingMethod: "provided", ...settings } },
    });
    await flow.navigate(server.address);
    await page.waitForFunction(() => window.vellorin?.ready === true);
    await page.evaluate(async () => {
      await window.vellorin.run(5);
      for (const details of document.querySelectorAll("details")) details.open = true;
      await window.vellorin.inspect(3, 4);
    });
    await flow.snapshot();
    const steps = (await flow.createFlowResult()).steps;
    assert.equal(steps.length, 2);
    for (const [index, step] of steps.entries()) {
      const { score, failed } = accessibility(step);
      assert.deepEqual(failed, [], `${name}, step ${index + 1}`);
      assert.equal(score, 1, `${name}, step ${index + 1}`);
    }
    await page.close();
  });
}
