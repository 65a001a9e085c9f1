// Remakes docs/page.png: the page in headless Chromium after 150 frames of a link's run.
//   make web && node scripts/page_screenshot.mjs [build] [out.png]
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";

const build = path.resolve(process.argv[2] ?? "build");
const out = path.resolve(process.argv[3] ?? "docs/page.png");
const require = createRequire(import.meta.url);
const { chromium } = require(path.join(build, "web-tests/node_modules/playwright-core"));
const server = spawn("node", [path.resolve("web/serve.mjs"), path.join(build, "web"), "0"], { stdio: ["ignore", "pipe", "inherit"] });
const address = await new Promise((resolve) => server.stdout.once("data", (line) => resolve(String(line).trim())));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const page = await browser.newPage({ viewport: { width: 1180, height: 900 } });
  await page.goto(`${address}#fill-seed=42&run-seed=7&frames=150&threshold=40%25&density=0.9&groups=2&width=300&height=200&red-quadrant=off`);
  await page.waitForFunction(() => window.vellorin?.ready === true, null, { timeout: 30000 });
  await page.click("#run");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Done"), null, { timeout: 120000 });
  await page.screenshot({ path: out, fullPage: true });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  process.kill(server.pid, "SIGTERM");
}
