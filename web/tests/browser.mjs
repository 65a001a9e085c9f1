// SPDX-License-Identifier: Apache-2.0
// The page served on loopback (web/serve.mjs, started here, stopped by its process id) and
// Debian's Chromium driven by playwright-core: what the page's tests, benchmark and
// screenshot all start from.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const serve = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "serve.mjs");

// The page's folder served on a free loopback port: its address, and the server's process.
export async function startServer(webFolder) {
  const server = spawn("node", [serve, webFolder, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const address = await new Promise((resolve, reject) => {
    server.stdout.once("data", (line) => resolve(String(line).trim()));
    server.once("exit", (code) => reject(new Error(`the server ended with ${code}`)));
  });
  return { address, server };
}

export async function startBrowser(webFolder, nodeModules) {
  const require = createRequire(import.meta.url);
  const { chromium } = require(path.join(nodeModules, "playwright-core"));
  const { address, server } = await startServer(webFolder);
  // As root (CI), Chromium's sandbox cannot start.
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  return {
    address,
    browser,
    async close() {
      await browser.close();
      process.kill(server.pid, "SIGTERM");
    },
  };
}
