// SPDX-License-Identifier: Apache-2.0
// Remakes docs/page.png and docs/page-phone.png: the page in headless Chromium after 150
// frames of a link's run, on a desktop and on a phone.
//   make web && cmake --build build --target web_test_tools && node scripts/page_screenshot.mjs [build] [out.png]
import path from "node:path";

import { startBrowser } from "../web/tests/browser.mjs";

const build = path.resolve(process.argv[2] ?? "build");
const out = path.resolve(process.argv[3] ?? "docs/page.png");
const phoneOut = out.replace(/\.png$/, "-phone.png");
const link = "#fill-seed=42&run-seed=7&frames=150&threshold=40%25&density=0.9&groups=2&width=300&height=200&red-quadrant=off";
const { address, browser, close } = await startBrowser(path.join(build, "web"), path.join(build, "web-tests/node_modules"));
try {
  const shoot = async (options, file, fullPage) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    await page.goto(address + link);
    await page.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
    await page.click("#run");
    await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Done"), null, { timeout: 120000 });
    await page.screenshot({ path: file, fullPage });
    await context.close();
    console.log(`wrote ${file}`);
  };
  await shoot({ viewport: { width: 1180, height: 900 } }, out, true);
  // The phone's first screen, as a person holding it sees it.
  await shoot({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true }, phoneOut, false);
} finally {
  await close();
}
