// Remakes docs/page.png: the page in headless Chromium after 150 frames of a link's run.
//   make web && cmake --build build --target web_test_tools && node scripts/page_screenshot.mjs [build] [out.png]
import path from "node:path";

import { startBrowser } from "../web/tests/browser.mjs";

const build = path.resolve(process.argv[2] ?? "build");
const out = path.resolve(process.argv[3] ?? "docs/page.png");
const { address, browser, close } = await startBrowser(path.join(build, "web"), path.join(build, "web-tests/node_modules"));
try {
  const page = await browser.newPage({ viewport: { width: 1180, height: 900 } });
  await page.goto(`${address}#fill-seed=42&run-seed=7&frames=150&threshold=40%25&density=0.9&groups=2&width=300&height=200&red-quadrant=off`);
  await page.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
  await page.click("#run");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Done"), null, { timeout: 120000 });
  await page.screenshot({ path: out, fullPage: true });
  console.log(`wrote ${out}`);
} finally {
  await close();
}
